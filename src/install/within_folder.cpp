/*
** Where a path below the Arduino folder leads, for the writers. The
** installer often runs as administrator while the folder may be writable by
** other users, so a symbolic link planted inside it (a folder linked to a
** system folder, a file linked to one elsewhere) must not carry a write, a
** replace or a deletion outside. A target is therefore resolved once, by
** the folder tree (platform/folder_tree.h), which follows the links on its
** way only while they stay inside; the writer then acts on the link-free
** path it got, through calls that never follow a link, so a link swapped in
** after the resolve makes those calls fail instead of leading them out.
*/
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "install/install.h"
#include "platform/files.h"
#include "platform/folder_tree.h"

/* Whether a failed resolve means that the path leads nowhere inside: a
** link out, a loop, a result too long. A file or an unsearchable folder on
** the way, or a base that is not there, is not that: the calls on the path
** then fail with their own words. */
static int leads_outside(int code) {
  return code != ENOTDIR && code != EACCES && code != ENOENT;
}

/* out = out + "/" + the first len bytes of name (out holds cap bytes). */
static int append_name(char *out, size_t cap, const char *name, size_t len) {
  size_t n = strlen(out);
  size_t sep = n > 0 ? 1 : 0;
  if (n + sep + len >= cap) {
    errno = ENAMETOOLONG;
    return -1;
  }
  if (sep)
    out[n] = '/';
  memcpy(out + n + sep, name, len);
  out[n + sep + len] = 0;
  return 0;
}

/* tree_resolve of done + "/" + the names it was given, into done itself;
** an empty list leaves done as it is. */
static int resolve_names(const char *base, char *done, size_t cap, const char *names) {
  if (!names[0])
    return 0;
  char joined[PATH_BYTES];
  snprintf(joined, sizeof joined, "%s", done);
  if (append_name(joined, sizeof joined, names, strlen(names)) != 0)
    return -1;
  return tree_resolve(base, joined, done, cap);
}

/* Where rel leads, as the system walks a path: empty and "." names are
** skipped, and a ".." goes back from where the names before it led (so
** from a link's target, not from the link), never above base (EXDEV).
** Without such names this is tree_resolve itself. */
static int resolve_path(const char *base, const char *rel, char *out, size_t cap) {
  char names[PATH_BYTES]; /* the names since the last "..", as written */
  names[0] = 0;
  out[0] = 0;
  for (const char *p = rel; *p;) {
    size_t len = strcspn(p, "/");
    if (len == 2 && p[0] == '.' && p[1] == '.') {
      if (resolve_names(base, out, cap, names) != 0)
        return -1;
      names[0] = 0;
      char *slash = strrchr(out, '/');
      if (!out[0]) {
        errno = EXDEV;
        return -1;
      }
      *(slash ? slash : out) = 0;
    } else if (len > 0 && !(len == 1 && p[0] == '.') &&
               append_name(names, sizeof names, p, len) != 0) {
      return -1;
    }
    p += len;
    while (*p == '/')
      p++;
  }
  return resolve_names(base, out, cap, names);
}

/* The length of the shortest leading part of rel, up to a "/" or the end,
** that leads outside: the link to remove. */
static size_t outside_part(const char *base, const char *rel) {
  char part[PATH_BYTES], out[PATH_BYTES];
  size_t n = strlen(rel);
  for (size_t i = 1; i <= n; i++) {
    if (rel[i - 1] != '/' && i < n)
      continue;
    snprintf(part, sizeof part, "%.*s", (int)i, rel);
    if (resolve_path(base, part, out, sizeof out) != 0 && leads_outside(errno))
      return i;
  }
  return n;
}

/* resolve_path, except where the resolve stops at a file or a folder that
** cannot be searched: then the part before it resolved and the rest as
** written, which the calls on it refuse as such. 0, or -1 with errno when
** rel leads outside. */
static int resolve_as_far(const char *base, const char *rel, char *out, size_t cap) {
  /* Mostly nothing on the way is a link: then one look, which follows
  ** none, says that rel is its own resolved path. */
  struct stat st;
  size_t len = strlen(rel);
  if (len < cap && tree_lstat(base, rel, &st) == 0 && !S_ISLNK(st.st_mode)) {
    while (len > 0 && rel[len - 1] == '/')
      len--;
    memcpy(out, rel, len);
    out[len] = 0;
    return 0;
  }
  if (resolve_path(base, rel, out, cap) == 0)
    return 0;
  if (leads_outside(errno))
    return -1;
  char part[PATH_BYTES];
  for (size_t i = strlen(rel); i > 0; i--) {
    if (rel[i - 1] != '/')
      continue;
    snprintf(part, sizeof part, "%.*s", (int)i - 1, rel);
    if (resolve_path(base, part, out, cap) == 0)
      return append_name(out, cap, rel + i, strlen(rel + i));
  }
  return resolve_path(base, "", out, cap) == 0 ? append_name(out, cap, rel, strlen(rel))
                                               : -1;
}

int resolve_within(const char *base, const char *rel, char *out, size_t cap) {
  if (resolve_as_far(base, rel, out, cap) == 0)
    return 0;
  size_t n = outside_part(base, rel);
  report_error("Unable to write \"%.*s\", it leads outside the Arduino folder.", (int)n,
               rel);
  return -1;
}

int target_within_folder(const char *base, const char *path) {
  size_t base_len = strlen(base);
  const char *rel = strncmp(path, base, base_len) == 0 ? path + base_len : path;
  char real[PATH_BYTES];
  if (rel != path && resolve_as_far(base, rel, real, sizeof real) == 0)
    return 0;
  report_error("Unable to write \"%s\", it leads outside the Arduino folder.", rel);
  return -1;
}
