/*
** Whether a path below the Arduino folder really stays inside it. The
** installer often runs as administrator while the folder may be writable by
** other users, so a symbolic link planted inside it (a folder linked to a
** system folder, a file linked to one elsewhere) must not carry a write, a
** replace or a deletion outside. Both the folder and the path are resolved
** the way the system will resolve them when the file is written: every
** component that exists is followed, links included (also a link whose
** target does not exist yet, since creating through it would land there),
** and the rest is taken as written. Windows resolves through its own
** services (platform/windows/real_path.cpp).
*/
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "install/install.h"

#ifdef _WIN32
#include "platform/windows/real_path.h"
#define same_name_part _strnicmp /* the file system ignores letter case */
#else
#define same_name_part strncmp

/* Links followed on one path before it counts as a loop, as the system's
** own limit. */
static const int kMaxLinks = 40;

/* Where path leads from the folder start, in out (cap bytes): an absolute
** path with no "." or ".." and no link among its existing components;
** components that do not exist are kept as written. start is already
** resolved ("" for the root, else absolute without a trailing "/"), so its
** components are not looked at again; an absolute path ignores it. 0, or -1
** when it is too long, loops or cannot be read. */
static int resolve_below(const char *start, const char *path, char *out, size_t cap) {
  char todo[PATH_MAX * 2];
  int n = snprintf(todo, sizeof todo, "%s", path);
  size_t len = path[0] == '/' ? 0 : strlen(start);
  if (n < 0 || (size_t)n >= sizeof todo || len >= cap || cap < 2)
    return -1;
  memcpy(out, start, len); /* out[0..len) is resolved; empty stands for "/" */
  out[len] = 0;
  int links = 0, missing = 0;
  const char *p = todo;
  struct stat st;
  while (*p) {
    while (*p == '/')
      p++;
    if (!*p)
      break;
    size_t part = strcspn(p, "/");
    if (part == 1 && p[0] == '.') {
      p += part;
      continue;
    }
    if (part == 2 && p[0] == '.' && p[1] == '.') {
      char *slash = strrchr(out, '/');
      if (slash)
        *slash = 0;
      len = strlen(out);
      /* Back out of folders not made yet into ones that exist. */
      missing = len > 0 && lstat(out, &st) != 0;
      p += part;
      continue;
    }
    if (len + 1 + part >= cap)
      return -1;
    out[len] = '/';
    memcpy(out + len + 1, p, part);
    out[len + 1 + part] = 0;
    p += part;
    if (missing || lstat(out, &st) != 0) {
      if (!missing && errno != ENOENT && errno != ENOTDIR)
        return -1;
      missing = 1;
      len += 1 + part;
      continue;
    }
    if (!S_ISLNK(st.st_mode)) {
      len += 1 + part;
      continue;
    }
    if (++links > kMaxLinks)
      return -1;
    char target[PATH_MAX];
    ssize_t t = readlink(out, target, sizeof target - 1);
    if (t < 0)
      return -1;
    target[t] = 0;
    out[len] = 0; /* the link's own name goes; its target takes its place */
    if (target[0] == '/') {
      len = 0;
      out[0] = 0;
    }
    char next[sizeof todo];
    n = snprintf(next, sizeof next, "%s/%s", target, p);
    if (n < 0 || (size_t)n >= sizeof next)
      return -1;
    memcpy(todo, next, (size_t)n + 1);
    p = todo;
  }
  if (len == 0)
    snprintf(out, cap, "/");
  return 0;
}

/* Where path (absolute, or relative to the working folder) leads. */
static int resolve_real_path(const char *path, char *out, size_t cap) {
  if (path[0] == '/')
    return resolve_below("", path, out, cap);
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd))
    return -1;
  char start[PATH_MAX];
  if (resolve_below("", cwd, start, sizeof start) != 0)
    return -1;
  return resolve_below(strcmp(start, "/") == 0 ? "" : start, path, out, cap);
}
#endif

/* Where base + rel leads, once base has been resolved to real_base. */
static int resolve_target(const char *real_base, const char *path, const char *rel,
                          char *out, size_t cap) {
#ifdef _WIN32
  (void)real_base;
  (void)rel;
  return resolve_real_path(path, out, cap);
#else
  (void)path;
  /* The folder's own components are resolved already: walk only the rest. */
  return resolve_below(strcmp(real_base, "/") == 0 ? "" : real_base, rel, out, cap);
#endif
}

/* Room for a resolved path: longer than any path we write (a link may lead
** anywhere), in UTF-8 on Windows. */
static const size_t kResolved = 4096;

#ifndef _WIN32
/* The folder resolved last: a run asks about hundreds of paths below one
** folder. It is used again only while the folder's name still stands for
** the same folder (one lstat instead of one per component). */
static struct {
  char base[kResolved], real[kResolved];
  dev_t dev;
  ino_t ino;
} last_base;

static int resolve_base(const char *base, char *out, size_t cap) {
  char name[kResolved];
  snprintf(name, sizeof name, "%s", base);
  size_t n = strlen(name);
  while (n > 1 && name[n - 1] == '/')
    name[--n] = 0;
  struct stat st;
  int known = lstat(name, &st) == 0 && S_ISDIR(st.st_mode);
  if (known && strcmp(last_base.base, base) == 0 && st.st_dev == last_base.dev &&
      st.st_ino == last_base.ino) {
    snprintf(out, cap, "%s", last_base.real);
    return 0;
  }
  if (resolve_real_path(base, out, cap) != 0)
    return -1;
  last_base.base[0] = 0;
  if (known && strlen(base) < sizeof last_base.base) {
    snprintf(last_base.base, sizeof last_base.base, "%s", base);
    snprintf(last_base.real, sizeof last_base.real, "%s", out);
    last_base.dev = st.st_dev;
    last_base.ino = st.st_ino;
  }
  return 0;
}
#else
#define resolve_base resolve_real_path
#endif

int target_within_folder(const char *base, const char *path) {
  size_t base_len = strlen(base);
  const char *rel = strncmp(path, base, base_len) == 0 ? path + base_len : path;
  char real_base[kResolved], real_path[kResolved];
  if (rel != path && resolve_base(base, real_base, sizeof real_base) == 0 &&
      resolve_target(real_base, path, rel, real_path, sizeof real_path) == 0) {
    size_t n = strlen(real_base);
    while (n > 1 && (real_base[n - 1] == '/' || real_base[n - 1] == '\\'))
      n--; /* the folder's own name, without its separator */
    char after = real_path[n];
    int root = n == 1 && real_base[0] == '/';
    if (same_name_part(real_path, real_base, n) == 0 &&
        (root || after == 0 || after == '/' || after == '\\'))
      return 0;
  }
  report_error("Unable to write \"%s\", it leads outside the Arduino folder.", rel);
  return -1;
}
