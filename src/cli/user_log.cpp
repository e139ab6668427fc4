/*
** --log FILE: a copy of what the run did or found, for every mode. A real
** installation's log is its transaction's (the same lines as
** .tavrinkit/last-run.log); every other run, and an installation that
** stops before its transaction begins, writes its own: a heading, its
** lines, and how it ended.
*/
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "cli/cli_parts.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/shown_path.h"

#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0 /* no links to follow */
#endif

FILE *cli_log_file = nullptr;
int cli_log_taken = 0;

/* Whether the heading has been written; the last line written. */
static int headed = 0;
static char last_line[1024];

FILE *cli_log_open(const char *path) {
  /* Never through a link: one planted in a shared folder could aim it at
  ** any file. */
  int fd = os_open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  int code = errno;
  struct stat st;
  if (fd >= 0) {
    if (os_fstat(fd, &st) != 0)
      code = errno;
    else if (!S_ISREG(st.st_mode))
      code = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    else
      code = 0;
    if (code != 0) {
      close(fd);
      fd = -1;
    }
  }
  if (fd >= 0 && ftruncate(fd, 0) != 0) {
    code = errno;
    close(fd);
    fd = -1;
  }
  FILE *f = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (f)
    return f;
  if (fd >= 0)
    close(fd);
  const char *reason = code == ELOOP    ? "it is a symbolic link"
                       : code == EINVAL ? "it is not a regular file"
                                        : strerror(code);
  cli_begin_message();
  os_fputs("Unable to open the log \"", stderr);
  cli_put_visible(path, stderr);
  os_fprintf(stderr, "\": %s; nothing was changed.\n", reason);
  char error[PATH_BYTES + 160];
  snprintf(error, sizeof error, "Unable to open the log \"%s\": %s; nothing was changed.",
           path, reason);
  cli_record_failure(CLI_EXIT_USAGE, error,
                     "Name a regular file of your own, not a link.");
  return nullptr;
}

void cli_log_line(const char *line) {
  FILE *log = cli_log_file;
  if (!log || cli_log_taken)
    return;
  if (!headed) {
    headed = 1;
    time_t now = time(nullptr);
    char when[64];
    strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", localtime(&now));
    const cli_report &r = cli_run_report;
    os_fprintf(log, "tavrinkit %s: %s%s%s in \"", cli_program_version, cli_mode_name(),
               r.arduino[0] ? " of Arduino " : "", r.arduino);
    shown_fputs(r.folder, log);
    os_fprintf(log, "\" at %s\n", when);
  }
  shown_fputs(line, log);
  os_fputc('\n', log);
  snprintf(last_line, sizeof last_line, "%s", line);
}

int cli_log_said(const char *line) { return strcmp(line, last_line) == 0; }

int cli_log_flush(const char *path) {
  if (!cli_log_file || (os_fflush(cli_log_file) == 0 && !ferror(cli_log_file)))
    return 0;
  cli_begin_message();
  os_fputs("Unable to write the log \"", stderr);
  cli_put_visible(path, stderr);
  os_fprintf(stderr, "\": %s\n", strerror(errno));
  return -1;
}
