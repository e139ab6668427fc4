/*
** The folder-tree calls (platform/folder_tree.h) on Linux: which paths they
** take, what each call does, that a link at any name is refused, where
** tree_resolve leads, that the root stays the folder first opened, and a
** race in which the tree's owner swaps a folder for a link to a root-only
** folder while root works in the tree. Every test runs twice: with openat2
** and with the walk of openat that kernels without it get.
*/
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/folder_tree.h"
#include "platform/posix/folder_tree_walk.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

/* Every name below path and path itself (not followed), one a line with
** what a change to it would alter: type and mode, inode, link count, size
** and change time; as find(1) tells them. */
std::string state_of(const std::string &path) {
  std::string out;
  EXPECT_EQ(
      run_command("find '" + path + "' -printf '%P %M %i %n %s %C@\\n' | sort", &out), 0);
  return out;
}

/* The errno of a call's result: 0 for a success. */
int outcome(int r) { return r >= 0 ? 0 : errno; }

/* A tree beside a folder outside it, in a fresh temporary folder:
**   tree/file, tree/real/sub/file, tree/lnk -> ../outside,
**   tree/real/lnk -> <outside> (absolute);
**   outside/t, outside/tdir/.
** base is the tree's path as the calls get it (no closing "/"). */
struct Layout {
  TempDir top;
  std::string base, tree, outside;

  Layout() {
    tree = top / "tree/";
    outside = top / "outside/";
    base = tree.substr(0, tree.size() - 1);
    write_file(tree + "file", "in the tree");
    write_file(tree + "real/sub/file", "deeper");
    write_file(outside + "t", "outside");
    make_dirs(outside + "tdir");
    EXPECT_EQ(symlink("../outside", (tree + "lnk").c_str()), 0);
    EXPECT_EQ(symlink(outside.c_str(), (tree + "real/lnk").c_str()), 0);
  }
};

/* Each test once with openat2 and once with the walk. */
class FolderTree : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override { tree_walk_only = GetParam() ? 1 : 0; }
  void TearDown() override {
    tree_close_root();
    tree_walk_only = 0;
  }
};

INSTANTIATE_TEST_SUITE_P(Ways, FolderTree, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) {
                           return std::string(i.param ? "Walk" : "Openat2");
                         });

/* Each call of the interface on one path, the others' arguments fixed, as
** 0 or -1 with errno. */
int close_after(int fd) {
  if (fd >= 0)
    close(fd);
  return fd;
}
int open_read(const char *b, const char *r) {
  return close_after(tree_open(b, r, O_RDONLY, 0));
}
int open_write(const char *b, const char *r) {
  return close_after(tree_open(b, r, O_WRONLY | O_TRUNC, 0));
}
int open_create(const char *b, const char *r) {
  return close_after(tree_open(b, r, O_WRONLY | O_CREAT, 0644));
}
int open_new(const char *b, const char *r) {
  return close_after(tree_open(b, r, O_WRONLY | O_CREAT | O_EXCL, 0644));
}
int open_folder(const char *b, const char *r) {
  return close_after(tree_open(b, r, O_RDONLY | O_DIRECTORY, 0));
}
/* 0 only for a link: lstat must tell the link itself. */
int lstat_link(const char *b, const char *r) {
  struct stat st;
  if (tree_lstat(b, r, &st) != 0)
    return -1;
  errno = EPROTO;
  return S_ISLNK(st.st_mode) ? 0 : -1;
}
int make_folder(const char *b, const char *r) { return tree_mkdir(b, r, 0755); }
int rename_from(const char *b, const char *r) { return tree_rename(b, r, "moved"); }
int rename_onto(const char *b, const char *r) { return tree_rename(b, "file", r); }
int link_from(const char *b, const char *r) { return tree_link(b, r, "hard"); }
int link_onto(const char *b, const char *r) { return tree_link(b, "file", r); }
int count_entry(const char *, void *ctx) {
  ++*static_cast<int *>(ctx);
  return 0;
}
int list(const char *b, const char *r) {
  int n = 0;
  return tree_list(b, r, count_entry, &n);
}
int resolve(const char *b, const char *r) {
  char out[PATH_MAX];
  return tree_resolve(b, r, out, sizeof out);
}
/* 0 only for TREE_FREE: nothing here stands in the way of a replacement. */
int blocker(const char *b, const char *r) {
  int got = tree_blocker(b, r);
  if (got > 0)
    errno = EPROTO;
  return got == TREE_FREE ? 0 : -1;
}

