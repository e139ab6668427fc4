/*
** --uninstall and --verify: what the journal's uninstall and verify report
** (install/journal.h), line by line on standard output, in the user's log
** and in the JSON object's list (with the originals an uninstall kept
** beside changed files), then the result in a sentence.
*/
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "cli/cli_parts.h"
#include "install/journal.h"
#include "platform/console.h"
#include "platform/folder_tree.h"
#include "platform/program_names.h"

/* A line of what uninstall kept or verify found. */
static void report_line(const char *line) {
  if (cli_output == OUTPUT_JSON)
    json_put_item(line);
  cli_say(line);
}

/* An uninstall's line, with the original it names kept for the report. */
static void report_uninstall_line(const char *line) {
  static char file[PATH_BYTES], original[PATH_BYTES];
  cli_report &r = cli_run_report;
  if (txn_kept_original(line, file, original, sizeof file)) {
    size_t a = strlen(file) + 1, b = strlen(original) + 1;
    char *grown = static_cast<char *>(realloc(r.originals, r.originals_size + a + b));
    if (grown) {
      memcpy(grown + r.originals_size, file, a);
      memcpy(grown + r.originals_size + a, original, b);
      r.originals = grown;
      r.originals_size += a + b;
    } else {
      r.originals_lost = 1;
    }
  }
  report_line(line);
}

int cli_run_uninstall(const char *dir) {
  cli_report &r = cli_run_report;
  if (txn_uninstall(dir, report_uninstall_line, &r.kept) != 0)
    return cli_fail(CLI_EXIT_FAILED, error_message(), nullptr);
  char line[160];
  if (r.kept)
    snprintf(line, sizeof line,
             "Uninstalled: the folder is as it was before the first installation, "
             "except %d %s listed above.",
             r.kept, r.kept == 1 ? "file" : "files");
  else
    snprintf(line, sizeof line,
             "Uninstalled: the folder is as it was before the first installation.");
  cli_say(line);
  cli_say("The USB Serial driver stays installed: other boards may use it.");
  return CLI_EXIT_OK;
}

/* 1 when the folder records an installation: after the recovery a folder
** never installed into (or uninstalled) has no state of ours. Only a look:
** whether what is there may be believed is the verify's to say. */
static int installation_recorded(const char *dir) {
  struct stat st;
  return tree_lstat(dir, TXN_FOLDER "state", &st) == 0 || errno != ENOENT;
}

int cli_run_verify(const char *dir) {
  cli_report &r = cli_run_report;
  r.installed = installation_recorded(dir);
  if (!r.installed) {
    char error[PATH_BYTES + 128];
    snprintf(error, sizeof error,
             "No installation of Tavrinkit is recorded in \"%s\": there is nothing to "
             "verify.",
             dir);
    cli_begin_message();
    os_fputs("No installation of Tavrinkit is recorded in \"", stderr);
    cli_put_visible(dir, stderr);
    os_fputs("\": there is nothing to verify.\n", stderr);
    return cli_record_failure(CLI_EXIT_FAILED, error,
                              "Install first: " TK_CLI_NAME " --dir FOLDER.");
  }
  if (txn_verify(dir, report_line, &r.differences) != 0)
    return cli_fail(CLI_EXIT_FAILED, error_message(), nullptr);
  char line[160];
  if (r.differences == 0)
    snprintf(line, sizeof line,
             "Verified: every installed file is as this installer installs it.");
  else
    snprintf(line, sizeof line, "%d %s from what this installer installs.", r.differences,
             r.differences == 1 ? "file differs" : "files differ");
  cli_say(line);
  if (r.differences == 0)
    return CLI_EXIT_OK;
  return cli_record_failure(CLI_EXIT_FAILED, line,
                            TK_CLI_NAME " --repair installs them again.");
}
