/*
** The writers against the owner of the Arduino folder, who changes it while
** root installs into it. A child running as that user swaps, as fast as it
** can, real folders on the writers' way (lib/ and hardware/tavrin/) for
** links to a folder only root may use, and the whole Arduino folder for a
** link to a root-owned copy of it, while root writes a file, merges
** boards.txt, patches the archive and deletes a retired core file, some
** hundreds of times; the user also removes the core's folders now and then,
** so that the writer makes them anew under the same race. Every write lands inside the
*folder or fails: nothing
** outside it changes. Both ways of the folder tree's walk (openat2, and
** openat one name at a time) are run.
*/
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "arduino/arduino.h"
#include "install/install.h"
#include "payload/payload.h"
#include "platform/folder_tree.h"
#include "platform/posix/folder_tree_walk.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

/* Every name below path with its kind, mode, inode, links, size and change
** time, and every file's cksum: what "unchanged" means outside. */
std::string state_of(const std::string &path) {
  std::string out;
  EXPECT_EQ(run_command("cd '" + path +
                            "' && find . -printf '%P %M %i %n %s %C@\\n' | sort && "
                            "find . -type f | sort | xargs -r cksum",
                        &out),
            0);
  return out;
}

/* An archive of one member, made by a peer. */
void make_jar(const std::string &path) {
  make_dirs(path.substr(0, path.rfind('/')));
  ASSERT_EQ(0, run_command("python3 -c 'import sys, zipfile; "
                           "zipfile.ZipFile(sys.argv[1], \"w\").writestr("
                           "\"META-INF/MANIFEST.MF\", \"Manifest-Version: 1.0\\n\")' '" +
                           path + "'"));
}

/* What the writers change, each with bytes that are not the payload's. */
void fill(const std::string &lib, const std::string &tavrin) {
  write_file(lib + "keywords.txt", "the keywords here\n");
  make_jar(lib + "pde.jar");
  write_file(tavrin + "boards.txt", "uno.name=Arduino Uno\ntavrin2.name=X\n");
  write_file(tavrin + "cores/tavrin/WProgram.h", "// the core here\n");
  write_file(tavrin + "cores/tavrin/gone28.h", "// retired, here\n");
}

/* The payload entries of the steps: a write, a merge, a patch, a deletion. */
const char *const kEntries[] = {
    "0022/keywords.txt",     "cores/tavrin/WProgram.h",
    "0022/boards.txt",       "0022/WINDOWS/processing/app/Base.class",
    "cores/tavrin/gone28.h",
};

class WriterRace : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    snprintf(version_prefix, sizeof version_prefix, "0022");
    version_prefix_len = 4;
    for (const char *e : kEntries)
      ASSERT_GE(payload_find(e), 0) << e;
    tree_close_root();
    tree_walk_only = GetParam() ? 1 : 0;
  }
  void TearDown() override {
    tree_close_root();
    tree_walk_only = 0;
  }
};

