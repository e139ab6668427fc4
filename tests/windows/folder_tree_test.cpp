/*
** The folder-tree calls of platform/folder_tree.h on Windows, run under
** Wine: the path checks, each call's work on real files next to what the
** runtime's own calls see, the folders a call holds against renaming, the
** root that calls keep acting in whatever is renamed around it, and links.
** Wine makes no junction (FSCTL_SET_REPARSE_POINT is not supported), but
** shows a Unix symbolic link to a folder as a reparse point:
** folder_tree_test.sh makes such links from the Linux side and names their
** folder in TK_TREE_LINKS. The junction case runs where junctions can be
** made.
*/
#include <gtest/gtest.h>

#include <windows.h>

#include <winioctl.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folder_tree.h"
#include "platform/path_size.h"
#include "platform/windows/utf8_services.h"
#include "support/temp_dir.h"

namespace {

// Widens a UTF-8 path with tk_widen for the system's W calls. The check is an EXPECT_ because
// gtest's ASSERT_ macros return no value and so cannot stand in a function that returns one; a
// path that fails to convert is reported by name.
std::wstring wide(const std::string &path) {
  wchar_t w[PATH_BYTES];
  EXPECT_EQ(0, tk_widen(path.c_str(), w, PATH_BYTES)) << path;
  return w;
}

/* The system's rename of a file or folder by path, as another program
** would make it: 0, or the error code. */
DWORD move_by_path(const std::string &from, const std::string &to) {
  // With flags 0 the move neither replaces an existing target nor copies to another volume, so a
  // name already taken at to gives a nonzero code as well. Tests that expect 0 must pick a free
  // target.
  return MoveFileExW(wide(from).c_str(), wide(to).c_str(), 0) ? 0 : GetLastError();
}

/* The whole content of the descriptor from its start. */
std::string read_all(int fd) {
  std::string out;
  char buf[256];
  int n;
  // Reading begins at the descriptor's current position and leaves it at the end of the file,
  // which the "read, then written on" case of OpenFlags relies on. The loop stops on 0 and on -1
  // alike, so a read error shows up as content that is too short.
  while ((n = _read(fd, buf, sizeof buf)) > 0)
    out.append(buf, n);
  return out;
}

/* Writes bytes to rel through tree_open with flags: 0, or the errno. */
int put(const std::string &base, const char *rel, const std::string &bytes,
        int flags = O_WRONLY | O_CREAT | O_TRUNC, unsigned mode = 0666) {
  // mode matters only when flags hold O_CREAT. The default flags empty an existing file in place,
  // so its other names see the new bytes; the Link test depends on this.
  int fd = tree_open(base.c_str(), rel, flags, mode);
  if (fd < 0)
    return errno;
  // Any count other than the full size, -1 included, becomes EIO, so a caller comparing with 0
  // also catches a short write.
  int n = _write(fd, bytes.data(), (unsigned)bytes.size());
  _close(fd);
  return n == (int)bytes.size() ? 0 : EIO;
}

/* What tree_list gives for rel, as a set; "-ERR" when it fails. */
std::set<std::string> listing(const std::string &base, const char *rel) {
  // A set, because tests compare the names without regard to the order in which tree_list gives
  // them.
  std::set<std::string> names;
  // Captures nothing, so that it converts to a plain function pointer; the set travels through ctx
  // instead. Returning 0 lets the listing go on, where another value would stop it, as the List
  // test shows.
  auto add = [](const char *name, void *ctx) {
    static_cast<std::set<std::string> *>(ctx)->insert(name);
    return 0;
  };
  // A failure drops the names gathered so far and gives a one-element set, so a test can compare
  // names or an expected error with the same EXPECT_EQ.
  if (tree_list(base.c_str(), rel, add, &names) != 0)
    return {"-" + std::string(strerror(errno))};
  return names;
}

/* -1 with errno err, as the trace of a call that was to fail. */
::testing::AssertionResult fails_with(int err, int result) {
  // The tested call is written as the second argument, so it has run by the time this body reads
  // errno, with nothing in between to change it. The result must be exactly -1: a descriptor or
  // another nonzero value fails even when errno matches.
  if (result == -1 && errno == err)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "result " << result << ", errno " << errno << " (" << strerror(errno)
         << "), expected " << err << " (" << strerror(err) << ")";
}

// Gives each test a fresh temporary folder with an empty base folder in it. base ends in "/", so
// base + rel is the full path by which the helpers look at the same file that a tree call reaches
// through base and rel.
class Tree : public ::testing::Test {
protected:
  void SetUp() override {
    base = tmp / "arduino/";
    make_dirs(base);
  }
  // gtest runs this before the fixture's members are destroyed, so the held root is let go before
  // tmp goes, and no root carries over into the next test. It also runs when a test has closed the
  // root itself, so a second close must do no harm.
  void TearDown() override { tree_close_root(); }
  // The pointer is good as long as base is not changed.
  const char *b() const { return base.c_str(); }
  TempDir tmp;
  std::string base;
};

/* ---- paths ---- */

/* Every call on one rel, for the path checks: the result of each. */
struct call {
  // Names the call in the trace of a failure.
  const char *what;
  // One shape for all calls: a call's other arguments are fixed inside its lambda, so a single
  // loop can feed the same rel to each of them.
  std::function<int(const char *base, const char *rel)> run;
};

// Calls that take two paths appear twice, with rel once as the source and once as the target.
// Where rel is the target the source is "f", which the test has to create, so that a missing
// source cannot be the cause of the failure. A new tree call that takes a path needs an entry here
// to get the path checks.
std::vector<call> every_call() {
  auto none = [](const char *, void *) { return 0; };
  return {
      {"lstat",
       [](const char *base, const char *rel) {
         struct stat st;
         return tree_lstat(base, rel, &st);
       }},
      {"open", [](const char *base,
                  const char *rel) { return tree_open(base, rel, O_RDONLY, 0); }},
      {"create",
       [](const char *base, const char *rel) {
         return tree_open(base, rel, O_WRONLY | O_CREAT, 0666);
       }},
      {"mkdir",
       [](const char *base, const char *rel) { return tree_mkdir(base, rel, 0777); }},
      {"unlink",
       [](const char *base, const char *rel) { return tree_unlink(base, rel); }},
      {"rmdir", [](const char *base, const char *rel) { return tree_rmdir(base, rel); }},
      {"rename from",
       [](const char *base, const char *rel) { return tree_rename(base, rel, "x"); }},
      {"rename to",
       [](const char *base, const char *rel) { return tree_rename(base, "f", rel); }},
      {"link from",
       [](const char *base, const char *rel) { return tree_link(base, rel, "x"); }},
      {"link to",
       [](const char *base, const char *rel) { return tree_link(base, "f", rel); }},
      {"sync", [](const char *base, const char *rel) { return tree_sync(base, rel); }},
      {"list", [none](const char *base,
                      const char *rel) { return tree_list(base, rel, none, nullptr); }},
      {"resolve",
       [](const char *base, const char *rel) {
         char out[PATH_BYTES];
         return tree_resolve(base, rel, out, sizeof out);
       }},
      {"blocker",
       [](const char *base, const char *rel) { return tree_blocker(base, rel); }},
  };
}

// Runs each bad path through each call and expects the same errno from all of them, so the check
// cannot depend on which call is made.
TEST_F(Tree, PathsThatNoCallTakes) {
  write_file(base + "f", "f");
  // One byte more than the 255 that NamesThatAreTaken accepts.
  std::string long_name(256, 'a');
  std::string long_path;
  // Adds 9 bytes a round until the path is at least PATH_BYTES long. Each name in it is just 8
  // letters, so the total length is the one thing wrong with it.
  while (long_path.size() < PATH_BYTES)
    long_path += "abcdefgh/";
  // Several entries lie below folders that do not exist, such as "x/con" and "a/\xc3", yet expect
  // EINVAL or EILSEQ and not ENOENT: the whole path is checked before anything is looked up.
  // Device names count in any case and with an extension, as "Com1.txt" does, and also with a
  // space before the dot, as in "aux .c".
  const struct {
    std::string rel;
    int err;
  } cases[] = {
      {"/a", EINVAL},
      {"a//b", EINVAL},
      {"a//", EINVAL},
      {"./a", EINVAL},
      {"a/.", EINVAL},
      {"..", EINVAL},
      {"a/../f", EINVAL},
      {"a\\b", EINVAL},
      {"C:a", EINVAL},
      {"a*", EINVAL},
      {"a?", EINVAL},
      {"a\"b", EINVAL},
      {"<a", EINVAL},
      {"a>", EINVAL},
      {"a|b", EINVAL},
      {"a\tb", EINVAL},
      {"a.", EINVAL},
      {"sub/a ", EINVAL},
      {"NUL", EINVAL},
      {"x/con", EINVAL},
      {"Com1.txt", EINVAL},
      {"lpt9", EINVAL},
      {"aux .c", EINVAL},
      {"conout$", EINVAL},
      {"\xff", EILSEQ},
      {"a/\xc3", EILSEQ},
      {long_name, ENAMETOOLONG},
      {long_path, ENAMETOOLONG},
  };
  for (const call &c : every_call())
    for (const auto &k : cases) {
      // Cut to 40 bytes so that the two overlong entries do not flood the trace.
      SCOPED_TRACE(std::string(c.what) + " of \"" + k.rel.substr(0, 40) + "\"");
      EXPECT_TRUE(fails_with(k.err, c.run(b(), k.rel.c_str())));
    }
  /* Nothing was made or removed on the way. */
  EXPECT_EQ(std::set<std::string>{"f"}, listing(base, ""));
}

// The counterpart of the test above: names close to the forbidden ones that must still work, so
// that the checks do not grow too strict.
TEST_F(Tree, NamesThatAreTaken) {
  // "com10", "lpt", "console" and "nul1" differ from device names by a few characters, "a..b" has
  // its dots inside and not at the end, and 255 letters is the longest name taken.
  const std::string names[] = {"a.b",
                               ".tavrinkit",
                               "com10",
                               "lpt",
                               "console",
                               "x y",
                               "a..b",
                               "nul1",
                               "Пример",
                               "日本語 😀",
                               std::string(255, 'n')};
  std::set<std::string> made;
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(0, tree_mkdir(b(), name.c_str(), 0777)) << strerror(errno);
    // Added whether or not tree_mkdir succeeded, so a name that was not made also shows up as a
    // difference in the listing below.
    made.insert(name);
  }
  // The names must come back byte for byte, which covers the way from UTF-8 to the system and back
  // again.
  EXPECT_EQ(made, listing(base, ""));
  for (const std::string &name : names)
    EXPECT_EQ(0, tree_rmdir(b(), name.c_str())) << name << ": " << strerror(errno);
}

