/*
** The --json object: one per run, on standard output, whatever the exit
** status. Its head (the format's version, the program, the mode) and its
** tail (status, error, advice) are the same in every mode; between them
** each mode has a body of its own, a table of keys below. Every key of the
** mode is always there, in the table's order, null or empty when the run
** ended before it knew the value. A body may have one list, which the run
** streams element by element as it goes (an installation's entries); the
** keys before the list are written when the first element comes, those
** after it at the end, from the run's report.
**
** The format's version is FORMAT_VERSION: within a version keys are only
** ever added, never renamed, removed or given another meaning.
*/
#include <stdio.h>
#include <string.h>

#include "cli/cli_parts.h"
#include "install/journal.h"
#include "libraries/libraries.h"
#include "payload/payload.h"
#include "platform/console.h"

#define FORMAT_VERSION 2

/* Writes one key's value from the report. */
typedef void (*json_value_fn)(FILE *out);

struct json_key {
  const char *name;
  json_value_fn value; /* null: the body's list, streamed by the run */
};

struct json_body {
  const json_key *keys;
  int count;
};

static void put_bool(FILE *out, int value) {
  os_fputs(value < 0 ? "null" : value ? "true" : "false", out);
}

/* A string of the report, or null when it is empty. */
static void put_text(FILE *out, const char *text) {
  cli_put_json_string(text[0] ? text : nullptr, out);
}

static void put_folder(FILE *out) { put_text(out, cli_run_report.folder); }
static void put_arduino(FILE *out) { put_text(out, cli_run_report.arduino); }

static void put_chosen(FILE *out) {
  os_fputc('[', out);
  int n = 0;
  for (int k = 0; k < library_count; k++) {
    if (!library_chosen[k])
      continue;
    os_fputs(n++ ? ", " : "", out);
    cli_put_json_string(library_names[k], out);
  }
  os_fputc(']', out);
}

static void put_driver(FILE *out) {
  static const char *const modes[] = {"skip", "install", "update"};
  os_fprintf(out, "{\"mode\": \"%s\", \"message\": ", modes[cli_run_report.driver]);
  put_text(out, cli_run_report.driver_note);
  os_fputc('}', out);
}

static void put_record(FILE *out) {
  os_fputs("{\"target\": ", out);
  cli_put_json_string(TXN_FOLDER, out);
  os_fputs(", \"writable\": ", out);
  put_bool(out, cli_run_report.record);
  os_fputc('}', out);
}

static void put_summary(FILE *out) {
  const cli_report &r = cli_run_report;
  const install_counts_info &c = r.counts;
  os_fprintf(out,
             "{\"written\": %d, \"patched\": %d, \"merged\": %d, \"deleted\": %d, "
             "\"skipped\": %d, \"unwritable\": %d, \"seconds\": %.3f}",
             c.written, c.patched, c.merged, c.deleted, c.skipped, r.unwritable,
             r.seconds);
}

static void put_reasons(FILE *out) {
  if (cli_miss_count < 0) {
    os_fputs("null", out);
    return;
  }
  os_fputc('[', out);
  for (int v = 0; v < cli_miss_count; v++) {
    os_fputs(v ? ",\n    {\"version\": " : "\n    {\"version\": ", out);
    cli_put_json_string(cli_miss_reasons[v].version, out);
    os_fputs(", \"why\": ", out);
    cli_put_json_string(cli_miss_reasons[v].why, out);
    os_fputc('}', out);
  }
  os_fputs(cli_miss_count ? "\n  ]" : "]", out);
}

static void put_failure(FILE *out) {
  const cli_report &r = cli_run_report;
  if (!r.failed_stage) {
    os_fputs("null", out);
    return;
  }
  os_fprintf(out, "{\"stage\": \"%s\", \"entry\": ", r.failed_stage);
  cli_put_json_string(r.failed_entry >= 0 ? payload_names[r.failed_entry] : nullptr, out);
  os_fputs(", \"target\": ", out);
  put_text(out, r.failed_target);
  os_fputc('}', out);
}

static void put_rollback(FILE *out) {
  static const char *const words[] = {"null", "\"done\"", "\"incomplete\""};
  os_fputs(words[cli_run_report.rollback + 1], out);
}

static void put_kept(FILE *out) { os_fprintf(out, "%d", cli_run_report.kept); }

static void put_originals(FILE *out) {
  const cli_report &r = cli_run_report;
  if (r.originals_lost) {
    os_fputs("null", out);
    return;
  }
  os_fputc('[', out);
  for (size_t at = 0; at < r.originals_size;) {
    const char *file = r.originals + at, *original = file + strlen(file) + 1;
    os_fputs(at ? ",\n    {\"file\": " : "\n    {\"file\": ", out);
    cli_put_json_string(file, out);
    os_fputs(", \"original\": ", out);
    cli_put_json_string(original, out);
    os_fputc('}', out);
    at = (size_t)(original + strlen(original) + 1 - r.originals);
  }
  os_fputs(r.originals_size ? "\n  ]" : "]", out);
}
static void put_installed(FILE *out) { put_bool(out, cli_run_report.installed); }
static void put_count(FILE *out) { os_fprintf(out, "%d", cli_run_report.differences); }

