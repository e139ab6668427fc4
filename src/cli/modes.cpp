/*
** The command line's modes as one table, read as the routing's rules are:
** the first row whose option is given is the run's mode (the last row,
** without one, is an installation). A row says whether the mode works on
** a folder, whether the folder must be recognised first, whether it takes
** the libraries the last installation chose, what runs it and what its
** JSON object holds. Every run goes the same way: the arguments, the
** folder's checks, then (as the folder's owner, install/owner_run.h) the
** recovery of an interrupted run, the recognition and the mode itself, and
** the report's end.
*/
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "arduino/arduino.h"
#include "cli/cli_parts.h"
#include "install/apps_entry.h"
#include "install/journal.h"
#include "install/owner_run.h"
#include "platform/console.h"
#include "platform/folder_tree.h"
#include "platform/shown_path.h"

/* What runs a mode: on dir (null for a mode without a folder). */
typedef int (*mode_fn)(const char *dir);

static int run_help(const char *) {
  if (cli_output != OUTPUT_JSON) {
    static char text[8192];
    cli_help_text(text, sizeof text);
    shown_fputs(text, stdout); /* its one path, ".tavrinkit/", as Windows writes it */
  }
  return CLI_EXIT_OK;
}

static int run_version(const char *) {
  if (cli_output != OUTPUT_JSON)
    os_fprintf(stdout, "%s %s\n", cli_program_name, cli_program_version);
  return CLI_EXIT_OK;
}

static int run_list(const char *) { return cli_list_libraries(); }
static int run_install(const char *dir) { return cli_run_install(dir, 0); }
static int run_dry_run(const char *dir) { return cli_run_install(dir, 1); }

struct mode_row {
  const char *name;         /* the option's name, and the JSON object's "mode" */
  int cli_options::*option; /* what asks for it; null: the default */
  int folder;               /* works on --dir FOLDER */
  int recognise;            /* the folder must be a supported Arduino folder */
  int recorded_libraries;   /* without --libraries: what the last installation chose */
  int entry; /* once done: writes (1) or removes (-1) the entry in the list of programs */
  mode_fn run;
  const json_body *json;
};

static const mode_row mode_rows[] = {
    {"help", &cli_options::help, 0, 0, 0, 0, run_help, &json_help_body},
    {"version", &cli_options::version, 0, 0, 0, 0, run_version, &json_version_body},
    {"list-libraries", &cli_options::list_libraries, 0, 0, 0, 0, run_list,
     &json_list_body},
    {"uninstall", &cli_options::uninstall, 1, 0, 0, -1, cli_run_uninstall,
     &json_uninstall_body},
    {"verify", &cli_options::verify, 1, 1, 1, 0, cli_run_verify, &json_verify_body},
    {"repair", &cli_options::repair, 1, 1, 1, 1, run_install, &json_install_body},
    {"dry-run", &cli_options::dry_run, 1, 1, 0, 0, run_dry_run, &json_install_body},
    {"install", nullptr, 1, 1, 0, 1, run_install, &json_install_body},
};

#define MODE_COUNT (int)(sizeof mode_rows / sizeof mode_rows[0])

const json_body *cli_mode_body(void) { return mode_rows[cli_run_report.mode].json; }
const char *cli_mode_name(void) { return mode_rows[cli_run_report.mode].name; }

/* The row of the mode opt asks for. */
static int mode_of(const cli_options &opt) {
  for (int k = 0; k < MODE_COUNT; k++)
    if (!mode_rows[k].option || opt.*mode_rows[k].option)
      return k;
  return MODE_COUNT - 1;
}

/* More than one of the folder modes asked for: the usage error that names
** them, else 0. */
static int one_folder_mode(const cli_options &opt) {
  char names[200] = "choose one of";
  int asked = 0, rows = 0;
  for (int k = 0; k < MODE_COUNT; k++) {
    if (!mode_rows[k].folder || !mode_rows[k].option)
      continue;
    asked += opt.*mode_rows[k].option;
    rows++;
  }
  if (asked <= 1)
    return 0;
  for (int k = 0, n = 0; k < MODE_COUNT; k++) {
    if (!mode_rows[k].folder || !mode_rows[k].option)
      continue;
    size_t used = strlen(names);
    n++;
    snprintf(names + used, sizeof names - used, "%s--%s",
             n == 1      ? " "
             : n == rows ? " and "
                         : ", ",
             mode_rows[k].name);
  }
  return cli_refuse(names, nullptr);
}

/* The options a run on a folder keeps for its work there. */
static const cli_options *work_options;
/* Set once the work has run (here or in the owner's process): it ended
** the report there. */
static int work_ran = 0;

/* Everything the run does in the folder, from the recovery on: as the
** folder's owner when the program has rights the owner lacks. Ends the
** report (in the process that did the work) and returns the exit status. */
static int folder_work(void *ctx) {
  const char *dir = static_cast<const char *>(ctx);
  const mode_row &row = mode_rows[cli_run_report.mode];
  const cli_options &opt = *work_options;
  /* A run that a kill or a power cut interrupted is undone before anything
  ** else looks at the folder. */
  int recovered = txn_recover(dir);
  if (recovered < 0)
    return cli_end(cli_fail(CLI_EXIT_FAILED, error_message(), nullptr));
  if (recovered == 1) {
    cli_complain(txn_recovery_text);
    cli_log_line(txn_recovery_text);
  }
  if (row.recorded_libraries && !opt.libraries)
    cli_choose_recorded_libraries(dir);
  if (row.recognise) {
    if (!detect_version(dir))
      return cli_end(cli_explain_miss(dir));
    snprintf(cli_run_report.arduino, sizeof cli_run_report.arduino, "%s", version_prefix);
  }
  int status = row.run(dir);
  if (cli_log_flush(opt.log) != 0 && status == CLI_EXIT_OK)
    status = cli_record_failure(CLI_EXIT_FAILED, "Unable to write the log.", nullptr);
  return cli_end(status);
}

