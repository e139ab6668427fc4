/*
** The folder-tree calls on Linux (see platform/folder_tree.h).
**
** A call first opens the folder that holds its path's last name: openat2
** from the root's descriptor with RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS,
** so that the kernel itself refuses any link and any step out of the tree.
** Where the kernel has no openat2, or a seccomp filter refuses it, the same
** folders are walked one name at a time by openat with O_NOFOLLOW, each
** step checked to be a folder. The call proper is then the *at call on the
** last name relative to that folder's descriptor (openat with O_NOFOLLOW,
** fstatat with AT_SYMLINK_NOFOLLOW, unlinkat, renameat, linkat without
** AT_SYMLINK_FOLLOW), none of which follows a link at that name.
**
** The folders on the way are opened with O_PATH: their descriptors only
** serve as the base of the *at calls, which need the right to search a
** folder, not to read it.
**
** tree_resolve makes its own walk from the root, one name at a time, each
** name opened as it stands (O_PATH with O_NOFOLLOW) and then looked at
** through that descriptor, so that what it reads as a link is the link it
** opened. ".." in a link's target goes back along our own list of names,
** never through the file system's "..".
**
** Descriptors handed out are closed on exec, so that no program the
** installer starts holds a file of the tree. The calls keep their root in
** plain globals: they are for one thread at a time.
*/
#include "platform/folder_tree.h"

#include "platform/posix/folder_tree_walk.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__has_include)
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#define TREE_HAVE_OPEN_HOW 1
#endif
#endif

#ifndef TREE_HAVE_OPEN_HOW
/* openat2's argument, for C libraries whose headers predate it. */
struct open_how {
  uint64_t flags;
  uint64_t mode;
  uint64_t resolve;
};
#define RESOLVE_NO_MAGICLINKS 0x02
#define RESOLVE_NO_SYMLINKS 0x04
#define RESOLVE_BENEATH 0x08
#endif

int tree_walk_only;
int tree_openat2_refused;

/* The kernel follows at most 40 links in one lookup; so do we. */
#define TREE_MAX_LINKS 40

namespace {

/* The open root: its descriptor, the base's text it was opened by (without
** its closing "/"), and its own absolute path when it was opened (for
** tree_resolve's absolute links; "" when it could not be learnt). */
int root_fd = -1;
char root_base[PATH_MAX];
char root_real[PATH_MAX];

int fail(int err) {
  errno = err;
  return -1;
}

/* Closes fd keeping errno: for the way out of a failed call. */
void close_keep_errno(int fd) {
  int saved = errno;
  close(fd);
  errno = saved;
}

/* base without its closing "/"s ("/" stays "/"), in out (PATH_MAX bytes). */
int normalise_base(const char *base, char *out) {
  size_t len = strnlen(base, PATH_MAX);
  if (len == PATH_MAX)
    return fail(ENAMETOOLONG);
  while (len > 1 && base[len - 1] == '/')
    len--;
  memcpy(out, base, len);
  out[len] = '\0';
  return 0;
}

/* The absolute path of the folder open at fd, into out (PATH_MAX bytes):
** the kernel's name of the descriptor, else realpath of base; kept only
** when it still names that same folder. "" otherwise. */
void learn_real_path(int fd, const char *base, char *out) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, out, PATH_MAX - 1);
  if (n > 0 && out[0] == '/') {
    out[n] = '\0';
  } else if (!realpath(base, out)) {
    out[0] = '\0';
    return;
  }
  struct stat held, named;
  if (fstat(fd, &held) != 0 || stat(out, &named) != 0 || held.st_dev != named.st_dev ||
      held.st_ino != named.st_ino)
    out[0] = '\0';
}

/* Whether errno says the kernel will not do openat2 at all (too old, or a
** seccomp filter), rather than that this path failed. */
bool openat2_refused(int err) { return err == ENOSYS || err == EPERM || err == E2BIG; }

/* openat2 of folders below the root, beneath it and through no link. */
int open_beneath(const char *folders) {
#ifdef SYS_openat2
  struct open_how how;
  memset(&how, 0, sizeof how);
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return (int)syscall(SYS_openat2, root_fd, folders, &how, sizeof how);
#else
  (void)folders;
  return fail(ENOSYS);
#endif
}