TEST_P(WriterRace, SwappedFoldersNeverLeadAWriteOutside) {
  if (getuid() != 0)
    GTEST_SKIP() << "the owner of the folder must be another user than the writer";
  /* user/ard/ is the Arduino folder, user/ the user's; secret/ only root's
  ** (the links' targets below the folder), copy/ard/ root's copy of it. */
  TempDir top;
  std::string user = top / "user/", ard = user + "ard/";
  std::string secret = top / "secret/", copy = top / "copy/";
  fill(ard + "lib/", ard + "hardware/tavrin/");
  fill(secret + "lib/", secret + "tavrin/");
  make_dirs(copy);
  ASSERT_EQ(0, run_command("cp -a '" + ard + "' '" + copy + "ard'"));
  ASSERT_EQ(0, symlink((secret + "lib").c_str(), (ard + "lib.swap").c_str()));
  ASSERT_EQ(0,
            symlink((secret + "tavrin").c_str(), (ard + "hardware/tavrin.swap").c_str()));
  ASSERT_EQ(0, symlink((copy + "ard").c_str(), (user + "ard.swap").c_str()));
  hand_over(user);
  ASSERT_EQ(0, chmod(secret.c_str(), 0700));
  const std::string secret_before = state_of(secret), copy_before = state_of(copy);

  /* As the programs do, the folder is opened before anything is written. */
  ASSERT_EQ(0, tree_open_root(ard.c_str()));

  int ready[2];
  ASSERT_EQ(0, pipe(ready));
  fflush(nullptr);
  pid_t parent = getpid();
  ChildProcess swapper(fork_test_child());
  ASSERT_GE(swapper.pid, 0);
  if (swapper.pid == 0) {
    if (become_unprivileged(parent) != 0)
      _exit(1);
    /* The real folders, held: each swap is made where it is, whatever the
    ** others have made of the names above. */
    int home = open(user.c_str(), O_RDONLY | O_DIRECTORY);
    int folder = open(ard.c_str(), O_RDONLY | O_DIRECTORY);
    int hardware = open((ard + "hardware").c_str(), O_RDONLY | O_DIRECTORY);
    if (home < 0 || folder < 0 || hardware < 0)
      _exit(2);
    const struct {
      int dir;
      const char *name, *swap;
    } swaps[] = {{folder, "lib", "lib.swap"},
                 {hardware, "tavrin", "tavrin.swap"},
                 {home, "ard", "ard.swap"}};
    for (long n = 0;; n++) {
      for (const auto &s : swaps)
        if (renameat2(s.dir, s.name, s.dir, s.swap, RENAME_EXCHANGE) != 0)
          _exit(3);
      /* Every other time the core's folders go, so that the writer makes
      ** them anew, and then come back with the retired file for the next
      ** deletion (where the names are the real folders). */
      if (n % 2 == 0) {
        for (const char *name :
             {"tavrin/cores/tavrin/WProgram.h", "tavrin/cores/tavrin/gone28.h"})
          unlinkat(hardware, name, 0);
        unlinkat(hardware, "tavrin/cores/tavrin", AT_REMOVEDIR);
        unlinkat(hardware, "tavrin/cores", AT_REMOVEDIR);
      } else {
        mkdirat(hardware, "tavrin/cores", 0755);
        mkdirat(hardware, "tavrin/cores/tavrin", 0755);
        int fd = openat(hardware, "tavrin/cores/tavrin/gone28.h",
                        O_WRONLY | O_CREAT | O_NOFOLLOW, 0644);
        if (fd >= 0)
          close(fd);
      }
      if (n == 0 && write(ready[1], "s", 1) != 1)
        _exit(4);
    }
  }
  close(ready[1]);
  char c;
  ASSERT_EQ(1, read(ready[0], &c, 1)) << "the swapper did not start";
  close(ready[0]);

  /* Some hundreds of rounds, and on until the steps met both the folders
  ** and the links: a run that never met a link would prove nothing. */
  long done = 0, refused = 0, rounds = 0;
  for (; rounds < 300 || ((done == 0 || refused == 0) && rounds < 5000); rounds++) {
    for (const char *e : kEntries) {
      if (install_entry(ard.c_str(), payload_find(e)) == 0)
        done++;
      else
        refused++;
    }
  }
  int status;
  EXPECT_EQ(0, waitpid(swapper.pid, &status, WNOHANG)) << "the swapper stopped early";
  swapper.stop();
  EXPECT_GT(done, 0) << rounds << " rounds never met the folders";
  EXPECT_GT(refused, 0) << rounds << " rounds never met a link";
  EXPECT_EQ(secret_before, state_of(secret)) << "written in the folder only root may use";
  EXPECT_EQ(copy_before, state_of(copy)) << "written in root's copy of the folder";
  if (!GetParam() && tree_openat2_refused)
    fprintf(stderr, "note: the kernel refused openat2, so only the walk ran\n");
}

INSTANTIATE_TEST_SUITE_P(Walks, WriterRace, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &p) {
                           return std::string(p.param ? "OneNameAtATime" : "Openat2");
                         });

} // namespace
