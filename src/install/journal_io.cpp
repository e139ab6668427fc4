/*
** The journal's file work. Everything under ".tavrinkit/" is opened with
** care because the Arduino folder may be writable by other users while the
** installer runs as administrator: our folder and its "run/" and
** "originals/" must be real folders, our files are made exclusively after
** whatever stood at their name was unlinked, and logs are never opened
** through a link. Restores and removals act only on paths whose folder
** resolves inside the Arduino folder.
*/
#include <dirent.h>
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

#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif

static char real_base[PATH_MAX + 2];

const char *txn_real_base(void) { return real_base; }

unsigned char *txn_read_file(const char *path, size_t *size) {
  return read_whole_file(path, size);
}

void txn_file_sum(const char *path, long long *size, uint32_t *crc) {
  size_t n = 0;
  unsigned char *bytes = txn_read_file(path, &n);
  if (!bytes) {
    *size = -1;
    *crc = 0;
    return;
  }
  *size = (long long)n;
  *crc = (uint32_t)crc32(crc32(0L, Z_NULL, 0), bytes, (uInt)n);
  free(bytes);
}

/* Real paths compare with "/" between their parts on every system. Only
** Windows has another separator: elsewhere a backslash is a letter of a
** name, and turning it into "/" would name another file. */
static void forward_slashes(char *path) {
#ifdef _WIN32
  for (; *path; path++)
    if (*path == '\\')
      *path = '/';
#else
  (void)path;
#endif
}

static int resolve_base(const char *base) {
  if (!realpath(base, real_base))
    return -1;
  forward_slashes(real_base);
  size_t n = strlen(real_base);
  if (n == 0 || real_base[n - 1] != '/') {
    real_base[n] = '/';
    real_base[n + 1] = 0;
  }
  return 0;
}

int txn_inside(const char *base, const char *path, char *real, size_t cap) {
  char resolved[PATH_MAX];
  if (resolve_base(base) != 0 || !realpath(path, resolved))
    return -1;
  forward_slashes(resolved);
  size_t n = strlen(real_base);
  if (strncmp(resolved, real_base, n) != 0 || strlen(resolved) <= n)
    return -1;
  snprintf(real, cap, "%s", resolved);
  return 0;
}

int txn_parent_inside(const char *base, const char *path) {
  /* The folder that holds the name, checked as the writer checks a target:
  ** the name itself may be a link, which a restore or a removal replaces
  ** or removes, never follows. */
  char dir[TXN_PATH];
  snprintf(dir, sizeof dir, "%s", path);
  size_t n = strlen(dir);
  while (n > 0 && dir[n - 1] == '/')
    dir[--n] = 0;
  char *slash = strrchr(dir, '/');
  if (!slash)
    return -1;
  slash[1] = 0;
  return target_within_folder(base, dir);
}

/* Path of name inside our folder of base. */
static void our_path(char *out, size_t cap, const char *base, const char *name) {
  snprintf(out, cap, "%s%s%s", base, TXN_FOLDER, name);
}

/* lstat of path without its closing "/", which would follow a link. */
static int lstat_here(const char *path, struct stat *st) {
  char p[PATH_MAX];
  snprintf(p, sizeof p, "%s", path);
  size_t n = strlen(p);
  while (n > 1 && p[n - 1] == '/')
    p[--n] = 0;
  return lstat(p, st);
}

/* Syncs the folder at path (its names); 0, or -1 with errno. Windows has no
** call for a folder, and NTFS keeps its names itself. */
static int sync_folder_at(const char *path) {
#ifdef _WIN32
  (void)path;
  return 0;
#else
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return -1;
  int r = install_file_ops.sync(fd);
  int code = errno;
  close(fd);
  errno = code;
  return r == 0 ? 0 : -1;
#endif
}

/* The folder that holds path (which may end in "/"), with its "/". */
static void parent_of(const char *path, char *out, size_t cap) {
  snprintf(out, cap, "%s", path);
  size_t n = strlen(out);
  while (n > 1 && out[n - 1] == '/')
    out[--n] = 0;
  char *slash = strrchr(out, '/');
  if (slash)
    slash[1] = 0;
  else
    snprintf(out, cap, "./");
}

