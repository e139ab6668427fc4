/* A private Xvfb for the test process.
**
** With -displayfd, servers started at the same moment all reach for the
** lowest free display, and under load two of them can end up believing
** they hold the same one: the second removes the first one's socket, and
** the first one's test then cannot open its display. So each test process
** asks for a display number of its own, made from its process id, takes
** the next when that one is busy, and counts the server as started only
** once its socket takes a connection and the display's lock names it: two
** process ids can still give one number, and then the socket that answers
** may be the other test's, while ours is about to find the display taken. */
#include "support/xvfb_env.h"

#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static pid_t xvfb_pid = -1;

/* Whether display n's socket takes a connection. */
static bool display_answers(int n) {
  int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0)
    return false;
  struct sockaddr_un a;
  memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  snprintf(a.sun_path, sizeof a.sun_path, "/tmp/.X11-unix/X%d", n);
  bool ok = connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

/* Whether display n is held by our server: an X server writes its process
** id into the display's lock file before it opens its socket. */
static bool display_is_ours(int n) {
  char path[64];
  snprintf(path, sizeof path, "/tmp/.X%d-lock", n);
  FILE *f = fopen(path, "r");
  if (!f)
    return false;
  long pid = -1;
  int got = fscanf(f, "%ld", &pid);
  fclose(f);
  return got == 1 && pid == (long)xvfb_pid;
}

/* Starts Xvfb on display n; true once it answers there. */
static bool start_on(int n) {
  /* Ends with the test process even when that one is killed. */
  xvfb_pid = fork_test_child();
  if (xvfb_pid < 0)
    return false;
  if (xvfb_pid == 0) {
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    char display[16];
    snprintf(display, sizeof display, ":%d", n);
    execlp("Xvfb", "Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp",
           "-noreset", /* no reset, and no refused connection, when a client leaves */
           (char *)nullptr);
    _exit(127);
  }
  /* Up to 20 s: a loaded machine starts a server slowly. */
  for (int i = 0; i < 2000; i++) {
    if (waitpid(xvfb_pid, nullptr, WNOHANG) == xvfb_pid) {
      xvfb_pid = -1; /* the display was taken: try another */
      return false;
    }
    if (display_answers(n) && display_is_ours(n)) {
      char value[32];
      snprintf(value, sizeof value, ":%d", n);
      setenv("DISPLAY", value, 1);
      return true;
    }
    struct timespec tick = {0, 10 * 1000 * 1000};
    nanosleep(&tick, nullptr);
  }
  stop_private_xvfb();
  return false;
}

bool start_private_xvfb(void) {
  for (int attempt = 0; attempt < 10; attempt++)
    if (start_on(200 + (int)((getpid() * 7L + attempt * 101L) % 30000)))
      return true;
  return false;
}

void stop_private_xvfb(void) {
  if (xvfb_pid > 0) {
    kill(xvfb_pid, SIGTERM);
    waitpid(xvfb_pid, nullptr, 0);
    xvfb_pid = -1;
  }
}
