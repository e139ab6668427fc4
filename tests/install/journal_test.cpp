/*
** Installations as transactions, over stand-in Arduino folders of the
** sample payload's versions: the journal's text form and the damage it
** refuses, install then uninstall giving back the exact tree (twice
** installed too), a file the user changed surviving uninstall, a run undone
** from its journal as the next start finds it, and journals that must not
** be believed: truncated, damaged, from another payload, links planted in
** the place of our folder or its files.
*/
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "arduino/arduino.h"
#include "arduino_fixture.h"
#include "install/file_ops.h"
#include "install/install.h"
#include "install/install_run.h"
#include "install/journal.h"
#include "libraries/libraries.h"
#include "payload/payload.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/folder_tree.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

/* The one journal or state the tests parse into (too big for the stack). */
txn_file parsed;

/* A journal of the given records, written by the formatter itself. */
std::string formatted(const std::vector<txn_record> &records, bool state = false) {
  static txn_file f;
  memset(&f, 0, sizeof f);
  f.is_state = state;
  snprintf(f.run, sizeof f.run, "%s", "100-7");
  snprintf(f.payload, sizeof f.payload, "%s", "0badf00d");
  snprintf(f.libraries, sizeof f.libraries, "%s", "OneWire,Time");
  for (const txn_record &r : records)
    f.records[f.count++] = r;
  size_t size = 0;
  char *text = txn_format(&f, &size);
  std::string out(text, size);
  free(text);
  return out;
}

txn_record rec(char kind, const char *rel, int saved = 0, long long size = 0,
               uint32_t crc = 0) {
  txn_record r;
  memset(&r, 0, sizeof r);
  r.kind = kind;
  r.saved = saved;
  r.size = size;
  r.crc = crc;
  snprintf(r.rel, sizeof r.rel, "%s", rel);
  return r;
}

TEST(JournalText, RoundTripOfEveryKind) {
  std::string j =
      formatted({rec('D', "hardware/tavrin/"), rec('N', "libraries/Metro/version 2.3"),
                 rec('S', "lib/pde.jar", 3)});
  ASSERT_EQ(0, txn_parse(j.data(), j.size(), 0, &parsed)) << j;
  ASSERT_EQ(3, parsed.count);
  EXPECT_STREQ("100-7", parsed.run);
  EXPECT_STREQ("libraries/Metro/version 2.3", parsed.records[1].rel);
  EXPECT_EQ(3, parsed.records[2].saved);
  std::string s = formatted({rec('D', "a/"), rec('F', "a/b c.txt", 0, 12, 0xdeadbeef),
                             rec('F', "cores/gone.h", 2, -1, 0)},
                            true);
  ASSERT_EQ(0, txn_parse(s.data(), s.size(), 1, &parsed)) << s;
  EXPECT_STREQ("OneWire,Time", parsed.libraries);
  EXPECT_EQ(12, parsed.records[1].size);
  EXPECT_EQ(0xdeadbeefu, parsed.records[1].crc);
  EXPECT_EQ(-1, parsed.records[2].size);
  EXPECT_EQ(2, parsed.records[2].saved);
}

