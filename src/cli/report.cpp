/*
** The program's messages and the report of its run. A message of its own
** on standard error begins with the program's name; the wizard's texts
** follow that unchanged. A failure is said where it is found and kept in
** the report, whose end writes the JSON object and the log's last line.
** Every text goes out here with its paths as the user reads them
** (platform/shown_path.h); the JSON object keeps "/".
*/
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "cli/cli_parts.h"
#include "platform/console.h"
#include "platform/program_names.h"
#include "platform/shown_path.h"

int cli_output = OUTPUT_NORMAL;
cli_report cli_run_report;

int cli_text(void) { return cli_output == OUTPUT_NORMAL || cli_output == OUTPUT_VERBOSE; }

/* text with its control characters escaped and each "/" as slash. */
static void put_escaped(const char *text, FILE *out, char slash) {
  for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
    if (*p < 0x20 || *p == 0x7f)
      os_fprintf(out, "\\x%02X", *p);
    else
      os_fputc(*p == '/' ? slash : *p, out);
  }
}

void cli_put_visible(const char *text, FILE *out) {
  put_escaped(text, out, SHOWN_PATH_SEPARATOR);
}

void cli_put_words(const char *text, FILE *out) { put_escaped(text, out, '/'); }

void cli_begin_message(void) { os_fprintf(stderr, "%s: ", cli_program_name); }

void cli_put_message(const char *text, FILE *out) {
  shown_fputs(text, out);
  size_t n = strlen(text);
  if (n == 0 || text[n - 1] != '\n')
    os_fputc('\n', out);
}

void cli_complain(const char *text) {
  cli_begin_message();
  cli_put_message(text, stderr);
}

/* Copies text into out without the line ends that close it. */
static void keep_text(char *out, size_t cap, const char *text) {
  size_t n = text ? strnlen(text, cap - 1) : 0; /* cut at the end, on purpose */
  memcpy(out, text ? text : "", n);
  out[n] = 0;
  while (n > 0 && out[n - 1] == '\n')
    out[--n] = 0;
  end_on_whole_letter(out);
}

int cli_record_failure(int status, const char *error, const char *advice) {
  cli_report &r = cli_run_report;
  keep_text(r.error, sizeof r.error, error);
  keep_text(r.advice, sizeof r.advice, advice);
  return status;
}

int cli_fail(int status, const char *error, const char *advice) {
  cli_complain(error);
  if (advice && advice[0])
    cli_put_message(advice, stderr);
  return cli_record_failure(status, error, advice);
}

int cli_usage_error(void) {
  const cli_problem &p = cli_usage_problem;
  char error[sizeof cli_run_report.error];
  if (p.detail[0])
    snprintf(error, sizeof error, "%.300s \"%.700s\"", p.text, p.detail);
  else
    snprintf(error, sizeof error, "%.319s", p.text);
  cli_begin_message();
  os_fputs(p.text, stderr);
  if (p.detail[0]) {
    os_fputs(" \"", stderr);
    cli_put_visible(p.detail, stderr);
    os_fputc('"', stderr);
  }
  os_fputs("\n", stderr);
  os_fputs(cli_usage_text, stderr);
  return cli_record_failure(CLI_EXIT_USAGE, error,
                            TK_CLI_NAME " --help lists the options.");
}

int cli_refuse(const char *problem, const char *detail) {
  snprintf(cli_usage_problem.text, sizeof cli_usage_problem.text, "%s", problem);
  snprintf(cli_usage_problem.detail, sizeof cli_usage_problem.detail, "%s",
           detail ? detail : "");
  return cli_usage_error();
}

void cli_say(const char *line) {
  if (cli_output != OUTPUT_QUIET && cli_output != OUTPUT_JSON) {
    cli_put_visible(line, stdout);
    os_fputc('\n', stdout);
  }
  cli_log_line(line);
}

int cli_end(int status) {
  static int ended = 0;
  cli_run_report.status = status;
  if (ended++)
    return status;
  if (cli_run_report.error[0] && !cli_log_said(cli_run_report.error)) {
    char line[sizeof cli_run_report.error + 32];
    snprintf(line, sizeof line, "failed (exit %d): %s", status, cli_run_report.error);
    cli_log_line(line);
  } else if (status != CLI_EXIT_OK) {
    char line[32];
    snprintf(line, sizeof line, "exit %d", status);
    cli_log_line(line);
  }
  os_fflush(stderr);
  if (cli_output == OUTPUT_JSON)
    json_finish(cli_mode_body());
  os_fflush(stdout);
  return status;
}

double cli_seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}
