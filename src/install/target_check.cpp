/*
** The checks every writer makes before it changes anything, in one place:
** the writer runs them before its first folder is made, and a dry run asks
** the same questions of each step, so that a dry run fails exactly when the
** install would fail for a reason of its targets, with the same words.
**
** A name is written by making the folders that are missing on its way, a
** finished copy beside it and a rename over it (file_ops.h); a deletion
** removes the name from its folder. So: the path fits; every existing part
** on the way is a folder inside the Arduino folder; the nearest existing
** folder takes new names; an existing target is a regular file that could
** be written in place and its folder takes new names.
*/
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "install/file_ops.h"
#include "install/install.h"

/* 0 when the folder path (ending in "/") takes new names; errno else.
** Creating or removing a name needs write and search rights on POSIX. The
** Windows runtime knows only the read-only bit, which Windows ignores on
** folders: there only the write itself can tell. */
static int folder_takes_names(const char *folder) {
#ifdef _WIN32
  (void)folder;
  return 0;
#else
  return access(folder, W_OK | X_OK) == 0 ? 0 : errno;
#endif
}

/* The folder of path, up to and with its last "/". */
static void folder_of(const char *path, char *out, size_t cap) {
  const char *slash = strrchr(path, '/');
  size_t n = slash ? (size_t)(slash - path) + 1 : 0;
  snprintf(out, cap, "%.*s", (int)n, path);
}

/* The folders on the way to base + rel, after base: each existing one must
** be a folder inside base, and the first missing one must be creatable. */
static int check_folders(const char *base, const char *rel) {
  size_t b = strlen(base);
  char prefix[PATH_BYTES];
  for (const char *s = strchr(rel, '/'); s; s = strchr(s + 1, '/')) {
    snprintf(prefix, sizeof prefix, "%s%.*s", base, (int)(s - rel) + 1, rel);
    struct stat st;
    if (stat(prefix, &st) == 0 && S_ISDIR(st.st_mode))
      continue;
    /* A planted link must not lead the folders made here elsewhere. */
    if (target_within_folder(base, prefix) != 0)
      return -1;
    char name[PATH_BYTES];
    snprintf(name, sizeof name, "%s", prefix);
    name[strlen(name) - 1] = 0;
    if (lstat(name, &st) == 0) {
      /* Something that is no folder has the folder's name: a file, in the
      ** user's words, as mkdir would find it. */
      report_system_error(ENOTDIR, "Unable to create directory \"%s\".", prefix);
      return -1;
    }
    char parent[PATH_BYTES];
    folder_of(name, parent, sizeof parent);
    if (strlen(parent) < b)
      snprintf(parent, sizeof parent, "%s", base);
    int code = folder_takes_names(parent);
    if (code != 0) {
      report_system_error(code, "Unable to create directory \"%s\".", prefix);
      return -1;
    }
    return 0; /* the rest is made below a folder made here */
  }
  return 0;
}

/* An existing file at path (links followed) that a replace may take: a
** regular file open for writing, in a folder that takes new names. */
static int check_replaceable(const char *path, const char *shown, const char *format) {
  struct stat st;
  if (lstat(path, &st) != 0)
    return 0;
  char real[PATH_MAX];
  const char *at = path;
  if (S_ISLNK(st.st_mode)) {
    if (!realpath(path, real) || stat(real, &st) != 0) {
      report_system_error(errno, format, shown, "");
      return -1;
    }
    at = real;
  }
  if (!S_ISREG(st.st_mode)) {
    report_system_error(S_ISDIR(st.st_mode) ? EISDIR : EEXIST, format, shown, "");
    return -1;
  }
  if (access(at, W_OK) != 0) {
    report_system_error(errno, format, shown, "");
    return -1;
  }
  char folder[PATH_MAX];
  folder_of(at, folder, sizeof folder);
  int code = folder_takes_names(folder);
  if (code != 0) {
    report_system_error(code, format, shown, "");
    return -1;
  }
  return 0;
}

int check_write_target(const char *base, const char *subdir, const char *name) {
  int folder_there;
  return check_write_target_at(base, subdir, name, &folder_there);
}

int check_write_target_at(const char *base, const char *subdir, const char *name,
                          int *folder_there) {
  *folder_there = 0;
  char rel[PATH_BYTES * 2], path[PATH_BYTES];
  snprintf(rel, sizeof rel, "%s%s", subdir, name);
  int n = snprintf(path, sizeof path, "%s%s", base, rel);
  if (n < 0 || n >= (int)sizeof path || path_chars(path) > PATH_CHARS) {
    /* A cut path would name some other file: refuse instead. */
    report_error("Unable to write file \"%s%s\", its path is too long.", subdir, name);
    return -1;
  }
  struct stat st;
  char folder[PATH_BYTES];
  folder_of(path, folder, sizeof folder);
  /* Mostly the file's folder is there: then so is every folder on its way,
  ** and where a link is among them the check below resolves it. */
  if (stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (stat(base, &st) != 0 || !S_ISDIR(st.st_mode)) {
      report_error("Directory \"%s\" does not exist!", base);
      return -1;
    }
    /* The folders this write makes; the file in a new one takes its name. */
    return check_folders(base, rel);
  }
  /* Only a folder text that ends in "/" names the folder the write makes
  ** (a sub-folder text without one is the writer's to refuse). */
  const char *last = strrchr(name, '/');
  size_t sub = strlen(subdir);
  *folder_there = last || (sub > 0 && subdir[sub - 1] == '/');
  /* The file, or a link standing at its name, must lead inside base. */
  if (target_within_folder(base, path) != 0)
    return -1;
  if (lstat(path, &st) == 0)
    return check_replaceable(path, rel, "Unable to write file \"%s%s\".");
  int code = folder_takes_names(folder);
  if (code != 0) {
    report_system_error(code, "Unable to write file \"%s%s\".", subdir, name);
    return -1;
  }
  return 0;
}

/* A deletion: the name's folder inside base and able to lose a name. */
static int check_delete(const char *base, const install_step *s) {
  char path[PATH_BYTES], folder[PATH_BYTES];
  int n = snprintf(path, sizeof path, "%s%s", base, s->target);
  if (n < 0 || n >= (int)sizeof path) {
    report_error("Unable to delete \"%s\", its path is too long.", s->target);
    return -1;
  }
  folder_of(path, folder, sizeof folder);
  if (target_within_folder(base, folder) != 0)
    return -1;
  int code = folder_takes_names(folder);
  if (code != 0) {
    report_system_error(code, "Unable to delete \"%s\".", s->target);
    return -1;
  }
  return 0;
}

int check_step(const char *base, const install_step *s) {
  switch (s->action) {
  case INSTALL_WRITE:
  case INSTALL_MERGE:
  case INSTALL_PATCH:
    return check_write_target(base, s->subdir, s->name);
  case INSTALL_DELETE:
    return check_delete(base, s);
  default:
    return 0;
  }
}