/* Every call, and what it gives with a link on the way to a name below
** it (outside the tree) and with the link as the last name: refused, or
** done to the link itself, never to what it points at. */
const struct Call {
  const char *name;
  int (*run)(const char *base, const char *rel);
  const char *below; /* the name below the link, outside */
  int on_the_way, at_link;
} kCalls[] = {
    {"open to read", open_read, "t", ELOOP, ELOOP},
    {"open to write", open_write, "t", ELOOP, ELOOP},
    {"open to create", open_create, "new", ELOOP, ELOOP},
    {"open new only", open_new, "new", ELOOP, EEXIST},
    {"open a folder", open_folder, "tdir", ELOOP, ELOOP},
    {"lstat", lstat_link, "t", ELOOP, 0},
    {"mkdir", make_folder, "new", ELOOP, EEXIST},
    {"unlink", tree_unlink, "t", ELOOP, 0},
    {"rmdir", tree_rmdir, "tdir", ELOOP, ENOTDIR},
    {"rename from", rename_from, "t", ELOOP, 0},
    {"rename onto", rename_onto, "t", ELOOP, 0},
    {"link from", link_from, "t", ELOOP, 0},
    {"link onto", link_onto, "new", ELOOP, EEXIST},
    {"sync", tree_sync, "t", ELOOP, ELOOP},
    {"list", list, "tdir", ELOOP, ELOOP},
    {"resolve", resolve, "t", EXDEV, EXDEV},
    {"blocker", blocker, "t", ELOOP, 0},
};

TEST_P(FolderTree, PathsEveryCallRefuses) {
  Layout l;
  std::string long_name(NAME_MAX + 1, 'n');
  std::string long_path;
  while (long_path.size() < PATH_MAX)
    long_path += "a/";
  const struct {
    std::string rel;
    int err;
  } bad[] = {
      {"/file", EINVAL},
      {"/", EINVAL},
      {"//", EINVAL},
      {"real//sub", EINVAL},
      {"real//", EINVAL},
      {"./file", EINVAL},
      {"real/.", EINVAL},
      {".", EINVAL},
      {"..", EINVAL},
      {"real/../file", EINVAL},
      {"real/sub/..", EINVAL},
      {long_name, ENAMETOOLONG},
      {"real/" + long_name + "/x", ENAMETOOLONG},
      {long_path, ENAMETOOLONG},
  };
  std::string before = state_of(l.top.path());
  for (const Call &c : kCalls)
    for (const auto &row : bad) {
      SCOPED_TRACE(std::string(c.name) + " of \"" + row.rel.substr(0, 40) + "\"");
      EXPECT_EQ(outcome(c.run(l.base.c_str(), row.rel.c_str())), row.err);
    }
  EXPECT_EQ(state_of(l.top.path()), before);
}

TEST_P(FolderTree, PathsTaken) {
  Layout l;
  /* lstat of each: 0 or the error of the file system, never EINVAL. */
  const struct {
    const char *rel;
    int err;
    bool folder;
  } rows[] = {
      {"", 0, true},
      {"file", 0, false},
      {"real", 0, true},
      {"real/", 0, true},
      {"real/sub/file", 0, false},
      {"file/", ENOTDIR, false},
      {"missing", ENOENT, false},
      {"missing/x", ENOENT, false},
      {"file/x", ENOTDIR, false},
      {"..x/...", ENOENT, false},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.rel);
    struct stat st;
    EXPECT_EQ(outcome(tree_lstat(l.base.c_str(), row.rel, &st)), row.err);
    if (row.err == 0) {
      EXPECT_EQ(S_ISDIR(st.st_mode), row.folder);
    }
  }
  /* The base as written with its closing "/" is the same root. */
  struct stat st;
  EXPECT_EQ(tree_lstat(l.tree.c_str(), "real/sub/file", &st), 0);
  EXPECT_EQ(st.st_size, 6);
}