/* 0 when path is a real folder (made when missing), never a link. With
** sync_parent a folder made here has its name synced in its parent (I2):
** our folder in the Arduino folder. Our sub-folders need not: the journal
** or the state that first relies on them is synced into that same folder
** of ours, which makes their names durable with it. */
static int real_folder(const char *path, int sync_parent) {
  struct stat st;
  if (lstat_here(path, &st) != 0) {
    char parent[TXN_PATH];
    parent_of(path, parent, sizeof parent);
    if (mkdir(path, 0755) != 0 || lstat_here(path, &st) != 0 ||
        (sync_parent && sync_folder_at(parent) != 0))
      return -1;
  }
  if (S_ISDIR(st.st_mode))
    return 0;
  errno = ENOTDIR;
  return -1;
}

int txn_sync_folder(const char *base, const char *sub) {
  char path[TXN_PATH];
  our_path(path, sizeof path, base, sub);
  if (sync_folder_at(path) == 0)
    return 0;
  report_system_error(errno, "Unable to write \"%s%s\" to the disk.", TXN_FOLDER, sub);
  return -1;
}

#ifdef _WIN32
#define try_lock(fd) tk_try_lock(fd)
#else
/* A lock of the whole file, refused at once when another process has it. */
static int try_lock(int fd) {
  struct flock l;
  memset(&l, 0, sizeof l);
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  return fcntl(fd, F_SETLK, &l);
}
#endif

/* The lock file while this process holds it. POSIX locks go with any close
** of the file by the process, so there is only ever this one descriptor. */
static int lock_fd = -1;

/* Makes our folder's sub-folder sub ("" for the folder itself) a real
** folder, or says it cannot. */
static int make_our_folder(const char *base, const char *sub) {
  char path[TXN_PATH];
  our_path(path, sizeof path, base, sub);
  if (real_folder(path, sub[0] == 0) == 0)
    return 0;
  report_system_error(
      errno, "Unable to create the folder \"%s%s\" for undoing the installation.",
      TXN_FOLDER, sub);
  return -1;
}

