/*
** --driver: the driver page's steps without its window. The installed
** check, then install or update in the states where the page offers them,
** with the page's texts; where the page would say "right click on this
** program", the command line says how to run it again. The step needs the
** program's rights, so when the folder's work runs as its owner the
** privileged side takes it (install/owner_run.h), in the mode it parsed
** itself, once.
*/
#include <stdio.h>
#include <string.h>

#include "cli/cli_parts.h"
#include "driver/admin.h"
#include "driver/driver.h"
#include "install/owner_run.h"

int cli_driver_mode_asked = CLI_DRIVER_SKIP;

enum { ASK_DRIVER = 1 };

/* The reply's fields, the note, the error and the advice, part at this. */
static const char field_end = '\x1f';

static const char needs_admin_install[] =
    "The USB Serial driver needs to be installed, and installing it needs "
    "administrator access.";
static const char needs_admin_update[] =
    "Updating the driver needs administrator access.";
static const char run_as_admin[] =
    "Run tavrinkit-install again as an administrator (on Linux as root), or with "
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

/* "--driver update": the refresh the page's "Update Driver" makes, for an
** administrator. 0, or -1 after saying why. */
static int update_driver(const char *state_text) {
  if (!is_admin()) {
    note(state_text);
    cli_fail(CLI_EXIT_DRIVER, needs_admin_update, run_as_admin);
    return -1;
  }
  char message[1024];
  snprintf(message, sizeof message, driver_update_format, refresh_devices());
  note(message);
  return 0;
}

/* The driver page's steps: 0, or -1 after saying why. */
static int run_driver(int mode) {
  if (mode == CLI_DRIVER_SKIP)
    return 0;
  bool checked = false, installed = false;
  int state = driver_state(&checked, &installed);
  if (state == DRIVER_STATE_SYSTEM || state == DRIVER_STATE_INSTALLED) {
    /* The system's own driver or ours serves the board: nothing to install. */
    const char *text =
        state == DRIVER_STATE_SYSTEM ? driver_system_text : driver_installed_text;
    if (mode == CLI_DRIVER_UPDATE)
      return update_driver(text);
    note(text);
    return 0;
  }
  if (state == DRIVER_STATE_NEEDS_64BIT) {
    char message[1024];
    snprintf(message, sizeof message, driver_needs64_format, "tavrinkit-install64.exe");
    cli_fail(CLI_EXIT_DRIVER, message, nullptr);
    return -1;
  }
  if (state == DRIVER_STATE_NEEDS_ADMIN) {
    cli_fail(CLI_EXIT_DRIVER, needs_admin_install, run_as_admin);
    return -1;
  }
  if (mode == CLI_DRIVER_UPDATE) {
    cli_fail(CLI_EXIT_DRIVER,
             "The USB Serial driver is not installed yet: use --driver install.",
             nullptr);
    return -1;
  }
  if (install_drivers() != 0) {
    cli_fail(CLI_EXIT_DRIVER, error_message(),
             "Run it again with --driver skip to install the files without the driver.");
    return -1;
  }
  note(driver_installed_text);
  return 0;
}

int cli_driver_service(int request, const char *, char *reply, size_t cap) {
  static int asked = 0;
  if (request != ASK_DRIVER || asked++)
    return -1;
  int r = run_driver(cli_driver_mode_asked);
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

int cli_ask_driver(void) {
  char reply[4096];
  int r = owner_ask(ASK_DRIVER, nullptr, reply, sizeof reply);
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