TEST_P(FolderTree, EachCallDoesItsWork) {
  Layout l;
  const char *b = l.base.c_str();
  int fd = tree_open(b, "real/new", O_WRONLY | O_CREAT | O_EXCL, 0640);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(write(fd, "12345", 5), 5);
  close(fd);
  EXPECT_EQ(fcntl(fd = tree_open(b, "real/new", O_RDONLY, 0), F_GETFD) & FD_CLOEXEC,
            FD_CLOEXEC);
  close(fd);
  EXPECT_EQ(outcome(tree_open(b, "real/new", O_WRONLY | O_CREAT | O_EXCL, 0640)), EEXIST);
  EXPECT_EQ(outcome(tree_open(b, "real/new/", O_RDONLY, 0)), ENOTDIR);
  EXPECT_EQ(outcome(tree_open(b, "real/x/", O_WRONLY | O_CREAT, 0640)), EISDIR);
  struct stat st;
  ASSERT_EQ(tree_lstat(b, "real/new", &st), 0);
  EXPECT_EQ(st.st_size, 5);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  EXPECT_EQ(tree_mkdir(b, "real/m", 0700), 0);
  EXPECT_TRUE(is_directory(l.tree + "real/m"));
  EXPECT_EQ(outcome(tree_mkdir(b, "real/m/", 0700)), EEXIST);
  EXPECT_EQ(tree_rename(b, "real/new", "real/m/renamed"), 0);
  EXPECT_EQ(read_file(l.tree + "real/m/renamed"), "12345");
  EXPECT_EQ(tree_rename(b, "file", "real/m/renamed"), 0); /* replaces, as rename(2) */
  EXPECT_EQ(read_file(l.tree + "real/m/renamed"), "in the tree");
  EXPECT_EQ(tree_link(b, "real/m/renamed", "second"), 0);
  ASSERT_EQ(tree_lstat(b, "second", &st), 0);
  EXPECT_EQ(st.st_nlink, 2u);
  EXPECT_EQ(outcome(tree_link(b, "real/m/renamed", "second")), EEXIST);
  EXPECT_EQ(tree_sync(b, "real/m/renamed"), 0);
  EXPECT_EQ(tree_sync(b, "real/m"), 0);
  EXPECT_EQ(tree_sync(b, ""), 0);

  std::vector<std::string> names;
  auto collect = [](const char *name, void *ctx) {
    static_cast<std::vector<std::string> *>(ctx)->push_back(name);
    return 0;
  };
  /* Twice: a listing leaves nothing behind for the next. */
  for (int round = 0; round < 2; round++) {
    names.clear();
    EXPECT_EQ(tree_list(b, "", collect, &names), 0);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"lnk", "real", "second"}));
  }
  auto stop_at_second = [](const char *, void *ctx) {
    return ++*static_cast<int *>(ctx) == 2 ? 7 : 0;
  };
  int seen = 0;
  EXPECT_EQ(tree_list(b, "real", stop_at_second, &seen), 7);
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(outcome(tree_list(b, "second", stop_at_second, &seen)), ENOTDIR);

  EXPECT_EQ(outcome(tree_rmdir(b, "real/m")), ENOTEMPTY);
  EXPECT_EQ(outcome(tree_unlink(b, "real/m")), EISDIR);
  EXPECT_EQ(outcome(tree_unlink(b, "second/")), ENOTDIR);
  EXPECT_EQ(tree_unlink(b, "real/m/renamed"), 0);
  EXPECT_EQ(tree_unlink(b, "second"), 0);
  EXPECT_EQ(tree_rmdir(b, "real/m/"), 0);
  EXPECT_FALSE(file_exists(l.tree + "real/m"));
  EXPECT_EQ(outcome(tree_unlink(b, "gone")), ENOENT);

  /* The root itself: read, never changed. */
  fd = tree_open(b, "", O_RDONLY | O_DIRECTORY, 0);
  EXPECT_GE(fd, 0);
  close(fd);
  struct stat held;
  ASSERT_EQ(tree_lstat(b, "", &st), 0);
  ASSERT_EQ(lstat(l.base.c_str(), &held), 0);
  EXPECT_EQ(st.st_ino, held.st_ino);
  const struct {
    const char *call;
    int got, err;
  } root_rows[] = {
      {"mkdir", outcome(tree_mkdir(b, "", 0755)), EEXIST},
      {"unlink", outcome(tree_unlink(b, "")), EISDIR},
      {"rmdir", outcome(tree_rmdir(b, "")), EBUSY},
      {"rename from", outcome(tree_rename(b, "", "x")), EBUSY},
      {"rename to", outcome(tree_rename(b, "real", "")), EBUSY},
      {"link from", outcome(tree_link(b, "", "x")), EPERM},
      {"link to", outcome(tree_link(b, "real/sub/file", "")), EEXIST},
      {"open to create", outcome(tree_open(b, "", O_WRONLY | O_CREAT, 0644)), EISDIR},
  };
  for (const auto &row : root_rows) {
    SCOPED_TRACE(row.call);
    EXPECT_EQ(row.got, row.err);
  }
  EXPECT_TRUE(is_directory(l.tree + "real"));
}

