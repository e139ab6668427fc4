/*
** The command-line installer's logic: argument parsing, the explanation of
** a folder that no version's rules accept, the driver steps, and the one
** loop over install_entry with its progress line and summary. Every
** decision about files, folders, rules and drivers is taken by the modules
** the wizard uses; this file only asks them and reports.
*/
#include "cli/cli.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "arduino/arduino.h"
#include "driver/driver.h"
#include "install/install.h"
#include "install/journal.h"
#include "libraries/libraries.h"
#include "payload/payload.h"

/* The program's name in messages and the version it reports. */
static const char program_name[] = "tavrinkit-install";
static const char program_version[] = "1.04";

/* The payload names of the recognition rules end in this text; the part
** before it is the version the rules stand for. */
static const char criteria_suffix[] = "/WINDOWS/directory_criteria.txt";

/* Width of the progress bar and of the file name shown beside it, chosen so
** that the whole line fits in 80 columns. */
#define BAR_WIDTH 30
#define BAR_NAME_WIDTH 36

static const char usage_text[] =
    "Usage: tavrinkit-install --dir FOLDER [--libraries all|none|NAME[,NAME...]]\n"
    "                         [--driver install|skip|update] [--dry-run] [--log FILE]\n"
    "       tavrinkit-install --dir FOLDER --uninstall | --verify | --repair\n"
    "       tavrinkit-install --list-libraries | --help | --version\n";

static const char help_text[] =
    "\n"
    "Installs the Tavrinkit board package into an unpacked Arduino folder,\n"
    "without the wizard's window.\n"
    "\n"
    "  --dir FOLDER        the Arduino folder (required to install)\n"
    "  --libraries LIST    optional libraries: all, none (the default), or\n"
    "                      names separated by commas\n"
    "  --list-libraries    print the optional libraries and stop\n"
    "  --driver MODE       USB serial driver: skip (the default), install,\n"
    "                      or update the devices of an installed driver\n"
    "  --dry-run           print what would happen to every file; change nothing\n"
    "  --log FILE          also write what was done with every file to FILE\n"
    "  --uninstall         give the folder back as it was before the first\n"
    "                      installation; files changed since are kept and listed\n"
    "  --verify            compare the installed files with this installer's;\n"
    "                      exit 1 when any differs\n"
    "  --repair            install again, with the libraries installed before\n"
    "  --help              print this text\n"
    "  --version           print the version\n"
    "\n"
    "Every installation is undone when it fails or is stopped (Ctrl+C), and at\n"
    "the next start when it was killed; .tavrinkit/ in the folder keeps what\n"
    "that and --uninstall need, and the log of the last run.\n"
    "\n"
    "Exit status: 0 done, 1 the installation failed (or --verify found a\n"
    "difference), 2 bad arguments or a folder that is not a supported Arduino\n"
    "folder; 130 or 143 when stopped by Ctrl+C or a termination signal.\n";

/* What the command line asked for. */
struct cli_options {
  const char *dir;       /* as given; null when absent */
  const char *libraries; /* as given; null means "none" */
  const char *log;       /* --log FILE, or null */
  int uninstall, verify, repair;
  int driver; /* cli_driver_mode */
  int dry_run;
  int list_libraries;
  int help;
  int version;
};

/* Set once the library selection has been filled. */
static int libraries_ready = 0;

/* ---- small helpers ---- */

int cli_normalise_folder(const char *in, char *out, int size) {
  out[0] = 0;
  int n = (int)strlen(in);
  if (n == 0)
    return -1;
  int need = n + (in[n - 1] == '/' || in[n - 1] == '\\' ? 0 : 1);
  if (need > size - 1)
    return -1;
  for (int i = 0; i < n; i++)
    out[i] = in[i] == '\\' ? '/' : in[i];
  if (need > n)
    out[n++] = '/';
  out[n] = 0;
  return 0;
}

void cli_put_visible(const char *text, FILE *out) {
  for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
    if (*p < 0x20 || *p == 0x7f)
      fprintf(out, "\\x%02X", *p);
    else
      fputc(*p, out);
  }
}

/* Prints a usage error: the problem, then the usage text. */
static int usage_error(const char *problem, const char *detail) {
  fprintf(stderr, "%s: %s", program_name, problem);
  if (detail) {
    fputs(" \"", stderr);
    cli_put_visible(detail, stderr);
    fputc('"', stderr);
  }
  fputs("\n", stderr);
  fputs(usage_text, stderr);
  return CLI_EXIT_USAGE;
}

