/*
** The folder's work runs with no more rights than the folder's owner has:
** as root on a folder of an ordinary user, in a child that dropped to that
** user for good; otherwise right here. The privileged side keeps its own
** rights for the service it offers.
*/
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "arduino/arduino.h"
#include "arduino_fixture.h"
#include "errors/error_text.h"
#include "install/install_run.h"
#include "install/journal.h"
#include "install/owner_run.h"
#include "platform/folder_tree.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

struct TempTree {
  std::string root, folder, secret;
  TempTree() {
    char tmpl[] = "/tmp/tk-owner-XXXXXX";
    root = mkdtemp(tmpl);
    folder = root + "/arduino/";
    secret = root + "/secret";
    mkdir(folder.c_str(), 0755);
    /* A file only root may read, outside the folder. */
    int fd = open(secret.c_str(), O_WRONLY | O_CREAT, 0600);
    EXPECT_EQ(write(fd, "root only\n", 10), 10);
    close(fd);
  }
  ~TempTree() {
    tree_close_root();
    std::string cmd = "rm -rf '" + root + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
};

/* What the work found out about itself, in a few words. */
std::string seen;
std::string secret_path;
int service_euid = -1;
int service_calls = 0;

int report_service(int request, const char *text, char *reply, size_t cap) {
  service_calls++;
  service_euid = (int)geteuid();
  if (request == 1)
    seen = text;
  if (request == 2)
    raise(SIGTERM); /* a Ctrl+C that reaches the privileged side */
  snprintf(reply, cap, "answer %d", request);
  return request + 40;
}

int describe_self(void *) {
  gid_t groups[64];
  int n = getgroups(64, groups);
  int root_group = getegid() == 0;
  for (int i = 0; i < n; i++)
    root_group |= groups[i] == 0;
  int fd = open(secret_path.c_str(), O_RDONLY);
  int can_read = fd >= 0;
  if (fd >= 0)
    close(fd);
  int back_to_root = setuid(0) == 0 || seteuid(0) == 0;
  char text[256];
  snprintf(text, sizeof text, "uid %d gid %d root-group %d read-secret %d root-again %d",
           (int)geteuid(), (int)getegid(), root_group, can_read, back_to_root);
  std::string said = std::string(text) + " pid " + std::to_string(getpid());
  snprintf(text, sizeof text, "%s", said.c_str());
  char reply[64];
  int r = owner_ask(1, text, reply, sizeof reply);
  return r == 41 && strcmp(reply, "answer 1") == 0 ? 0 : 9;
}

/* What describe_self says of a process of uid and gid (before its pid). */
std::string expected(int uid, int gid) {
  char text[256];
  snprintf(text, sizeof text, "uid %d gid %d root-group %d read-secret %d root-again %d",
           uid, gid, uid == 0, uid == 0, uid == 0);
  return text;
}

std::string without_pid(const std::string &s) { return s.substr(0, s.rfind(" pid ")); }

} // namespace

TEST(OwnerRun, RootOnAUsersFolderWorksAsThatUserForGood) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root";
  TempTree t;
  hand_over(t.folder);
  secret_path = t.secret;
  seen.clear();
  ASSERT_EQ(tree_open_root(t.folder.c_str()), 0);
  unsigned uid = 0, gid = 0;
  ASSERT_EQ(owner_of_work(t.folder.c_str(), &uid, &gid), 1);
  EXPECT_EQ((int)uid, unprivileged_uid());
  EXPECT_EQ(owner_run(t.folder.c_str(), describe_self, nullptr, report_service), 0);
  /* Its own pid is another: the work ran in a child. */
  EXPECT_EQ(without_pid(seen), expected(unprivileged_uid(), unprivileged_gid()));
  EXPECT_NE(seen, without_pid(seen) + " pid " + std::to_string(getpid()));
  EXPECT_EQ(service_euid, 0) << "the service keeps the program's rights";
}