/* Opens the name in the folder at dir as it stands and makes sure it is a
** folder: ELOOP for a link, ENOTDIR for anything else. */
int step_into(int dir, const char *name) {
  int fd = openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return -1;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close_keep_errno(fd);
    return -1;
  }
  if (!S_ISDIR(st.st_mode)) {
    close(fd);
    return fail(S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR);
  }
  return fd;
}

/* The same folders walked one name at a time from the root. */
int walk_folders(const char *folders) {
  int dir = fcntl(root_fd, F_DUPFD_CLOEXEC, 0);
  const char *p = folders;
  while (dir >= 0 && *p) {
    const char *end = strchr(p, '/');
    size_t len = end ? (size_t)(end - p) : strlen(p);
    char name[NAME_MAX + 1];
    if (len > NAME_MAX) { /* check_rel refuses these before */
      close(dir);
      return fail(ENAMETOOLONG);
    }
    memcpy(name, p, len);
    name[len] = '\0';
    int next = step_into(dir, name);
    close_keep_errno(dir);
    dir = next;
    p = end ? end + 1 : p + len;
  }
  return dir;
}

/* A descriptor of the folder folders ("a/b"; "" the root) below the root. */
int open_folders(const char *folders) {
  if (!*folders)
    return fcntl(root_fd, F_DUPFD_CLOEXEC, 0);
  if (!tree_walk_only && !tree_openat2_refused) {
    int fd = open_beneath(folders);
    if (fd >= 0 || !openat2_refused(errno))
      return fd;
    tree_openat2_refused = 1;
  }
  return walk_folders(folders);
}

/* Checks rel as folder_tree.h states: relative, no empty, "." or ".." name
** (EINVAL), no name over NAME_MAX bytes and the whole under PATH_MAX
** (ENAMETOOLONG). A closing "/" is allowed. */
int check_rel(const char *rel) {
  if (!rel)
    return fail(EINVAL);
  if (strnlen(rel, PATH_MAX) == PATH_MAX)
    return fail(ENAMETOOLONG);
  if (rel[0] == '/')
    return fail(EINVAL);
  const char *p = rel;
  while (*p) {
    const char *end = strchr(p, '/');
    size_t len = end ? (size_t)(end - p) : strlen(p);
    if (len == 0 || (len == 1 && p[0] == '.') || (len == 2 && p[0] == '.' && p[1] == '.'))
      return fail(EINVAL);
    if (len > NAME_MAX)
      return fail(ENAMETOOLONG);
    p = end ? end + 1 : p + len;
  }
  return 0;
}

/* Where a call acts: the descriptor of the folder that holds the last
** name, and that name ("" when rel names the root itself). */
struct tree_place {
  int dir;
  char name[NAME_MAX + 1];
  bool folder_only; /* rel ended in "/": the name must be a folder */
};

/* Opens the root of base, checks rel and opens the folder of its last
** name into pl. 0, or -1 with errno (nothing left open). */
int reach(const char *base, const char *rel, tree_place *pl) {
  pl->dir = -1;
  if (tree_open_root(base) != 0 || check_rel(rel) != 0)
    return -1;
  size_t len = strlen(rel);
  pl->folder_only = len > 0 && rel[len - 1] == '/';
  if (pl->folder_only)
    len--;
  size_t start = len;
  while (start > 0 && rel[start - 1] != '/')
    start--;
  memcpy(pl->name, rel + start, len - start);
  pl->name[len - start] = '\0';
  char folders[PATH_MAX];
  size_t flen = start > 0 ? start - 1 : 0;
  memcpy(folders, rel, flen);
  folders[flen] = '\0';
  pl->dir = open_folders(folders);
  return pl->dir >= 0 ? 0 : -1;
}

void leave(tree_place *pl) {
  if (pl->dir >= 0)
    close_keep_errno(pl->dir);
  pl->dir = -1;
}