/* Replacing or removing a file depends on its folder's rights, never on
** its own mode: no file is read-only in Windows' sense here, not one
** without write bits, nor one in a folder this process may not change
** (the writers' own checks see that), nor a name that is missing. */
TEST_P(FolderTree, NoFileStandsInTheWayOfItsReplacement) {
  Layout l;
  const char *b = l.base.c_str();
  write_file(l.tree + "locked/file", "kept");
  ASSERT_EQ(chmod((l.tree + "file").c_str(), 0444), 0);
  ASSERT_EQ(chmod((l.tree + "locked/file").c_str(), 0), 0);
  ASSERT_EQ(chmod((l.tree + "locked").c_str(), 0555), 0);
  for (const char *rel :
       {"file", "locked/file", "locked", "real/", "missing", "file/x", ""}) {
    SCOPED_TRACE(rel);
    EXPECT_EQ(tree_blocker(b, rel), TREE_FREE);
  }
  /* A file without write bits is removed as any other, as unlink(2) does. */
  EXPECT_EQ(tree_unlink(b, "file"), 0);
  EXPECT_FALSE(file_exists(l.tree + "file"));
  ASSERT_EQ(chmod((l.tree + "locked").c_str(), 0755), 0);
}

/* path made a link to target again, whatever stands there. */
void relink(const std::string &path, const std::string &target) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    return;
  unlink(path.c_str());
  EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

TEST_P(FolderTree, ALinkAtAnyNameIsNeverFollowed) {
  for (const Call &row : kCalls) {
    SCOPED_TRACE(row.name);
    Layout l;
    std::string before = state_of(l.outside);
    const struct {
      const char *where;
      std::string rel;
      int err;
    } at[] = {
        {"first name", std::string("lnk/") + row.below, row.on_the_way},
        {"middle name", std::string("real/lnk/") + row.below, row.on_the_way},
        {"last name", "real/lnk", row.at_link},
        {"only name", "lnk", row.at_link},
    };
    for (const auto &a : at) {
      SCOPED_TRACE(a.where);
      EXPECT_EQ(outcome(row.run(l.base.c_str(), a.rel.c_str())), a.err);
      EXPECT_EQ(state_of(l.outside), before);
      /* Put back a link the call removed or replaced, for the next place. */
      relink(l.tree + "real/lnk", l.outside);
      relink(l.tree + "lnk", "../outside");
      unlink((l.tree + "moved").c_str());
      unlink((l.tree + "hard").c_str());
      if (!file_exists(l.tree + "file"))
        write_file(l.tree + "file", "in the tree");
    }
  }
}

