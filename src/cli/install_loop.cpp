/*
** An installation, a repair or a dry run from the command line: the one
** install run (install/install_run.h) looped over every payload entry in
** table order, as the copy page steps it, without its timers, with the
** progress line, a line per entry where asked, the summary, and the JSON
** object's entries. The editor's archive stays in memory for the whole run
** and goes to disk once, after the last entry: rewriting it per class made
** the cost grow with classes times archive size. A dry run checks every
** target with the writers' own checks: the installer's own record, then
** each step's target.
*/
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "arduino/arduino.h"
#include "cli/cli_parts.h"
#include "install/install_run.h"
#include "install/journal.h"
#include "payload/payload.h"
#include "platform/console.h"
#include "platform/shown_path.h"

/* The text after the last "/" of name, as the copy page shows it. */
static const char *base_name(const char *name) {
  const char *slash = strrchr(name, '/');
  return slash ? slash + 1 : name;
}

/* Says why rel cannot be written, with the system's reason where there is
** one, and logs it. */
static void say_unwritable(const char *rel) {
  const char *reason = system_reason(error_code);
  char line[PATH_BYTES + 600];
  snprintf(line, sizeof line, "cannot write \"%s\": %s", rel,
           reason[0] ? reason : error_text);
  cli_complain(line);
  cli_log_line(line);
}

/* What a run's failure says as advice: compose_advice() has the message
** first, the advice after it. */
static const char *advice_after(const char *composed, const char *message) {
  size_t n = strlen(message);
  if (strncmp(composed, message, n) != 0)
    return composed;
  composed += n;
  while (*composed == '\n')
    composed++;
  return composed;
}

/* What the command line keeps of one run besides the run itself. */
struct cli_run {
  install_run run;
  int tty;           /* the progress line is shown */
  int first_patched; /* the first class the archive's commit writes, or -1 */
  double start;
};

/* A run that ends early: undone, then said so. Returns the exit status. */
static int end_early(cli_run *c, int status, const char *stage, const char *why) {
  cli_report &r = cli_run_report;
  if (c->tty)
    os_fputc('\n', stderr);
  os_fflush(stdout);
  char message[1024];
  snprintf(message, sizeof message, "%s", error_message());
  int begun = c->run.begun;
  int undone = install_run_abandon(&c->run) == 0;
  r.failed_stage = stage;
  r.rollback = !begun ? ROLLBACK_NONE : undone ? ROLLBACK_DONE : ROLLBACK_INCOMPLETE;
  r.counts = c->run.counts;
  r.seconds = cli_seconds() - c->start;
  cli_begin_message();
  if (why)
    shown_fputs(why, stderr);
  os_fputs(undone ? rollback_done_text : rollback_failed_text, stderr);
  if (!undone)
    cli_put_message(error_message(), stderr);
  if (strcmp(stage, "signal") == 0)
    return cli_record_failure(status, why, nullptr);
  return cli_record_failure(status, message, why ? advice_after(why, message) : nullptr);
}

/* Marks the failure of the step just taken: its entry and target. */
static void mark_failed(const install_run &run) {
  cli_report &r = cli_run_report;
  r.failed_entry = run.step.index;
  snprintf(r.failed_target, sizeof r.failed_target, "%s", run.step.target);
}

/* The version's name for messages: the prefix the rules set. */
static void announce(const char *dir, int dry) {
  os_fprintf(stdout, "%s Arduino %s in \"", dry ? "Dry run for" : "Installing into",
             version_prefix);
  cli_put_visible(dir, stdout);
  os_fputs("\"\n", stdout);
}

void cli_summary_text(const install_counts_info &counts, char *out, size_t cap) {
  const struct {
    int count;
    const char *one, *more;
  } parts[] = {
      {counts.written, "file written", "files written"},
      {counts.patched, "class patched", "classes patched"},
      {counts.merged, "boards file merged", "boards files merged"},
      {counts.deleted, "file deleted", "files deleted"},
      {counts.skipped, "entry skipped", "entries skipped"},
  };
  size_t used = 0;
  out[0] = 0;
  for (const auto &p : parts) {
    int n = snprintf(out + used, cap - used, "%s%d %s", used ? ", " : "", p.count,
                     p.count == 1 ? p.one : p.more);
    if (n < 0 || (size_t)n >= cap - used) {
      out[used] = 0; /* the count that did not fit goes whole */
      return;
    }
    used += (size_t)n;
  }
}

static void print_summary(int dry, const install_counts_info &counts, double seconds) {
  char counted[200];
  cli_summary_text(counts, counted, sizeof counted);
  char line[256];
  snprintf(line, sizeof line, "%s: %s.", dry ? "Would do" : "Done", counted);
  if (cli_text())
    os_fprintf(stdout, "%s\nTime taken: %.3f s\n", line, seconds);
  cli_log_line(line);
}

