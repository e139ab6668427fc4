/* A private Xvfb for the test process. */
#include "support/xvfb_env.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

static pid_t xvfb_pid = -1;

bool start_private_xvfb(void) {
  int fds[2];
  if (pipe(fds) != 0)
    return false;
  xvfb_pid = fork();
  if (xvfb_pid == 0) {
    close(fds[0]);
    char fd[16];
    snprintf(fd, sizeof fd, "%d", fds[1]);
    int devnull = open("/dev/null", 1);
    if (devnull >= 0) {
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    execlp("Xvfb", "Xvfb", "-displayfd", fd, "-screen", "0", "1024x768x24", "-nolisten",
           "tcp", (char *)nullptr);
    _exit(127);
  }
  close(fds[1]);
  char buf[32] = {0};
  size_t got = 0;
  while (got < sizeof buf - 1) {
    ssize_t n = read(fds[0], buf + got, sizeof buf - 1 - got);
    if (n <= 0)
      break;
    got += (size_t)n;
    if (memchr(buf, '\n', got))
      break;
  }
  close(fds[0]);
  int display = atoi(buf);
  if (got == 0)
    return false;
  char value[32];
  snprintf(value, sizeof value, ":%d", display);
  setenv("DISPLAY", value, 1);
  return true;
}

void stop_private_xvfb(void) {
  if (xvfb_pid > 0) {
    kill(xvfb_pid, SIGTERM);
    waitpid(xvfb_pid, nullptr, 0);
    xvfb_pid = -1;
  }
}
