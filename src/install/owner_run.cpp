/*
** The folder's work as the folder's owner. The child drops its groups, then
** its group, then its user, and checks that it cannot get root back; it
** stays non-dumpable, so the owner can signal it but not trace it or reach
** the descriptors it inherited (the opened folder, the user's log). The
** parent answers the child's requests and otherwise waits; it forwards
** Ctrl+C and termination signals so that the child rolls its run back.
*/
#include "install/owner_run.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "errors/error_text.h"
#include "install/journal.h"
#include "platform/console.h"
#include "platform/folder_tree.h"

#ifndef _WIN32
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

/* The service of the process that runs the work here, without a child. */
static owner_service_fn here_service;
#ifndef _WIN32
/* In the child: its ends of the two pipes; -1 in the parent. */
static int ask_fd = -1, answer_fd = -1;
#endif

#ifndef _WIN32
/* The group of a user with no entry in the user database: none of the
** groups that mean something. */
static const gid_t kNoGroup = 65534;

static int needs_drop(const struct stat &st) { return geteuid() == 0 && st.st_uid != 0; }

static gid_t group_of(uid_t uid) {
  struct passwd *pw = getpwuid(uid);
  return pw ? pw->pw_gid : kNoGroup;
}
#endif

int owner_of_work(const char *base, unsigned *uid, unsigned *gid) {
  struct stat st;
  if (tree_lstat(base, "", &st) != 0)
    return -1;
#ifdef _WIN32
  *uid = 0;
  *gid = 0;
  return 0;
#else
  if (needs_drop(st)) {
    *uid = st.st_uid;
    *gid = group_of(st.st_uid);
    return 1;
  }
  *uid = geteuid();
  *gid = getegid();
  return 0;
#endif
}

/* Texts both ways are bounded; a longer one ends the conversation. */
static const uint32_t kTextMax = 4096;

#ifndef _WIN32
static int full_write(int fd, const void *data, size_t size);
static int full_read(int fd, void *data, size_t size);

/* A number and a text, as the pipe carries them. */
static int send_message(int fd, int32_t number, const char *text) {
  uint32_t len = text ? (uint32_t)strnlen(text, kTextMax - 1) : 0;
  return full_write(fd, &number, sizeof number) == 0 &&
                 full_write(fd, &len, sizeof len) == 0 && full_write(fd, text, len) == 0
             ? 0
             : -1;
}

/* 1 with the message, 0 at the pipe's end, -1 on anything else. */
static int receive_message(int fd, int32_t *number, char *text, size_t cap) {
  uint32_t len = 0;
  int got = full_read(fd, number, sizeof *number);
  if (got != 1)
    return got;
  if (full_read(fd, &len, sizeof len) != 1 || len >= kTextMax || len >= cap ||
      (len && full_read(fd, text, len) != 1))
    return -1;
  text[len] = 0;
  return 1;
}
#endif

int owner_ask(int request, const char *text, char *reply, size_t cap) {
  char answer[kTextMax] = "";
  int32_t result = -1;
#ifndef _WIN32
  if (ask_fd >= 0) {
    /* What the work printed so far comes before what the service prints. */
    os_fflush(nullptr);
    if (send_message(ask_fd, request, text) != 0 ||
        receive_message(answer_fd, &result, answer, sizeof answer) != 1)
      result = -1;
  } else
#endif
      if (here_service)
    result = here_service(request, text ? text : "", answer, sizeof answer);
  if (cap)
    snprintf(reply, cap, "%s", answer);
  return result;
}

#ifndef _WIN32
/* The child's drop, for good: 0, or an errno. */
static int drop_to(uid_t uid, gid_t gid) {
  struct passwd *pw = getpwuid(uid);
  gid_t groups[256];
  int n = 0;
  if (pw) {
    n = (int)(sizeof groups / sizeof groups[0]);
    if (getgrouplist(pw->pw_name, gid, groups, &n) < 0)
      n = 0; /* more than fit: only the user's own group */
  }
  if (setgroups((size_t)n, groups) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
    return errno ? errno : EPERM;
  if (setuid(0) == 0 || seteuid(0) == 0 || geteuid() != uid || getuid() != uid ||
      getegid() != gid)
    return EPERM;
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  return 0;
}

static volatile pid_t working_child = -1;

static void forward_signal(int sig) {
  if (working_child > 0)
    kill(working_child, sig);
}

void owner_stop(void) {
  pid_t child = working_child;
  if (child <= 0)
    return;
  kill(child, SIGTERM);
  int status;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  working_child = -1;
}

static int full_write(int fd, const void *data, size_t size) {
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return -1;
    p += n;
    size -= (size_t)n;
  }
  return 0;
}

/* Reads exactly size bytes: 1, 0 at the end of the pipe, -1 on an error. */
static int full_read(int fd, void *data, size_t size) {
  char *p = static_cast<char *>(data);
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, p + got, size - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return n == 0 && got == 0 ? 0 : -1;
    got += (size_t)n;
  }
  return 1;
}