TEST(JournalText, RefusesWhatItCannotBelieve) {
  std::string good =
      formatted({rec('N', "lib/keywords.txt"), rec('S', "lib/pde.jar", 1)});
  struct Case {
    const char *what;
    std::string text;
    int is_state;
  } cases[] = {
      {"empty", "", 0},
      {"cut in the middle", good.substr(0, good.size() / 2), 0},
      {"without its end line", good.substr(0, good.rfind("end ")), 0},
      {"last byte lost", good.substr(0, good.size() - 1), 0},
      {"one byte changed",
       [&] {
         std::string t = good;
         t[t.find("keywords")] = 'K';
         return t;
       }(),
       0},
      {"bytes after the end line", good + "N x\n", 0},
      {"a state read as a journal", formatted({}, true), 0},
      {"a journal read as a state", good, 1},
      {"a path that climbs out", formatted({rec('N', "lib/../../etc/passwd")}), 0},
      {"an absolute path", formatted({rec('N', "/etc/passwd")}), 0},
      {"a drive letter", formatted({rec('N', "C:/boot.ini")}), 0},
      {"a backslash", formatted({rec('N', "lib\\pde.jar")}), 0},
      {"a path into our own folder", formatted({rec('N', ".tavrinkit/state")}), 0},
      {"a control character", formatted({rec('N', "lib/a\tb")}), 0},
      {"a folder record without its slash", formatted({rec('D', "lib")}), 0},
      {"a file record with a slash", formatted({rec('N', "lib/")}), 0},
      {"a saved number of 0", formatted({rec('S', "lib/pde.jar", 0)}), 0},
      {"an empty path", formatted({rec('N', "")}), 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(-1, txn_parse(c.text.data(), c.text.size(), c.is_state, &parsed));
  }
  EXPECT_EQ(0, txn_parse(good.data(), good.size(), 0, &parsed)) << "the good one";
}

/* The lines of an uninstall that name a kept original, read back for the
** command line's report: the split of a name that holds the words between
** the two names itself is the one that gives a file and its own name. */
TEST(UninstallLines, TheOriginalALineNames) {
  const std::string middle = "\": changed after installing; its original is \"";
  const struct {
    std::string line;
    int is;
    std::string file, original;
  } cases[] = {
      {"kept \"lib/k.txt" + middle + "lib/k.txt.before-tavrinkit\"", 1, "lib/k.txt",
       "lib/k.txt.before-tavrinkit"},
      {"kept \"a b" + middle + "a b.before-tavrinkit-12\"", 1, "a b",
       "a b.before-tavrinkit-12"},
      {"kept \"x" + middle + "y" + middle + "x" + middle + "y.before-tavrinkit\"", 1,
       "x" + middle + "y", "x" + middle + "y.before-tavrinkit"},
      {"kept \"lib/k.txt\": changed after installing", 0, "", ""},
      {"kept folder \"lib/\": it holds files that are not ours", 0, "", ""},
      {"kept \"a" + middle + "b.before-tavrinkit\"", 0, "", ""},
      {"kept \"a" + middle + "a.before-tavrinkit-x\"", 0, "", ""},
      {"kept \"a" + middle + "a.before-tavrinkit-\"", 0, "", ""},
      {"kept \"a" + middle + "a.before-tavrinkit", 0, "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    char file[PATH_BYTES] = "", original[PATH_BYTES] = "";
    ASSERT_EQ(c.is, txn_kept_original(c.line.c_str(), file, original, sizeof file));
    EXPECT_EQ(c.file, file);
    EXPECT_EQ(c.original, original);
  }
}

/* ---- whole runs over fixture folders ---- */

class Transaction : public ::testing::Test {
protected:
  void SetUp() override {
    fill_library_selection();
    choose_all_libraries(false);
  }
  /* A fixture of version with a few files of the user's own. A folder made
  ** afresh where an earlier one stood is a new tree: the handle of the old
  ** one is let go, as the programs let theirs go at their end. */
  std::string folder(const char *version) {
    tree_close_root();
    std::string dir = tmp / (std::string("ard-") + version + "/");
    EXPECT_EQ(0, make_arduino_fixture(dir.c_str(), version, 0)) << fixture_error_text;
    write_file(dir + "hardware/tavrin/boards.txt", "uno.name=Mine\ntavrin9.name=Old\n");
    write_file(dir + "hardware/tavrin/cores/tavrin/Arduino.h", "// an old core header\n");
    write_file(dir + "libraries/MyLib/MyLib.h", "// the user's own\n");
    chmod((dir + "lib/keywords.txt").c_str(), 0640);
    return dir;
  }
  /* What the wizard's copy page and the command line do: one run. */
  int install(const std::string &dir, bool all_libraries = true) {
    choose_all_libraries(all_libraries);
    if (!detect_version(dir.c_str()))
      return -2;
    static install_run run;
    if (install_run_begin(&run, dir.c_str(), 0, ARCHIVE_COMMIT_EACH, nullptr) != 0)
      return -1;
    return install_run_all(&run);
  }
  static void collect(const char *line) { reported.push_back(line); }
  static std::vector<std::string> reported;
  TempDir tmp;
};
std::vector<std::string> Transaction::reported;

/* Syncs that fail at the k-th call, the way a failing disk answers. */
int sync_calls, fail_sync_at;
const install_file_ops_table real_ops = install_file_ops;
int sync_or_fail(int fd) {
  if (++sync_calls == fail_sync_at) {
    errno = EIO;
    return -1;
  }
  return real_ops.sync(fd);
}
int sync_fs_or_fail(int fd) {
  if (++sync_calls == fail_sync_at) {
    errno = EIO;
    return -1;
  }
  return real_ops.sync_fs(fd);
}

/* Each sync the run makes fails in turn: the run fails with the system's
** reason, nothing is committed, and once the rollback (or the next start)
** is done the folder is as it was, with nothing of ours in it. */
TEST_F(Transaction, EveryFailedSyncFailsTheRun) {
  install_file_ops.sync = sync_or_fail;
  install_file_ops.sync_fs = sync_fs_or_fail;
  sync_calls = 0;
  fail_sync_at = 0;
  ASSERT_EQ(0, install(folder("0022"))) << error_text;
  const int total = sync_calls;
  EXPECT_GE(total, 5) << "the run makes fewer syncs than its invariants need";
  /* Every sync where a run makes few (Linux: the journal's and its
  ** folders'); sixteen spread over them, the first and the last among
  ** them, where it flushes each file it wrote (Windows). */
  std::vector<int> which;
  const int most = 16;
  for (int j = 0; j < std::min(total, most); j++)
    which.push_back(total <= most ? j + 1 : 1 + j * (total - 1) / (most - 1));
  for (int k : which) {
    SCOPED_TRACE("sync " + std::to_string(k) + " of " + std::to_string(total));
    TempDir t;
    std::string dir = t / "ard/";
    ASSERT_EQ(0, make_arduino_fixture(dir.c_str(), "0022", 0));
    std::string before = user_tree_state(dir);
    sync_calls = 0;
    fail_sync_at = k;
    if (install(dir) == 0) {
      /* Only the last sync may fail a run that stands: on Linux it makes
      ** the removal of a committed run's journal durable, when the state
      ** is on disk already; the next start removes the journal. */
      EXPECT_EQ(total, k) << "a failed sync was taken for a success";
      fail_sync_at = 0;
      EXPECT_EQ(0, txn_recover(dir.c_str())) << error_text;
      EXPECT_TRUE(file_exists(dir + ".tavrinkit/state"));
      EXPECT_FALSE(file_exists(dir + ".tavrinkit/journal"));
      continue;
    }
    EXPECT_NE(std::string::npos, std::string(error_message()).find(system_reason(EIO)))
        << error_message();
    fail_sync_at = 0;
    EXPECT_GE(txn_recover(dir.c_str()), 0) << error_text;
    EXPECT_EQ(before, user_tree_state(dir));
    EXPECT_FALSE(file_exists(dir + ".tavrinkit")) << tree_listing(dir + ".tavrinkit/");
  }
  install_file_ops_reset();
}

TEST_F(Transaction, InstallThenUninstallGivesTheFolderBack) {
  for (const char *version : {"0022", "0023", "1.0-rc2"}) {
    SCOPED_TRACE(version);
    std::string dir = folder(version);
    std::string before = user_tree_state(dir);
    ASSERT_EQ(0, install(dir)) << error_text;
    EXPECT_NE(before, user_tree_state(dir));
    EXPECT_TRUE(file_exists(dir + ".tavrinkit/state"));
    reported.clear();
    int kept = -1;
    ASSERT_EQ(0, txn_uninstall(dir.c_str(), collect, &kept)) << error_text;
    EXPECT_EQ(0, kept);
    EXPECT_TRUE(reported.empty()) << reported[0];
    EXPECT_EQ(before, user_tree_state(dir));
    EXPECT_FALSE(file_exists(dir + ".tavrinkit")) << "our folder is left";
  }
}

TEST_F(Transaction, TwoInstallsKeepTheOldestOriginals) {
  std::string dir = folder("0022");
  std::string before = user_tree_state(dir);
  ASSERT_EQ(0, install(dir, false)) << error_text;
  std::string once = user_tree_state(dir);
  ASSERT_EQ(0, install(dir, true)) << error_text; /* now with every library */
  ASSERT_EQ(0, install(dir, true)) << error_text;
  int kept = -1;
  ASSERT_EQ(0, txn_uninstall(dir.c_str(), nullptr, &kept)) << error_text;
  EXPECT_EQ(0, kept);
  EXPECT_EQ(before, user_tree_state(dir)) << "not the state before the first install";
  EXPECT_NE(once, before);
}

/* What the user did to an installed file, and what uninstall leaves: the
** file as the user left it and, when it had an original, that original
** beside it under the first free name (a change the size alone shows, and
** one it does not); the names in the way stay as they were, a link is
** neither followed nor replaced. Putting the original back at its own name
** (or removing a new file) must then give exactly the tree from before the
** install, with what was planted. */
TEST_F(Transaction, UninstallKeepsAChangedFileAndItsOriginalBesideIt) {
  static const char kKeywords[] = "lib/keywords.txt",
                    kNew[] = "hardware/tavrin/cores/tavrin/WProgram.h";
  TempDir outside_dir;
  const std::string outside = outside_dir.path() + "outside.txt";
  const struct {
    const char *what, *file;
    bool one_byte; /* one byte changed, the same size; else other bytes */
    std::vector<std::string> planted; /* names beside it: "x/" a folder, "@x" a link */
    const char *original;             /* where its original is then, "" none */
  } cases[] = {
      {"other bytes", kKeywords, false, {}, "lib/keywords.txt.before-tavrinkit"},
      {"one byte changed, the same size",
       kKeywords,
       true,
       {},
       "lib/keywords.txt.before-tavrinkit"},
      {"a file new with the installation", kNew, false, {}, ""},
      {"the name taken by a file",
       kKeywords,
       false,
       {"lib/keywords.txt.before-tavrinkit"},
       "lib/keywords.txt.before-tavrinkit-2"},
      {"the name and the next taken by folders",
       kKeywords,
       false,
       {"lib/keywords.txt.before-tavrinkit/", "lib/keywords.txt.before-tavrinkit-2/"},
       "lib/keywords.txt.before-tavrinkit-3"},
#ifndef _WIN32 /* links of this kind are not made there */
      {"a link at the name",
       kKeywords,
       false,
       {"@lib/keywords.txt.before-tavrinkit"},
       "lib/keywords.txt.before-tavrinkit-2"},
#endif
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    write_file(outside, "not the installer's\n");
    std::string dir = folder("0023");
    for (const std::string &name : c.planted) {
      if (name[0] == '@')
#ifndef _WIN32
        ASSERT_EQ(0, make_symlink(outside.c_str(), (dir + name.substr(1)).c_str()));
#else
        FAIL() << "no link row here";
#endif
      else if (name.back() == '/')
        make_dirs(dir + name + "inside");
      else
        write_file(dir + name, "the user's own\n");
    }
    std::string before = user_tree_state(dir);
    ASSERT_EQ(0, install(dir)) << error_text;
    std::string mine = read_file(dir + c.file);
    if (c.one_byte)
      mine[mine.size() / 2] ^= 0x20;
    else
      mine = "my own changes\n";
    write_file(dir + c.file, mine);
    reported.clear();
    int kept = 0;
    ASSERT_EQ(0, txn_uninstall(dir.c_str(), collect, &kept)) << error_text;
    EXPECT_EQ(1, kept);
    ASSERT_EQ(1u, reported.size());
    std::string line = std::string("kept \"") + c.file + "\": changed after installing";
    if (c.original[0])
      line += std::string("; its original is \"") + c.original + "\"";
    EXPECT_EQ(line, reported[0]);
    EXPECT_EQ(mine, read_file(dir + c.file));
    EXPECT_FALSE(file_exists(dir + ".tavrinkit"));
    EXPECT_EQ("not the installer's\n", read_file(outside)) << "written through the link";
    /* The user takes the original back (removing the changed file first:
    ** Windows' rename replaces no file). */
    ASSERT_EQ(0, os_unlink((dir + c.file).c_str()));
    if (c.original[0]) {
      ASSERT_EQ(0, os_rename((dir + c.original).c_str(), (dir + c.file).c_str()));
    }
    EXPECT_EQ(before, user_tree_state(dir));
    remove_tree(dir);
  }
}

/* A file the user removed after installing: nothing of theirs is there, so
** its original goes back to its name, and nothing is said. */
TEST_F(Transaction, AFileTheUserRemovedGetsItsOriginalBack) {
  std::string dir = folder("0023");
  std::string before = user_tree_state(dir);
  ASSERT_EQ(0, install(dir)) << error_text;
  ASSERT_EQ(0, os_unlink((dir + "lib/keywords.txt").c_str()));
  reported.clear();
  int kept = -1;
  ASSERT_EQ(0, txn_uninstall(dir.c_str(), collect, &kept)) << error_text;
  EXPECT_EQ(0, kept);
  EXPECT_TRUE(reported.empty()) << reported[0];
  EXPECT_EQ(before, user_tree_state(dir));
}

/* Every name the original could be kept under is taken: the uninstall
** stops before any change of its own with a message that names them, and
** keeps the record; once a name is free, it is the one. */
TEST_F(Transaction, AnOriginalWithNoFreeNameBesideItStopsTheUninstall) {
  std::string dir = folder("0023");
  const std::string stem = dir + "lib/keywords.txt.before-tavrinkit";
  write_file(stem, "taken\n");
  for (int n = 2; n <= 99; n++)
    write_file(stem + "-" + std::to_string(n), "taken\n");
  std::string before = user_tree_state(dir);
  ASSERT_EQ(0, install(dir)) << error_text;
  write_file(dir + "lib/keywords.txt", "my own keywords\n");
  int kept = -1;
  EXPECT_EQ(-1, txn_uninstall(dir.c_str(), nullptr, &kept));
  EXPECT_STREQ("Unable to keep the original of \"lib/keywords.txt\": every name from "
               "\"lib/keywords.txt.before-tavrinkit\" to "
               "\"lib/keywords.txt.before-tavrinkit-99\" beside it is taken. The record "
               "of the installation was kept, so the uninstall can be run again.",
               error_text);
  EXPECT_TRUE(file_exists(dir + ".tavrinkit/state"));
  EXPECT_TRUE(file_exists(dir + ".tavrinkit/originals/1"));
  EXPECT_EQ("my own keywords\n", read_file(dir + "lib/keywords.txt"));
  ASSERT_EQ(0, os_unlink((stem + "-57").c_str()));
  reported.clear();
  ASSERT_EQ(0, txn_uninstall(dir.c_str(), collect, &kept)) << error_text;
  ASSERT_EQ(1u, reported.size());
  EXPECT_EQ("kept \"lib/keywords.txt\": changed after installing; its original is "
            "\"lib/keywords.txt.before-tavrinkit-57\"",
            reported[0]);
  ASSERT_EQ(
      0, os_unlink(
             (dir + "lib/keywords.txt").c_str())); /* no rename over a file on Windows */
  ASSERT_EQ(0, os_rename((stem + "-57").c_str(), (dir + "lib/keywords.txt").c_str()));
  write_file(stem + "-57", "taken\n");
  EXPECT_EQ(before, user_tree_state(dir));
}

/* A file of the first installation that the second does not write (a
** library not chosen again) keeps the record of what we put there, so a
** change the user made to it in between is still the user's. */
TEST_F(Transaction, AChangeToAFileTheNextInstallDoesNotWriteStaysTheUsers) {
  std::string dir = folder("0022");
  ASSERT_EQ(0, install(dir, true)) << error_text;
  write_file(dir + "libraries/Time/Time.h", "// my own Time\n");
  ASSERT_EQ(0, install(dir, false)) << error_text;
  reported.clear();
  int kept = 0;
  ASSERT_EQ(0, txn_uninstall(dir.c_str(), collect, &kept)) << error_text;
  EXPECT_EQ(1, kept);
  ASSERT_EQ(2u, reported.size());
  EXPECT_EQ("kept \"libraries/Time/Time.h\": changed after installing", reported[0]);
  EXPECT_EQ("kept folder \"libraries/Time/\": it holds files that are not ours",
            reported[1]);
  EXPECT_EQ("// my own Time\n", read_file(dir + "libraries/Time/Time.h"));
}

/* An uninstall cut short after it kept an original beside the user's file
** (and another installed file got its original back): the next one takes
** that name again, not the next free one, and says the same. */
TEST_F(Transaction, AnUninstallCutShortAfterKeepingAnOriginalChoosesTheSameName) {
  std::string dir = folder("0023");
  const std::string original = read_file(dir + "lib/keywords.txt");
  ASSERT_EQ(0, install(dir)) << error_text;
  write_file(dir + "lib/keywords.txt", "my own keywords\n");
  write_file(dir + "lib/keywords.txt.before-tavrinkit", original);
  reported.clear();
  int kept = 0;
  ASSERT_EQ(0, txn_uninstall(dir.c_str(), collect, &kept)) << error_text;
  ASSERT_EQ(1u, reported.size());
  EXPECT_EQ("kept \"lib/keywords.txt\": changed after installing; its original is "
            "\"lib/keywords.txt.before-tavrinkit\"",
            reported[0]);
  EXPECT_EQ(original, read_file(dir + "lib/keywords.txt.before-tavrinkit"));
  EXPECT_FALSE(file_exists(dir + "lib/keywords.txt.before-tavrinkit-2"));
}

TEST_F(Transaction, AnUninstallThatWasInterruptedCanBeRunAgain) {
  std::string dir = folder("0022");
  std::string before = user_tree_state(dir);
  ASSERT_EQ(0, install(dir)) << error_text;
  /* Half of an uninstall: the boards file already has its original back. */
  write_file(dir + "hardware/tavrin/boards.txt", "uno.name=Mine\ntavrin9.name=Old\n");
  int kept = -1;
  ASSERT_EQ(0, txn_uninstall(dir.c_str(), nullptr, &kept)) << error_text;
  EXPECT_EQ(0, kept) << "a file already back to its original counted as the user's";
  EXPECT_EQ(before, user_tree_state(dir));
}

#ifdef __linux__ /* the whole-disk sync that is made to fail here is Linux's */
/* An uninstall that has recorded its words has given every file back: an
** install that starts then (on Windows the uninstall lets its lock go just
** before it sets our folder aside) finishes that uninstall first rather
** than building on its state. So the file the user changed after the
** first install, which that uninstall kept, is the original of the second
** one, and the uninstall of the second gives it back. */
TEST_F(Transaction, AnInstallFinishesAnUninstallPastItsWordsFirst) {
  std::string dir = folder("0023");
  ASSERT_EQ(0, install(dir)) << error_text;
  const std::string mine = "my own keywords\n";
  write_file(dir + "lib/keywords.txt", mine);
  /* The uninstall stops after its words, before it sets our folder aside. */
  install_file_ops.sync_fs = [](int) {
    errno = EIO;
    return -1;
  };
  int kept = 0;
  EXPECT_EQ(-1, txn_uninstall(dir.c_str(), nullptr, &kept));
  install_file_ops_reset();
  EXPECT_STREQ(
      "Unable to flush the uninstall to the disk; the record of the installation "
      "was kept, so it can be run again.",
      error_text);
  ASSERT_TRUE(file_exists(dir + ".tavrinkit/uninstalled"));
  ASSERT_TRUE(file_exists(dir + ".tavrinkit/state"));
  std::string given_back = user_tree_state(dir);
  EXPECT_EQ(mine, read_file(dir + "lib/keywords.txt"));
  ASSERT_EQ(0, install(dir)) << error_text;
  EXPECT_FALSE(file_exists(dir + ".tavrinkit/uninstalled"));
  EXPECT_FALSE(file_exists(dir + ".tavrinkit.removing"));
  reported.clear();
  ASSERT_EQ(0, txn_uninstall(dir.c_str(), collect, &kept)) << error_text;
  EXPECT_EQ(0, kept);
  EXPECT_TRUE(reported.empty()) << reported[0];
  EXPECT_EQ(mine, read_file(dir + "lib/keywords.txt")) << "the user's change was lost";
  EXPECT_EQ(given_back, user_tree_state(dir));
}
#endif

TEST_F(Transaction, ARunThatEndsEarlyIsUndoneNowOrAtTheNextStart) {
  std::string dir = folder("1.0-rc2");
  std::string before = user_tree_state(dir);
  choose_all_libraries(true);
  ASSERT_TRUE(detect_version(dir.c_str()));
  ASSERT_EQ(0, txn_begin(dir.c_str(), nullptr)) << error_text;
  for (int i = 0; i < PAYLOAD_COUNT; i++)
    ASSERT_EQ(0, install_entry(dir.c_str(), i)) << error_text;
  /* The process dies here: no commit, no rollback. The next start: */
  EXPECT_TRUE(file_exists(dir + ".tavrinkit/journal"));
  EXPECT_EQ(1, txn_recover(dir.c_str())) << error_text;
  EXPECT_STREQ("An unfinished installation in this folder was rolled back.",
               txn_recovery_text);
  EXPECT_EQ(before, user_tree_state(dir));
  EXPECT_FALSE(file_exists(dir + ".tavrinkit/journal"));
  EXPECT_FALSE(file_exists(dir + ".tavrinkit/run"));
  EXPECT_EQ(0, txn_recover(dir.c_str())) << "a second start finds nothing to do";
  /* And an install afterwards is an ordinary one. */
  ASSERT_EQ(0, install(dir)) << error_text;
}

#ifndef _WIN32 /* the other process is a fork */
/* A run going on in another process holds the folder's lock: a second
** program on the folder (a click on it in the wizard, the command line)
** neither undoes it nor starts a run of its own; once that process has died
** without committing, the next start undoes its run. */
TEST_F(Transaction, ARunInProgressElsewhereIsLeftAlone) {
  std::string dir = folder("0022");
  std::string before = user_tree_state(dir);
  int go[2], ready[2];
  ASSERT_EQ(0, pipe(go));
  ASSERT_EQ(0, pipe(ready));
  os_fflush(nullptr);
  /* A failed assertion below must not leave the child waiting for "go". */
  ChildProcess child(fork_test_child());
  ASSERT_GE(child.pid, 0);
  if (child.pid == 0) {
    choose_all_libraries(true);
    int ok = detect_version(dir.c_str()) && txn_begin(dir.c_str(), nullptr) == 0;
    for (int i = 0; ok && i < PAYLOAD_COUNT / 2; i++)
      ok = install_entry(dir.c_str(), i) == 0;
    char c = ok ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) < 0)
      _exit(3);
    _exit(0); /* dies in the middle of its run */
  }
  char c = 0;
  ASSERT_EQ(1, read(ready[0], &c, 1));
  ASSERT_EQ('y', c) << "the other run did not start";
  std::string half = user_tree_state(dir);
  EXPECT_EQ(-1, txn_recover(dir.c_str()));
  EXPECT_STREQ(
      "Another installation is running in this folder right now; wait until it has "
      "finished.",
      error_text);
  EXPECT_EQ(-1, install(dir));
  EXPECT_EQ(half, user_tree_state(dir)) << "touched a run that was going on";
  ASSERT_EQ(1, write(go[1], "x", 1));
  int status = 0;
  child.wait(&status);
  EXPECT_EQ(1, txn_recover(dir.c_str())) << error_text;
  EXPECT_EQ(before, user_tree_state(dir));
}
#else
/* The folder's lock is the system's own: while a run holds it, another
** handle to the lock file (as a second program would open it) is refused.
** Windows locks belong to a handle, so this process can play the other
** program; the run is then undone as usual. */
TEST_F(Transaction, ARunHoldsTheSystemsLockOnTheFolder) {
  std::string dir = folder("0022");
  std::string before = user_tree_state(dir);
  ASSERT_TRUE(detect_version(dir.c_str()));
  ASSERT_EQ(0, txn_begin(dir.c_str(), nullptr)) << error_text;
  ASSERT_EQ(0, install_entry(dir.c_str(), 0)) << error_text;
  int other = os_open((dir + ".tavrinkit/lock").c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  EXPECT_NE(0, os_try_lock(other)) << "a second handle took the lock of a running run";
  close(other);
  EXPECT_EQ(0, txn_rollback(dir.c_str())) << error_text;
  EXPECT_EQ(before, user_tree_state(dir));
}
#endif

/* A journal written for another payload is still a true record of what
** that run changed: it is undone, and the message says whose it was. */
TEST_F(Transaction, AJournalOfAnotherPayloadIsUndoneAndSaidSo) {
  std::string dir = folder("0022");
  std::string before = user_tree_state(dir);
  ASSERT_TRUE(detect_version(dir.c_str()));
  ASSERT_EQ(0, txn_begin(dir.c_str(), nullptr)) << error_text;
  for (int i = 0; i < PAYLOAD_COUNT / 2; i++)
    ASSERT_EQ(0, install_entry(dir.c_str(), i)) << error_text;
  std::string j = read_file(dir + ".tavrinkit/journal");
  ASSERT_EQ(0, txn_parse(j.data(), j.size(), 0, &parsed));
  snprintf(parsed.payload, sizeof parsed.payload, "%s", "12345678");
  size_t size = 0;
  char *text = txn_format(&parsed, &size);
  write_file(dir + ".tavrinkit/journal", std::string(text, size));
  free(text);
  EXPECT_EQ(1, txn_recover(dir.c_str())) << error_text;
  EXPECT_NE(nullptr, strstr(txn_recovery_text, "another version")) << txn_recovery_text;
  EXPECT_EQ(before, user_tree_state(dir));
}

/* Journals that must not be believed: nothing is restored or removed on
** their strength, nothing is written outside, and the message says why. */
TEST_F(Transaction, BadJournalsAreRefusedWithAClearMessage) {
  struct Case {
    const char *what;
    void (*spoil)(const std::string &dir, const std::string &outside);
    const char *message;
  } cases[] = {
      {"truncated",
       [](const std::string &d, const std::string &) {
         std::string j = read_file(d + ".tavrinkit/journal");
         write_file(d + ".tavrinkit/journal", j.substr(0, j.size() / 2));
       },
       "The journal of an unfinished installation in \".tavrinkit/journal\" is damaged; "
       "nothing was restored. Remove the folder \".tavrinkit/\" to go on."},
      {"damaged",
       [](const std::string &d, const std::string &) {
         std::string j = read_file(d + ".tavrinkit/journal");
         j[j.size() / 2] ^= 1;
         write_file(d + ".tavrinkit/journal", j);
       },
       "The journal of an unfinished installation in \".tavrinkit/journal\" is damaged; "
       "nothing was restored. Remove the folder \".tavrinkit/\" to go on."},
      {"the journal is a link to a journal outside",
       [](const std::string &d, const std::string &o) {
         os_rename((d + ".tavrinkit/journal").c_str(), (o + "journal").c_str());
         make_symlink((o + "journal").c_str(), (d + ".tavrinkit/journal").c_str());
       },
       "The journal of an unfinished installation in \".tavrinkit/journal\" is damaged; "
       "nothing was restored. Remove the folder \".tavrinkit/\" to go on."},
      {"our folder is a link to a folder outside",
       [](const std::string &d, const std::string &o) {
         os_rename((d + ".tavrinkit").c_str(), (o + "ours").c_str());
         make_symlink((o + "ours").c_str(), (d + ".tavrinkit").c_str());
       },
       "\".tavrinkit/\" is not a folder of ours: the installer does not use it. Remove "
       "it "
       "to go on."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir outside_dir;
    std::string outside = outside_dir.path();
    write_file(outside + "precious.txt", "not the installer's\n");
    std::string dir = folder("0022");
    ASSERT_TRUE(detect_version(dir.c_str()));
    ASSERT_EQ(0, txn_begin(dir.c_str(), nullptr)) << error_text;
    for (int i = 0; i < PAYLOAD_COUNT; i++)
      ASSERT_EQ(0, install_entry(dir.c_str(), i)) << error_text;
    std::string half = user_tree_state(dir);
    c.spoil(dir, outside);
    std::string outside_before = user_tree_state(outside);
    EXPECT_EQ(-1, txn_recover(dir.c_str()));
    EXPECT_STREQ(c.message, error_text);
    EXPECT_EQ(half, user_tree_state(dir)) << "acted on a journal it should not believe";
    EXPECT_EQ(outside_before, user_tree_state(outside)) << "wrote outside the folder";
    /* An install over it is refused the same way, before any change. */
    choose_all_libraries(true);
    EXPECT_EQ(-1, txn_begin(dir.c_str(), nullptr));
    EXPECT_EQ(half, user_tree_state(dir));
    remove_tree(dir);
  }
}

/* A folder of the run swapped for a link to somewhere else before the next
** start: the rollback puts back and removes nothing through it, says so,
** and keeps the journal for a start after the link has gone. */
TEST_F(Transaction, ARollbackWritesNothingThroughAFolderSwappedForALink) {
  TempDir outside_dir;
  std::string outside = outside_dir.path();
  std::string dir = folder("0022");
  ASSERT_TRUE(detect_version(dir.c_str()));
  ASSERT_EQ(0, txn_begin(dir.c_str(), nullptr)) << error_text;
  for (int i = 0; i < PAYLOAD_COUNT; i++)
    ASSERT_EQ(0, install_entry(dir.c_str(), i)) << error_text;
  ASSERT_EQ(0,
            os_rename((dir + "hardware/tavrin").c_str(), (outside + "tavrin").c_str()));
  ASSERT_EQ(
      0, make_symlink((outside + "tavrin").c_str(), (dir + "hardware/tavrin").c_str()));
  std::string outside_before = user_tree_state(outside);
  EXPECT_EQ(-1, txn_recover(dir.c_str()));
  EXPECT_EQ(0u, std::string(error_text).rfind("Unable to undo \"hardware/tavrin/", 0))
      << error_text;
  EXPECT_EQ(outside_before, user_tree_state(outside)) << "wrote outside the folder";
  EXPECT_TRUE(file_exists(dir + ".tavrinkit/journal"));
}

#ifndef _WIN32 /* links of this kind are not made there */
/* What an interrupted uninstall leaves beside our folder is ours by name
** only: links planted there to an outside folder and an outside record are
** removed, never followed, and no word of that record is said. */
TEST_F(Transaction, LinksPlantedAsTheRestOfAnUninstallAreNotFollowed) {
  TempDir outside_dir;
  std::string outside = outside_dir.path();
  write_file(outside + "folder/uninstalled",
             "tavrinkit uninstall 1\nkept 1\nkept \"planted\": a lie\nend\n");
  write_file(outside + "folder/precious.txt", "not the installer's\n");
  write_file(outside + "record",
             "tavrinkit uninstall 1\nkept 1\nkept \"x\": a lie\nend\n");
  std::string outside_before = user_tree_state(outside);
  std::string dir = folder("0022");
  std::string before = user_tree_state(dir);
  ASSERT_EQ(0, install(dir)) << error_text;
  ASSERT_EQ(0, make_symlink((outside + "folder").c_str(),
                            (dir + ".tavrinkit.removing").c_str()));
  ASSERT_EQ(0, make_symlink((outside + "record").c_str(),
                            (dir + ".tavrinkit.uninstalled").c_str()));
  reported.clear();
  int kept = -1;
  ASSERT_EQ(0, txn_uninstall(dir.c_str(), collect, &kept)) << error_text;
  EXPECT_EQ(0, kept);
  EXPECT_TRUE(reported.empty()) << reported[0];
  EXPECT_EQ(outside_before, user_tree_state(outside)) << "changed something outside";
  EXPECT_EQ(before, user_tree_state(dir));
  EXPECT_FALSE(file_exists(dir + ".tavrinkit.removing"));
  EXPECT_FALSE(file_exists(dir + ".tavrinkit.uninstalled"));
}
#endif

/* Our own folders must be real: a link planted as run/ would make the
** installer create its kept copies wherever the link points. */
TEST_F(Transaction, APlantedLinkInOurFolderIsNotFollowed) {
  TempDir outside_dir;
  std::string outside = outside_dir.path();
  std::string dir = folder("0022");
  make_dirs(dir + ".tavrinkit");
  ASSERT_EQ(0, make_symlink(outside.c_str(), (dir + ".tavrinkit/run").c_str()));
  make_symlink((outside + "log").c_str(), (dir + ".tavrinkit/last-run.log").c_str());
  std::string before = user_tree_state(dir);
  EXPECT_EQ(-1, install(dir));
  EXPECT_STREQ(
      "Unable to create the folder \".tavrinkit/run/\" for undoing the installation.",
      error_text);
  EXPECT_EQ(before, user_tree_state(dir));
  EXPECT_EQ("", tree_listing(outside)) << "something was made outside the folder";
}

} // namespace