TEST_P(FolderTree, ResolveFollowsLinksThatStayInside) {
  Layout l;
  const std::string &t = l.tree;
  char real_tree[PATH_MAX];
  ASSERT_TRUE(realpath(l.base.c_str(), real_tree));
  std::string in = real_tree;
  const struct {
    const char *name, *target;
  } links[] = {
      {"rel", "real/sub"},
      {"real/sub/back", ".."},
      {"real/self", "."},
      {"real/up", "../../outside"},
      {"dang", "real/missing"},
      {"dang2", "nowhere/../real"},
      {"loop1", "loop2"},
      {"loop2", "loop1"},
      {"c1", "c2"},
      {"c2", "real/c3"},
      {"real/c3", "../rel"},
      {"tofile", "real/sub/file/"},
      {"tofile2", "real/sub/file"},
  };
  for (const auto &k : links)
    ASSERT_EQ(symlink(k.target, (t + k.name).c_str()), 0) << k.name;
  ASSERT_EQ(symlink((in + "/real").c_str(), (t + "abs").c_str()), 0);
  ASSERT_EQ(symlink((in + "//./real/").c_str(), (t + "abs2").c_str()), 0);
  ASSERT_EQ(symlink((in + "/../tree/real").c_str(), (t + "abs3").c_str()), 0);
  ASSERT_EQ(symlink(in.c_str(), (t + "top").c_str()), 0);
  ASSERT_EQ(symlink((l.top.path() + "outside").c_str(), (t + "out").c_str()), 0);
  /* Chains of 40 and of 41 links. */
  for (const auto &chain : {std::make_pair("n", 40), std::make_pair("m", 41)})
    for (int i = 0; i < chain.second; i++) {
      std::string next =
          i + 1 == chain.second ? "real" : chain.first + std::to_string(i + 1);
      ASSERT_EQ(symlink(next.c_str(), (t + chain.first + std::to_string(i)).c_str()), 0);
    }
  const struct {
    const char *rel;
    const char *out; /* null: refused with err */
    int err;
  } rows[] = {
      {"", "", 0},
      {"file", "file", 0},
      {"real/sub/file", "real/sub/file", 0},
      {"real/sub/", "real/sub", 0},
      {"rel", "real/sub", 0},
      {"rel/file", "real/sub/file", 0},
      {"real/sub/back/sub/file", "real/sub/file", 0},
      {"real/self/self/sub", "real/sub", 0},
      {"abs/sub/file", "real/sub/file", 0},
      {"abs2/sub", "real/sub", 0},
      {"top/rel", "real/sub", 0},
      {"top", "", 0},
      {"c1/file", "real/sub/file", 0},
      {"dang", "real/missing", 0},
      {"dang/x/y", "real/missing/x/y", 0},
      {"dang2/sub", "real/sub", 0},
      {"real/nope/more/", "real/nope/more", 0},
      {"n0/sub", "real/sub", 0},
      {"tofile2", "real/sub/file", 0},
      {"tofile", nullptr, ENOTDIR},
      {"real/sub/file/", nullptr, ENOTDIR},
      {"tofile2/", nullptr, ENOTDIR},
      {"m0", nullptr, ELOOP},
      {"loop1", nullptr, ELOOP},
      {"loop2/x", nullptr, ELOOP},
      {"real/up", nullptr, EXDEV},
      {"real/up/t", nullptr, EXDEV},
      {"out", nullptr, EXDEV},
      {"out/t", nullptr, EXDEV},
      {"abs3", nullptr, EXDEV},
      {"lnk/t", nullptr, EXDEV},
      {"real/lnk", nullptr, EXDEV},
      {"real/sub/file/x", nullptr, ENOTDIR},
      {"tofile/x", nullptr, ENOTDIR},
      {"real/..", nullptr, EINVAL},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.rel);
    char out[PATH_MAX];
    strcpy(out, "<untouched>");
    int r = tree_resolve(l.base.c_str(), row.rel, out, sizeof out);
    if (row.out) {
      EXPECT_EQ(r, 0) << strerror(errno);
      EXPECT_STREQ(out, row.out);
    } else {
      EXPECT_EQ(r, -1);
      EXPECT_EQ(errno, row.err);
    }
  }
  char small[8];
  EXPECT_EQ(tree_resolve(l.base.c_str(), "rel/file", small, sizeof small), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_EQ(tree_resolve(l.base.c_str(), "rel", small, sizeof small), -1);
  char fits[9];
  EXPECT_EQ(tree_resolve(l.base.c_str(), "rel", fits, sizeof fits), 0);
  EXPECT_STREQ(fits, "real/sub");
}

TEST_P(FolderTree, ResolveTakesTheBaseAsWrittenToo) {
  /* The base reached through a link: an absolute target may name the
  ** root by that path as well as by its own. */
  Layout l;
  std::string alias = l.top / "alias";
  ASSERT_EQ(symlink(l.tree.c_str(), alias.c_str()), 0);
  ASSERT_EQ(symlink((alias + "/real/sub").c_str(), (l.tree + "via_alias").c_str()), 0);
  char out[PATH_MAX];
  ASSERT_EQ(tree_resolve(alias.c_str(), "via_alias/file", out, sizeof out), 0);
  EXPECT_STREQ(out, "real/sub/file");
  /* Opened by its own path, the alias is outside. */
  EXPECT_EQ(outcome(tree_resolve(l.base.c_str(), "via_alias", out, sizeof out)), EXDEV);
}