/* The value of an option given as "--name VALUE" or "--name=VALUE", or
** null when it is missing. *i is moved past a separate value. */
static const char *option_value(int argc, char **argv, int *i, const char *name) {
  size_t len = strlen(name);
  const char *arg = argv[*i];
  if (arg[len] == '=')
    return arg + len + 1;
  if (*i + 1 >= argc)
    return nullptr;
  *i += 1;
  return argv[*i];
}

/* 1 when arg is the option name alone or the option followed by "=". */
static int is_option(const char *arg, const char *name) {
  size_t len = strlen(name);
  return strncmp(arg, name, len) == 0 && (arg[len] == 0 || arg[len] == '=');
}

/* Parses argv into opt; on a usage error prints it and returns -1. */
static int parse_arguments(int argc, char **argv, cli_options *opt) {
  memset(opt, 0, sizeof *opt);
  opt->driver = CLI_DRIVER_SKIP;
  for (int i = 1; i < argc; i++) {
    const char *arg = argv[i];
    if (is_option(arg, "--dir")) {
      opt->dir = option_value(argc, argv, &i, "--dir");
      if (!opt->dir) {
        usage_error("--dir needs a folder", nullptr);
        return -1;
      }
    } else if (is_option(arg, "--libraries")) {
      opt->libraries = option_value(argc, argv, &i, "--libraries");
      if (!opt->libraries) {
        usage_error("--libraries needs all, none or a list of names", nullptr);
        return -1;
      }
    } else if (is_option(arg, "--driver")) {
      const char *mode = option_value(argc, argv, &i, "--driver");
      if (!mode) {
        usage_error("--driver needs install, skip or update", nullptr);
        return -1;
      }
      if (strcmp(mode, "install") == 0)
        opt->driver = CLI_DRIVER_INSTALL;
      else if (strcmp(mode, "skip") == 0)
        opt->driver = CLI_DRIVER_SKIP;
      else if (strcmp(mode, "update") == 0)
        opt->driver = CLI_DRIVER_UPDATE;
      else {
        usage_error("--driver takes install, skip or update, not", mode);
        return -1;
      }
    } else if (is_option(arg, "--log")) {
      opt->log = option_value(argc, argv, &i, "--log");
      if (!opt->log || !opt->log[0]) {
        usage_error("--log needs a file", nullptr);
        return -1;
      }
    } else if (strcmp(arg, "--uninstall") == 0) {
      opt->uninstall = 1;
    } else if (strcmp(arg, "--verify") == 0) {
      opt->verify = 1;
    } else if (strcmp(arg, "--repair") == 0) {
      opt->repair = 1;
    } else if (strcmp(arg, "--dry-run") == 0) {
      opt->dry_run = 1;
    } else if (strcmp(arg, "--list-libraries") == 0) {
      opt->list_libraries = 1;
    } else if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
      opt->help = 1;
    } else if (strcmp(arg, "--version") == 0) {
      opt->version = 1;
    } else if (arg[0] == '-') {
      usage_error("unknown option", arg);
      return -1;
    } else {
      usage_error("unexpected argument", arg);
      return -1;
    }
  }
  return 0;
}

/* ---- libraries ---- */

/* Fills the library selection that the routing asks, as the wizard's
** library page does. */
static void prepare_libraries(void) {
  if (libraries_ready)
    return;
  fill_library_selection();
  libraries_ready = 1;
}

/* Prints the valid library names, comma-separated, after a problem. */
static int unknown_library(const char *name) {
  fprintf(stderr, "%s: unknown library \"", program_name);
  cli_put_visible(name, stderr);
  fputs("\"; the libraries are:", stderr);
  for (int k = 0; k < library_count; k++)
    fprintf(stderr, "%s %s", k > 0 ? "," : "", library_names[k]);
  if (library_count == 0)
    fputs(" (none)", stderr);
  fputs("\n", stderr);
  fputs(usage_text, stderr);
  return CLI_EXIT_USAGE;
}

/* Checks the items that --libraries names. Returns 0, or the exit status of
** a usage error it has printed. */
static int choose_libraries(const char *choice) {
  prepare_libraries();
  if (!choice || strcmp(choice, "none") == 0)
    return 0;
  if (strcmp(choice, "all") == 0) {
    choose_all_libraries(true);
    return 0;
  }
  char name[256];
  const char *p = choice;
  for (;;) {
    const char *comma = strchr(p, ',');
    size_t len = comma ? (size_t)(comma - p) : strlen(p);
    if (len >= sizeof name) {
      char shown[sizeof name];
      snprintf(shown, sizeof shown, "%.*s", (int)(sizeof shown - 1), p);
      return unknown_library(shown);
    }
    snprintf(name, sizeof name, "%.*s", (int)len, p);
    int item = find_library(name);
    if (item <= 0)
      return unknown_library(name);
    library_chosen[item - 1] = true;
    if (!comma)
      return 0;
    p = comma + 1;
  }
}