int cli_run_install(const char *dir, int dry) {
  static cli_run c;
  memset(&c, 0, sizeof c);
  c.first_patched = -1;
  c.start = cli_seconds();
  cli_report &r = cli_run_report;
  int lines = dry || cli_output == OUTPUT_VERBOSE; /* a line for each entry */
  if (cli_text())
    announce(dir, dry);
  /* Too deep a folder, or files that cannot be replaced, are said at once,
  ** in one message, before the driver step and before anything is
  ** written. */
  if (check_folder_depth(dir) != 0 || check_replaced_files(dir) != 0) {
    os_fflush(stdout);
    if (!dry)
      r.failed_stage = "start";
    return cli_fail(CLI_EXIT_FAILED, error_message(), nullptr);
  }
  /* The driver step comes first, as in a real run: one that would fail
  ** ends a dry run the way it ends the real one. */
  if (cli_ask_driver(dry) != 0)
    return CLI_EXIT_DRIVER;
  if (dry) {
    r.record = txn_check_folder(dir) == 0;
    if (!r.record) {
      say_unwritable(TXN_FOLDER);
      r.unwritable++;
    }
  } else {
    txn_catch_signals();
  }
  if (install_run_begin(&c.run, dir, dry, ARCHIVE_COMMIT_AT_END, cli_log_file) != 0)
    /* Nothing was changed; the advice holds as for any other failure. */
    return end_early(&c, CLI_EXIT_FAILED, "start", compose_advice());
  cli_log_taken = !dry; /* from here on the transaction's log is the user's */
  c.tty = !dry && isatty(fileno(stderr)) &&
          (cli_output == OUTPUT_NORMAL || cli_output == OUTPUT_JSON);
  for (;;) {
    if (txn_stop_signal) {
      char why[128];
      snprintf(why, sizeof why, "Stopped by signal %d.\n", (int)txn_stop_signal);
      r.failed_entry = c.run.next < PAYLOAD_COUNT ? c.run.next : -1;
      return end_early(&c, 128 + txn_stop_signal, "signal", why);
    }
    int i = c.run.next;
    if (i >= PAYLOAD_COUNT)
      break;
    if (c.tty)
      cli_show_progress(i, PAYLOAD_COUNT, base_name(payload_names[i]));
    if (install_run_step(&c.run) < 0) {
      mark_failed(c.run);
      if (cli_output == OUTPUT_JSON)
        json_put_entry(&c.run.step, -1, 1);
      return end_early(&c, CLI_EXIT_FAILED, "entry", compose_advice());
    }
    const install_step &step = c.run.step;
    if (step.action == INSTALL_PATCH && c.first_patched < 0)
      c.first_patched = i;
    int writable = -1;
    if (dry && step.action != INSTALL_SKIP) {
      writable = c.run.result == 0;
      if (c.run.fresh && !writable) {
        say_unwritable(step.target);
        r.unwritable++;
      }
    }
    char words[1024];
    describe_step(&step, words, sizeof words);
    if (cli_output == OUTPUT_JSON)
      json_put_entry(&step, writable, 0);
    char line[1200];
    snprintf(line, sizeof line, "%s: %s", payload_names[i], words);
    if (lines && cli_text()) {
      cli_put_visible(line, stdout);
      os_fputc('\n', stdout);
    }
    if (dry) /* a real run's log is the transaction's */
      cli_log_line(line);
  }
  if (install_run_finish(&c.run) != 0) {
    int archive = antivirus_hint; /* the archive's own commit, not the record's */
    if (archive && c.first_patched >= 0) {
      r.failed_entry = c.first_patched;
      install_step first;
      if (route_entry(dir, c.first_patched, &first) == 0)
        snprintf(r.failed_target, sizeof r.failed_target, "%s", first.target);
    }
    return end_early(&c, CLI_EXIT_FAILED, "commit",
                     archive ? compose_advice() : error_message());
  }
  r.seconds = cli_seconds() - c.start;
  r.counts = c.run.counts;
  if (c.tty) {
    cli_show_progress(PAYLOAD_COUNT, PAYLOAD_COUNT, "");
    os_fputc('\n', stderr);
  }
  print_summary(dry, c.run.counts, r.seconds);
  if (!r.unwritable) {
    if (dry)
      cli_log_line("the installation would succeed");
    return CLI_EXIT_OK;
  }
  os_fflush(stdout);
  char failure[160];
  snprintf(failure, sizeof failure,
           "the installation would fail: %d %s cannot be written.", r.unwritable,
           r.unwritable == 1 ? "target" : "targets");
  return cli_fail(CLI_EXIT_FAILED, failure, nullptr);
}
