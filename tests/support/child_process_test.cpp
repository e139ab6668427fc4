/*
** A test that fails while its children are still running leaves none of
** them behind: the failing case runs in a child of this test (its failure
** is its own there), its children and theirs hold a pipe open while they
** live, and once the failing case has ended the pipe must close.
*/
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/unprivileged.h"

namespace {

/* The pipes of one case: each process of the case writes its pid on alive
** and keeps it open while it lives; ready says the process is up. */
struct Pipes {
  int alive[2];
  int ready[2];
};

/* A process that is to be waited out: says that it lives, lets go of
** everything but alive (the test's output above all: a leftover holding
** it would hang the test's own wait, not fail it), and waits for ever. */
[[noreturn]] void linger(const Pipes &p) {
  pid_t me = getpid();
  if (write(p.alive[1], &me, sizeof me) != (ssize_t)sizeof me ||
      write(p.ready[1], "x", 1) != 1)
    _exit(1);
  int quiet = open("/dev/null", O_WRONLY);
  dup2(quiet, 1);
  dup2(quiet, 2);
  for (int fd = 3; fd < 1024; fd++)
    if (fd != p.alive[1])
      close(fd);
  for (;;)
    pause();
}

/* The kinds of children a failing test may leave: one blocked, and one
** that started a process of its own (as the unprivileged child starts the
** installer), both blocked. */
struct Case {
  const char *what;
  int descendants; /* processes below the child */
};
const Case kCases[] = {{"a blocked child", 0}, {"a child with a child of its own", 1}};

/* The failing case: its child (and the child's own) started, it fails an
** assertion and returns, as a test does. */
void fail_with_children_running(const Case &c, const Pipes &p) {
  ChildProcess child(fork_test_child());
  ASSERT_GE(child.pid, 0);
  if (child.pid == 0) {
    for (int i = 0; i < c.descendants; i++)
      if (fork() == 0)
        linger(p);
    linger(p);
  }
  char up;
  for (int i = 0; i <= c.descendants; i++)
    ASSERT_EQ(read(p.ready[0], &up, 1), 1);
  FAIL() << "a deliberate failure, with " << c.what << " running";
}

TEST(ChildProcess, AFailingTestLeavesNoProcessBehind) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.what);
    Pipes p;
    ASSERT_EQ(pipe(p.alive), 0);
    ASSERT_EQ(pipe(p.ready), 0);
    std::string out;
    int rc = run_in_child(
        [&]() {
          fail_with_children_running(c, p);
          return ::testing::Test::HasFailure() ? 1 : 0;
        },
        &out);
    close(p.alive[1]);
    close(p.ready[0]);
    close(p.ready[1]);
    EXPECT_EQ(rc, 1) << "the case did not fail as it should:\n" << out;
    EXPECT_NE(out.find("a deliberate failure"), std::string::npos) << out;
    /* No process of the case is left to hold the pipe: end of file, at
    ** once or once the kills have landed. The bound only keeps a leftover
    ** from holding this test until its time limit. */
    std::vector<pid_t> lived;
    struct pollfd wait_alive = {p.alive[0], POLLIN, 0};
    for (;;) {
      int n = poll(&wait_alive, 1, 30 * 1000);
      if (n < 0 && errno == EINTR)
        continue;
      pid_t pid = 0;
      ssize_t got = n > 0 ? read(p.alive[0], &pid, sizeof pid) : -1;
      if (got == (ssize_t)sizeof pid) {
        lived.push_back(pid);
        continue;
      }
      EXPECT_EQ(got, 0) << "a process of the failed case is still running";
      if (got != 0)
        for (pid_t l : lived)
          kill(l, SIGKILL);
      break;
    }
    EXPECT_EQ(lived.size(), (size_t)c.descendants + 1);
    close(p.alive[0]);
  }
}

} // namespace