/* 1 when the file locked at fd is still the one at path. An uninstall sets
** our folder aside with the lock file in it: one that did so, and ended,
** between the open and the lock here leaves this lock on a file that is no
** longer the folder's. Windows renames no folder with a file open in it. */
static int still_named(int fd, const char *path) {
#ifdef _WIN32
  (void)fd;
  (void)path;
  return 1;
#else
  struct stat held, named;
  return fstat(fd, &held) == 0 && lstat(path, &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
#endif
}

int txn_lock(const char *base) {
  if (lock_fd >= 0)
    return 0;
  char path[TXN_PATH];
  our_path(path, sizeof path, base, "lock");
  /* A few times: each one that finds the lock file set aside follows an
  ** uninstall that has ended. */
  for (int attempt = 0; attempt < 4; attempt++) {
    if (make_our_folder(base, "") != 0)
      return -1;
    int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      report_error("Unable to create \"%slock\" for undoing the installation.",
                   TXN_FOLDER);
      return -1;
    }
    if (try_lock(fd) != 0) {
      close(fd);
      break;
    }
    if (still_named(fd, path)) {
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

int txn_lock_other(const char *path) {
  int fd = open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return -1;
  if (try_lock(fd) != 0) {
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
  char path[TXN_PATH];
  our_path(path, sizeof path, base, "");
  struct stat st;
  int there = lstat_here(path, &st) == 0;
  if (there && !S_ISDIR(st.st_mode)) {
    report_system_error(
        ENOTDIR, "Unable to create the folder \"%s\" for undoing the installation.",
        TXN_FOLDER);
    return -1;
  }
#ifndef _WIN32 /* Windows ignores the read-only bit of a folder */
  const char *at = there ? path : base;
  if (access(at, W_OK | X_OK) != 0) {
    report_system_error(
        errno, "Unable to create the folder \"%s\" for undoing the installation.",
        TXN_FOLDER);
    return -1;
  }
#endif
  return 0;
}

int txn_make_folder(const char *base) {
  return make_our_folder(base, "") == 0 && make_our_folder(base, "run/") == 0 ? 0 : -1;
}

/* Creates dst exclusively (whatever stood there unlinked first). */
static int create_fresh(const char *dst, unsigned mode) {
  if (unlink(dst) != 0 && errno != ENOENT)
    return -1;
  return open(dst, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
}

static int copy_synced(const char *src, const char *dst) {
  size_t size = 0;
  unsigned char *bytes = txn_read_file(src, &size);
  if (!bytes)
    return -1;
  struct stat st;
  unsigned mode = stat(src, &st) == 0 ? (unsigned)(st.st_mode & 07777) : 0644;
  int fd = create_fresh(dst, mode);
  int ok = fd >= 0 && write(fd, bytes, size) == (ssize_t)size &&
           install_file_ops.sync(fd) == 0;
  if (fd >= 0) {
    if (fchmod(fd, mode) != 0) {
      /* the umask-limited bits stay */
    }
    if (fchown(fd, st.st_uid, st.st_gid) != 0) {
      /* only root may give a file away */
    }
    ok = close(fd) == 0 && ok;
  }
  free(bytes);
  if (!ok)
    unlink(dst);
  return ok ? 0 : -1;
}

int txn_keep_file(const char *src, const char *dst) {
  if (unlink(dst) != 0 && errno != ENOENT)
    return -1;
  /* The writer renames a new file over the old one, so a second name of
  ** the old file keeps its bytes, permissions, owner and times for free. */
  if (link(src, dst) == 0)
    return 0;
  return copy_synced(src, dst);
}

int txn_keep_original(const char *base, int run_n, int original_m) {
  char from[TXN_PATH], to[TXN_PATH], name[64];
  our_path(to, sizeof to, base, "originals/");
  if (real_folder(to, 0) != 0)
    return -1;
  snprintf(name, sizeof name, "run/%d", run_n);
  our_path(from, sizeof from, base, name);
  snprintf(name, sizeof name, "originals/%d", original_m);
  our_path(to, sizeof to, base, name);
  return txn_keep_file(from, to);
}

int txn_load(const char *base, int is_state, txn_file *out) {
  const char *name = is_state ? "state" : "journal";
  char path[TXN_PATH];
  out->count = 0;
  out->run[0] = 0;
  struct stat st;
  our_path(path, sizeof path, base, "");
  if (lstat_here(path, &st) != 0)
    return 0;
  if (!S_ISDIR(st.st_mode)) {
    report_error("\"%s\" is not a folder of ours: the installer does not use it. Remove "
                 "it to go on.",
                 TXN_FOLDER);
    return -1;
  }
  our_path(path, sizeof path, base, name);
  if (lstat(path, &st) != 0)
    return 0;
  size_t size = 0;
  unsigned char *text = S_ISREG(st.st_mode) ? txn_read_file(path, &size) : nullptr;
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

int txn_store(const char *base, const txn_file *f) {
  const char *name = f->is_state ? "state" : "journal";
  char path[TXN_PATH], tmp[TXN_PATH + 8], folder[TXN_PATH];
  our_path(folder, sizeof folder, base, "");
  our_path(path, sizeof path, base, name);
  snprintf(tmp, sizeof tmp, "%s.tmp", path);
  size_t size = 0;
  char *text = txn_format(f, &size);
  int fd = text ? create_fresh(tmp, 0644) : -1;
  int ok =
      fd >= 0 && write(fd, text, size) == (ssize_t)size && install_file_ops.sync(fd) == 0;
  if (fd >= 0)
    ok = close(fd) == 0 && ok;
  free(text);
  ok = ok && rename(tmp, path) == 0 && sync_folder_at(folder) == 0;
  if (!ok) {
    int code = errno;
    unlink(tmp);
    report_system_error(
        code,
        "Unable to write \"%s%s\", the record that lets the installation be undone.",
        TXN_FOLDER, name);
    return -1;
  }
  return 0;
}

int txn_put_back_state(const char *base, const txn_file *old) {
  if (old)
    return txn_store(base, old);
  char path[TXN_PATH];
  our_path(path, sizeof path, base, "state");
  if (unlink(path) != 0 && errno != ENOENT)
    return -1;
  return txn_sync_folder(base, "");
}

int txn_remove_journal(const char *base) {
  char path[TXN_PATH];
  our_path(path, sizeof path, base, "journal");
  if (unlink(path) != 0 && errno != ENOENT) {
    report_system_error(errno, "Unable to remove \"%sjournal\".", TXN_FOLDER);
    return -1;
  }
  return txn_sync_folder(base, "");
}

/* Removes every entry of the real folder path, then the folder. */
static void remove_our_tree(const char *path) {
  struct stat st;
  if (lstat(path, &st) != 0)
    return;
  if (!S_ISDIR(st.st_mode)) {
    unlink(path);
    return;
  }
  if (DIR *d = opendir(path)) {
    while (struct dirent *e = readdir(d)) {
      if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
        continue;
      char child[PATH_MAX];
      snprintf(child, sizeof child, "%s/%s", path, e->d_name);
      remove_our_tree(child);
    }
    closedir(d);
  }
  rmdir(path);
}

void txn_clear_run(const char *base) {
  char path[TXN_PATH];
  our_path(path, sizeof path, base, "run");
  remove_our_tree(path);
}

void txn_remove_tree(const char *path) { remove_our_tree(path); }

void txn_remove_folder(const char *base) {
  char path[TXN_PATH];
  our_path(path, sizeof path, base, "");
  path[strlen(path) - 1] = 0;
  remove_our_tree(path);
}

int txn_sync_all(const char *base, const txn_file *run) {
#ifdef __linux__
  (void)run;
  int fd = open(base, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int r = fd >= 0 ? install_file_ops.sync_fs(fd) : -1;
  int code = errno;
  if (fd >= 0)
    close(fd);
  if (r == 0)
    return 0;
  report_system_error(code, "Unable to write the installed files to the disk.");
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
    char path[TXN_PATH];
    snprintf(path, sizeof path, "%s%s", base, r.rel);
    int fd = open(path, O_RDWR | O_CLOEXEC);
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

FILE *txn_open_log(const char *path) {
  int fd = create_fresh(path, 0644);
  if (fd < 0)
    return nullptr;
  FILE *f = fdopen(fd, "w");
  if (!f)
    close(fd);
  return f;
}

/* Removes the writer's temporary neighbour of path, left by a kill. */
static void remove_temporary(const char *path) {
  char tmp[TXN_PATH];
  struct stat st;
  if (temp_name_beside(path, tmp, sizeof tmp) && lstat(tmp, &st) == 0 &&
      S_ISREG(st.st_mode))
    unlink(tmp);
}

/* 1 when a and b name the same file: the kept link of a file the run never
** replaced. */
static int same_file(const char *a, const char *b) {
#ifdef _WIN32
  return tk_same_file(a, b); /* the runtime's stat gives no file number */
#else
  struct stat sa, sb;
  return lstat(a, &sa) == 0 && lstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
#endif
}

/* Gives path the bytes of the kept copy saved (I5): a second name of it
** beside path, renamed over path. saved itself stays until the journal is
** gone, so an undo that is cut short and run again finds every copy. */
static int put_back(const char *saved, const char *path) {
  char tmp[TXN_PATH];
  if (!temp_name_beside(path, tmp, sizeof tmp))
    return rename(saved, path); /* no room for a second name: the copy moves */
  if (txn_keep_file(saved, tmp) != 0)
    return -1;
  if (rename(tmp, path) != 0) {
    int code = errno;
    unlink(tmp);
    errno = code;
    return -1;
  }
  return 0;
}

int txn_undo(const char *base, const txn_file *f) {
  /* Every record is undone that can be, even after one that cannot: the
  ** journal then stays, and the next start tries the rest again. */
  int failed = 0;
  for (int i = f->count - 1; i >= 0; i--) {
    const txn_record &r = f->records[i];
    char path[TXN_PATH];
    snprintf(path, sizeof path, "%s%s", base, r.rel);
    if (txn_parent_inside(base, path) != 0) {
      report_error("Unable to undo \"%s\", it leads outside the Arduino folder.", r.rel);
      failed = 1;
      continue;
    }
    struct stat st;
    switch (r.kind) {
    case 'S': {
      char saved[TXN_PATH], name[32];
      snprintf(name, sizeof name, "run/%d", r.saved);
      our_path(saved, sizeof saved, base, name);
      remove_temporary(path);
      if (lstat(saved, &st) != 0) {
        /* I1 keeps every copy the journal names until the journal goes: a
        ** missing one is lost, never "already put back". */
        report_error("Unable to put back \"%s\": its kept copy \"%s%s\" is missing.",
                     r.rel, TXN_FOLDER, name);
        failed = 1;
        break;
      }
      if (same_file(saved, path))
        break; /* never replaced, or put back already */
      if (put_back(saved, path) != 0) {
        report_system_error(errno, "Unable to put back \"%s\".", r.rel);
        failed = 1;
      }
      break;
    }
    case 'N':
      remove_temporary(path);
      if (lstat(path, &st) == 0 && !S_ISDIR(st.st_mode) && unlink(path) != 0) {
        report_system_error(errno, "Unable to remove \"%s\".", r.rel);
        failed = 1;
      }
      break;
    case 'D':
      rmdir(path); /* kept when something else is in it now */
      break;
    default:
      break;
    }
  }
  /* I6: the tree is as before on disk before the journal that could undo
  ** it again goes. */
  if (failed || txn_sync_all(base, f) != 0 || txn_remove_journal(base) != 0)
    return -1;
  txn_clear_run(base);
  return 0;
}

/* ---- what a run cut short leaves (I7) ---- */

/* The names our folder holds besides a committed installation's: a
** temporary record, kept copies of a run, originals no state names. Calls
** each(path) for each; returns how many. */
static int each_leftover(const char *base, void (*each)(const char *path)) {
  static txn_file state;
  /* Only a state that can be read says which originals are ours to keep:
  ** with a damaged one nothing is called a leftover. */
  kept_error kept;
  keep_error(&kept);
  int loaded = txn_load(base, 1, &state);
  restore_error(&kept);
  if (loaded < 0)
    return 0;
  int has_state = loaded == 1;
  char path[TXN_PATH];
  int found = 0;
  static const char *const temporaries[] = {"journal.tmp", "state.tmp", "restore"};
  struct stat st;
  for (const char *t : temporaries) {
    our_path(path, sizeof path, base, t);
    if (lstat(path, &st) == 0) {
      found++;
      if (each)
        each(path);
    }
  }
  /* Kept copies are a run's: without a journal its whole folder goes,
  ** empty or not (a commit cut short between its last copy and it). What
  ** is no folder there is none of ours: the run refuses it. */
  our_path(path, sizeof path, base, "run");
  if (lstat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
    found++;
    if (each)
      each(path);
  }
  /* Originals that no state names. */
  char folder[TXN_PATH];
  our_path(folder, sizeof folder, base, "originals");
  DIR *d = lstat(folder, &st) == 0 && S_ISDIR(st.st_mode) ? opendir(folder) : nullptr;
  while (struct dirent *e = d ? readdir(d) : nullptr) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
      continue;
    if (has_state) {
      int n = atoi(e->d_name);
      int named = 0;
      for (int i = 0; i < state.count && !named; i++)
        named = state.records[i].saved == n && state.records[i].kind == 'F';
      char canonical[16];
      snprintf(canonical, sizeof canonical, "%d", n);
      if (named && strcmp(canonical, e->d_name) == 0)
        continue;
    }
    char entry[TXN_PATH + 256];
    snprintf(entry, sizeof entry, "%s/%s", folder, e->d_name);
    found++;
    if (each)
      each(entry);
  }
  if (d)
    closedir(d);
  return found;
}

static void remove_leftover(const char *path) { remove_our_tree(path); }

int txn_untidy(const char *base) {
  char path[TXN_PATH];
  struct stat st;
  our_path(path, sizeof path, base, "");
  if (lstat_here(path, &st) != 0 || !S_ISDIR(st.st_mode))
    return 0;
  if (each_leftover(base, nullptr) > 0)
    return 1;
  /* Our folder without a state or a journal holds nothing the next start
  ** needs. */
  our_path(path, sizeof path, base, "state");
  return lstat(path, &st) != 0;
}

void txn_tidy(const char *base, int drop_folder) {
  char path[TXN_PATH];
  struct stat st;
  our_path(path, sizeof path, base, "");
  if (lstat_here(path, &st) != 0 || !S_ISDIR(st.st_mode))
    return;
  our_path(path, sizeof path, base, "journal");
  if (lstat(path, &st) == 0)
    return; /* the run it journals is not undone: every copy is needed */
  each_leftover(base, remove_leftover);
  our_path(path, sizeof path, base, "state");
  if (!drop_folder || lstat(path, &st) == 0)
    return;
    /* No installation recorded: nothing of ours stays (the lock goes last;
    ** Windows removes no file that is open). */
#ifdef _WIN32
  txn_unlock();
#endif
  txn_remove_folder(base);
}