/* --list-libraries: each name with the first line of its description. */
static int list_libraries(void) {
  prepare_libraries();
  for (int k = 0; k < library_count; k++) {
    const char *name = library_names[k];
    char entry[300];
    snprintf(entry, sizeof entry, "libraries/%.255s.txt", name);
    int index = payload_find(entry);
    char line[256] = "";
    if (index >= 0) {
      uint32_t n = 0;
      const unsigned char *data = payload_data[index];
      while (n < payload_sizes[index] && n < sizeof line - 1 && data[n] != '\n' &&
             data[n] != '\r' && data[n] != 0) {
        line[n] = data[n] < 0x20 ? ' ' : (char)data[n];
        n++;
      }
      line[n] = 0;
    }
    cli_put_visible(name, stdout);
    if (line[0]) {
      for (int pad = (int)strlen(name); pad < 16; pad++)
        fputc(' ', stdout);
      fputs("  ", stdout);
      cli_put_visible(line, stdout);
    }
    fputc('\n', stdout);
  }
  return CLI_EXIT_OK;
}

/* ---- recognition ---- */

/* Tells, for each supported version, the first rule line that the folder
** fails and why. */
static void explain_miss(const char *dir) {
  fputs("Not a supported Arduino folder: \"", stderr);
  cli_put_visible(dir, stderr);
  fprintf(stderr, "\" (supported: %s).\n", supported_versions_text());
  for (int i = 0; i < PAYLOAD_COUNT; i++) {
    const char *at = strstr(payload_names[i], criteria_suffix);
    if (!at)
      continue;
    int passed = check_criteria(dir, i);
    fprintf(stderr, "  %.*s: ", (int)(at - payload_names[i]), payload_names[i]);
    if (passed || criteria_failure.line == 0) {
      fputs("all rules pass\n", stderr);
      continue;
    }
    fprintf(stderr, "line %d \"", criteria_failure.line);
    cli_put_visible(criteria_failure.text, stderr);
    fprintf(stderr, "\": %s\n",
            criteria_failure.reason ? criteria_failure.reason : "fails");
  }
}

/* ---- driver ---- */

/* Prints one of the driver page's texts on a line of its own. */
static void put_message(const char *text, FILE *out) {
  fputs(text, out);
  size_t n = strlen(text);
  if (n == 0 || text[n - 1] != '\n')
    fputc('\n', out);
}

/* "--driver update": the refresh the page's "Update Driver" makes, for an
** administrator. 0, or -1 after printing why. */
static int update_driver(const char *state_text) {
  if (!is_admin()) {
    put_message(state_text, stdout);
    fputs("Updating the driver needs administrator access.\n", stderr);
    return -1;
  }
  char message[1024];
  snprintf(message, sizeof message, driver_update_format, refresh_devices());
  put_message(message, stdout);
  return 0;
}

/* The driver page's steps: the installed check, then install or update in
** the states where the page offers them. 0, or -1 after printing why. */
static int run_driver(int mode) {
  if (mode == CLI_DRIVER_SKIP)
    return 0;
  stage_inf_files();
  int route = driver_route();
  if (route == DRIVER_ROUTE_SYSTEM) {
    /* The system's own driver serves the board: nothing to install. */
    if (mode == CLI_DRIVER_UPDATE)
      return update_driver(driver_system_text);
    put_message(driver_system_text, stdout);
    return 0;
  }
  int installed = mark_installed_infs() == 0;
  if (installed) {
    if (mode == CLI_DRIVER_UPDATE)
      return update_driver(driver_installed_text);
    put_message(driver_installed_text, stdout);
    return 0;
  }
  if (route == DRIVER_ROUTE_64BIT) {
    char message[1024];
    snprintf(message, sizeof message, driver_needs64_format, "tavrinkit-install64.exe");
    put_message(message, stderr);
    return -1;
  }
  if (!is_admin()) {
    put_message(driver_install_user_text, stderr);
    return -1;
  }
  if (mode == CLI_DRIVER_UPDATE) {
    fputs("The USB Serial driver is not installed yet: use --driver install.\n", stderr);
    return -1;
  }
  if (install_drivers() != 0) {
    put_message(error_text, stderr);
    return -1;
  }
  put_message(driver_installed_text, stdout);
  return 0;
}

/* ---- the install loop ---- */

static double seconds_now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* The text after the last "/" of name, as the copy page shows it. */
static const char *base_name(const char *name) {
  const char *slash = strrchr(name, '/');
  return slash ? slash + 1 : name;
}