/* A name written with a closing "/" must be a folder where it exists, as
** the POSIX calls have it: -1 with ENOTDIR when it is something else. */
int check_folder_only(const tree_place *pl) {
  struct stat st;
  if (!pl->folder_only || !*pl->name ||
      fstatat(pl->dir, pl->name, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return 0;
  return S_ISDIR(st.st_mode) ? 0 : fail(ENOTDIR);
}

/* The result of a call on a place, which is then left. */
int done(tree_place *pl, int result) {
  leave(pl);
  return result;
}

} // namespace

int tree_open_root(const char *base) {
  char norm[PATH_MAX];
  if (!base)
    return fail(EINVAL);
  if (normalise_base(base, norm) != 0)
    return -1;
  if (root_fd >= 0 && strcmp(norm, root_base) == 0)
    return 0;
  int fd = open(base, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) /* a folder we may search but not read */
    fd = open(base, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return -1;
  tree_close_root();
  root_fd = fd;
  memcpy(root_base, norm, strlen(norm) + 1);
  learn_real_path(fd, base, root_real);
  return 0;
}

void tree_close_root(void) {
  if (root_fd >= 0)
    close(root_fd);
  root_fd = -1;
  root_base[0] = '\0';
  root_real[0] = '\0';
}

int tree_open(const char *base, const char *rel, int flags, unsigned mode) {
  tree_place pl;
  if (reach(base, rel, &pl) != 0)
    return -1;
  if (pl.folder_only) {
    if (flags & O_CREAT)
      return done(&pl, fail(EISDIR)); /* open(2) of "name/" with O_CREAT */
    flags |= O_DIRECTORY;
  }
  const char *name = *pl.name ? pl.name : ".";
  int fd = openat(pl.dir, name, flags | O_NOFOLLOW | O_CLOEXEC, (mode_t)mode);
  if (fd < 0 && errno == ENOTDIR && (flags & O_DIRECTORY)) {
    /* O_DIRECTORY meets a link before O_NOFOLLOW does: say it is one. */
    struct stat st;
    if (fstatat(pl.dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      errno = ELOOP;
    else
      errno = ENOTDIR;
  }
  return done(&pl, fd);
}

int tree_lstat(const char *base, const char *rel, struct stat *st) {
  tree_place pl;
  if (reach(base, rel, &pl) != 0)
    return -1;
  int r =
      *pl.name ? fstatat(pl.dir, pl.name, st, AT_SYMLINK_NOFOLLOW) : fstat(pl.dir, st);
  if (r == 0 && pl.folder_only && !S_ISDIR(st->st_mode))
    r = fail(ENOTDIR);
  return done(&pl, r);
}

/* The calls that change a name give, on the root itself, what the same
** POSIX call gives on a folder that is in use. */
int tree_mkdir(const char *base, const char *rel, unsigned mode) {
  tree_place pl;
  if (reach(base, rel, &pl) != 0)
    return -1;
  if (!*pl.name)
    return done(&pl, fail(EEXIST));
  return done(&pl, mkdirat(pl.dir, pl.name, (mode_t)mode));
}

int tree_unlink(const char *base, const char *rel) {
  tree_place pl;
  if (reach(base, rel, &pl) != 0)
    return -1;
  if (!*pl.name)
    return done(&pl, fail(EISDIR));
  if (check_folder_only(&pl) != 0)
    return done(&pl, -1);
  return done(&pl, unlinkat(pl.dir, pl.name, 0));
}

int tree_rmdir(const char *base, const char *rel) {
  tree_place pl;
  if (reach(base, rel, &pl) != 0)
    return -1;
  if (!*pl.name)
    return done(&pl, fail(EBUSY));
  return done(&pl, unlinkat(pl.dir, pl.name, AT_REMOVEDIR));
}

/* Reaches both places of a rename or link; 0, or -1 with both left. */
static int reach_two(const char *base, const char *from, const char *to, tree_place *a,
                     tree_place *b) {
  b->dir = -1;
  if (reach(base, from, a) != 0)
    return -1;
  if (reach(base, to, b) != 0 || check_folder_only(a) != 0 || check_folder_only(b) != 0) {
    leave(a);
    leave(b);
    return -1;
  }
  return 0;
}

int tree_rename(const char *base, const char *from, const char *to) {
  tree_place a, b;
  if (reach_two(base, from, to, &a, &b) != 0)
    return -1;
  int r = !*a.name || !*b.name ? fail(EBUSY) : renameat(a.dir, a.name, b.dir, b.name);
  leave(&a);
  return done(&b, r);
}

int tree_link(const char *base, const char *from, const char *to) {
  tree_place a, b;
  if (reach_two(base, from, to, &a, &b) != 0)
    return -1;
  int r = !*a.name   ? fail(EPERM)
          : !*b.name ? fail(EEXIST)
                     : linkat(a.dir, a.name, b.dir, b.name, 0);
  leave(&a);
  return done(&b, r);
}

/* Nothing here but the folder's rights decides a replacement, and those
** the writers' own checks see; the name is still looked up, so that a path
** that cannot be reached fails as it would for the other calls. */
int tree_blocker(const char *base, const char *rel) {
  struct stat st;
  if (tree_lstat(base, rel, &st) != 0 && errno != ENOENT && errno != ENOTDIR)
    return -1;
  return TREE_FREE;
}

/* Opened by tree_open (O_NONBLOCK, so that a FIFO planted at the name
** does not hold the call) and synced by fsync itself; see folder_tree.h for
** callers whose syncs tests make fail. */
int tree_sync(const char *base, const char *rel) {
  int fd = tree_open(base, rel, O_RDONLY | O_NONBLOCK, 0);
  if (fd < 0)
    return -1;
  int r = fsync(fd);
  close_keep_errno(fd);
  return r;
}

/* The folder is opened anew rather than by a copy of a held descriptor,
** which would share its reading position with the original. */
int tree_list(const char *base, const char *rel, int (*each)(const char *name, void *ctx),
              void *ctx) {
  int fd = tree_open(base, rel, O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0)
    return -1;
  DIR *d = fdopendir(fd);
  if (!d) {
    close_keep_errno(fd);
    return -1;
  }
  int r = 0;
  for (;;) {
    errno = 0;
    struct dirent *e = readdir(d);
    if (!e) {
      if (errno != 0)
        r = -1;
      break;
    }
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
      continue;
    r = each(e->d_name, ctx);
    if (r != 0)
      break;
  }
  int saved = errno;
  closedir(d);
  errno = saved;
  return r;
}

/* ---- tree_resolve ---- */

namespace {

/* The part of the absolute path target below prefix (an absolute path
** without "." or ".." names), or null when target is not below it. Names
** are compared one by one, so that "//" and "." in target do not matter;
** a ".." there never matches. */
const char *below(const char *target, const char *prefix) {
  if (!*prefix)
    return nullptr;
  const char *t = target, *p = prefix;
  for (;;) {
    while (*t == '/' || (t[0] == '.' && (t[1] == '/' || t[1] == '\0')))
      t++;
    while (*p == '/')
      p++;
    if (!*p)
      return t;
    size_t plen = strcspn(p, "/"), tlen = strcspn(t, "/");
    if (plen != tlen || memcmp(p, t, plen) != 0)
      return nullptr;
    p += plen;
    t += tlen;
  }
}

/* One walk of tree_resolve: the names resolved so far (in out, "/"
** between them), how many of them exist (the first `existing`; the others
** were missing and are kept as written) and the descriptor of the last
** existing folder. */
struct resolve_walk {
  char out[PATH_MAX];
  size_t len;
  int names, existing;
  int dir;
  bool at_non_folder; /* the last existing name is a file: nothing may follow */
};

int push_name(resolve_walk *w, const char *name, size_t n) {
  size_t extra = (w->len ? 1 : 0) + n;
  if (w->len + extra >= sizeof w->out)
    return fail(ENAMETOOLONG);
  if (w->len)
    w->out[w->len++] = '/';
  memcpy(w->out + w->len, name, n);
  w->len += n;
  w->out[w->len] = '\0';
  w->names++;
  return 0;
}

/* ".." in a link's target: back one name, never above the root (EXDEV).
** Going back over an existing folder reopens its parent from the root. */
int pop_name(resolve_walk *w) {
  if (w->names == 0)
    return fail(EXDEV);
  while (w->len > 0 && w->out[w->len - 1] != '/')
    w->len--;
  if (w->len > 0)
    w->len--;
  w->out[w->len] = '\0';
  w->names--;
  w->at_non_folder = false;
  if (w->names >= w->existing)
    return 0;
  w->existing = w->names;
  int dir = open_folders(w->out);
  if (dir < 0)
    return -1;
  close(w->dir);
  w->dir = dir;
  return 0;
}

/* Back to the root, for an absolute link target. */
int restart_at_root(resolve_walk *w) {
  int dir = fcntl(root_fd, F_DUPFD_CLOEXEC, 0);
  if (dir < 0)
    return -1;
  close(w->dir);
  w->dir = dir;
  w->len = 0;
  w->out[0] = '\0';
  w->names = w->existing = 0;
  w->at_non_folder = false;
  return 0;
}

/* Puts target in front of what is left of rest (from offset at): rest
** becomes target "/" rest+at, or target "/" when the link's name ended the
** path with a "/", or just target when it ended the path. */
int splice(char *rest, size_t at, const char *target) {
  char joined[PATH_MAX];
  bool slash = at > 0 && rest[at - 1] == '/';
  int n = snprintf(joined, sizeof joined, "%s%s%s", target, slash ? "/" : "", rest + at);
  if (n < 0 || (size_t)n >= sizeof joined)
    return fail(ENAMETOOLONG);
  memcpy(rest, joined, (size_t)n + 1);
  return 0;
}

/* One name of the walk that exists or not, not "." or "..", read from rest
** up to at (past the "/" after it, if any): followed when a link (its
** target spliced into rest, read again from 0), else added. links counts
** the links followed. */
int resolve_name(resolve_walk *w, const char *name, char *rest, size_t *at, int *links) {
  size_t n = strlen(name);
  if (w->names > w->existing)
    return push_name(w, name, n); /* below a missing name */
  int fd = openat(w->dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT)
      return -1;
    return push_name(w, name, n);
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close_keep_errno(fd);
    return -1;
  }
  if (S_ISLNK(st.st_mode)) {
    char target[PATH_MAX];
    ssize_t len = readlinkat(fd, "", target, sizeof target);
    close_keep_errno(fd);
    if (len < 0)
      return -1;
    if ((size_t)len >= sizeof target)
      return fail(ENAMETOOLONG);
    target[len] = '\0';
    if (++*links > TREE_MAX_LINKS)
      return fail(ELOOP);
    if (len == 0)
      return fail(ENOENT);
    const char *inside = target;
    if (target[0] == '/') {
      inside = below(target, root_real);
      if (!inside && root_base[0] == '/')
        inside = below(target, root_base);
      if (!inside)
        return fail(EXDEV);
      if (restart_at_root(w) != 0)
        return -1;
    }
    if (splice(rest, *at, inside) != 0)
      return -1;
    *at = 0;
    return 0;
  }
  if (push_name(w, name, n) != 0) {
    close_keep_errno(fd);
    return -1;
  }
  w->existing++;
  if (S_ISDIR(st.st_mode)) {
    close(w->dir);
    w->dir = fd;
  } else {
    close(fd);
    w->at_non_folder = true;
    if (*at > 0 && rest[*at - 1] == '/') /* "file/": only a folder may be */
      return fail(ENOTDIR);
  }
  return 0;
}

} // namespace

int tree_resolve(const char *base, const char *rel, char *out, size_t cap) {
  if (tree_open_root(base) != 0 || check_rel(rel) != 0)
    return -1;
  /* What is left to go, names between "/"; a link's target is put in
  ** front of it, and reading goes on from its start. */
  char rest[PATH_MAX];
  memcpy(rest, rel, strlen(rel) + 1);
  resolve_walk w;
  w.len = 0;
  w.out[0] = '\0';
  w.names = w.existing = 0;
  w.at_non_folder = false;
  w.dir = fcntl(root_fd, F_DUPFD_CLOEXEC, 0);
  if (w.dir < 0)
    return -1;
  int links = 0, r = 0;
  size_t at = 0;
  while (r == 0 && rest[at]) {
    size_t n = strcspn(rest + at, "/");
    char name[NAME_MAX + 1];
    if (n > NAME_MAX) {
      r = fail(ENAMETOOLONG);
      break;
    }
    memcpy(name, rest + at, n);
    name[n] = '\0';
    at += n;
    if (rest[at] == '/')
      at++;
    /* Empty, "." and ".." names come only from links' targets. */
    if (n == 0)
      continue;
    if (w.at_non_folder)
      r = fail(ENOTDIR);
    else if (strcmp(name, ".") == 0)
      continue;
    else if (strcmp(name, "..") == 0)
      r = w.at_non_folder ? fail(ENOTDIR) : pop_name(&w);
    else
      r = resolve_name(&w, name, rest, &at, &links);
  }
  close_keep_errno(w.dir);
  if (r != 0)
    return -1;
  if (w.len >= cap)
    return fail(ENAMETOOLONG);
  memcpy(out, w.out, w.len + 1);
  return 0;
}