/* The entry in the list of programs follows the folder: written after an
** installation, removed after an uninstall, by this process in its user's
** hive (install/apps_entry.h). The run stands whatever becomes of it; a
** warning says what did not happen. */
static void follow_entry(const char *dir, int entry) {
  int r = entry > 0 ? apps_register(dir) : apps_unregister(dir);
  if (r != 0 && cli_output != OUTPUT_QUIET) {
    cli_begin_message();
    os_fputs("warning: ", stderr);
    cli_put_message(error_text, stderr);
  }
}

/* The checks of a run on a folder before its work there, then the work. */
static int run_on_folder(const cli_options &opt) {
  cli_report &r = cli_run_report;
  if (!opt.dir)
    return cli_refuse("--dir FOLDER is required", nullptr);
  if (opt.quiet + opt.verbose + opt.json > 1)
    return cli_refuse("choose one of --quiet, --verbose and --json", nullptr);
  /* Arguments that cannot go together are refused before the folder is
  ** touched at all (the recovery may write to it). */
  if (one_folder_mode(opt))
    return CLI_EXIT_USAGE;
  if (!opt.dir[0])
    return cli_refuse("--dir needs a folder", nullptr);
  /* A folder whose path leaves no room for a file below it is no usage
  ** error: one sentence, no usage text. */
  char dir[PATH_BYTES];
  if (cli_normalise_folder(opt.dir, dir, sizeof dir) != 0 ||
      path_chars(dir) > PATH_CHARS) {
    char error[PATH_BYTES + 200];
    snprintf(error, sizeof error,
             "The folder \"%s\" is too deep: its path has %d characters, and a path "
             "with a file below it may have at most %d.",
             opt.dir, (int)path_chars(opt.dir), PATH_CHARS);
    return cli_fail(CLI_EXIT_USAGE, error, nullptr);
  }
  snprintf(r.folder, sizeof r.folder, "%s", dir);
  int status = cli_choose_libraries(opt.libraries);
  if (status != 0)
    return status;

  /* A folder that is not there, a file, or one that cannot be read: said
  ** so plainly, not as a rule of the recognition. */
  const char *problem = folder_problem(dir);
  if (!problem && tree_open_root(dir) != 0)
    problem = strerror(errno);
  if (problem) {
    char error[PATH_BYTES + 300];
    snprintf(error, sizeof error, "\"%s\": %s", dir, problem);
    cli_begin_message();
    os_fputs("\"", stderr);
    cli_put_visible(dir, stderr);
    os_fprintf(stderr, "\": %s\n", problem);
    return cli_record_failure(CLI_EXIT_USAGE, error, nullptr);
  }
  if (opt.log && !(cli_log_file = cli_log_open(opt.log))) {
    tree_close_root();
    return CLI_EXIT_USAGE;
  }
  work_options = &opt;
  r.driver = cli_driver_mode_asked = opt.driver;
  status = owner_run(dir, folder_work, dir, cli_driver_service);
  work_ran = status >= 0;
  if (!work_ran) /* nothing of the work ran */
    status = cli_fail(CLI_EXIT_FAILED, error_message(), nullptr);
  if (status == CLI_EXIT_OK && mode_rows[r.mode].entry)
    follow_entry(dir, mode_rows[r.mode].entry);
  if (cli_log_file && fclose(cli_log_file) != 0) {
    cli_begin_message();
    os_fputs("Unable to write the log \"", stderr);
    cli_put_visible(opt.log, stderr);
    os_fprintf(stderr, "\": %s\n", strerror(errno));
    if (status == CLI_EXIT_OK)
      status = CLI_EXIT_FAILED;
  }
  cli_log_file = nullptr;
  tree_close_root();
  return status;
}

int cli_main(int argc, char **argv) {
  settle_time_zone();
  cli_report &r = cli_run_report;
  memset(&r, 0, sizeof r);
  r.record = -1;
  r.installed = -1;
  r.failed_entry = -1;
  r.rollback = ROLLBACK_NONE;
  cli_options opt;
  int bad = cli_parse(argc, argv, &opt);
  r.mode = mode_of(opt);
  r.driver = opt.driver;
  cli_output = opt.json      ? OUTPUT_JSON
               : opt.quiet   ? OUTPUT_QUIET
               : opt.verbose ? OUTPUT_VERBOSE
                             : OUTPUT_NORMAL;
  if (bad)
    return cli_end(cli_usage_error());
  const mode_row &row = mode_rows[r.mode];
  if (!row.folder)
    return cli_end(row.run(nullptr));
  /* A run on a folder ends its report where its work ran; a run stopped
  ** before that ends it here. */
  int status = run_on_folder(opt);
  return work_ran ? status : cli_end(status);
}
