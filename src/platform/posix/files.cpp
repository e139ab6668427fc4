/*
** The file primitives of platform/files.h on POSIX systems: the calls
** themselves, whose contracts the header keeps.
*/
#include "platform/files.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int os_open(const char *path, int flags, ...) {
  mode_t mode = 0;
  // Callers pass a third argument only with O_CREAT, and reading one that was not passed is
  // undefined.
  if (flags & O_CREAT) {
    va_list args;
    va_start(args, flags);
    // Read as int, since a mode_t narrower than int is promoted when passed through "...".
    mode = (mode_t)va_arg(args, int);
    va_end(args);
  }
  return open(path, flags, mode);
}

FILE *os_fopen(const char *path, const char *mode) { return fopen(path, mode); }

int os_stat(const char *path, struct stat *st) { return stat(path, st); }
int os_lstat(const char *path, struct stat *st) { return lstat(path, st); }
int os_fstat(int fd, struct stat *st) { return fstat(fd, st); }

int os_mkdir(const char *path, unsigned mode) { return mkdir(path, (mode_t)mode); }
int os_rmdir(const char *path) { return rmdir(path); }
int os_unlink(const char *path) { return unlink(path); }
int os_access(const char *path, int mode) { return access(path, mode); }
int os_link(const char *existing, const char *new_name) {
  return link(existing, new_name);
}
int os_rename(const char *from, const char *to) { return rename(from, to); }
// With a null resolved, the result is allocated and the caller frees it.
char *os_realpath(const char *path, char *resolved) { return realpath(path, resolved); }

DIR *os_opendir(const char *path) { return opendir(path); }
// Null means the end or an error; only an errno cleared beforehand tells them apart.
struct dirent *os_readdir(DIR *dir) {
  return readdir(dir);
}
int os_closedir(DIR *dir) { return closedir(dir); }

int os_fsync(int fd) { return fsync(fd); }
int os_fchown(int fd, unsigned uid, unsigned gid) {
  return fchown(fd, (uid_t)uid, (gid_t)gid);
}
int os_fchmod(int fd, unsigned mode) { return fchmod(fd, (mode_t)mode); }

// Does not wait: a lock held by another process gives -1 at once. The lock belongs to the process,
// so closing any of its descriptors for this file drops it.
int os_try_lock(int fd) {
  struct flock l;
  // Zero l_start and l_len cover the whole file, however far it grows.
  memset(&l, 0, sizeof l);
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  return fcntl(fd, F_SETLK, &l);
}

// Inode numbers are unique only within one device, so both must match. A failed fstat also gives
// 0.
int os_same_open_file(int a, int b) {
  struct stat x, y;
  return fstat(a, &x) == 0 && fstat(b, &y) == 0 && x.st_dev == y.st_dev &&
         x.st_ino == y.st_ino;
}