/* Length of the last progress line, so a shorter one can blank it out. */
static int progress_len = 0;

/* Rewrites the progress line in place: bar, done/total, current file. */
static void show_progress(int done, int total, const char *name) {
  char bar[BAR_WIDTH + 1];
  int filled = total > 0 ? (int)((long long)done * BAR_WIDTH / total) : BAR_WIDTH;
  for (int i = 0; i < BAR_WIDTH; i++)
    bar[i] = i < filled ? '#' : '.';
  bar[BAR_WIDTH] = 0;
  char line[160];
  int n = snprintf(line, sizeof line, "[%s] %d/%d %.*s", bar, done, total, BAR_NAME_WIDTH,
                   name);
  if (n >= (int)sizeof line)
    n = (int)sizeof line - 1;
  for (int i = 0; i < n; i++)
    if ((unsigned char)line[i] < 0x20)
      line[i] = '?';
  fprintf(stdout, "\r%s%*s", line, progress_len > n ? progress_len - n : 0, "");
  fflush(stdout);
  progress_len = n;
}

/* The version's name for messages: the prefix the rules set. */
static void announce(const char *dir, int dry_run) {
  fprintf(stdout, "%s Arduino %s in \"", dry_run ? "Dry run for" : "Installing into",
          version_prefix);
  cli_put_visible(dir, stdout);
  fputs("\"\n", stdout);
}

static void print_summary(int dry_run, double seconds) {
  fprintf(stdout,
          "%s: %d files written, %d classes patched, %d boards merged, "
          "%d files deleted, %d entries skipped.\n",
          dry_run ? "Would do" : "Done", install_counts.written, install_counts.patched,
          install_counts.merged, install_counts.deleted, install_counts.skipped);
  fprintf(stdout, "Time taken: %.3f s\n", seconds);
}

/* Routes every payload entry in table order, as the copy page does, without
** its timers. Returns an exit status. */
/* A run that ends early: undone, then said so. Returns the exit status. */
static int end_early(const char *dir, int tty, int status, const char *why) {
  if (tty)
    fputc('\n', stdout);
  fflush(stdout);
  int undone = txn_rollback(dir) == 0;
  if (why)
    fputs(why, stderr);
  fputs(undone ? rollback_done_text : rollback_failed_text, stderr);
  if (!undone)
    put_message(error_text, stderr);
  install_dry_run = 0;
  return status;
}

static int run_install(const char *dir, int dry_run, const char *log_path) {
  int tty = !dry_run && isatty(fileno(stdout));
  memset(&install_counts, 0, sizeof install_counts);
  if (!dry_run) {
    txn_catch_signals();
    if (txn_begin(dir, log_path) != 0) {
      /* Nothing was changed; the advice holds as for any other failure. */
      fputs(compose_advice(), stderr);
      fputs(rollback_done_text, stderr);
      return CLI_EXIT_FAILED;
    }
  }
  install_dry_run = dry_run;
  double start = seconds_now();
  for (int i = 0; i < PAYLOAD_COUNT; i++) {
    if (txn_stop_signal) {
      char why[128];
      snprintf(why, sizeof why, "Stopped by signal %d.\n", (int)txn_stop_signal);
      return end_early(dir, tty, 128 + txn_stop_signal, why);
    }
    if (tty)
      show_progress(i, PAYLOAD_COUNT, base_name(payload_names[i]));
    int r = install_entry(dir, i);
    if (!dry_run)
      txn_log_entry(i, r);
    if (r < 0)
      return end_early(dir, tty, CLI_EXIT_FAILED, compose_advice());
    if (dry_run) {
      cli_put_visible(payload_names[i], stdout);
      fputs(": ", stdout);
      cli_put_visible(install_plan, stdout);
      fputc('\n', stdout);
    }
  }
  if (!dry_run && txn_commit(dir) != 0)
    return end_early(dir, tty, CLI_EXIT_FAILED, error_text);
  double taken = seconds_now() - start;
  install_dry_run = 0;
  if (tty) {
    show_progress(PAYLOAD_COUNT, PAYLOAD_COUNT, "");
    fputc('\n', stdout);
  }
  print_summary(dry_run, taken);
  return CLI_EXIT_OK;
}

/* ---- uninstall and verify ---- */

static FILE *report_log;

/* A line of what uninstall kept or verify found. */
static void report_line(const char *line) {
  cli_put_visible(line, stdout);
  fputc('\n', stdout);
  if (report_log)
    fprintf(report_log, "%s\n", line);
}