/* ---- each call ---- */

TEST_F(Tree, OpenFlags) {
  // Each case may create a file, opens it with flags, reads, writes and closes, then compares what
  // is left. For example "over the start" writes 3 bytes over the 4 of "old!" and leaves "new!",
  // while O_TRUNC leaves "new" and O_APPEND leaves "old!new".
  const struct {
    const char *what;
    int flags;
    const char *before; /* the file's content first, or null for none */
    const char *reads;  /* what a read gives first, or null to read nothing */
    // Written after the read; "" writes nothing. The length is taken with strlen, so the text can
    // hold no zero byte.
    const char *writes;
    const char *after; /* the content then, null when there is no file */
    // The errno expected from the open, or 0 when it has to succeed.
    int err;
  } cases[] = {
      {"new file", O_WRONLY | O_CREAT | O_EXCL, nullptr, nullptr, "new", "new", 0},
      {"exclusive on an existing one", O_WRONLY | O_CREAT | O_EXCL, "old!", nullptr, "",
       "old!", EEXIST},
      {"no file, no O_CREAT", O_WRONLY, nullptr, nullptr, "", nullptr, ENOENT},
      {"over the start", O_WRONLY | O_CREAT, "old!", nullptr, "new", "new!", 0},
      {"truncated", O_WRONLY | O_TRUNC, "old!", nullptr, "new", "new", 0},
      {"appended", O_WRONLY | O_APPEND, "old!", nullptr, "new", "old!new", 0},
      {"read, then written on", O_RDWR, "old!", "old!", "new", "old!new", 0},
      {"read only", O_RDONLY, "old!", "old!", "", "old!", 0},
      {"bytes as they are", O_WRONLY | O_CREAT | O_BINARY, nullptr, nullptr,
       "a\nb\r\n\x1a", "a\nb\r\n\x1a", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The case's description is also its file name, which keeps the cases apart. A new description
    // must therefore be a name that Windows and the path checks take: no quotes, colons or
    // slashes, and no dot at the end.
    std::string rel = std::string("sub/") + c.what;
    make_dirs(base + "sub");
    if (c.before)
      write_file(base + rel, c.before);
    // The mode has an effect just where the case creates the file. With O_BINARY the runtime must
    // neither turn "\n" into "\r\n" nor treat the byte 0x1a as an end of file, which the last case
    // would show.
    int fd = tree_open(b(), rel.c_str(), c.flags, 0666);
    if (c.err) {
      EXPECT_TRUE(fails_with(c.err, fd));
    } else {
      ASSERT_LE(0, fd) << strerror(errno);
      if (c.reads) {
        EXPECT_EQ(c.reads, read_all(fd));
      }
      size_t n = strlen(c.writes);
      if (n) {
        EXPECT_EQ((int)n, _write(fd, c.writes, (unsigned)n));
      }
      EXPECT_EQ(0, _close(fd));
    }
    // Checked for failed opens too: the exclusive open must leave "old!" as it was, and the open
    // without O_CREAT must leave no file behind.
    EXPECT_EQ(c.after != nullptr, file_exists(base + rel));
    if (c.after) {
      EXPECT_EQ(c.after, read_file(base + rel));
    }
  }
}

TEST_F(Tree, WritingToAReadOnlyDescriptorFails) {
  write_file(base + "f", "old");
  int fd = tree_open(b(), "f", O_RDONLY, 0);
  ASSERT_LE(0, fd);
  // The refusal comes from the descriptor's own access, since the file itself is writable.
  EXPECT_EQ(-1, _write(fd, "x", 1));
  _close(fd);
  EXPECT_EQ("old", read_file(base + "f"));
}

TEST_F(Tree, NewFileWithoutTheWriteBitIsReadOnly) {
  // The file becomes read-only as it is created, yet the descriptor that created it can still
  // write "kept": the mode restricts later opens, not this one.
  EXPECT_EQ(0, put(base, "ro", "kept", O_WRONLY | O_CREAT | O_EXCL, 0444));
  struct stat st, runtime;
  ASSERT_EQ(0, tree_lstat(b(), "ro", &st));
  // The runtime's own stat is the yardstick, so the whole mode must match and not just the write
  // bits.
  ASSERT_EQ(0, os_stat((base + "ro").c_str(), &runtime));
  EXPECT_EQ(0, st.st_mode & 0222);
  EXPECT_EQ(runtime.st_mode, st.st_mode);
  /* Opened for writing where the runtime's open is allowed to (Wine run
  ** as root is). */
  int runtime_fd = os_open((base + "ro").c_str(), O_WRONLY);
  int fd = tree_open(b(), "ro", O_WRONLY, 0);
  // Asks for agreement with the runtime, not for a fixed result, because whether the open is
  // allowed depends on the user the test runs as.
  EXPECT_EQ(runtime_fd < 0, fd < 0);
  if (fd < 0) {
    EXPECT_EQ(EACCES, errno);
  }
  // Either descriptor may be -1 here, and the loop closes those that were opened.
  for (int d : {runtime_fd, fd})
    if (d >= 0)
      _close(d);
  EXPECT_EQ("kept", read_file(base + "ro"));
  // Windows deletes no read-only file, so the attribute must go before the temporary folder can be
  // removed.
  SetFileAttributesW(wide(base + "ro").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(Tree, StatusAsTheRuntimeGivesIt) {
  write_file(base + "f.txt", "12345");
  write_file(base + "tool.exe", "MZ");
  make_dirs(base + "dir");
  // "tool.exe" is here because the runtime derives the execute bits of the mode from the file's
  // extension, and tree_lstat has to give the same bits.
  for (const char *rel : {"f.txt", "tool.exe", "dir"}) {
    SCOPED_TRACE(rel);
    struct stat st, runtime;
    ASSERT_EQ(0, tree_lstat(b(), rel, &st)) << strerror(errno);
    ASSERT_EQ(0, os_stat((base + rel).c_str(), &runtime));
    EXPECT_EQ(runtime.st_mode, st.st_mode);
    EXPECT_EQ(runtime.st_size, st.st_size);
    EXPECT_EQ(runtime.st_mtime, st.st_mtime);
    EXPECT_EQ(runtime.st_dev, st.st_dev);
    EXPECT_FALSE(S_ISLNK(st.st_mode));
  }
  struct stat st;
  // An empty rel names the root itself.
  ASSERT_EQ(0, tree_lstat(b(), "", &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  ASSERT_EQ(0, tree_lstat(b(), "dir/", &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  ASSERT_EQ(0, tree_lstat(b(), "F.TXT", &st)); /* names as Windows compares them */
  EXPECT_EQ(5, st.st_size);
  // A "/" at the end asks for a folder, so a file named that way gives ENOTDIR, the same as a path
  // that goes on below a file.
  EXPECT_TRUE(fails_with(ENOTDIR, tree_lstat(b(), "f.txt/", &st)));
  EXPECT_TRUE(fails_with(ENOTDIR, tree_lstat(b(), "f.txt/x", &st)));
  EXPECT_TRUE(fails_with(ENOENT, tree_lstat(b(), "missing", &st)));
  EXPECT_TRUE(fails_with(ENOENT, tree_lstat(b(), "missing/x", &st)));
}

// Folders are made and removed in one sequence in which later steps build on earlier ones.
TEST_F(Tree, FoldersMadeAndRemoved) {
  write_file(base + "full/f", "f");
  write_file(base + "file", "f");
  make_dirs(base + "empty");
  // The order matters: "mkdir again" and "mkdir in a folder" need the "made" of the first step,
  // "rmdir of a missing one" needs "empty" to be gone already, and "unlink" takes away the file
  // that made "full" refuse its rmdir.
  const struct {
    const char *what;
    std::function<int(const char *)> run;
    // A name that must exist after the step, or "" to check none. For a refused step it is what
    // the refusal has to leave standing.
    const char *rel;
    int err;
    const char *gone; /* a name that is gone afterwards, or null */
  } steps[] = {
      {"mkdir", [](const char *r) { return tree_mkdir(r, "made", 0777); }, "made", 0,
       nullptr},
      {"mkdir again", [](const char *r) { return tree_mkdir(r, "made", 0777); }, "made",
       EEXIST, nullptr},
      {"mkdir in a folder", [](const char *r) { return tree_mkdir(r, "made/in/", 0777); },
       "made/in", 0, nullptr},
      {"mkdir of the root", [](const char *r) { return tree_mkdir(r, "", 0777); }, "",
       EEXIST, nullptr},
      {"mkdir below a missing one",
       [](const char *r) { return tree_mkdir(r, "no/x", 0777); }, "", ENOENT, nullptr},
      {"mkdir over a file", [](const char *r) { return tree_mkdir(r, "file", 0777); },
       "file", EEXIST, nullptr},
      {"rmdir of a full one", [](const char *r) { return tree_rmdir(r, "full"); }, "full",
       ENOTEMPTY, nullptr},
      {"rmdir of a file", [](const char *r) { return tree_rmdir(r, "file"); }, "file",
       ENOTDIR, nullptr},
      {"rmdir of the root", [](const char *r) { return tree_rmdir(r, ""); }, "", EBUSY,
       nullptr},
      {"rmdir", [](const char *r) { return tree_rmdir(r, "empty"); }, "", 0, "empty"},
      {"rmdir of a missing one", [](const char *r) { return tree_rmdir(r, "empty"); }, "",
       ENOENT, nullptr},
      {"unlink of a folder", [](const char *r) { return tree_unlink(r, "full"); }, "full",
       EISDIR, nullptr},
      {"unlink of the root", [](const char *r) { return tree_unlink(r, ""); }, "", EISDIR,
       nullptr},
      {"unlink of a file with \"/\"",
       [](const char *r) { return tree_unlink(r, "file/"); }, "file", ENOTDIR, nullptr},
      {"unlink", [](const char *r) { return tree_unlink(r, "full/f"); }, "", 0, "full/f"},
      {"unlink of a missing one", [](const char *r) { return tree_unlink(r, "full/f"); },
       "", ENOENT, nullptr},
  };
  for (const auto &s : steps) {
    SCOPED_TRACE(s.what);
    int result = s.run(b());
    if (s.err) {
      EXPECT_TRUE(fails_with(s.err, result));
    } else {
      EXPECT_EQ(0, result) << strerror(errno);
    }
    if (s.rel[0]) {
      EXPECT_TRUE(file_exists(base + s.rel));
    }
    // A removal is checked on disk as well as by its result.
    if (s.gone) {
      EXPECT_FALSE(file_exists(base + s.gone));
    }
  }
}

TEST_F(Tree, Rename) {
  // The cases share one set of files and run in order. "into another folder" moves d out of sub
  // before sub itself is renamed, so the proof that a folder takes its content along is d's whole
  // way: sub/d, other/d, then other2/d, read after the loop.
  const struct {
    const char *what;
    const char *from, *to;
    int err;
    const char *content; /* what to holds afterwards ("/" for a folder) */
  } cases[] = {
      {"to a new name", "a", "a2", 0, "a"},
      {"over a file", "b", "c", 0, "b"},
      {"into another folder", "sub/d", "other/d", 0, "d"},
      {"a folder with what it holds", "sub", "moved", 0, "/"},
      {"a folder named with \"/\"", "other/", "other2/", 0, "/"},
      {"a file named with \"/\"", "e", "e2/", ENOTDIR, nullptr},
      {"a missing one", "missing", "x", ENOENT, nullptr},
      {"into a missing folder", "e", "missing/x", ENOENT, nullptr},
      {"a file onto a folder", "e", "dir", EISDIR, nullptr},
      {"a folder onto a folder", "dir2", "dir", EEXIST, nullptr},
  };
  // Each file holds the last part of its own name, so "sub/d" holds "d". After a rename the
  // content tells which file arrived.
  for (const char *f : {"a", "b", "c", "e", "sub/d"})
    write_file(base + f, strrchr(f, '/') ? strrchr(f, '/') + 1 : f);
  make_dirs(base + "other");
  make_dirs(base + "dir");
  // Makes dir a folder with content, the target that neither a file nor another folder may
  // replace.
  write_file(base + "dir/x", "x");
  make_dirs(base + "dir2");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Noted beforehand because one failing case has no source at all; a refused rename must leave
    // the source as it was, there or not.
    bool had = file_exists(base + c.from);
    int result = tree_rename(b(), c.from, c.to);
    if (c.err) {
      EXPECT_TRUE(fails_with(c.err, result));
      EXPECT_EQ(had, file_exists(base + c.from));
      continue;
    }
    EXPECT_EQ(0, result) << strerror(errno);
    EXPECT_FALSE(file_exists(base + c.from));
    if (strcmp(c.content, "/") == 0) {
      EXPECT_TRUE(is_directory(base + c.to));
    } else {
      EXPECT_EQ(c.content, read_file(base + c.to));
    }
  }
  EXPECT_EQ("d", read_file(base + "other2/d"));
}

TEST_F(Tree, RenameOverAFileOpenElsewhereIsRefused) {
  write_file(base + "new", "new");
  write_file(base + "old", "old");
  // Shares reading but neither writing nor deletion, so replacing, unlinking and opening for
  // writing all conflict with this handle.
  HANDLE h = CreateFileW(wide(base + "old").c_str(), GENERIC_READ, FILE_SHARE_READ,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  /* Windows refuses to replace a file in use as it refuses any access. */
  EXPECT_TRUE(fails_with(EACCES, tree_rename(b(), "new", "old")));
  // The same handle gives EBUSY here and EACCES for the rename above, so a caller that wants to
  // recognise a file in use has to expect both.
  EXPECT_TRUE(fails_with(EBUSY, tree_unlink(b(), "old")));
  EXPECT_TRUE(fails_with(EBUSY, tree_open(b(), "old", O_WRONLY, 0)));
  CloseHandle(h);
  // The same rename succeeds once the handle is closed, which shows that the handle alone stood in
  // the way.
  EXPECT_EQ(0, tree_rename(b(), "new", "old"));
  EXPECT_EQ("new", read_file(base + "old"));
}

/* The attributes of path as the system gives them. */
DWORD attributes_of(const std::string &path) {
  // A missing path gives INVALID_FILE_ATTRIBUTES, which has all bits set, so testing one bit does
  // not show that the file exists.
  return GetFileAttributesW(wide(path).c_str());
}

void set_read_only(const std::string &path, bool on) {
  // Starts from the present attributes so that the others are kept.
  DWORD a = attributes_of(path);
  a = on ? a | FILE_ATTRIBUTE_READONLY : a & ~(DWORD)FILE_ATTRIBUTE_READONLY;
  // A file whose sole attribute was READONLY (1) is left with 0 when that is cleared;
  // FILE_ATTRIBUTE_NORMAL is the system's value for a file without attributes and is passed in its
  // place.
  EXPECT_TRUE(SetFileAttributesW(wide(path).c_str(), a ? a : FILE_ATTRIBUTE_NORMAL));
}

/* A handle of path as another program holds it, sharing share. */
HANDLE hold(const std::string &path, DWORD share) {
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder, and the tests hold folders
  // too. The caller closes the handle, and must do so before the temporary folder is removed.
  HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, h) << path;
  return h;
}

TEST_F(Tree, WhatStandsInTheWayOfAReplacement) {
  // Not 0, because a sharing mode of 0 is a real one: it shares nothing.
  const DWORD kNone = ~(DWORD)0;
  // TREE_IN_USE wins over TREE_READ_ONLY where both apply. A handle that shares deletion does not
  // count as in the way, nor does the read-only attribute of a folder, and a name that does not
  // exist is free and not an error.
  const struct {
    const char *what, *rel;
    bool read_only;
    DWORD held; /* the sharing of another program's handle, or kNone */
    int blocker;
  } cases[] = {
      {"a file", "plain", false, kNone, TREE_FREE},
      {"a read-only file", "ro", true, kNone, TREE_READ_ONLY},
      {"a file held sharing reading", "held", false, FILE_SHARE_READ, TREE_IN_USE},
      {"a read-only file held so", "both", true, FILE_SHARE_READ, TREE_IN_USE},
      {"a file held sharing its deletion", "shared", false,
       FILE_SHARE_READ | FILE_SHARE_DELETE, TREE_FREE},
      {"a read-only folder", "dir", true, kNone, TREE_FREE},
      {"a file below a held folder", "sub/f", false, kNone, TREE_FREE},
      {"a missing name", "missing", false, kNone, TREE_FREE},
      {"below a missing folder", "missing/x", false, kNone, TREE_FREE},
      {"below a file", "plain/x", false, kNone, TREE_FREE},
      {"the root", "", false, kNone, TREE_FREE},
  };
  for (const char *rel : {"plain", "ro", "held", "both", "shared", "sub/f"})
    write_file(base + rel, rel);
  make_dirs(base + "dir");
  // Held outside the table, since the case concerns sub/f and not sub: a handle on the folder
  // above must not make the file look in use.
  std::vector<HANDLE> held = {hold(base + "sub", FILE_SHARE_READ)};
  // All attributes and handles are in place before the first check, so each case is also checked
  // with the others' handles open.
  for (const auto &c : cases) {
    if (c.read_only)
      set_read_only(base + c.rel, true);
    if (c.held != kNone)
      held.push_back(hold(base + c.rel, c.held));
  }
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.blocker, tree_blocker(b(), c.rel)) << strerror(errno);
  }
  for (HANDLE h : held)
    CloseHandle(h);
  // With the handles closed "held" becomes free, while "both" falls back to its second obstacle,
  // the read-only attribute that the handle had hidden.
  EXPECT_EQ(TREE_FREE, tree_blocker(b(), "held"));
  EXPECT_EQ(TREE_READ_ONLY, tree_blocker(b(), "both"));
  for (const char *rel : {"ro", "both", "dir"})
    set_read_only(base + rel, false);
}

/* Windows deletes no read-only file; unlink(2) does, and so does
** tree_unlink. The attribute is the file's: a second name keeps it. */
TEST_F(Tree, UnlinkRemovesAReadOnlyFileAndLeavesItsOtherNamesAlone) {
  write_file(base + "alone", "alone");
  write_file(base + "linked", "linked");
  // Two names for one file, so that removing one can be told apart from changing the file.
  ASSERT_EQ(0, tree_link(b(), "linked", "second")) << strerror(errno);
  for (const char *rel : {"alone", "linked"})
    set_read_only(base + rel, true);
  // The attribute was set through "linked" and shows here, which confirms that both names share
  // it.
  ASSERT_TRUE(attributes_of(base + "second") & FILE_ATTRIBUTE_READONLY);

  EXPECT_EQ(0, tree_unlink(b(), "alone")) << strerror(errno);
  EXPECT_FALSE(file_exists(base + "alone"));
  // Removing this name must not leave the file writable under the other one: the two checks on
  // "linked" below want its content and its attribute unchanged.
  EXPECT_EQ(0, tree_unlink(b(), "second")) << strerror(errno);
  EXPECT_FALSE(file_exists(base + "second"));
  EXPECT_EQ("linked", read_file(base + "linked"));
  EXPECT_TRUE(attributes_of(base + "linked") & FILE_ATTRIBUTE_READONLY);

  /* Held by another program that shares no deletion: refused, and the
  ** attribute as it was. */
  HANDLE h = hold(base + "linked", FILE_SHARE_READ);
  EXPECT_TRUE(fails_with(EBUSY, tree_unlink(b(), "linked")));
  CloseHandle(h);
  // The refused unlink must not have left the attribute cleared.
  EXPECT_TRUE(attributes_of(base + "linked") & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(0, tree_unlink(b(), "linked")) << strerror(errno);
  EXPECT_FALSE(file_exists(base + "linked"));
}

TEST_F(Tree, Link) {
  write_file(base + "f", "one");
  make_dirs(base + "dir");
  ASSERT_EQ(0, tree_link(b(), "f", "dir/g")) << strerror(errno);
  EXPECT_EQ("one", read_file(base + "dir/g"));
  // Written through the second name and read through the first, which tells a real link from a
  // copy.
  EXPECT_EQ(0, put(base, "dir/g", "two"));
  EXPECT_EQ("two", read_file(base + "f"));
  struct stat st;
  ASSERT_EQ(0, tree_lstat(b(), "f", &st));
  EXPECT_EQ(2, st.st_nlink);
  EXPECT_TRUE(fails_with(EEXIST, tree_link(b(), "f", "dir/g")));
  // A folder cannot get a second name, and the failed call must leave no dir2 behind, as the last
  // check confirms.
  EXPECT_TRUE(fails_with(EPERM, tree_link(b(), "dir", "dir2")));
  EXPECT_TRUE(fails_with(ENOENT, tree_link(b(), "missing", "h")));
  EXPECT_TRUE(fails_with(ENOENT, tree_link(b(), "f", "missing/h")));
  EXPECT_FALSE(file_exists(base + "dir2"));
}

TEST_F(Tree, Sync) {
  write_file(base + "dir/f", "f");
  // Files, folders and the root itself can all be synced, and a folder with or without its "/".
  EXPECT_EQ(0, tree_sync(b(), "dir/f")) << strerror(errno);
  EXPECT_EQ(0, tree_sync(b(), "dir")) << strerror(errno);
  EXPECT_EQ(0, tree_sync(b(), "dir/")) << strerror(errno);
  EXPECT_EQ(0, tree_sync(b(), "")) << strerror(errno);
  EXPECT_TRUE(fails_with(ENOENT, tree_sync(b(), "missing")));
  EXPECT_TRUE(fails_with(ENOTDIR, tree_sync(b(), "dir/f/")));
}

TEST_F(Tree, List) {
  std::set<std::string> many;
  for (int i = 0; i < 300; i++) { /* more than one reply of the system holds */
    std::string name = "file number " + std::to_string(i);
    write_file(base + "many/" + name, "");
    many.insert(name);
  }
  make_dirs(base + "many/sub");
  many.insert("sub");
  // An exact comparison, so "." and ".." must not be handed to the callback.
  EXPECT_EQ(many, listing(base, "many"));
  EXPECT_EQ(many, listing(base, "many/"));
  ASSERT_EQ(0, tree_mkdir(b(), "Пример", 0777));
  EXPECT_EQ((std::set<std::string>{"many", "Пример"}), listing(base, ""));
  EXPECT_EQ(std::set<std::string>{"-" + std::string(strerror(ENOENT))},
            listing(base, "nope"));
  EXPECT_EQ(std::set<std::string>{"-" + std::string(strerror(ENOTDIR))},
            listing(base, "many/file number 1"));
  /* The value that stopped it comes back. */
  int seen = 0;
  // Returns 7 at the third name. That seen is still 3 afterwards shows that the callback is not
  // called again once it has returned a nonzero value.
  auto stop = [](const char *, void *ctx) {
    return ++*static_cast<int *>(ctx) == 3 ? 7 : 0;
  };
  EXPECT_EQ(7, tree_list(b(), "many", stop, &seen));
  EXPECT_EQ(3, seen);
  /* A listing of the root inside one of the root: each has its own place. */
  struct nested {
    std::string base;
    int outer = 0, inner = 0;
  } n{base};
  // The root holds two names, so the outer callback runs twice and the inner listing gives two
  // names each time: outer 2, inner 4. If the two listings shared one position, these counts would
  // come out differently.
  auto outer = [](const char *, void *ctx) {
    nested *s = static_cast<nested *>(ctx);
    s->outer++;
    auto inner = [](const char *, void *c) {
      // The comma counts the name and then returns 0, so that the inner listing goes on.
      return ++static_cast<nested *>(c)->inner, 0;
    };
    // Passing on the inner result makes a failing inner listing stop the outer one and fail the
    // check below.
    return tree_list(s->base.c_str(), "", inner, s);
  };
  EXPECT_EQ(0, tree_list(b(), "", outer, &n));
  EXPECT_EQ(2, n.outer);
  EXPECT_EQ(4, n.inner);
  EXPECT_EQ(0, tree_rmdir(b(), "Пример"));
}

TEST_F(Tree, Resolve) {
  write_file(base + "a/b/f", "f");
  // A "/" at the end is dropped, a tail that does not exist is kept, and the spelling stays as
  // given and not as on disk ("A/B/F"). A path that goes on below a file is an error.
  const struct {
    const char *rel, *out;
    int err;
  } cases[] = {
      {"", "", 0},           {"a/", "a", 0},
      {"a/b/f", "a/b/f", 0}, {"a/missing/x/", "a/missing/x", 0},
      {"A/B/F", "A/B/F", 0}, {"a/b/f/x", nullptr, ENOTDIR},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.rel);
    char out[PATH_BYTES];
    int result = tree_resolve(b(), c.rel, out, sizeof out);
    if (c.err) {
      EXPECT_TRUE(fails_with(c.err, result));
      continue;
    }
    ASSERT_EQ(0, result) << strerror(errno);
    EXPECT_STREQ(c.out, out);
  }
  // The terminating zero counts: "a/b/f" needs 6 bytes and does not fit in 5, while "a/b" needs 4
  // and does.
  char small[5];
  EXPECT_TRUE(fails_with(ENAMETOOLONG, tree_resolve(b(), "a/b/f", small, sizeof small)));
  EXPECT_EQ(0, tree_resolve(b(), "a/b", small, sizeof small));
}

TEST_F(Tree, NamesInUtf8) {
  const char *rel = "Папка/日本語 😀.txt";
  ASSERT_EQ(0, tree_mkdir(b(), "Папка", 0777));
  EXPECT_EQ(0, put(base, rel, "text"));
  /* The runtime's call in UTF-8 finds it (read_file's fopen is the narrow
  ** one: <string> takes the redirection away). */
  FILE *f = os_fopen((base + rel).c_str(), "rb");
  ASSERT_NE(nullptr, f);
  // Zero-filled, so the four bytes read are followed by a terminator for the comparison.
  char text[8] = "";
  EXPECT_EQ(4u, fread(text, 1, sizeof text, f));
  fclose(f);
  EXPECT_STREQ("text", text);
  EXPECT_EQ(std::set<std::string>{"日本語 😀.txt"}, listing(base, "Папка"));
  EXPECT_EQ(0, tree_unlink(b(), rel));
  EXPECT_EQ(0, tree_rmdir(b(), "Папка"));
}

/* ---- the root and the folders on the way ---- */

TEST_F(Tree, RootIsHeldUntilClosed) {
  // Drops the final "/", giving the root's folder as the name to rename and as a second spelling
  // of the same base.
  std::string without = base.substr(0, base.size() - 1);
  ASSERT_EQ(0, tree_open_root(b()));
  // The open root must refuse a rename by path. The same move succeeds after tree_close_root, so
  // it is the held root that refuses it here.
  EXPECT_NE(0u, move_by_path(without, tmp / "elsewhere"));
  EXPECT_EQ(0, put(without, "f", "f")); /* the same root without its "/" */
  EXPECT_EQ("f", read_file(base + "f"));
  tree_close_root();
  EXPECT_EQ(0u, move_by_path(without, tmp / "elsewhere"));
}

TEST_F(Tree, BasesThatAreNoFolder) {
  write_file(tmp / "file", "f");
  EXPECT_TRUE(fails_with(ENOTDIR, tree_open_root((tmp / "file").c_str())));
  EXPECT_TRUE(fails_with(ENOENT, tree_open_root((tmp / "missing/").c_str())));
  struct stat st;
  // No root is open at this point: the call opens it on its own, and that failure has to come out
  // as the call's errno.
  EXPECT_TRUE(fails_with(ENOENT, tree_lstat((tmp / "missing/").c_str(), "", &st)));
}

TEST_F(Tree, FoldersOnTheWayCannotBeRenamedWhileACallActs) {
  write_file(base + "a/b/f", "f");
  // Carries the paths into the callback and the error codes back out. The codes are checked after
  // the listing.
  struct probe {
    std::string base, tmp;
    std::vector<DWORD> refused;
  } p{base, tmp.path(), {}};
  // The callback runs while tree_list is still at work, which makes it the place to try renames in
  // the middle of a call. It tries a folder on the way, the listed folder itself and the root, in
  // that order.
  auto each = [](const char *, void *ctx) {
    probe *q = static_cast<probe *>(ctx);
    q->refused.push_back(move_by_path(q->base + "a", q->tmp + "a2"));
    q->refused.push_back(move_by_path(q->base + "a/b", q->base + "b2"));
    q->refused.push_back(
        move_by_path(q->base.substr(0, q->base.size() - 1), q->tmp + "r2"));
    return 0;
  };
  ASSERT_EQ(0, tree_list(b(), "a/b", each, &p));
  // a/b holds the one file f, so the callback runs once and leaves three codes. A listing that
  // never called it would otherwise pass unnoticed.
  ASSERT_EQ(3u, p.refused.size());
  // Either code means that the system refused the move.
  for (DWORD code : p.refused)
    EXPECT_TRUE(code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED) << code;
  EXPECT_EQ("f", read_file(base + "a/b/f"));
  /* Once the call is over only the root is held. */
  EXPECT_EQ(0u, move_by_path(base + "a/b", base + "b2"));
  // Both folders that were refused above can now be moved, so the call has kept no handle on them.
  EXPECT_EQ(0u, move_by_path(base + "a", tmp / "a2"));
}

TEST_F(Tree, CallsKeepActingInTheRootWhenItsParentIsRenamed) {
  std::string parent = tmp / "p", root = tmp / "p/arduino/";
  make_dirs(root);
  // Opened before the parent is renamed, so that the calls below have a held root to act in.
  ASSERT_EQ(0, tree_open_root(root.c_str()));
  /* Windows refuses to rename a folder above an open one; Wine does not. */
  if (move_by_path(parent, tmp / "q") != 0)
    return;
  // A call that looked the path up again would act in this folder, and the check that root +
  // "made" does not exist would catch it.
  make_dirs(root); /* a decoy at the old path */
  EXPECT_EQ(0, tree_mkdir(root.c_str(), "made", 0777));
  EXPECT_EQ(0, put(root, "made/f", "f"));
  EXPECT_EQ("f", read_file(tmp / "q/arduino/made/f"));
  EXPECT_FALSE(file_exists(root + "made"));
  struct stat st;
  // The path is the old one and the decoy has no made/f, so success means that the held root was
  // used.
  EXPECT_EQ(0, tree_lstat(root.c_str(), "made/f", &st));
  /* A new root is opened where the path leads now. */
  tree_close_root();
  EXPECT_TRUE(fails_with(ENOENT, tree_lstat(root.c_str(), "made/f", &st)));
}

/* ---- links ---- */

/* Every call that meets a link to a folder, at rel or on its way, refuses
** it; nothing behind the links changes. links holds root/ (the base) with
** inside/f, the links dirlink (to inside) and outlink (to outside/, beside
** root), and outside/secret. */
void expect_links_refused(const std::string &links) {
  std::string base = links + "root/";
  const char *r = base.c_str();
  // Taken from the real folders and not through the links, and compared at the end, so a change
  // made through a link shows up.
  std::string before = tree_listing(links + "outside/") + tree_listing(base + "inside/");
  struct stat st;
  char out[PATH_BYTES];
  auto none = [](const char *, void *) { return 0; };
  // Links are refused even when they lead back into the root, as dirlink does. The code depends on
  // the call: tree_rmdir on a link gives ENOTDIR, tree_resolve gives EXDEV, and the others give
  // ELOOP. A "/" after the link's name asks for the folder behind it, so that is refused as well.
  const struct {
    const char *what;
    std::function<int()> run;
    int err;
  } cases[] = {
      {"open on the way", [&] { return tree_open(r, "outlink/secret", O_RDONLY, 0); },
       ELOOP},
      {"create on the way",
       [&] { return tree_open(r, "outlink/new", O_WRONLY | O_CREAT, 0666); }, ELOOP},
      {"open at the name", [&] { return tree_open(r, "dirlink", O_RDONLY, 0); }, ELOOP},
      {"mkdir on the way", [&] { return tree_mkdir(r, "outlink/d", 0777); }, ELOOP},
      {"list at the name", [&] { return tree_list(r, "outlink", none, nullptr); }, ELOOP},
      {"list with \"/\"", [&] { return tree_list(r, "dirlink/", none, nullptr); }, ELOOP},
      {"unlink on the way", [&] { return tree_unlink(r, "outlink/secret"); }, ELOOP},
      {"rmdir at the name", [&] { return tree_rmdir(r, "dirlink"); }, ENOTDIR},
      {"rename out", [&] { return tree_rename(r, "inside/f", "outlink/f"); }, ELOOP},
      {"rename in", [&] { return tree_rename(r, "outlink/secret", "stolen"); }, ELOOP},
      {"link in", [&] { return tree_link(r, "outlink/secret", "stolen"); }, ELOOP},
      {"sync on the way", [&] { return tree_sync(r, "outlink/secret"); }, ELOOP},
      {"sync at the name", [&] { return tree_sync(r, "outlink"); }, ELOOP},
      {"lstat on the way", [&] { return tree_lstat(r, "dirlink/f", &st); }, ELOOP},
      {"lstat with \"/\"", [&] { return tree_lstat(r, "dirlink/", &st); }, ELOOP},
      {"resolve on the way",
       [&] { return tree_resolve(r, "dirlink/f", out, sizeof out); }, EXDEV},
      {"resolve at the name", [&] { return tree_resolve(r, "outlink", out, sizeof out); },
       EXDEV},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(fails_with(c.err, c.run()));
  }
  // The bare name of a link is no error for tree_lstat: it describes the link itself and does not
  // follow it.
  ASSERT_EQ(0, tree_lstat(r, "dirlink", &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(0, tree_lstat(r, "outlink", &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  /* Windows removes the link itself; Wine cannot reach it and refuses. */
  int removed = tree_unlink(r, "dirlink");
  EXPECT_TRUE(removed == 0 || errno == ELOOP) << strerror(errno);
  // The result and the disk must agree: the link is gone exactly when the call reported success.
  EXPECT_EQ(removed == 0, !file_exists(base + "dirlink"));
  // Removing dirlink must not have touched inside/, to which it led.
  EXPECT_EQ(before, tree_listing(links + "outside/") + tree_listing(base + "inside/"));
  EXPECT_FALSE(file_exists(base + "stolen"));
  // The callers are plain tests without the Tree fixture, so the root is closed here.
  tree_close_root();
}

TEST(TreeLinks, UnixLinksSeenAsReparsePointsAreRefused) {
  const char *links = getenv("TK_TREE_LINKS");
  if (!links)
    GTEST_SKIP() << "folder_tree_test.sh makes the links";
  // The value must end in "/", since "root/" is appended to it directly.
  expect_links_refused(links);
}

TEST(TreeLinks, TheRootIsReachedThroughALinkAsGiven) {
  const char *links = getenv("TK_TREE_LINKS");
  if (!links)
    GTEST_SKIP() << "folder_tree_test.sh makes the links";
  // Here the base itself is a link. Links are refused below the root, while the path to the root
  // is followed as the caller gives it.
  std::string base = std::string(links) + "rootlink/";
  struct stat st;
  ASSERT_EQ(0, tree_lstat(base.c_str(), "", &st)) << strerror(errno);
  // Shown as a folder and not as a link, unlike dirlink and outlink below a root.
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  int fd = tree_open(base.c_str(), "inside/f", O_RDONLY, 0);
  ASSERT_LE(0, fd) << strerror(errno);
  EXPECT_EQ("inside", read_all(fd));
  _close(fd);
  tree_close_root();
}

/* Makes link a junction to target (a folder): false where the system
** makes none. */
bool make_junction(const std::string &link, const std::string &target) {
  // A junction is reparse data set on an empty folder, so the folder comes first. If it cannot be
  // made, the open below fails and the function returns false.
  CreateDirectoryW(wide(link).c_str(), nullptr);
  // BACKUP_SEMANTICS allows opening a folder, and OPEN_REPARSE_POINT opens the folder itself even
  // if it already is a link.
  HANDLE h =
      CreateFileW(wide(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return false;
  std::wstring print = wide(target);
  for (wchar_t &c : print)
    if (c == L'/')
      c = L'\\';
  std::wstring substitute = L"\\??\\" + print;
  /* A mount point's data: the tag, the lengths, then both names. */
  struct {
    DWORD tag;
    WORD length, reserved;
    WORD substitute_offset, substitute_length, print_offset, print_length;
    // Room for two paths with a terminator each.
    wchar_t names[2 * MAX_PATH + 2];
  } data;
  memset(&data, 0, sizeof data);
  // Lengths in bytes, without the terminators.
  WORD s = (WORD)(substitute.size() * sizeof(wchar_t)),
       p = (WORD)(print.size() * sizeof(wchar_t));
  data.tag = IO_REPARSE_TAG_MOUNT_POINT;
  data.substitute_length = s;
  // The second name begins after the first and its terminator. The terminators themselves are the
  // zeros left by the memset.
  data.print_offset = s + sizeof(wchar_t);
  data.print_length = p;
  memcpy(data.names, substitute.c_str(), s);
  memcpy(reinterpret_cast<char *>(data.names) + data.print_offset, print.c_str(), p);
  // Counts what follows reserved: the four WORDs (8 bytes), both names and their terminators. For
  // the target C:\out, s is 20 and p is 12, so print_offset is 22 and length is 8 + 20 + 12 + 4 =
  // 44. The call below adds the 8 bytes of tag, length and reserved, 52 in all.
  data.length = (WORD)(8 + s + p + 2 * sizeof(wchar_t));
  DWORD returned;
  BOOL ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, &data, 8 + data.length, nullptr,
                            0, &returned, nullptr);
  // Closed before the folder is removed, because the handle shares nothing and would block the
  // removal.
  CloseHandle(h);
  if (!ok)
    RemoveDirectoryW(wide(link).c_str());
  return ok;
}

TEST(TreeLinks, JunctionsAreRefused) {
  TempDir tmp;
  // Builds the layout that expect_links_refused wants: root/ with inside/f, and outside/ beside
  // it.
  write_file(tmp / "root/inside/f", "inside");
  write_file(tmp / "outside/secret", "secret");
  if (!make_junction(tmp / "root/outlink", tmp / "outside"))
    GTEST_SKIP() << "no junction can be made here (error " << GetLastError() << ")";
  // An ASSERT_ and not a skip: the first junction worked, so a failure of the second is a real
  // one.
  ASSERT_TRUE(make_junction(tmp / "root/dirlink", tmp / "root/inside"));
  expect_links_refused(tmp.path());
  /* Removed as links before the folder goes with what they lead to. */
  RemoveDirectoryW(wide(tmp / "root/outlink").c_str());
  // The link may be gone already, since expect_links_refused tries to unlink it, so the result is
  // not checked.
  RemoveDirectoryW(wide(tmp / "root/dirlink").c_str());
}

} // namespace