TEST(OwnerRun, WorkRunsHereWhenNoRightsAreAbove) {
  struct Case {
    const char *what;
    bool hand_to_user; /* the folder is the ordinary user's */
    bool run_as_user;  /* the program itself is the ordinary user */
  };
  const Case cases[] = {
      {"root on root's folder", false, false},
      {"a user on their own folder", true, true},
      {"a user on root's folder", false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (geteuid() != 0)
      GTEST_SKIP() << "needs root";
    TempTree t;
    chmod(t.root.c_str(), 0755); /* the user may reach the folder */
    if (c.hand_to_user)
      hand_over(t.folder);
    secret_path = t.secret;
    std::string folder = t.folder;
    auto body = [folder]() {
      seen.clear();
      if (tree_open_root(folder.c_str()) != 0)
        return 20;
      unsigned uid, gid;
      if (owner_of_work(folder.c_str(), &uid, &gid) != 0)
        return 21;
      int r = owner_run(folder.c_str(), describe_self, nullptr, report_service);
      tree_close_root();
      if (r != 0)
        return 22;
      return seen == expected((int)geteuid(), (int)getegid()) + " pid " +
                         std::to_string(getpid())
                 ? 0
                 : 23;
    };
    EXPECT_EQ(c.run_as_user ? run_unprivileged(body) : run_in_child(body), 0);
  }
}

int return_seven(void *) { return 7; }
int killed(void *) {
  raise(SIGKILL);
  return 0;
}
volatile sig_atomic_t stop_asked = 0;
void note_stop(int sig) { stop_asked = sig; }

/* Waits, as a run between two entries does, until a signal says stop. */
int stopped_by_forwarded_signal(void *) {
  signal(SIGTERM, note_stop);
  char reply[32];
  owner_ask(2, nullptr, reply, sizeof reply);
  for (int i = 0; i < 500 && !stop_asked; i++)
    usleep(10000);
  return stop_asked == SIGTERM ? 42 : 5;
}

TEST(OwnerRun, TheChildsEndIsTheResult) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root";
  struct Case {
    const char *what;
    int (*work)(void *);
    int result;
  };
  const Case cases[] = {
      {"an exit status", return_seven, 7},
      {"a kill", killed, 128 + SIGKILL},
      {"a signal to the privileged side reaches the work", stopped_by_forwarded_signal,
       42},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempTree t;
    hand_over(t.folder);
    ASSERT_EQ(tree_open_root(t.folder.c_str()), 0);
    EXPECT_EQ(owner_run(t.folder.c_str(), c.work, nullptr, report_service), c.result);
  }
  /* The program's own handling of a broken pipe is back. */
  struct sigaction now;
  sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

/* The wizard's folder page undoes an interrupted run of the folder it is
** shown: as root on a user's folder, as that user. A folder of root's on
** the way of the undo, which the user could not change, makes the undo
** fail and stay for later; given back to the user, it succeeds. */
TEST(OwnerRun, TheRecoveryOfAUsersFolderIsTheUsers) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root";
  TempTree t;
  std::string dir = t.folder;
  ASSERT_EQ(0, make_arduino_fixture(dir.c_str(), "0022", 0)) << fixture_error_text;
  hand_over(dir);
  std::string before = user_tree_state(dir);
  /* The user's own run, cut short after its last step. */
  ASSERT_EQ(0, run_unprivileged([&] {
              if (!detect_version(dir.c_str()))
                return 2;
              static install_run run;
              if (install_run_begin(&run, dir.c_str(), 0, ARCHIVE_COMMIT_EACH, nullptr) !=
                  0)
                return 3;
              while (install_run_step(&run) > 0) {
              }
              _exit(0); /* as a kill would: the journal stays */
            }));
  ASSERT_TRUE(file_exists(dir + ".tavrinkit/journal"));
  std::string installed = user_tree_state(dir);
  ASSERT_NE(before, installed);

  ASSERT_EQ(0, chown((dir + "lib").c_str(), 0, 0));
  EXPECT_EQ(-1, owner_recover(dir.c_str()));
  EXPECT_NE(std::string::npos, std::string(error_text).find("lib/")) << error_text;
  EXPECT_TRUE(file_exists(dir + ".tavrinkit/journal")) << "kept for the next start";

  ASSERT_EQ(0, chown((dir + "lib").c_str(), (uid_t)unprivileged_uid(),
                     (gid_t)unprivileged_gid()));
  EXPECT_EQ(1, owner_recover(dir.c_str())) << error_text;
  EXPECT_NE("", std::string(txn_recovery_text));
  EXPECT_EQ(before, user_tree_state(dir));
  EXPECT_FALSE(file_exists(dir + ".tavrinkit"));
}
