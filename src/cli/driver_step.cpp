/*
** --driver: the driver page's steps without its window. The installed
** check, then install or update in the states where the page offers them,
** with the page's texts; where the page would say "right click on this
** program", the command line says how to run it again. The step needs the
** program's rights, so when the folder's work runs as its owner the
** privileged side takes it (install/owner_run.h), in the mode it parsed
** itself, once. A dry run asks the same side what the step would do:
** the same state and the same decision, said instead of taken.
*/
#include <stdio.h>
#include <string.h>

#include "cli/cli_parts.h"
#include "driver/admin.h"
#include "driver/driver.h"
#include "install/owner_run.h"
#include "platform/program_names.h"

int cli_driver_mode_asked = CLI_DRIVER_SKIP;

/* The privileged side's requests: the driver step, or what it would do. */
enum { ASK_DRIVER = 1, ASK_DRIVER_PLAN = 2 };

/* The reply's fields, the note, the error and the advice, part at this. */
static const char field_end = '\x1f';

static const char needs_admin_install[] =
    "The USB Serial driver needs to be installed, and installing it needs "
    "administrator access.";
static const char needs_admin_update[] =
    "Updating the driver needs administrator access.";
static const char run_as_admin[] =
    "Run " TK_CLI_NAME " again as an administrator (on Linux as root), or with "
    "--driver skip to install the files without the driver.";

/* A driver text that is news, not an error: on standard output, kept for
** the JSON object, or left out in a quiet run. */
static void note(const char *text) {
  cli_report &r = cli_run_report;
  snprintf(r.driver_note, sizeof r.driver_note, "%s", text);
  size_t n = strlen(r.driver_note);
  while (n > 0 && r.driver_note[n - 1] == '\n')
    r.driver_note[--n] = 0;
  if (cli_text())
    cli_put_message(text, stdout);
}

/* What the driver step does on this system. */
enum driver_step {
  STEP_NOTHING,            /* served already: the state's text */
  STEP_UPDATE,             /* refresh the devices of the installed driver */
  STEP_INSTALL,            /* copy the INF files into the system's store */
  STEP_UPDATE_NEEDS_ADMIN, /* the state's text, then the refusal */
  STEP_NEEDS_64BIT,
  STEP_NEEDS_ADMIN,
  STEP_NOT_INSTALLED /* an update asked for before any installation */
};

enum { ANY = -1 };

/* The step for a state, a mode and the administrator check (ANY: either),
** first matching row. */
static const struct {
  int state, mode, admin, step;
} step_rules[] = {
    {DRIVER_STATE_SYSTEM, CLI_DRIVER_INSTALL, ANY, STEP_NOTHING},
    {DRIVER_STATE_INSTALLED, CLI_DRIVER_INSTALL, ANY, STEP_NOTHING},
    {DRIVER_STATE_SYSTEM, CLI_DRIVER_UPDATE, 1, STEP_UPDATE},
    {DRIVER_STATE_INSTALLED, CLI_DRIVER_UPDATE, 1, STEP_UPDATE},
    {DRIVER_STATE_SYSTEM, CLI_DRIVER_UPDATE, 0, STEP_UPDATE_NEEDS_ADMIN},
    {DRIVER_STATE_INSTALLED, CLI_DRIVER_UPDATE, 0, STEP_UPDATE_NEEDS_ADMIN},
    {DRIVER_STATE_NEEDS_64BIT, ANY, ANY, STEP_NEEDS_64BIT},
    {DRIVER_STATE_NEEDS_ADMIN, ANY, ANY, STEP_NEEDS_ADMIN},
    {DRIVER_STATE_CAN_INSTALL, CLI_DRIVER_UPDATE, ANY, STEP_NOT_INSTALLED},
    {DRIVER_STATE_CAN_INSTALL, CLI_DRIVER_INSTALL, ANY, STEP_INSTALL},
};

/* What a step says before it is taken, what a dry run says of it (a format
** that may name the count of INF files to install and "file" or "files"), and for a step
*that cannot be
** taken the failure and the advice. */
static const struct {
  int step;
  bool state_text; /* the state's text comes first */
  const char *dry_line;
  const char *error; /* null: the step can be taken */
  const char *advice;
} step_texts[] = {
    {STEP_NOTHING, true, "driver: nothing to install", nullptr, nullptr},
    {STEP_UPDATE, false, "driver: would update the devices of the installed driver",
     nullptr, nullptr},
    {STEP_INSTALL, false, "driver: would install the USB Serial driver (%d INF %s)",
     nullptr, nullptr},
    {STEP_UPDATE_NEEDS_ADMIN, true, nullptr, needs_admin_update, run_as_admin},
    {STEP_NEEDS_64BIT, false, nullptr, driver_needs64_format /* names the program */,
     nullptr},
    {STEP_NEEDS_ADMIN, false, nullptr, needs_admin_install, run_as_admin},
    {STEP_NOT_INSTALLED, false, nullptr,
     "The USB Serial driver is not installed yet: use --driver install.", nullptr},
};

