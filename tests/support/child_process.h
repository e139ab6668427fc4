/*
** Child processes that do not outlive the test that started them. A
** failing assertion returns from the test at once; a child it left running
** (blocked on a pipe, a display, a terminal) keeps the test's output open,
** and CTest waits for it until the time limit. So a test's children lead
** process groups of their own and die with the test process, and a
** ChildProcess kills the child and all its group when it goes out of
** scope before the child was reaped.
*/
#ifndef TK_TEST_CHILD_PROCESS_H
#define TK_TEST_CHILD_PROCESS_H

#include <sys/types.h>

/* fork() for tests: the child leads a process group of its own, and the
** system kills it when this process ends, however it ends. Returns what
** fork() returns. */
pid_t fork_test_child(void);

/* In a child: be killed when the parent ends (again after a change of
** user, which clears it). Exits at once when the parent has gone. */
void die_with_parent(pid_t parent);

struct ChildProcess {
  pid_t pid = -1;

  ChildProcess() = default;
  explicit ChildProcess(pid_t child) : pid(child) {}
  ~ChildProcess() { stop(); }
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  /* Waits for the child's end and reaps it; its waitpid status goes to
  ** status. 0, or -1 when there is no child to wait for. */
  int wait(int *status);
  /* The same, for at most seconds; -1 (the child still running) when it
  ** has not ended by then. */
  int wait_for(double seconds, int *status);
  /* SIGKILL to the child's process group and the child, then reaped. */
  void stop(void);
};

#endif
