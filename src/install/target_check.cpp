/*
** The checks every writer makes before it changes anything, in one place:
** the writer runs them before its first folder is made, and a dry run asks
** the same questions of each step, so that a dry run fails exactly when the
** install would fail for a reason of its targets, with the same words.
**
** A name is written by making the folders that are missing on its way, a
** finished copy beside it and a rename over it (file_ops.h); a deletion
** removes the name from its folder. So: the path fits; it leads inside the
** Arduino folder (resolved once, here: the writer acts on what this found);
** every existing part on the way is a folder; the nearest existing folder
** takes new names; an existing target is a regular file that could be
** written in place and its folder takes new names. Every look goes through
** the folder tree's calls, which never follow a link.
*/
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "install/file_ops.h"
#include "install/install.h"
#include "platform/files.h"
#include "platform/folder_tree.h"

/* 0 when the folder rel below base ("" or ending in "/") takes new names;
** errno else. Creating or removing a name needs write and search rights on
** POSIX, asked of the folder through its handle. The Windows runtime knows
** only the read-only bit, which Windows ignores on folders: there only the
** write itself can tell. */
static int folder_takes_names(const char *base, const char *rel) {
#ifdef _WIN32
  (void)base;
  (void)rel;
  return 0;
#else
  int fd = tree_open(base, rel, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0)
    return errno;
  int code = faccessat(fd, ".", W_OK | X_OK, 0) == 0 ? 0 : errno;
  close(fd);
  return code;
#endif
}

/* The length of rel's folder: up to and with its last "/", or 0. */
static size_t folder_length(const char *rel) {
  const char *slash = strrchr(rel, '/');
  return slash ? (size_t)(slash - rel) + 1 : 0;
}

/* The folders on the way to t->rel: each existing one must be a folder,
** and the first missing one must be creatable; t->there is set. */
static int check_folders(const char *base, write_target *t) {
  char prefix[PATH_BYTES];
  for (size_t i = 0; i < t->folder; i++) {
    if (t->rel[i] != '/')
      continue;
    snprintf(prefix, sizeof prefix, "%.*s", (int)i, t->rel);
    struct stat st;
    if (tree_lstat(base, prefix, &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        t->there = i + 1;
        continue;
      }
      /* Something that is no folder has the folder's name: a file, in the
      ** user's words, as mkdir would find it. */
      report_system_error(ENOTDIR, "Unable to create directory \"%s%s/\".", base, prefix);
      return -1;
    }
    int code = errno == ENOENT ? 0 : errno;
    if (code == 0) {
      snprintf(prefix, sizeof prefix, "%.*s", (int)t->there, t->rel);
      code = folder_takes_names(base, prefix);
    }
    if (code != 0) {
      report_system_error(code, "Unable to create directory \"%s%.*s\".", base,
                          (int)i + 1, t->rel);
      return -1;
    }
    return 0; /* the rest is made below a folder made here */
  }
  return 0;
}

/* An existing file at t->rel that a replace may take: a regular file open
** for writing, in a folder that takes new names. */
static int check_replaceable(const char *base, const write_target *t,
                             const struct stat &st, const char *shown) {
  const char *format = "Unable to write file \"%s%s\".";
  if (!S_ISREG(st.st_mode)) {
    int code = S_ISDIR(st.st_mode) ? EISDIR : S_ISLNK(st.st_mode) ? ELOOP : EEXIST;
    report_system_error(code, format, shown, "");
    return -1;
  }
  /* Opened for writing, not truncated: nothing changes. */
  int fd = tree_open(base, t->rel, O_WRONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) {
    report_system_error(errno, format, shown, "");
    return -1;
  }
  close(fd);
  char folder[PATH_BYTES];
  snprintf(folder, sizeof folder, "%.*s", (int)t->folder, t->rel);
  int code = folder_takes_names(base, folder);
  if (code != 0) {
    report_system_error(code, format, shown, "");
    return -1;
  }
  return 0;
}