/* The state's own text, for the steps that show it. */
static const char *state_text(int state) {
  return state == DRIVER_STATE_SYSTEM ? driver_system_text : driver_installed_text;
}

/* The driver step for mode on this system, from the driver page's state. */
static int decide_step(int mode, int *state) {
  bool checked = false, installed = false;
  *state = driver_state(&checked, &installed);
  int admin = is_admin() ? 1 : 0;
  for (const auto &rule : step_rules)
    if (rule.state == *state && (rule.mode == ANY || rule.mode == mode) &&
        (rule.admin == ANY || rule.admin == admin))
      return rule.step;
  return STEP_NOT_INSTALLED; /* every state is in the table */
}

static int step_row(int step) {
  int k = 0;
  while (step_texts[k].step != step)
    k++;
  return k;
}

/* A step that cannot be taken: said as the real run says it. -1. */
static int refuse(int row) {
  char message[1024];
  if (step_texts[row].step == STEP_NEEDS_64BIT)
    snprintf(message, sizeof message, driver_needs64_format, "tavrinkit-install64.exe");
  else
    snprintf(message, sizeof message, "%s", step_texts[row].error);
  cli_fail(CLI_EXIT_DRIVER, message, step_texts[row].advice);
  return -1;
}

/* The driver page's steps: 0, or -1 after saying why. */
static int run_driver(int mode) {
  if (mode == CLI_DRIVER_SKIP)
    return 0;
  int state;
  int step = decide_step(mode, &state);
  int row = step_row(step);
  if (step_texts[row].state_text)
    note(state_text(state));
  if (step_texts[row].error)
    return refuse(row);
  if (step == STEP_UPDATE) {
    char message[1024];
    snprintf(message, sizeof message, driver_update_format, refresh_devices());
    note(message);
  } else if (step == STEP_INSTALL) {
    if (install_drivers() != 0) {
      cli_fail(
          CLI_EXIT_DRIVER, error_message(),
          "Run it again with --driver skip to install the files without the driver.");
      return -1;
    }
    note(driver_installed_text);
  }
  return 0;
}

/* A dry run's driver step: what run_driver would do, said without doing
** it; a step that cannot be taken is refused as the real run refuses it.
** 0, or -1 after saying why. */
static int plan_driver(int mode) {
  if (mode == CLI_DRIVER_SKIP)
    return 0;
  int state;
  int row = step_row(decide_step(mode, &state));
  if (step_texts[row].error)
    return refuse(row);
  int to_install = 0;
  for (int k = 0; k < inf_list.count; k++)
    to_install += !inf_list.installed[k];
  char line[256];
  snprintf(line, sizeof line, step_texts[row].dry_line, to_install,
           to_install == 1 ? "file" : "files");
  note(line);
  return 0;
}

int cli_driver_service(int request, const char *, char *reply, size_t cap) {
  static int asked = 0;
  if ((request != ASK_DRIVER && request != ASK_DRIVER_PLAN) || asked++)
    return -1;
  int r = request == ASK_DRIVER ? run_driver(cli_driver_mode_asked)
                                : plan_driver(cli_driver_mode_asked);
  const cli_report &report = cli_run_report;
  snprintf(reply, cap, "%s%c%s%c%s", report.driver_note, field_end,
           r == 0 ? "" : report.error, field_end, r == 0 ? "" : report.advice);
  return r;
}

/* The next field of a reply at *p, into out; *p moves past it. */
static void take_field(const char **p, char *out, size_t cap) {
  const char *end = strchr(*p, field_end);
  size_t len = end ? (size_t)(end - *p) : strlen(*p);
  snprintf(out, cap, "%.*s", (int)len, *p);
  *p += len + (end ? 1 : 0);
}

int cli_ask_driver(int dry) {
  char reply[4096];
  int r = owner_ask(dry ? ASK_DRIVER_PLAN : ASK_DRIVER, nullptr, reply, sizeof reply);
  cli_report &report = cli_run_report;
  char error[sizeof report.error], advice[sizeof report.advice];
  const char *p = reply;
  take_field(&p, report.driver_note, sizeof report.driver_note);
  take_field(&p, error, sizeof error);
  take_field(&p, advice, sizeof advice);
  if (r == 0)
    return 0;
  /* Said by the side that ran it. */
  return cli_record_failure(CLI_EXIT_DRIVER, error[0] ? error : "The driver step failed.",
                            advice);
}
