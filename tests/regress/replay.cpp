/*
** Replays fuzz inputs through one fuzz harness (linked in, chosen by
** TK_FUZZ_HARNESS, tests named TK_FUZZ_SUITE): the harness's seed corpus
** and the crashing inputs kept in tests/regress/<harness>/. Each input runs in a child
*process, so one
** crash or broken property names its file and the others still run; the
** child's error output (the sanitizer's report, the broken property) is
** shown with the failure. Inputs that once ran slowly are kept apart (see
** SlowInputs).
*/
#include <dirent.h>
#include <stdint.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

std::vector<std::string> files_in(const std::string &dir) {
  std::vector<std::string> out;
  if (DIR *d = opendir(dir.c_str())) {
    while (struct dirent *e = readdir(d))
      if (e->d_name[0] != '.')
        out.push_back(dir + e->d_name);
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

/* Runs one input in a child; "" when it ran clean, else what went wrong. */
std::string replay(const std::string &path) {
  std::string bytes = read_file(path);
  int fds[2];
  if (pipe(fds) != 0)
    return "pipe failed";
  fflush(nullptr);
  /* An input that hangs the harness meets the test's time limit; the
  ** child must not go on running past it. */
  ChildProcess child(fork_test_child());
  if (child.pid == 0) {
    close(fds[0]);
    dup2(fds[1], 2);
    /* A copy of exactly the input's size, as libFuzzer hands it over, so a
    ** read past the end is a read past the allocation. */
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(data.empty() ? nullptr : data.data(), data.size());
    _exit(0);
  }
  close(fds[1]);
  std::string err;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0)
    err.append(buf, (size_t)n);
  close(fds[0]);
  int status = 0;
  child.wait(&status);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    return "";
  std::string what = WIFSIGNALED(status)
                         ? "killed by signal " + std::to_string(WTERMSIG(status))
                         : "exit status " + std::to_string(WEXITSTATUS(status));
  if (err.size() > 4000)
    err.resize(4000);
  return what + "\n" + err;
}

void replay_all(const std::string &dir, bool must_exist) {
  std::vector<std::string> files = files_in(dir);
  if (must_exist) {
    ASSERT_FALSE(files.empty()) << "no inputs in " << dir;
  }
  for (const std::string &f : files) {
    SCOPED_TRACE(f);
    EXPECT_EQ(replay(f), "");
  }
}

} // namespace

TEST(TK_FUZZ_SUITE, SeedCorpus) {
  replay_all(std::string(TK_SOURCE_DIR) + "/fuzz/corpus/" TK_FUZZ_HARNESS "/", true);
}

TEST(TK_FUZZ_SUITE, KeptCrashingInputs) {
  replay_all(std::string(TK_SOURCE_DIR) + "/tests/regress/" TK_FUZZ_HARNESS "/", false);
}

/* Inputs that once ran clean but slowly (a fuzz run's timeouts), kept in
** tests/regress/<harness>_slow/ so that the slowness stays mended. */
TEST(TK_FUZZ_SUITE, SlowInputs) {
  replay_all(std::string(TK_SOURCE_DIR) + "/tests/regress/" TK_FUZZ_HARNESS "_slow/",
             false);
}