/* The checks of the way to base + subdir + name, before any folder is
** made: the path fits, leads inside, and the folders on it (check_folders).
** *exists tells whether something stands at t->rel then, st its status. */
static int check_way(const char *base, const char *subdir, const char *name,
                     write_target *t, struct stat *st, int *exists) {
  t->rel[0] = 0;
  t->folder = t->there = 0;
  *exists = 0;
  char rel[PATH_BYTES * 2], path[PATH_BYTES];
  snprintf(rel, sizeof rel, "%s%s", subdir, name);
  int n = snprintf(path, sizeof path, "%s%s", base, rel);
  if (n < 0 || n >= (int)sizeof path || path_chars(path) > PATH_CHARS) {
    /* A cut path would name some other file: refuse instead. */
    report_error("Unable to write file \"%s%s\", its path is too long.", subdir, name);
    return -1;
  }
  /* Mostly the file's folder is there and no link stands on the way: then
  ** the path is its own resolved one, as a look at the file, or else at
  ** its folder, tells (neither follows a link). */
  size_t folder = folder_length(rel);
  char folder_rel[PATH_BYTES];
  snprintf(folder_rel, sizeof folder_rel, "%.*s", (int)folder, rel);
  struct stat dir;
  int found = tree_lstat(base, rel, st) == 0;
  if (found ? !S_ISLNK(st->st_mode)
            : errno == ENOENT && tree_lstat(base, folder_rel, &dir) == 0 &&
                  S_ISDIR(dir.st_mode)) {
    memcpy(t->rel, rel, strlen(rel) + 1);
    t->folder = t->there = folder;
    *exists = found;
    return 0;
  }
  if (tree_lstat(base, "", &dir) != 0 || !S_ISDIR(dir.st_mode)) {
    report_error("Directory \"%s\" does not exist!", base);
    return -1;
  }
  /* The file, or a link standing at its name, must lead inside base. */
  if (resolve_within(base, rel, t->rel, sizeof t->rel) != 0)
    return -1;
  t->folder = folder_length(t->rel);
  if (check_folders(base, t) != 0)
    return -1;
  *exists = t->there == t->folder && tree_lstat(base, t->rel, st) == 0;
  return 0;
}

int check_write_target_at(const char *base, const char *subdir, const char *name,
                          write_target *t) {
  struct stat st;
  int exists;
  return check_way(base, subdir, name, t, &st, &exists);
}

int check_write_target(const char *base, const char *subdir, const char *name) {
  write_target t;
  struct stat st;
  int exists;
  if (check_way(base, subdir, name, &t, &st, &exists) != 0)
    return -1;
  if (t.there < t.folder)
    return 0; /* the file goes into a folder made by the write */
  char rel[PATH_BYTES * 2];
  snprintf(rel, sizeof rel, "%s%s", subdir, name);
  if (exists)
    return check_replaceable(base, &t, st, rel);
  char folder[PATH_BYTES];
  snprintf(folder, sizeof folder, "%.*s", (int)t.folder, t.rel);
  int code = folder_takes_names(base, folder);
  if (code != 0) {
    report_system_error(code, "Unable to write file \"%s%s\".", subdir, name);
    return -1;
  }
  return 0;
}

int check_delete_target(const char *base, const char *target, char *real, size_t cap) {
  char path[PATH_BYTES];
  int n = snprintf(path, sizeof path, "%s%s", base, target);
  if (n < 0 || n >= (int)sizeof path) {
    report_error("Unable to delete \"%s\", its path is too long.", target);
    return -1;
  }
  /* Deleting removes the name from its folder, so that folder must lie
  ** inside base; the name itself is not resolved. */
  size_t dir = folder_length(target);
  char folder[PATH_BYTES], real_folder[PATH_BYTES];
  snprintf(folder, sizeof folder, "%.*s", (int)dir, target);
  if (resolve_within(base, folder, real_folder, sizeof real_folder) != 0)
    return -1;
  n = snprintf(real, cap, "%s%s%s", real_folder, real_folder[0] ? "/" : "", target + dir);
  if (n < 0 || (size_t)n >= cap) {
    report_error("Unable to delete \"%s\", its path is too long.", target);
    return -1;
  }
  int code = folder_takes_names(base, real_folder);
  if (code != 0) {
    report_system_error(code, "Unable to delete \"%s\".", target);
    return -1;
  }
  return 0;
}

int check_step(const char *base, const install_step *s) {
  char real[PATH_BYTES];
  switch (s->action) {
  case INSTALL_WRITE:
  case INSTALL_MERGE:
  case INSTALL_PATCH:
    return check_write_target(base, s->subdir, s->name);
  case INSTALL_DELETE:
    return check_delete_target(base, s->target, real, sizeof real);
  default:
    return 0;
  }
}
