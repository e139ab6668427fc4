/*
** The file writer: folder creation below the base folder with its exact
** messages, writing entries byte for byte, and the atomic replace: a write
** that fails at any step leaves an existing file with its old bytes and no
** temporary file behind.
*/
#include <gtest/gtest.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "failing_file_ops.h"
#include "install/file_ops.h"
#include "install/install.h"
#include "payload/payload.h"
#include "platform/console.h"
#include "platform/files.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"
#include "written_sums.h"

namespace {

int entry(const char *name) {
  int i = payload_find(name);
  EXPECT_GE(i, 0) << name;
  return i;
}

std::string entry_bytes(int i) {
  return std::string(reinterpret_cast<const char *>(payload_data[i]), payload_sizes[i]);
}

class Writer : public ::testing::Test {
protected:
  void SetUp() override {
    install_file_ops_reset();
    error_text[0] = '\0';
  }
  void TearDown() override { install_file_ops_reset(); }
  TempDir tmp;
};

TEST_F(Writer, FailureTable) {
  const int kw = entry("0022/keywords.txt");
  struct Case {
    const char *what;
    const char *setup_file; /* a plain file made before the call, or null */
    const char *base_rel;   /* base below tmp */
    const char *subdir, *name;
    const char *message; /* with %s for the tmp folder */
  } cases[] = {
      {"missing base", nullptr, "nope/", "lib/", "keywords.txt",
       "Directory \"%snope/\" does not exist!"},
      {"plain file where a folder must go", "base/lib", "base/", "lib/", "keywords.txt",
       "Unable to create directory \"%sbase/lib/\"."},
      {"plain file deeper down", "base/a/b", "base/", "a/", "b/c.txt",
       "Unable to create directory \"%sbase/a/b/\"."},
      {"sub-folder text without its /", nullptr, "base/", "lib", "keywords.txt",
       "Could not create directory \"%sbase/lib\"!"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    make_dirs(t / "base");
    if (c.setup_file)
      write_file(t / c.setup_file, "x");
    std::string before = tree_listing(t.path());
    std::string base = t / c.base_rel;
    EXPECT_EQ(-1, write_entry(base.c_str(), c.subdir, c.name, kw));
    char expect[600];
    snprintf(expect, sizeof expect, c.message, t.path().c_str());
    EXPECT_STREQ(expect, error_text);
    EXPECT_EQ(before, tree_listing(t.path()));
  }
}

TEST_F(Writer, NotWithinRoot) {
  make_dirs(tmp / "root");
  std::string path = tmp / "elsewhere/x/", root = tmp / "root/";
  EXPECT_EQ(-1, make_dirs_within(path.c_str(), root.c_str()));
  EXPECT_EQ("Trying to create directory \"" + path + "\", but not within \"" + root +
                "\"",
            std::string(error_text));
  EXPECT_FALSE(file_exists(tmp / "elsewhere"));
}

TEST_F(Writer, CreatesEachFolderThenTheFile) {
  std::string base = tmp.path();
  int kw = entry("0022/keywords.txt");
  ASSERT_EQ(0, write_entry(base.c_str(), "a/b/", "c/d.txt", kw));
  EXPECT_EQ("a/\na/b/\na/b/c/\na/b/c/d.txt " + std::to_string(payload_sizes[kw]) + "\n",
            tree_listing(base));
  EXPECT_EQ(entry_bytes(kw), read_file(tmp / "a/b/c/d.txt"));
}

TEST_F(Writer, SubfolderWithoutSlashAppendsWhenItExists) {
  make_dirs(tmp / "lib");
  int kw = entry("0022/keywords.txt");
  ASSERT_EQ(0, write_entry(tmp.path().c_str(), "lib", "keywords.txt", kw));
  EXPECT_EQ(entry_bytes(kw), read_file(tmp / "libkeywords.txt"));
}

TEST_F(Writer, EmptySubdirAndEmptyEntry) {
  int e = entry("empty.dat");
  ASSERT_EQ(0u, payload_sizes[e]);
  write_file(tmp / "empty.dat", "old bytes");
  ASSERT_EQ(0, write_entry(tmp.path().c_str(), "", "empty.dat", e));
  EXPECT_TRUE(file_exists(tmp / "empty.dat"));
  EXPECT_EQ("", read_file(tmp / "empty.dat"));
  EXPECT_EQ("empty.dat 0\n", tree_listing(tmp.path()));
}

TEST_F(Writer, ReplaceKeepsPermissionBits) {
  write_file(tmp / "lib/keywords.txt", "old");
  chmod((tmp / "lib/keywords.txt").c_str(), 0640);
  ASSERT_EQ(0, write_entry(tmp.path().c_str(), "lib/", "keywords.txt",
                           entry("0022/keywords.txt")));
  struct stat st;
  ASSERT_EQ(0, os_stat((tmp / "lib/keywords.txt").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
}

TEST_F(Writer, ReplaceWritesThroughSymbolicLink) {
  write_file(tmp / "real/keywords.txt", "old");
  make_dirs(tmp / "lib");
  ASSERT_EQ(0, make_symlink((tmp / "real/keywords.txt").c_str(),
                            (tmp / "lib/keywords.txt").c_str()));
  int kw = entry("0022/keywords.txt");
  ASSERT_EQ(0, write_entry(tmp.path().c_str(), "lib/", "keywords.txt", kw));
  struct stat st;
  ASSERT_EQ(0, os_lstat((tmp / "lib/keywords.txt").c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(entry_bytes(kw), read_file(tmp / "real/keywords.txt"));
}

/* Forced failures at each step after the open: the old file keeps its bytes
** and no temporary file is left. */

TEST_F(Writer, FailedReplaceKeepsOldBytes) {
  struct Case {
    const char *what;
    void (*arm)();
    const char *message;
  } cases[] = {
      {"short write", [] { install_file_ops.write = short_write; },
       "Error while writing to file \"lib/keywords.txt\"."},
      {"flush", [] { install_file_ops.flush = failing_flush; },
       "Error after writing to file \"lib/keywords.txt\"."},
      {"close", [] { install_file_ops.close = failing_close; },
       "Error closing file \"lib/keywords.txt\"."},
      {"rename", [] { install_file_ops.rename = failing_rename; },
       "Unable to write file \"lib/keywords.txt\"."},
  };
  int kw = entry("0022/keywords.txt");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    write_file(t / "lib/keywords.txt", "the user's old keywords\n");
    std::string before = tree_listing(t.path());
    install_file_ops_reset();
    c.arm();
    EXPECT_EQ(-1, write_entry(t.path().c_str(), "lib/", "keywords.txt", kw));
    install_file_ops_reset();
    EXPECT_STREQ(c.message, error_text);
    EXPECT_EQ("the user's old keywords\n", read_file(t / "lib/keywords.txt"));
    EXPECT_EQ(before, tree_listing(t.path()));
  }
}

/* The commit of a run takes these sums instead of reading the files back:
** each must be the file's as it is, and none once the file is no longer
** what the replace left (changed in place, put back by a rollback's
** rename, removed), so that the commit reads it instead. */
TEST_F(Writer, WrittenSumIsThatOfTheFileUntilItChanges) {
  struct Case {
    const char *what;
    /* Runs after one good replace of "f" with "the new bytes\n". */
    std::function<void(const std::string &dir)> after;
    bool recorded; /* written_sum still answers for f */
  } cases[] = {
      {"left alone", [](const std::string &) {}, true},
      {"a later replace fails",
       [](const std::string &d) {
         install_file_ops.write = short_write;
         EXPECT_NE(REPLACE_OK, replace_file(d.c_str(), "f", "other", 5));
         install_file_ops_reset();
       },
       true},
      {"changed in place",
       [](const std::string &d) {
         FILE *f = os_fopen((d + "f").c_str(), "ab");
         ASSERT_NE(nullptr, f);
         os_fputs("and more\n", f);
         fclose(f);
       },
       false},
      {"put back by a rename",
       [](const std::string &d) {
         write_file(d + "kept", "the old bytes\n");
         ASSERT_EQ(0, os_rename((d + "kept").c_str(), (d + "f").c_str()));
       },
       false},
      {"removed", [](const std::string &d) { os_unlink((d + "f").c_str()); }, false},
  };
  for (const Case &c : cases) {
    for (bool existed : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (existed ? ", over an old file" : ", new"));
      TempDir t;
      std::string f = t / "f";
      if (existed)
        write_file(f, "old");
      ASSERT_EQ(REPLACE_OK, replace_file(t.path().c_str(), "f", "the new bytes\n", 14));
      c.after(t.path());
      if (c.recorded)
        EXPECT_EQ(peer_sum(f), recorded_sum(t.path(), "f"));
      else
        EXPECT_EQ("none", recorded_sum(t.path(), "f"));
    }
  }
  EXPECT_EQ("none", recorded_sum(tmp.path(), "never-written"));
}

/* Through a link inside the folder the file it names is replaced; the sum
** is asked for by the path the writer was given. */
TEST_F(Writer, WrittenSumThroughALink) {
  write_file(tmp / "real/keywords.txt", "old");
  make_dirs(tmp / "lib");
  ASSERT_EQ(0, make_symlink((tmp / "real/keywords.txt").c_str(),
                            (tmp / "lib/keywords.txt").c_str()));
  ASSERT_EQ(0, write_entry(tmp.path().c_str(), "lib/", "keywords.txt",
                           entry("0022/keywords.txt")));
  EXPECT_EQ(peer_sum(tmp / "real/keywords.txt"),
            recorded_sum(tmp.path(), "lib/keywords.txt"));
}

/* The replace in pieces, as the archive commit streams: the file appears
** only at the close, complete, with its sum, also after a piece written
** back over earlier bytes; a piece beyond the end is refused, and an
** abandoned stream leaves nothing. */
TEST_F(Writer, ReplaceInPieces) {
  std::string f = tmp / "f";
  write_file(f, "old");
  static replace_stream s;
  ASSERT_EQ(REPLACE_OK, replace_open(&s, tmp.path().c_str(), "f"));
  ASSERT_EQ(REPLACE_OK, replace_write(&s, "hello ", 6));
  ASSERT_EQ(REPLACE_OK, replace_write(&s, "world\n", 6));
  EXPECT_EQ("old", read_file(f));
  ASSERT_EQ(REPLACE_OK, replace_close(&s));
  EXPECT_EQ("hello world\n", read_file(f));
  EXPECT_EQ(peer_sum(f), recorded_sum(tmp.path(), "f"));
  EXPECT_EQ("f 12\n", tree_listing(tmp.path()));

  ASSERT_EQ(REPLACE_OK, replace_open(&s, tmp.path().c_str(), "f"));
  ASSERT_EQ(REPLACE_OK, replace_write(&s, "hello world\n", 12));
  ASSERT_EQ(REPLACE_OK, replace_write_at(&s, 0, "HELLO", 5));
  ASSERT_EQ(REPLACE_OK, replace_write(&s, "!\n", 2));
  ASSERT_EQ(REPLACE_OK, replace_close(&s));
  EXPECT_EQ("HELLO world\n!\n", read_file(f));
  EXPECT_EQ(peer_sum(f), recorded_sum(tmp.path(), "f"));

  ASSERT_EQ(REPLACE_OK, replace_open(&s, tmp.path().c_str(), "f"));
  ASSERT_EQ(REPLACE_OK, replace_write(&s, "abc", 3));
  EXPECT_EQ(REPLACE_SHORT_WRITE, replace_write_at(&s, 2, "xy", 2));
  replace_abandon(&s);
  ASSERT_EQ(REPLACE_OK, replace_open(&s, tmp.path().c_str(), "f"));
  ASSERT_EQ(REPLACE_OK, replace_write(&s, "abc", 3));
  replace_abandon(&s);
  EXPECT_EQ("HELLO world\n!\n", read_file(f));
  EXPECT_EQ("f 14\n", tree_listing(tmp.path()));
}

TEST_F(Writer, NewFileAppearsOnlyComplete) {
  install_file_ops.write = short_write;
  EXPECT_EQ(-1, write_entry(tmp.path().c_str(), "lib/", "keywords.txt",
                            entry("0022/keywords.txt")));
  EXPECT_EQ("lib/\n", tree_listing(tmp.path()));
}

int mkdir_without_folder(const char *, const char *, unsigned) { return 0; }

TEST_F(Writer, FolderReportedCreatedButMissingHasAMessage) {
  install_file_ops.mkdir = mkdir_without_folder;
  EXPECT_EQ(-1, write_entry(tmp.path().c_str(), "lib/", "keywords.txt",
                            entry("0022/keywords.txt")));
  EXPECT_EQ("Unable to open directory \"" + tmp.path() + "lib/\".",
            std::string(error_text));
}

TEST_F(Writer, IndexOutsideTheTable) {
  for (int index : {-1, PAYLOAD_COUNT}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(-1, write_entry(tmp.path().c_str(), "", "x", index));
    EXPECT_EQ("Unable to find payload entry " + std::to_string(index) + ".",
              std::string(error_text));
  }
  EXPECT_EQ("", tree_listing(tmp.path()));
}

/* The longest name that fits: its temporary neighbour must be a valid file
** name too, for a new file and for a replaced one. */
/* The name that fills the path to 259 characters is written and replaced
** (its temporary neighbour takes the short form). The base is a full path:
** on Windows a path without its drive grows by two when the system makes
** it absolute. */
TEST_F(Writer, LongestNameFits) {
  std::string base = tmp.path();
  if (base.size() > 200)
    GTEST_SKIP() << "the temporary folder leaves no room for a long name";
  size_t room = 259 - base.size();
  std::string name(room > 255 ? 255 : room, 'n');
  int kw = entry("0022/keywords.txt");
  EXPECT_EQ(0, write_entry(base.c_str(), "", name.c_str(), kw)) << error_text;
  EXPECT_EQ(0, write_entry(base.c_str(), "", name.c_str(), kw)) << error_text;
  EXPECT_EQ(name + " " + std::to_string(payload_sizes[kw]) + "\n", tree_listing(base));
}

/* The temporary neighbour of a target: in its folder (ending at either
** separator, as the Windows temporary folder has backslashes), fixed per
** file, within 259 characters. */
TEST(TempName, FormsOfTheName) {
  const std::string d246(246, 'd'), d247(247, 'd'), n255(255, 'n');
  const struct {
    const char *what;
    std::string target, expected;
  } cases[] = {
      {"slash folder", "/a/b/keywords.txt", "/a/b/.keywords.txt.tk.tmp"},
      {"backslash folder", "C:\\users\\me\\Temp\\cdc_acm_class.inf",
       "C:\\users\\me\\Temp\\.cdc_acm_class.inf.tk.tmp"},
      {"both kinds, the last counts", "C:/x\\y/z\\w.txt", "C:/x\\y/z\\.w.txt.tk.tmp"},
      {"no folder", "name.txt", ".name.txt.tk.tmp"},
      {"259 characters, the short form", "/" + d246 + "/" + std::string(11, 'n'),
       "/" + d246 + "/.tk26ddab79"},
      {"a name too long for the long form", "/t/" + n255, "/t/.tk7f694629"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    char tmp[600];
    ASSERT_EQ(1, temp_name_beside(c.target.c_str(), tmp, sizeof tmp));
    EXPECT_EQ(c.expected, std::string(tmp));
  }
  char tmp[600];
  EXPECT_EQ(0, temp_name_beside(("/" + d247 + "/abc").c_str(), tmp, sizeof tmp));
  EXPECT_EQ(0, temp_name_beside("/a/b/keywords.txt", tmp, 10)); /* no room */
}

TEST(TempName, EveryTargetWithItsNameFitsWithin259) {
  for (size_t dir_len = 1; dir_len <= 258; dir_len++) {
    for (size_t name_len = 1; dir_len + name_len <= 259 && name_len <= 255; name_len++) {
      std::string dir(dir_len - 1, 'd');
      dir += '/';
      std::string target = dir + std::string(name_len, 'a' + (char)(name_len % 26));
      char tmp[600];
      int r = temp_name_beside(target.c_str(), tmp, sizeof tmp);
      SCOPED_TRACE(target.size());
      if (r == 0) {
        /* Only a short name in a folder too deep for ".tk" + 8 digits. */
        EXPECT_GT(dir_len + 11, 259u);
        EXPECT_GT(dir_len + name_len + 8, 259u);
        continue;
      }
      EXPECT_LE(strlen(tmp), 259u);
      EXPECT_EQ(0, strncmp(tmp, dir.c_str(), dir_len));
      EXPECT_EQ(nullptr, strchr(tmp + dir_len, '/'));
      EXPECT_NE(target, std::string(tmp));
      char again[600];
      ASSERT_EQ(1, temp_name_beside(target.c_str(), again, sizeof again));
      EXPECT_STREQ(tmp, again);
      if (HasFailure())
        return; /* one report, not thousands */
    }
  }
}

/* A target of 259 characters: the short temporary name when the long one
** does not fit, and a write in place when not even that does; both replace
** an existing file and leave nothing else behind. */
TEST_F(Writer, TargetsAtThePathLimit) {
  int kw = entry("0022/keywords.txt");
  std::string size = std::to_string(payload_sizes[kw]);
  const struct {
    const char *what;
    size_t name_len;
  } cases[] = {{"short temporary name", 20}, {"in place", 5}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string base = tmp.path();
    std::string sub(259 - base.size() - c.name_len - 1, 's');
    sub += "/";
    std::string name(c.name_len, 'n');
    ASSERT_EQ(259u, base.size() + sub.size() + name.size());
    write_file(tmp / (sub + name), "old bytes");
    /* What a killed write left at the temporary name goes too. */
    char tmp_name[600];
    if (temp_name_beside((base + sub + name).c_str(), tmp_name, sizeof tmp_name))
      write_file(tmp_name, "half of it");
    EXPECT_EQ(0, write_entry(base.c_str(), sub.c_str(), name.c_str(), kw)) << error_text;
    EXPECT_EQ(entry_bytes(kw), read_file(tmp / (sub + name)));
    EXPECT_EQ(sub + "\n" + sub + name + " " + size + "\n", tree_listing(base));
    remove_tree(tmp / sub);
    EXPECT_EQ(0, write_entry(base.c_str(), sub.c_str(), name.c_str(), kw)) << error_text;
    EXPECT_EQ(sub + "\n" + sub + name + " " + size + "\n", tree_listing(base));
    remove_tree(tmp / sub);
  }
}

/* The short temporary name is also cleared of a planted link. */
TEST_F(Writer, LinkAtTheShortTemporaryNameIsNotFollowed) {
  int kw = entry("0022/keywords.txt");
  std::string base = tmp.path();
  std::string sub(259 - base.size() - 30 - 1, 's');
  sub += "/";
  std::string name(30, 'n');
  char tmp_name[600];
  ASSERT_EQ(1, temp_name_beside((base + sub + name).c_str(), tmp_name, sizeof tmp_name));
  ASSERT_EQ(std::string::npos, std::string(tmp_name).find(name)); /* the short form */
  write_file(tmp / "victim", "not ours");
  write_file(tmp / (sub + "x"), "");
  ASSERT_EQ(0, make_symlink((tmp / "victim").c_str(), tmp_name));
  ASSERT_EQ(0, write_entry(base.c_str(), sub.c_str(), name.c_str(), kw)) << error_text;
  EXPECT_EQ("not ours", read_file(tmp / "victim"));
  std::string size = std::to_string(payload_sizes[kw]);
  EXPECT_EQ(sub + "\n" + sub + name + " " + size + "\n" + sub + "x 0\nvictim 8\n",
            tree_listing(base));
}

/* A copy left by an installer killed mid-write goes with the next write of
** the same file; a link planted at that name is removed, never followed. */
TEST_F(Writer, LeftoverOfAKilledWriteIsRemoved) {
  int kw = entry("0022/keywords.txt");
  write_file(tmp / "lib/.keywords.txt.tk.tmp", "half of it");
  write_file(tmp / "victim", "not ours");
  ASSERT_EQ(
      0, make_symlink((tmp / "victim").c_str(), (tmp / "lib/.other.txt.tk.tmp").c_str()));
  ASSERT_EQ(0, write_entry(tmp.path().c_str(), "lib/", "keywords.txt", kw));
  ASSERT_EQ(0, write_entry(tmp.path().c_str(), "lib/", "other.txt", kw));
  EXPECT_EQ("not ours", read_file(tmp / "victim"));
  std::string size = std::to_string(payload_sizes[kw]);
  EXPECT_EQ("lib/\nlib/keywords.txt " + size + "\nlib/other.txt " + size + "\nvictim 8\n",
            tree_listing(tmp.path()));
}

TEST_F(Writer, PathLongerThan259IsRefusedNotCut) {
  std::string base = tmp.path();
  std::string sub(250 - base.size(), 'd');
  sub += "/";
  std::string name = "0123456789.txt";
  ASSERT_GT(base.size() + sub.size() + name.size(), 259u);
  EXPECT_EQ(-1, write_entry(base.c_str(), sub.c_str(), name.c_str(), entry("empty.dat")));
  EXPECT_EQ("Unable to write file \"" + sub + name + "\", its path is too long.",
            std::string(error_text));
  EXPECT_FALSE(file_exists(tmp / (sub + "0123456")));
}

TEST_F(Writer, ReadOnlyFileFailsAndKeepsContent) {
  write_file(tmp / "lib/keywords.txt", "old");
  chmod((tmp / "lib/keywords.txt").c_str(), 0444);
  hand_over(tmp.path());
  std::string base = tmp.path();
  int kw = entry("0022/keywords.txt");
  std::string out;
  int r = run_unprivileged(
      [&] {
        int w = write_entry(base.c_str(), "lib/", "keywords.txt", kw);
        os_printf("%s", error_text);
        return w == -1 ? 0 : 1;
      },
      &out);
  EXPECT_EQ(0, r);
  EXPECT_EQ("Unable to write file \"lib/keywords.txt\".", out);
  EXPECT_EQ("old", read_file(tmp / "lib/keywords.txt"));
  EXPECT_EQ("lib/\nlib/keywords.txt 3\n", tree_listing(tmp.path()));
}

TEST_F(Writer, FolderWithoutWritePermission) {
  make_dirs(tmp / "lib");
  hand_over(tmp.path());
  chmod((tmp / "lib").c_str(), 0555);
  std::string base = tmp.path();
  int kw = entry("0022/keywords.txt");
  std::string out;
  int r = run_unprivileged(
      [&] {
        int w1 = write_entry(base.c_str(), "lib/", "keywords.txt", kw);
        os_printf("%s|%s|", error_text, error_message());
        int w2 = write_entry(base.c_str(), "lib/", "sub/x.txt", kw);
        os_printf("%s|%s", error_text, error_message());
        return w1 == -1 && w2 == -1 ? 0 : 1;
      },
      &out);
  EXPECT_EQ(0, r);
  /* The message as it was, then the same with the system's reason. */
  std::string mkdir_message = "Unable to create directory \"" + base + "lib/sub/\".";
  EXPECT_EQ("Unable to write file \"lib/keywords.txt\".|"
            "Unable to write file \"lib/keywords.txt\". Access is denied.|" +
                mkdir_message + "|" + mkdir_message + " Access is denied.",
            out);
  EXPECT_EQ("lib/\n", tree_listing(tmp.path()));
}

TEST(ErrorText, SystemReasonFollowsOnlyASystemFailure) {
  const struct {
    int code;
    const char *reason;
  } cases[] = {
      {0, ""},
      {EACCES, "Access is denied."},
      {EROFS, "The disk is read-only."},
      {ENOSPC, "The disk is full."},
      {ENOTDIR, "A file stands where a folder is needed."},
      {EISDIR, "A folder stands where the file should be."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_STREQ(c.reason, system_reason(c.code));
    report_system_error(c.code, "Unable to write file \"%s\".", "a.txt");
    EXPECT_STREQ("Unable to write file \"a.txt\".", error_text);
    EXPECT_EQ(std::string(error_text) + (c.code ? " " : "") + c.reason, error_message());
  }
  /* A code without a text of ours gets the C library's, numbered. */
  EXPECT_EQ("System error " + std::to_string(EXDEV) + ": " + strerror(EXDEV) + ".",
            system_reason(EXDEV));
  /* A failure that is not a system call's carries no earlier reason along. */
  report_system_error(ENOSPC, "first");
  report_error("second");
  EXPECT_STREQ("second", error_message());
}

TEST(ErrorText, CutAt511) {
  std::string long_text(700, 'x');
  report_error("%s", long_text.c_str());
  EXPECT_EQ(511u, strlen(error_text));
  EXPECT_EQ(std::string(511, 'x'), std::string(error_text));
  report_error("short %d", 7);
  EXPECT_STREQ("short 7", error_text);
}

/* A cut inside a letter of a name would leave a byte that shows as garbage
** (or, on Windows, turns the message's conversion to wide letters lossy). */
TEST(ErrorText, CutEndsOnAWholeLetter) {
  const struct {
    size_t pad;
    const char *tail;
    size_t kept; /* bytes of error_text */
  } cases[] = {
      /* u-umlaut cut after its first byte, then one that just fits */
      {510, "\xC3\xBC", 510},
      {509, "\xC3\xBC", 511},
      /* an emoji cut after three of its four bytes, then whole */
      {508, "\xF0\x9F\x98\x80", 508},
      {507, "\xF0\x9F\x98\x80", 511},
      /* a CJK letter cut after one and after two of its three bytes */
      {510, "\xE6\x97\xA5", 510},
      {509, "\xE6\x97\xA5", 509},
      /* bytes that are no UTF-8: the cut stays where it fell */
      {510, "\xFF\xFE", 511},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.pad);
    std::string text = std::string(c.pad, 'x') + c.tail;
    report_error("%s", text.c_str());
    EXPECT_EQ(text.substr(0, c.kept), std::string(error_text));
  }
}

} // namespace
