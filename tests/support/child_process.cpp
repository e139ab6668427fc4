/* Test children that are killed and reaped with their test. */
#include "support/child_process.h"

#include <errno.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

void die_with_parent(pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent)
    _exit(128 + SIGKILL); /* it ended before the setting took */
}

pid_t fork_test_child(void) {
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    die_with_parent(parent);
  } else if (pid > 0) {
    /* Both sides set the group, so that a kill right after the fork
    ** already reaches it. */
    setpgid(pid, pid);
  }
  return pid;
}

int ChildProcess::wait(int *status) {
  if (pid <= 0)
    return -1;
  int s = 0;
  pid_t r;
  while ((r = waitpid(pid, &s, 0)) < 0 && errno == EINTR) {
  }
  pid = -1;
  if (r < 0)
    return -1;
  if (status)
    *status = s;
  return 0;
}

int ChildProcess::wait_for(double seconds, int *status) {
  if (pid <= 0)
    return -1;
  struct timespec start, now, tick = {0, 10 * 1000 * 1000};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    int s = 0;
    pid_t r = waitpid(pid, &s, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) {
      pid = -1;
      if (r < 0)
        return -1;
      if (status)
        *status = s;
      return 0;
    }
    clock_gettime(CLOCK_MONOTONIC, &now);
    if ((double)(now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9 >=
        seconds)
      return -1;
    nanosleep(&tick, nullptr);
  }
}

void ChildProcess::stop(void) {
  if (pid <= 0)
    return;
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  wait(nullptr);
}