TEST_P(FolderTree, TheRootStaysTheFolderFirstOpened) {
  Layout l;
  std::string elsewhere = l.top / "elsewhere";
  make_dirs(elsewhere);
  write_file(l.tree + "mark", "first");
  write_file(elsewhere + "/mark", "elsewhere");
  ASSERT_EQ(tree_open_root(l.tree.c_str()), 0);
  /* The base's name renamed away and replaced by a link to elsewhere. */
  ASSERT_EQ(rename(l.base.c_str(), (l.top / "moved").c_str()), 0);
  ASSERT_EQ(symlink(elsewhere.c_str(), l.base.c_str()), 0);
  for (const std::string &base : {l.base, l.tree, l.tree + "/"}) {
    SCOPED_TRACE(base);
    EXPECT_EQ(tree_open_root(base.c_str()), 0);
    struct stat st;
    ASSERT_EQ(tree_lstat(base.c_str(), "mark", &st), 0);
    EXPECT_EQ(st.st_size, 5);
    EXPECT_EQ(outcome(tree_lstat(base.c_str(), "real", &st)), 0);
  }
  int fd = tree_open(l.base.c_str(), "made", O_WRONLY | O_CREAT | O_EXCL, 0644);
  EXPECT_GE(fd, 0);
  close(fd);
  EXPECT_TRUE(file_exists(l.top / "moved/made"));
  EXPECT_FALSE(file_exists(elsewhere + "/made"));
  /* A child forked now has the same root. */
  std::string base = l.base;
  EXPECT_EQ(run_in_child([&] {
              struct stat st;
              return tree_lstat(base.c_str(), "made", &st) == 0 ? 0 : 1;
            }),
            0);
  /* Let go, the base is opened again as it now is. */
  tree_close_root();
  struct stat st;
  ASSERT_EQ(tree_lstat(l.base.c_str(), "mark", &st), 0);
  EXPECT_EQ(st.st_size, 9);
}

TEST_P(FolderTree, FoldersThatMayBeSearchedButNotRead) {
  /* The tree's owner, not root, in folders it may only pass through. */
  Layout l;
  hand_over(l.top.path());
  std::string base = l.base;
  ASSERT_EQ(chmod((l.tree + "real").c_str(), 0311), 0);
  ASSERT_EQ(chmod(l.base.c_str(), 0311), 0);
  EXPECT_EQ(run_unprivileged([&] {
              struct stat st;
              int n = 0;
              if (tree_lstat(base.c_str(), "real/sub/file", &st) != 0)
                return 1;
              if (tree_list(base.c_str(), "", count_entry, &n) != -1 || errno != EACCES)
                return 2;
              if (tree_list(base.c_str(), "real/sub", count_entry, &n) != 0 || n != 1)
                return 3;
              char out[PATH_MAX];
              if (tree_resolve(base.c_str(), "real/sub/file", out, sizeof out) != 0)
                return 4;
              return 0;
            }),
            0);
}

/* A child whose kernel answers openat2 with err, as a seccomp filter
** does (or an old kernel, for ENOSYS). */
void refuse_openat2(int err) {
  struct sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ((unsigned)err & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog prog = {(unsigned short)(sizeof code / sizeof code[0]), code};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)
    _exit(99);
}

TEST(FolderTreeWays, TheWalkTakesOverWhereOpenat2IsRefused) {
  const struct {
    int err;
    bool walks; /* whether the calls go on by the walk */
  } rows[] = {
      {ENOSYS, true},
      {EPERM, true},
      {E2BIG, true},
      {EACCES, false}, /* an answer about the path, not about the call */
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(strerror(row.err));
    Layout l;
    std::string base = l.base, before = state_of(l.outside);
    int r = run_in_child([&] {
      tree_close_root();
      tree_walk_only = 0;
      tree_openat2_refused = 0;
      refuse_openat2(row.err);
      struct stat st;
      int got = outcome(tree_lstat(base.c_str(), "real/sub/file", &st));
      if (got != (row.walks ? 0 : row.err))
        return 1;
      if (tree_openat2_refused != (row.walks ? 1 : 0))
        return 2;
      if (row.walks && (outcome(open_new(base.c_str(), "real/lnk/new")) != ELOOP ||
                        outcome(tree_unlink(base.c_str(), "lnk/t")) != ELOOP))
        return 3;
      return 0;
    });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(state_of(l.outside), before);
  }
}