/* The parent's side: answers requests until the child closes its end,
** then reaps it. */
static int serve(pid_t child, int asks, int answers, owner_service_fn service) {
  int32_t ready = 0;
  char none[8];
  int got = receive_message(asks, &ready, none, sizeof none);
  int status = 0;
  if (got != 1 || ready != 0) {
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    report_system_error(got == 1 ? ready : EPERM,
                        "Unable to give up the administrator's rights for the work in "
                        "the Arduino folder; nothing was changed.");
    return -1;
  }
  for (;;) {
    int32_t request;
    char text[kTextMax], reply[kTextMax] = "";
    if (receive_message(asks, &request, text, sizeof text) != 1)
      break;
    int32_t result = service ? service(request, text, reply, sizeof reply) : -1;
    os_fflush(nullptr);
    if (send_message(answers, result, reply) != 0)
      break;
  }
  pid_t reaped;
  while ((reaped = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  if (reaped < 0)
    return 128 + SIGTERM; /* reaped by owner_stop */
  if (WIFEXITED(status))
    return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}
#endif

#ifdef _WIN32
void owner_stop(void) {}
#endif

int owner_run(const char *base, int (*work)(void *ctx), void *ctx,
              owner_service_fn service) {
  unsigned uid = 0, gid = 0;
  int drop = owner_of_work(base, &uid, &gid);
  if (drop < 0) {
    report_system_error(errno, "Unable to read the owner of the Arduino folder.");
    return -1;
  }
  if (drop == 0) {
    here_service = service;
    int r = work(ctx);
    here_service = nullptr;
    return r;
  }
#ifdef _WIN32
  return -1;
#else
  int asks[2], answers[2];
  if (pipe(asks) != 0) {
    report_system_error(errno, "Unable to start the work in the Arduino folder.");
    return -1;
  }
  if (pipe(answers) != 0) {
    int code = errno;
    close(asks[0]);
    close(asks[1]);
    report_system_error(code, "Unable to start the work in the Arduino folder.");
    return -1;
  }
  os_fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    close(asks[0]);
    close(answers[1]);
    ask_fd = asks[1];
    answer_fd = answers[0];
    int32_t ready = drop_to(uid, gid);
    if (send_message(ask_fd, ready, nullptr) != 0 || ready != 0)
      _exit(127);
    int r = work(ctx);
    os_fflush(nullptr);
    _exit(r & 255);
  }
  int code = errno;
  close(asks[1]);
  close(answers[0]);
  if (child < 0) {
    close(asks[0]);
    close(answers[1]);
    report_system_error(code, "Unable to start the work in the Arduino folder.");
    return -1;
  }
  working_child = child;
  /* A child that ends early must not take the parent with it (SIGPIPE). */
  static const int kForwarded[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
  struct sigaction forward, old[4];
  memset(&forward, 0, sizeof forward);
  for (int i = 0; i < 4; i++) {
    forward.sa_handler = kForwarded[i] == SIGPIPE ? SIG_IGN : forward_signal;
    sigaction(kForwarded[i], &forward, &old[i]);
  }
  int r = serve(child, asks[0], answers[1], service);
  for (int i = 0; i < 4; i++)
    sigaction(kForwarded[i], &old[i], nullptr);
  working_child = -1;
  close(asks[0]);
  close(answers[1]);
  return r;
#endif
}

/* ---- the recovery of one folder ---- */

enum { ASK_RECOVERED = 1 };

static int recover_work(void *ctx) {
  const char *base = static_cast<const char *>(ctx);
  int r = txn_recover(base);
  owner_ask(ASK_RECOVERED,
            r == 1  ? txn_recovery_text
            : r < 0 ? error_message()
                    : "",
            nullptr, 0);
  return r + 1; /* an exit status: 0, 1 or 2 */
}

static int recovery_said(int request, const char *text, char *, size_t) {
  if (request != ASK_RECOVERED)
    return -1;
  /* Both texts may arrive here: only the one that the result names is
  ** used. */
  snprintf(txn_recovery_text, sizeof txn_recovery_text, "%s", text);
  report_error("%s", text);
  return 0;
}

int owner_recover(const char *base) {
  if (tree_open_root(base) != 0)
    return txn_recover(base); /* no folder to work in: says so itself */
  unsigned uid, gid;
  if (owner_of_work(base, &uid, &gid) != 1)
    return txn_recover(base);
  int status = owner_run(base, recover_work, const_cast<char *>(base), recovery_said);
  if (status < 0 || status > 2) {
    if (status > 2)
      report_error("The check of the folder for an unfinished installation stopped.");
    return -1;
  }
  if (status != 2)
    txn_recovery_text[0] = 0;
  return status - 1;
}