/* --verify and --repair look at what the last installation chose. */
static void choose_recorded_libraries(const char *dir) {
  prepare_libraries();
  char names[1024];
  snprintf(names, sizeof names, "%s", txn_installed_libraries(dir));
  for (char *p = names; *p;) {
    char *comma = strchr(p, ',');
    if (comma)
      *comma = 0;
    int item = find_library(p);
    if (item > 0)
      library_chosen[item - 1] = true;
    if (!comma)
      break;
    p = comma + 1;
  }
}

static int run_uninstall(const char *dir, const char *log_path) {
  report_log = log_path ? fopen(log_path, "w") : nullptr;
  int kept = 0;
  int r = txn_uninstall(dir, report_line, &kept);
  if (r != 0) {
    put_message(error_text, stderr);
  } else {
    fputs("Uninstalled: the folder is as it was before the first installation", stdout);
    if (kept)
      fprintf(stdout, ", except %d %s listed above", kept, kept == 1 ? "file" : "files");
    fputs(".\nThe USB Serial driver stays installed: other boards may use it.\n", stdout);
  }
  if (report_log) {
    fprintf(report_log, "%s\n", r == 0 ? "uninstalled" : error_text);
    fclose(report_log);
    report_log = nullptr;
  }
  return r == 0 ? CLI_EXIT_OK : CLI_EXIT_FAILED;
}

static int run_verify(const char *dir) {
  int differences = 0;
  if (txn_verify(dir, report_line, &differences) != 0) {
    put_message(error_text, stderr);
    return CLI_EXIT_FAILED;
  }
  if (differences == 0) {
    fprintf(stdout, "Verified: every installed file is as this installer installs it.\n");
    return CLI_EXIT_OK;
  }
  fprintf(stdout, "%d %s from what this installer installs.\n", differences,
          differences == 1 ? "file differs" : "files differ");
  return CLI_EXIT_FAILED;
}

/* ---- the program ---- */

/* The archive library asks for the local time of every member it writes,
** and with TZ unset the C library looks at /etc/localtime again on each
** call: tens of thousands of stat calls per install, a third of its time.
** Naming the same zone file once keeps the zone and drops the calls. */
static void settle_time_zone(void) {
#ifndef _WIN32
  if (!getenv("TZ"))
    setenv("TZ", ":/etc/localtime", 0);
#endif
}

int cli_main(int argc, char **argv) {
  settle_time_zone();
  cli_options opt;
  if (parse_arguments(argc, argv, &opt) != 0)
    return CLI_EXIT_USAGE;
  if (opt.help) {
    fputs(usage_text, stdout);
    fputs(help_text, stdout);
    return CLI_EXIT_OK;
  }
  if (opt.version) {
    fprintf(stdout, "%s %s\n", program_name, program_version);
    return CLI_EXIT_OK;
  }
  if (opt.list_libraries)
    return list_libraries();
  if (!opt.dir)
    return usage_error("--dir FOLDER is required", nullptr);

  char dir[PATH_BYTES];
  if (cli_normalise_folder(opt.dir, dir, sizeof dir) != 0 || path_chars(dir) > PATH_CHARS)
    return usage_error(opt.dir[0] ? "the folder path is longer than 259 characters:"
                                  : "--dir needs a folder",
                       opt.dir[0] ? opt.dir : nullptr);
  int status = choose_libraries(opt.libraries);
  if (status != 0)
    return status;

  /* A run that a kill or a power cut interrupted is undone before anything
  ** else looks at the folder. */
  int recovered = txn_recover(dir);
  if (recovered < 0) {
    put_message(error_text, stderr);
    return CLI_EXIT_FAILED;
  }
  if (recovered == 1)
    put_message(txn_recovery_text, stderr);
  if (opt.uninstall + opt.verify + opt.repair + opt.dry_run > 1)
    return usage_error("choose one of --uninstall, --verify, --repair and --dry-run",
                       nullptr);
  if (opt.uninstall)
    return run_uninstall(dir, opt.log);
  if ((opt.verify || opt.repair) && !opt.libraries)
    choose_recorded_libraries(dir);
  if (!detect_version(dir)) {
    explain_miss(dir);
    return CLI_EXIT_USAGE;
  }
  if (opt.verify)
    return run_verify(dir);
  announce(dir, opt.dry_run);
  if (opt.dry_run) {
    if (opt.driver != CLI_DRIVER_SKIP)
      fprintf(stdout, "driver: %s (not run in a dry run)\n",
              opt.driver == CLI_DRIVER_INSTALL ? "install" : "update");
  } else if (run_driver(opt.driver) != 0) {
    return CLI_EXIT_FAILED;
  }
  return run_install(dir, opt.dry_run, opt.log);
}