/* The race: the tree's owner swaps d, a real folder, for d.swap, a link
** to a folder only root may use, as fast as it can, while root makes,
** removes, renames and links names below d. Nothing outside may change. */
TEST_P(FolderTree, ASwappedFolderNeverLeadsOutside) {
  TempDir top;
  std::string tree = top / "tree", outside = top / "outside";
  for (const char *name : {"victim", "a", "f"}) {
    write_file(tree + "/d/" + name, name);
    write_file(outside + "/" + name, name);
  }
  make_dirs(tree + "/d/empty");
  make_dirs(outside + "/empty");
  hand_over(tree);
  ASSERT_EQ(chmod(outside.c_str(), 0700), 0);
  std::string before = state_of(outside);

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  fflush(nullptr);
  pid_t parent = getpid();
  ChildProcess swapper(fork_test_child());
  ASSERT_GE(swapper.pid, 0);
  if (swapper.pid == 0) {
    gid_t gid = (gid_t)unprivileged_gid();
    if (setgroups(1, &gid) != 0 || setgid(gid) != 0 ||
        setuid((uid_t)unprivileged_uid()) != 0 || chdir(tree.c_str()) != 0 ||
        symlink(outside.c_str(), "d.swap") != 0)
      _exit(1);
    die_with_parent(parent);
    for (long n = 0;; n++) {
      if (renameat2(AT_FDCWD, "d", AT_FDCWD, "d.swap", RENAME_EXCHANGE) != 0)
        _exit(2);
      if (n == 0 && write(ready[1], "s", 1) != 1)
        _exit(3);
    }
  }
  close(ready[1]);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1) << "the swapper did not start";
  close(ready[0]);

  const char *b = tree.c_str();
  /* A thousand rounds, and on until calls met both the link and the
  ** folder (the swapper may hold either for long stretches): without both
  ** the test would prove nothing. */
  long refused = 0, done = 0, rounds = 0;
  auto note = [&](int r) {
    if (r >= 0)
      done++;
    else if (errno == ELOOP)
      refused++;
  };
  long resolved = 0;
  for (;
       rounds < 1000 || ((refused == 0 || done == 0 || resolved == 0) && rounds < 20000);
       rounds++) {
    int fd = tree_open(b, "d/new", O_WRONLY | O_CREAT | O_EXCL, 0644);
    note(fd);
    if (fd >= 0)
      close(fd);
    note(tree_unlink(b, "d/new"));
    note(tree_unlink(b, "d/victim"));
    fd = tree_open(b, "d/victim", O_WRONLY | O_CREAT, 0644);
    note(fd);
    if (fd >= 0)
      close(fd);
    fd = tree_open(b, "d/f", O_WRONLY | O_TRUNC, 0);
    note(fd);
    if (fd >= 0)
      close(fd);
    note(tree_rename(b, "d/a", "d/b"));
    note(tree_rename(b, "d/b", "d/a"));
    note(tree_mkdir(b, "d/made", 0755));
    note(tree_rmdir(b, "d/made"));
    note(tree_rmdir(b, "d/empty"));
    note(tree_mkdir(b, "d/empty", 0755));
    note(tree_link(b, "d/f", "d/g"));
    note(tree_unlink(b, "d/g"));
    /* Resolved, d is either the folder or a link that leads outside. */
    char out[PATH_MAX];
    int r = tree_resolve(b, "d/victim", out, sizeof out);
    if (r == 0 && strcmp(out, "d/victim") == 0)
      resolved++;
    else {
      EXPECT_EQ(outcome(r), EXDEV) << out;
    }
  }
  int status;
  EXPECT_EQ(waitpid(swapper.pid, &status, WNOHANG), 0) << "the swapper stopped early";
  swapper.stop();
  EXPECT_GT(refused, 0) << rounds << " rounds never met the link";
  EXPECT_GT(done, 0) << rounds << " rounds never met the folder";
  EXPECT_GT(resolved, 0);
  EXPECT_EQ(state_of(outside), before);
  if (!GetParam() && tree_openat2_refused)
    fprintf(stderr, "note: the kernel refused openat2, so only the walk ran\n");
}

} // namespace