static void put_help(FILE *out) {
  static char text[8192];
  cli_help_text(text, sizeof text);
  cli_put_json_string(text, out);
}

static const json_key install_keys[] = {
    {"folder", put_folder},     {"arduino", put_arduino}, {"libraries", put_chosen},
    {"driver", put_driver},     {"record", put_record},   {"entries", nullptr},
    {"summary", put_summary},   {"reasons", put_reasons}, {"failure", put_failure},
    {"rollback", put_rollback},
};
static const json_key uninstall_keys[] = {
    {"folder", put_folder},
    {"lines", nullptr},
    {"kept", put_kept},
    {"originals", put_originals},
};
static const json_key verify_keys[] = {
    {"folder", put_folder},       {"arduino", put_arduino}, {"libraries", put_chosen},
    {"installed", put_installed}, {"differences", nullptr}, {"count", put_count},
    {"reasons", put_reasons},
};
static const json_key list_keys[] = {{"libraries", nullptr}};
static const json_key help_keys[] = {{"text", put_help}};

#define BODY(keys)                                                                       \
  { keys, (int)(sizeof keys / sizeof keys[0]) }
const json_body json_install_body = BODY(install_keys);
const json_body json_uninstall_body = BODY(uninstall_keys);
const json_body json_verify_body = BODY(verify_keys);
const json_body json_list_body = BODY(list_keys);
const json_body json_help_body = BODY(help_keys);
const json_body json_version_body = {nullptr, 0};

/* How far the object is written: -1 nothing yet, else the body's next key. */
static int next_key = -1;
static int list_open = 0, items = 0, finished = 0;

static void put_head(void) {
  if (next_key >= 0)
    return;
  os_printf("{\n  \"format\": %d,\n  \"program\": \"%s\",\n  \"program_version\": \"%s\","
            "\n  \"mode\": \"%s\"",
            FORMAT_VERSION, cli_program_name, cli_program_version, cli_mode_name());
  next_key = 0;
}

/* Writes the body's keys up to (not into) its list, or all of them. */
static void put_keys(const json_body *body, int through_end) {
  put_head();
  for (; next_key < body->count; next_key++) {
    const json_key &k = body->keys[next_key];
    if (!k.value && !through_end)
      return;
    if (!k.value && list_open) {
      os_fputs("\n  ]", stdout);
      list_open = 0;
      continue;
    }
    os_printf(",\n  \"%s\": ", k.name);
    if (k.value)
      k.value(stdout);
    else
      os_fputs("[]", stdout);
  }
}

void json_next_item(void) {
  const json_body *body = cli_mode_body();
  if (finished)
    return;
  if (!list_open) {
    put_keys(body, 0);
    if (next_key >= body->count)
      return;
    os_printf(",\n  \"%s\": [", body->keys[next_key].name);
    list_open = 1;
  }
  os_fputs(items++ ? ",\n    " : "\n    ", stdout);
}

void json_put_entry(const install_step *step, int writable, int failed) {
  static const char *const action_names[] = {"skip", "write", "merge", "patch", "delete"};
  int skip = step->action == INSTALL_SKIP;
  json_next_item();
  os_fputs("{\"name\": ", stdout);
  cli_put_json_string(payload_names[step->index], stdout);
  os_fprintf(stdout, ", \"action\": \"%s\", \"target\": ", action_names[step->action]);
  cli_put_json_string(skip || !step->target[0] ? nullptr : step->target, stdout);
  os_fputs(", \"member\": ", stdout);
  cli_put_json_string(step->action == INSTALL_PATCH ? step->member : nullptr, stdout);
  os_fputs(", \"why\": ", stdout);
  cli_put_json_string(skip ? step->reason : nullptr, stdout);
  os_fputs(", \"writable\": ", stdout);
  put_bool(stdout, writable);
  os_fprintf(stdout, ", \"failed\": %s}", failed ? "true" : "false");
}

void json_put_item(const char *text) {
  json_next_item();
  cli_put_json_string(text, stdout);
}

void json_finish(const json_body *body) {
  if (finished)
    return;
  put_keys(body, 1);
  const cli_report &r = cli_run_report;
  os_printf(",\n  \"status\": %d,\n  \"error\": ", r.status);
  put_text(stdout, r.error);
  os_fputs(",\n  \"advice\": ", stdout);
  put_text(stdout, r.advice);
  os_fputs("\n}\n", stdout);
  os_fflush(stdout);
  finished = 1;
}
