/*
** The journal's file work. The Arduino folder may be writable by another
** user while the installer runs as administrator, so every call here is
** one of the folder-tree calls (platform/folder_tree.h): made from the
** folder's handle one name at a time, never through a link. A name swapped
** for a link between two calls makes the second one fail; nothing is
** looked at by its path and then acted on by that path again.
**
** What we read back from our folder is believed only when it is ours, as
** its own handle says (owner and permissions by fstat of the descriptor
** that is read, never of a path looked at before). Our files are made
** afresh with 0644 and our folders with 0755, which a umask can only
** narrow.
*/
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "install/file_ops.h"
#include "install/install.h"
#include "install/journal_io.h"
#include "platform/files.h"
#include "platform/folder_tree.h"

/* Path of name inside our folder, relative to the Arduino folder. */
static void our_rel(char *out, size_t cap, const char *name) {
  snprintf(out, cap, "%s%s", TXN_FOLDER, name);
}

/* close() that keeps errno, for the way out of a failed call. */
static void close_quietly(int fd) {
  int code = errno;
  close(fd);
  errno = code;
}

static int write_all(int fd, const void *data, size_t size) {
  const unsigned char *bytes = static_cast<const unsigned char *>(data);
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n <= 0) {
      if (n == 0)
        errno = EIO;
      return -1;
    }
    bytes += n;
    size -= (size_t)n;
  }
  return 0;
}

unsigned char *txn_read_handle(int fd, size_t *size) {
  struct stat st;
  if (os_fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0)
    return nullptr;
  size_t want = (size_t)st.st_size, got = 0;
  unsigned char *bytes = static_cast<unsigned char *>(malloc(want ? want : 1));
  while (bytes && got < want) {
    ssize_t n = read(fd, bytes + got, want - got);
    if (n <= 0) { /* shorter than it said: not a whole file */
      free(bytes);
      return nullptr;
    }
    got += (size_t)n;
  }
  *size = got;
  return bytes;
}

unsigned char *txn_read_file(const char *base, const char *rel, size_t *size) {
  /* O_NONBLOCK: a FIFO planted at the name must not hold the run. */
  int fd = tree_open(base, rel, O_RDONLY | O_NONBLOCK, 0);
  if (fd < 0)
    return nullptr;
  unsigned char *bytes = txn_read_handle(fd, size);
  close_quietly(fd);
  return bytes;
}

int txn_file_sum(const char *base, const char *rel, long long *size, uint32_t *crc) {
  *size = -1;
  *crc = 0;
  size_t n = 0;
  unsigned char *bytes = txn_read_file(base, rel, &n);
  if (!bytes) {
    /* A link at the name itself is no file of ours; one on the way is
    ** where the walk stops, which the caller reports. */
    struct stat st;
    return tree_lstat(base, rel, &st) != 0 && errno == ELOOP ? -1 : 0;
  }
  *size = (long long)n;
  *crc = (uint32_t)crc32(crc32(0L, Z_NULL, 0), bytes, (uInt)n);
  free(bytes);
  return 0;
}

/* ---- what is ours ---- */

/* Why the file or folder rel, open at fd, may not be believed as ours, in
** the platform's words (platform/folder_tree.h), or null when it may: it
** belongs to this user or the administrator, and nobody else may change
** it. Read from the handle itself, never from its path looked at first. */
static const char *distrust(int fd, const char *base, const char *rel) {
#ifdef _WIN32
  /* The owner and the access list, read from a handle of rel that the
  ** platform opens without following a reparse point. */
  (void)fd;
  const char *why = nullptr;
  int trusted = tree_trusted(base, rel, &why);
  return trusted == 1 ? nullptr : trusted == 0 && why ? why : "cannot be looked at";
#else
  (void)base;
  (void)rel;
  struct stat st;
  if (os_fstat(fd, &st) != 0)
    return "cannot be looked at";
  if (st.st_uid != geteuid() && st.st_uid != 0)
    return "belongs to another user";
  if (st.st_mode & 022)
    return "can be changed by other users";
  return nullptr;
#endif
}

/* The reason of the last TXN_UNTRUSTED, for its message. */
static const char *untrusted_why = "";

/* 1 when the name rel below base is the file open at fd. */
static int names_handle(const char *base, const char *rel, int fd) {
#ifdef _WIN32
  /* The runtime's stat gives no file number. */
  int other = tree_open(base, rel, O_RDONLY, 0);
  int same = other >= 0 && os_same_open_file(fd, other);
  if (other >= 0)
    close(other);
  return same;
#else
  struct stat a, b;
  return os_fstat(fd, &a) == 0 && tree_lstat(base, rel, &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
#endif
}

/* Opens rel for reading as txn_open_ours does, without the question
** whose it is: TXN_TRUSTED here only says that it is of its kind. */
static txn_found open_kind(const char *base, const char *rel, int *fd) {
  size_t n = strlen(rel);
  int folder = n == 0 || rel[n - 1] == '/';
  *fd = -1;
  if (tree_open_root(base) != 0)
    return TXN_ABSENT; /* no folder (or a file): nothing of ours in it */
  /* A folder by its closing "/", which the tree calls hold to be one. */
  *fd = tree_open(base, rel, folder ? O_RDONLY : O_RDONLY | O_NONBLOCK, 0);
  if (*fd < 0)
    return errno == ENOENT                      ? TXN_ABSENT
           : errno == ELOOP || errno == ENOTDIR ? TXN_NOT_OURS
                                                : TXN_FAILED;
  struct stat st;
  if (!folder && (os_fstat(*fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(*fd);
    *fd = -1;
    return TXN_NOT_OURS;
  }
  return TXN_TRUSTED;
}

txn_found txn_open_ours(const char *base, const char *rel, int *fd) {
  txn_found found = open_kind(base, rel, fd);
  const char *why = found == TXN_TRUSTED ? distrust(*fd, base, rel) : nullptr;
  if (why) {
    close(*fd);
    *fd = -1;
    untrusted_why = why;
    found = TXN_UNTRUSTED;
  }
  return found;
}

void txn_report_found(const char *rel, txn_found found) {
  size_t n = strlen(rel);
  int folder = n > 0 && rel[n - 1] == '/';
  if (found == TXN_UNTRUSTED)
    report_error("\"%s\" %s, so the installer does not trust it. Remove the folder "
                 "\"%s\" to go on.",
                 rel, untrusted_why, TXN_FOLDER);
  else if (found == TXN_FAILED)
    report_system_error(errno, "Unable to read \"%s\".", rel);
  else if (strcmp(rel, TXN_FOLDER) == 0)
    report_error("\"%s\" is not a folder of ours: the installer does not use it. Remove "
                 "it to go on.",
                 TXN_FOLDER);
  else
    report_error("\"%s\" is not a %s of ours: the installer does not use it. Remove the "
                 "folder \"%s\" to go on.",
                 rel, folder ? "folder" : "file", TXN_FOLDER);
}

#ifndef _WIN32 /* the copy's owner is compared only here (distrust_copy) */
/* The folder that holds rel (with its "/"; "" for the Arduino folder). */
static void folder_of(const char *rel, char *out, size_t cap) {
  snprintf(out, cap, "%s", rel);
  size_t n = strlen(out);
  while (n > 0 && out[n - 1] == '/')
    out[--n] = 0;
  while (n > 0 && out[n - 1] != '/')
    out[--n] = 0;
}
#endif

/* Why the kept copy rel, open at fd, may not be put back at target, or
** null when it may. It is a second name of a file of the Arduino folder
** and keeps that file's owner and permission bits, so beside a copy that
** is trusted as our records are it may be one that belongs to the owner of
** the file at target now or of the folder that holds target: that user
** could put any file there anyway. Anybody else's file would go where its
** owner could not put it. */
static const char *distrust_copy(int fd, const char *base, const char *rel,
                                 const char *target) {
#ifdef _WIN32
  /* Here the owner of the copy's handle is to be read and compared with
  ** the owners of target and its folder, their access lists beside; until
  ** then a copy is believed as the folder of ours that holds it is. */
  (void)fd;
  (void)base;
  (void)rel;
  (void)target;
  return nullptr;
#else
  const char *why = distrust(fd, base, rel);
  struct stat copy, there;
  char folder[TXN_PATH];
  folder_of(target, folder, sizeof folder);
  if (!why || os_fstat(fd, &copy) != 0)
    return why;
  if (tree_lstat(base, target, &there) == 0) {
    if (there.st_uid == copy.st_uid)
      return nullptr;
  } else if (errno == ELOOP) {
    return nullptr; /* the walk refuses to act at that name anyway */
  }
  if (tree_lstat(base, folder, &there) == 0 && there.st_uid == copy.st_uid)
    return nullptr;
  return why;
#endif
}

/* Opens the kept copy rel for putting back at target: TXN_TRUSTED when it
** is a regular file that distrust_copy accepts, *fd then open. */
static txn_found open_kept(const char *base, const char *rel, const char *target,
                           int *fd) {
  txn_found found = open_kind(base, rel, fd);
  const char *why =
      found == TXN_TRUSTED ? distrust_copy(*fd, base, rel, target) : nullptr;
  if (why) {
    close(*fd);
    *fd = -1;
    untrusted_why = why;
    found = TXN_UNTRUSTED;
  }
  return found;
}

/* ---- syncs ---- */

#ifndef _WIN32
/* The folder rel opened and synced by sync (a call of install_file_ops, so
** that tests can make it fail): 0, or -1 with errno. */
static int sync_folder_by(const char *base, const char *rel, int (*sync)(int fd)) {
  int fd = tree_open(base, rel, O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0)
    return -1;
  int r = sync(fd);
  close_quietly(fd);
  return r == 0 ? 0 : -1;
}
#endif

int txn_sync_names(const char *base, const char *rel) {
#ifdef _WIN32
  (void)base;
  (void)rel;
  return 0;
#else
  return sync_folder_by(base, rel, install_file_ops.sync);
#endif
}

int txn_sync_disk(const char *base) {
#ifdef __linux__
  return sync_folder_by(base, "", install_file_ops.sync_fs);
#else
  return txn_sync_names(base, "");
#endif
}

int txn_sync_folder(const char *base, const char *sub) {
  char rel[TXN_PATH];
  our_rel(rel, sizeof rel, sub);
  if (txn_sync_names(base, rel) == 0)
    return 0;
  report_system_error(errno, "Unable to write \"%s\" to the disk.", rel);
  return -1;
}

/* ---- our folder and its lock ---- */

/* Makes our folder's sub-folder sub ("" for the folder itself) when it is
** missing and checks that it is ours, or says why not. A folder made here
** has its name synced in its parent when that is the Arduino folder (I2);
** our sub-folders need not: the journal or the state that first relies on
** them is synced into that same folder of ours, which makes their names
** durable with it. */
static int make_our_folder(const char *base, const char *sub) {
  char rel[TXN_PATH];
  our_rel(rel, sizeof rel, sub);
  int fd = -1;
  txn_found found = txn_open_ours(base, rel, &fd);
  if (found == TXN_ABSENT) {
    /* Ours alone from the start (on Windows an access list of its own,
    ** which what we make in it inherits). */
    if (tree_mkdir(base, rel, 0755) == 0 ? tree_make_private(base, rel) != 0
                                         : errno != EEXIST)
      found = TXN_FAILED;
    else if (!sub[0] && txn_sync_names(base, "") != 0)
      found = TXN_FAILED;
    else
      found = txn_open_ours(base, rel, &fd);
  }
  if (found == TXN_TRUSTED) {
    close(fd);
    return 0;
  }
  if (found == TXN_UNTRUSTED) {
    txn_report_found(rel, found);
    return -1;
  }
  report_system_error(found == TXN_NOT_OURS ? ENOTDIR : errno,
                      "Unable to create the folder \"%s\" for undoing the installation.",
                      rel);
  return -1;
}

/* The lock file while this process holds it. POSIX locks go with any close
** of the file by the process, so there is only ever this one descriptor. */
static int lock_fd = -1;

/* 1 when the file locked at fd is still the folder's lock file. An
** uninstall sets our folder aside with the lock file in it: one that did
** so, and ended, between the open and the lock here leaves this lock on a
** file that is no longer the folder's. Windows renames no folder with a
** file open in it. */
static int still_named(int fd, const char *base, const char *rel) {
#ifdef _WIN32
  (void)fd;
  (void)base;
  (void)rel;
  return 1;
#else
  return names_handle(base, rel, fd);
#endif
}

int txn_lock(const char *base) {
  if (lock_fd >= 0)
    return 0;
  char rel[TXN_PATH];
  our_rel(rel, sizeof rel, "lock");
  /* A few times: each one that finds the lock file set aside follows an
  ** uninstall that has ended. */
  for (int attempt = 0; attempt < 4; attempt++) {
    if (make_our_folder(base, "") != 0)
      return -1;
    int fd = tree_open(base, rel, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      report_error("Unable to create \"%slock\" for undoing the installation.",
                   TXN_FOLDER);
      return -1;
    }
    if (os_try_lock(fd) != 0) {
      close(fd);
      break;
    }
    if (still_named(fd, base, rel)) {
      lock_fd = fd;
      return 0;
    }
    close(fd);
  }
  report_error("Another installation is running in this folder right now; wait until it "
               "has finished.");
  return -1;
}

int txn_locked(void) { return lock_fd >= 0; }

int txn_lock_other(const char *base, const char *rel) {
  int fd = tree_open(base, rel, O_RDWR | O_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  if (os_try_lock(fd) != 0) {
    close(fd);
    return -2;
  }
  return fd;
}

void txn_unlock(void) {
  if (lock_fd >= 0) {
    close(lock_fd);
    lock_fd = -1;
  }
}

int txn_check_folder(const char *base) {
  int fd = -1;
  txn_found found = txn_open_ours(base, TXN_FOLDER, &fd);
  if (found == TXN_UNTRUSTED) {
    txn_report_found(TXN_FOLDER, found);
    return -1;
  }
  if (found == TXN_NOT_OURS || found == TXN_FAILED) {
    report_system_error(
        found == TXN_NOT_OURS ? ENOTDIR : errno,
        "Unable to create the folder \"%s\" for undoing the installation.", TXN_FOLDER);
    return -1;
  }
#ifndef _WIN32 /* Windows ignores the read-only bit of a folder */
  if (found == TXN_ABSENT)
    fd = tree_open(base, "", O_RDONLY | O_DIRECTORY, 0);
  /* As access(2) asks: with the real user's rights, of the folder held. */
  int ok = fd >= 0 && faccessat(fd, ".", W_OK | X_OK, 0) == 0;
  int code = errno;
  if (fd >= 0)
    close(fd);
  if (!ok) {
    report_system_error(
        code, "Unable to create the folder \"%s\" for undoing the installation.",
        TXN_FOLDER);
    return -1;
  }
#else
  if (fd >= 0)
    close(fd);
#endif
  return 0;
}

int txn_make_folder(const char *base) {
  return make_our_folder(base, "") == 0 && make_our_folder(base, "run/") == 0 ? 0 : -1;
}

/* ---- kept copies ---- */

/* Creates rel exclusively (whatever stood there unlinked first). */
static int create_fresh(const char *base, const char *rel, unsigned mode) {
  if (tree_unlink(base, rel) != 0 && errno != ENOENT)
    return -1;
  return tree_open(base, rel, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
}

/* A synced copy at dst of the regular file open at src, with its
** permission bits and, where we may, its owner. */
static int copy_handle(const char *base, int src, const char *dst) {
  struct stat st;
  size_t size = 0;
  unsigned char *bytes = os_fstat(src, &st) == 0 && lseek(src, 0, SEEK_SET) == 0
                             ? txn_read_handle(src, &size)
                             : nullptr;
  if (!bytes)
    return -1;
  unsigned mode = (unsigned)(st.st_mode & 07777);
  int fd = create_fresh(base, dst, mode);
  int ok = fd >= 0;
  if (ok) {
    if (os_fchmod(fd, mode) != 0) {
      /* the umask-limited bits stay */
    }
    if (os_fchown(fd, st.st_uid, st.st_gid) != 0) {
      /* only root may give a file away */
    }
    ok = write_all(fd, bytes, size) == 0 && install_file_ops.sync(fd) == 0;
    int code = errno;
    ok = close(fd) == 0 && ok;
    if (!ok)
      errno = code;
  }
  free(bytes);
  if (!ok) {
    int code = errno;
    tree_unlink(base, dst);
    errno = code;
  }
  return ok ? 0 : -1;
}

/* Keeps the file open at src (named src_rel) at dst. */
static int keep_handle(const char *base, int src, const char *src_rel, const char *dst) {
  if (tree_unlink(base, dst) != 0 && errno != ENOENT)
    return -1;
  /* The writer renames a new file over the old one, so a second name of
  ** the old file keeps its bytes, permissions, owner and times for free.
  ** The name is made from src_rel, so it must still be the file open at
  ** src: if not, what is open is copied instead. */
  if (tree_link(base, src_rel, dst) == 0) {
    if (names_handle(base, dst, src))
      return 0;
    tree_unlink(base, dst);
  }
  return copy_handle(base, src, dst);
}

int txn_keep_file(const char *base, const char *src, const char *dst) {
  int fd = -1;
  txn_found found = open_kind(base, src, &fd);
  if (found != TXN_TRUSTED) {
    if (found == TXN_NOT_OURS)
      errno = EINVAL; /* a link, or no regular file: nothing to keep */
    return -1;
  }
  int r = keep_handle(base, fd, src, dst);
  close_quietly(fd);
  return r;
}

int txn_keep_original(const char *base, int run_n, int original_m) {
  char from[TXN_PATH], to[TXN_PATH], name[64];
  if (make_our_folder(base, "originals/") != 0)
    return -1;
  snprintf(name, sizeof name, "run/%d", run_n);
  our_rel(from, sizeof from, name);
  snprintf(name, sizeof name, "originals/%d", original_m);
  our_rel(to, sizeof to, name);
  return txn_keep_file(base, from, to);
}

/* The kept copy ours opened, believed for the file rel: its descriptor,
** or -1 with errno (ENOENT missing, EPERM not to be believed). */
static int open_copy_for(const char *base, const char *ours, const char *rel) {
  int fd = -1;
  txn_found found = open_kept(base, ours, rel, &fd);
  if (found != TXN_TRUSTED && found != TXN_FAILED)
    errno = found == TXN_ABSENT ? ENOENT : EPERM;
  return found == TXN_TRUSTED ? fd : -1;
}

int txn_put_back(const char *base, const char *ours, const char *rel) {
  int fd = open_copy_for(base, ours, rel);
  if (fd < 0)
    return -1;
  char tmp[TXN_PATH];
  our_rel(tmp, sizeof tmp, "restore");
  int r = keep_handle(base, fd, ours, tmp);
  close_quietly(fd);
  if (r == 0 && tree_rename(base, tmp, rel) != 0) {
    int code = errno;
    tree_unlink(base, tmp);
    errno = code;
    r = -1;
  }
  return r;
}

int txn_put_beside(const char *base, const char *ours, const char *rel) {
  int fd = open_copy_for(base, ours, rel);
  if (fd < 0)
    return -1;
  /* link(2) never replaces a name, so whatever stands at rel stays. */
  if (tree_link(base, ours, rel) == 0) {
    if (names_handle(base, rel, fd)) {
      close(fd);
      return 0;
    }
    tree_unlink(base, rel); /* not the copy that was checked: copied instead */
  } else if (errno == EEXIST || errno == ENOENT || errno == ELOOP || errno == ENOTDIR) {
    close_quietly(fd);
    return -1;
  }
  /* A disk without links: a synced copy in our folder, renamed into place
  ** while the name is still free, so that a copy cut short is never left
  ** at rel. */
  char tmp[TXN_PATH];
  our_rel(tmp, sizeof tmp, "restore");
  int r = copy_handle(base, fd, tmp);
  close_quietly(fd);
  struct stat st;
  if (r == 0 && tree_lstat(base, rel, &st) == 0) {
    errno = EEXIST;
    r = -1;
  } else if (r == 0) {
    r = tree_rename(base, tmp, rel);
  }
  if (r != 0) {
    int code = errno;
    tree_unlink(base, tmp);
    errno = code;
  }
  return r;
}

int txn_check_kept(const char *base, const txn_file *f) {
  const char *folder = f->is_state ? "originals/" : "run/";
  const char kind = f->is_state ? 'F' : 'S';
  int any = 0;
  for (int i = 0; i < f->count && !any; i++)
    any = f->records[i].kind == kind && f->records[i].saved > 0;
  if (!any)
    return 0;
  char rel[TXN_PATH], name[64];
  our_rel(rel, sizeof rel, folder);
  int fd = -1;
  txn_found found = txn_open_ours(base, rel, &fd);
  if (found == TXN_ABSENT)
    return 0; /* every copy is missing: each record says so */
  if (found != TXN_TRUSTED) {
    txn_report_found(rel, found);
    return -1;
  }
  close(fd);
  for (int i = 0; i < f->count; i++) {
    const txn_record &r = f->records[i];
    if (r.kind != kind || r.saved <= 0)
      continue;
    snprintf(name, sizeof name, "%s%d", folder, r.saved);
    our_rel(rel, sizeof rel, name);
    found = open_kept(base, rel, r.rel, &fd);
    if (found == TXN_TRUSTED)
      close(fd);
    else if (found != TXN_ABSENT) {
      txn_report_found(rel, found);
      return -1;
    }
  }
  return 0;
}

/* ---- records ---- */

int txn_load(const char *base, int is_state, txn_file *out) {
  const char *name = is_state ? "state" : "journal";
  char rel[TXN_PATH];
  out->count = 0;
  out->run[0] = 0;
  int fd = -1;
  txn_found found = txn_open_ours(base, TXN_FOLDER, &fd);
  if (found == TXN_ABSENT)
    return 0;
  if (found != TXN_TRUSTED) {
    txn_report_found(TXN_FOLDER, found);
    return -1;
  }
  close(fd);
  our_rel(rel, sizeof rel, name);
  found = txn_open_ours(base, rel, &fd);
  if (found == TXN_ABSENT)
    return 0;
  if (found == TXN_UNTRUSTED) {
    txn_report_found(rel, found);
    return -1;
  }
  size_t size = 0;
  unsigned char *text = nullptr;
  if (found == TXN_TRUSTED) {
    text = txn_read_handle(fd, &size);
    close(fd);
  }
  int ok =
      text && txn_parse(reinterpret_cast<const char *>(text), size, is_state, out) == 0;
  free(text);
  if (!ok) {
    out->count = 0;
    out->run[0] = 0;
    if (is_state)
      report_error(
          "The record of the installation in \"%sstate\" is damaged; nothing was "
          "changed. Remove the folder \"%s\" to install afresh.",
          TXN_FOLDER, TXN_FOLDER);
    else
      report_error("The journal of an unfinished installation in \"%sjournal\" is "
                   "damaged; nothing was restored. Remove the folder \"%s\" to go on.",
                   TXN_FOLDER, TXN_FOLDER);
    return -1;
  }
  return 1;
}

int txn_write_ours(const char *base, const char *name, const void *bytes, size_t size,
                   int sync_folder) {
  char rel[TXN_PATH], tmp[TXN_PATH + 8];
  our_rel(rel, sizeof rel, name);
  snprintf(tmp, sizeof tmp, "%s.tmp", rel);
  int fd = create_fresh(base, tmp, 0644);
  if (fd < 0)
    return -1;
  int ok = write_all(fd, bytes, size) == 0 && install_file_ops.sync(fd) == 0;
  int code = errno;
  ok = close(fd) == 0 && ok;
  if (ok) {
    ok = tree_rename(base, tmp, rel) == 0 &&
         (!sync_folder || txn_sync_names(base, TXN_FOLDER) == 0);
    code = errno;
  }
  if (ok)
    return 0;
  tree_unlink(base, tmp);
  errno = code;
  return -1;
}

int txn_store(const char *base, const txn_file *f) {
  const char *name = f->is_state ? "state" : "journal";
  size_t size = 0;
  char *text = txn_format(f, &size);
  errno = ENOMEM;
  int r = text ? txn_write_ours(base, name, text, size, 1) : -1;
  int code = errno;
  free(text);
  if (r == 0)
    return 0;
  report_system_error(
      code, "Unable to write \"%s%s\", the record that lets the installation be undone.",
      TXN_FOLDER, name);
  return -1;
}

int txn_put_back_state(const char *base, const txn_file *old) {
  if (old)
    return txn_store(base, old);
  char rel[TXN_PATH];
  our_rel(rel, sizeof rel, "state");
  if (tree_unlink(base, rel) != 0 && errno != ENOENT)
    return -1;
  return txn_sync_folder(base, "");
}

int txn_remove_journal(const char *base) {
  char rel[TXN_PATH];
  our_rel(rel, sizeof rel, "journal");
  if (tree_unlink(base, rel) != 0 && errno != ENOENT) {
    report_system_error(errno, "Unable to remove \"%sjournal\".", TXN_FOLDER);
    return -1;
  }
  return txn_sync_folder(base, "");
}

/* ---- removing ---- */

/* Names of a folder's entries, a few at a time. */
struct some_names {
  char name[16][256];
  int count;
};

static int take_name(const char *name, void *ctx) {
  some_names *s = static_cast<some_names *>(ctx);
  snprintf(s->name[s->count++], sizeof s->name[0], "%s", name);
  return s->count == 16;
}

void txn_remove_tree(const char *base, const char *rel) {
  /* One folder at a time from the top, down to its first sub-folder and
  ** back up once it is empty: neither the depth of a planted tree nor
  ** the descriptors it would hold open matter. It stops where something
  ** cannot be removed. */
  char path[TXN_PATH];
  size_t len = (size_t)snprintf(path, sizeof path, "%s", rel);
  if (len >= sizeof path)
    return;
  while (len > 0 && path[len - 1] == '/')
    path[--len] = 0;
  if (len == 0)
    return; /* never the Arduino folder itself */
  const size_t top = len;
  struct stat st;
  if (tree_lstat(base, path, &st) != 0)
    return;
  if (!S_ISDIR(st.st_mode)) {
    tree_unlink(base, path);
    return;
  }
  static some_names names;
  for (;;) {
    names.count = 0;
    if (tree_list(base, path, take_name, &names) < 0)
      return;
    int down = 0;
    for (int i = 0; i < names.count && !down; i++) {
      size_t n = strlen(names.name[i]);
      if (len + 1 + n >= sizeof path)
        return;
      path[len] = '/';
      memcpy(path + len + 1, names.name[i], n + 1);
      if (tree_lstat(base, path, &st) == 0 && S_ISDIR(st.st_mode)) {
        len += 1 + n; /* into it */
        down = 1;
      } else if (tree_unlink(base, path) != 0 && errno != ENOENT) {
        return;
      } else {
        path[len] = 0;
      }
    }
    if (down || names.count > 0)
      continue;
    /* Empty: it goes, and the walk is back in its folder. */
    if (tree_rmdir(base, path) != 0 || len == top)
      return;
    while (len > top && path[len - 1] != '/')
      len--;
    path[--len] = 0;
  }
}

void txn_clear_run(const char *base) {
  char rel[TXN_PATH];
  our_rel(rel, sizeof rel, "run");
  txn_remove_tree(base, rel);
}

void txn_remove_folder(const char *base) { txn_remove_tree(base, TXN_FOLDER); }

int txn_sync_all(const char *base, const txn_file *run) {
#ifdef __linux__
  (void)run;
  if (txn_sync_disk(base) == 0)
    return 0;
  report_system_error(errno, "Unable to write the installed files to the disk.");
  return -1;
#else
  /* Windows has no call that flushes one volume for an ordinary user, so
  ** each file the run wrote is flushed by itself (NTFS keeps the folders'
  ** own records consistent). The files of earlier runs were flushed at
  ** their own commit. */
  for (int i = 0; i < run->count; i++) {
    const txn_record &r = run->records[i];
    if (r.kind != 'N' && r.kind != 'S')
      continue;
    int fd = tree_open(base, r.rel, O_RDWR | O_CLOEXEC, 0);
    if (fd < 0)
      continue; /* gone: nothing of it to flush */
    int ok = install_file_ops.sync(fd) == 0;
    int code = errno;
    close(fd);
    if (!ok) {
      report_system_error(code, "Unable to write \"%s\" to the disk.", r.rel);
      return -1;
    }
  }
  return 0;
#endif
}

FILE *txn_open_log(const char *base, const char *rel) {
  int fd = create_fresh(base, rel, 0644);
  if (fd < 0)
    return nullptr;
  FILE *f = fdopen(fd, "w");
  if (!f)
    close(fd);
  return f;
}

/* ---- the undo ---- */

/* Removes the writer's temporary neighbour of rel, left by a kill. */
static void remove_temporary(const char *base, const char *rel) {
  /* Its name is made from the whole path, as the writer makes it. */
  char full[TXN_PATH], tmp[TXN_PATH];
  size_t n = strlen(base);
  snprintf(full, sizeof full, "%s%s", base, rel);
  struct stat st;
  if (temp_name_beside(full, tmp, sizeof tmp) && strncmp(tmp, base, n) == 0 &&
      tree_lstat(base, tmp + n, &st) == 0 && S_ISREG(st.st_mode))
    tree_unlink(base, tmp + n);
}

/* The message for a record that cannot be undone; a link on its way is
** where the walk refused to go. */
static void report_record(const txn_record &r, int code, const char *format) {
  if (code == ELOOP)
    report_error("Unable to undo \"%s\", it leads outside the Arduino folder.", r.rel);
  else
    report_system_error(code, format, r.rel);
}

/* 1 when the files a and b hold the same bytes with the same permission
** bits. */
static int same_content(const char *base, const char *a, const char *b) {
  struct stat sa, sb;
  long long size_a, size_b;
  uint32_t crc_a, crc_b;
  return tree_lstat(base, a, &sa) == 0 && tree_lstat(base, b, &sb) == 0 &&
         S_ISREG(sa.st_mode) && S_ISREG(sb.st_mode) && sa.st_size == sb.st_size &&
         (sa.st_mode & 07777) == (sb.st_mode & 07777) &&
         txn_file_sum(base, a, &size_a, &crc_a) == 0 &&
         txn_file_sum(base, b, &size_b, &crc_b) == 0 && size_a >= 0 && size_a == size_b &&
         crc_a == crc_b;
}

/* Undoes one record: 0, or -1 with its message. */
static int undo_record(const char *base, const txn_record &r) {
  struct stat st;
  switch (r.kind) {
  case 'S': {
    char saved[TXN_PATH], name[32];
    snprintf(name, sizeof name, "run/%d", r.saved);
    our_rel(saved, sizeof saved, name);
    remove_temporary(base, r.rel);
    int fd = -1;
    txn_found found = open_kept(base, saved, r.rel, &fd);
    if (found == TXN_ABSENT) {
      /* I1 keeps every copy the journal names until the journal goes: a
      ** missing one is lost, never "already put back". */
      report_error("Unable to put back \"%s\": its kept copy \"%s\" is missing.", r.rel,
                   saved);
      return -1;
    }
    if (found != TXN_TRUSTED) {
      txn_report_found(saved, found);
      return -1;
    }
    int same = names_handle(base, r.rel, fd);
    close(fd);
    if (same)
      return 0; /* never replaced, or put back already */
    if (txn_put_back(base, saved, r.rel) == 0)
      return 0;
    /* A copy (no second name was allowed: another owner's file, a disk
    ** without links) of a file in a folder the run could not change:
    ** the file there is the old one when it holds the copy's bytes, and
    ** nothing is to be put back. */
    int code = errno;
    if (same_content(base, saved, r.rel))
      return 0;
    report_record(r, code, "Unable to put back \"%s\".");
    return -1;
  }
  case 'N':
    remove_temporary(base, r.rel);
    if (tree_lstat(base, r.rel, &st) != 0) {
      if (errno != ELOOP)
        return 0; /* not there */
      report_record(r, errno, "");
      return -1;
    }
    if (S_ISDIR(st.st_mode) || tree_unlink(base, r.rel) == 0)
      return 0;
    report_record(r, errno, "Unable to remove \"%s\".");
    return -1;
  case 'D':
    /* Kept when something else is in it now. */
    if (tree_rmdir(base, r.rel) == 0 || errno != ELOOP)
      return 0;
    report_record(r, errno, "");
    return -1;
  default:
    return 0;
  }
}

int txn_undo(const char *base, const txn_file *f) {
  /* Kept copies that are not ours stop the undo before anything changes. */
  if (txn_check_kept(base, f) != 0)
    return -1;
  /* Every record is undone that can be, even after one that cannot: the
  ** journal then stays, and the next start tries the rest again. */
  int failed = 0;
  for (int i = f->count - 1; i >= 0; i--)
    failed |= undo_record(base, f->records[i]) != 0;
  /* I6: the tree is as before on disk before the journal that could undo
  ** it again goes. */
  if (failed || txn_sync_all(base, f) != 0 || txn_remove_journal(base) != 0)
    return -1;
  txn_clear_run(base);
  return 0;
}

/* ---- what a run cut short leaves (I7) ---- */

/* The scan of our folder for leftovers: each(base, rel) for each. */
struct leftover_scan {
  const char *base;
  const txn_file *state; /* null when none is recorded */
  void (*each)(const char *base, const char *rel);
  int found;
};

static void found_leftover(leftover_scan *scan, const char *rel) {
  scan->found++;
  if (scan->each)
    scan->each(scan->base, rel);
}

/* An entry of originals/: a leftover unless the state names it. */
static int scan_original(const char *name, void *ctx) {
  leftover_scan *scan = static_cast<leftover_scan *>(ctx);
  if (scan->state) {
    int n = atoi(name);
    int named = 0;
    for (int i = 0; i < scan->state->count && !named; i++)
      named = scan->state->records[i].saved == n && scan->state->records[i].kind == 'F';
    char canonical[16];
    snprintf(canonical, sizeof canonical, "%d", n);
    if (named && strcmp(canonical, name) == 0)
      return 0;
  }
  char rel[TXN_PATH + 256];
  snprintf(rel, sizeof rel, "%soriginals/%s", TXN_FOLDER, name);
  found_leftover(scan, rel);
  return 0;
}

/* The names our folder holds besides a committed installation's: a
** temporary record, kept copies of a run, originals no state names. Calls
** each(base, rel) for each; returns how many. */
static int each_leftover(const char *base,
                         void (*each)(const char *base, const char *rel)) {
  static txn_file state;
  /* Only a state that can be read says which originals are ours to keep:
  ** with a damaged one nothing is called a leftover. */
  kept_error kept;
  keep_error(&kept);
  int loaded = txn_load(base, 1, &state);
  restore_error(&kept);
  if (loaded < 0)
    return 0;
  leftover_scan scan = {base, loaded == 1 ? &state : nullptr, each, 0};
  char rel[TXN_PATH];
  static const char *const temporaries[] = {"journal.tmp", "state.tmp", "restore"};
  struct stat st;
  for (const char *t : temporaries) {
    our_rel(rel, sizeof rel, t);
    if (tree_lstat(base, rel, &st) == 0)
      found_leftover(&scan, rel);
  }
  /* Kept copies are a run's: without a journal its whole folder goes,
  ** empty or not (a commit cut short between its last copy and it). What
  ** is no folder there is none of ours: the run refuses it. */
  our_rel(rel, sizeof rel, "run");
  if (tree_lstat(base, rel, &st) == 0 && S_ISDIR(st.st_mode))
    found_leftover(&scan, rel);
  /* Originals that no state names. */
  our_rel(rel, sizeof rel, "originals");
  if (tree_lstat(base, rel, &st) == 0 && S_ISDIR(st.st_mode))
    tree_list(base, rel, scan_original, &scan);
  return scan.found;
}

/* 1 when our folder is there and ours: only then is anything in it
** looked at as ours. */
static int folder_is_ours(const char *base) {
  int fd = -1;
  if (txn_open_ours(base, TXN_FOLDER, &fd) != TXN_TRUSTED)
    return 0;
  close(fd);
  return 1;
}

int txn_untidy(const char *base) {
  if (!folder_is_ours(base))
    return 0;
  if (each_leftover(base, nullptr) > 0)
    return 1;
  /* Our folder without a state or a journal holds nothing the next start
  ** needs. */
  char rel[TXN_PATH];
  struct stat st;
  our_rel(rel, sizeof rel, "state");
  return tree_lstat(base, rel, &st) != 0;
}

void txn_tidy(const char *base, int drop_folder) {
  char rel[TXN_PATH];
  struct stat st;
  if (!folder_is_ours(base))
    return;
  our_rel(rel, sizeof rel, "journal");
  if (tree_lstat(base, rel, &st) == 0)
    return; /* the run it journals is not undone: every copy is needed */
  each_leftover(base, txn_remove_tree);
  our_rel(rel, sizeof rel, "state");
  if (!drop_folder || tree_lstat(base, rel, &st) == 0)
    return;
    /* No installation recorded: nothing of ours stays (the lock goes last;
    ** Windows removes no file that is open). */
#ifdef _WIN32
  txn_unlock();
#endif
  txn_remove_folder(base);
}
