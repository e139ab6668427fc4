/*
** The few POSIX file calls the modules use, as the Windows runtime offers
** them, for the Windows build.
**
** The modules write files through the runtime's file functions and were
** written against POSIX names; the Windows runtime has most of them, and
** this header fills the rest with their Windows meaning: there are no
** symbolic links, owners or permission bits beyond read-only, and a folder
** has no mode. rename() must replace an existing file as POSIX's does (the
** runtime's own refuses), because the file writer replaces files by
** renaming a finished copy over them. Files opened without O_BINARY are
** not translated either: see binary_mode.cpp. Every name is UTF-8 and
** reaches the wide calls (utf8_services.h). PATH_MAX is left as the
** runtime has it (260, the MAX_PATH of UTF-16 units, too small for such a
** path in UTF-8): path buffers are PATH_BYTES (platform/path_size.h).
*/
#ifndef TAVRINKIT_POSIX_COMPAT_H
#define TAVRINKIT_POSIX_COMPAT_H

#ifdef _WIN32
#include <windows.h>

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "utf8_services.h"

#ifndef O_CLOEXEC
#define O_CLOEXEC O_NOINHERIT /* not inherited by child processes */
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0 /* plain files never block */
#endif
/* The runtime knows no links and its stat reports none; tree_lstat
** (platform/folder_tree.h) reports a junction or symbolic link with this
** type, which no type bit of the runtime's makes up. */
#ifndef S_IFLNK
#define S_IFLNK 0xA000
#endif
#ifndef S_ISLNK
#define S_ISLNK(m) (((m)&S_IFMT) == S_IFLNK)
#endif

#ifdef __cplusplus
/* The folder is created with the runtime's defaults; mode has no meaning. */
static inline int mkdir(const char *path, mode_t mode) {
  (void)mode;
  return tk_mkdir(path);
}

/* With no symbolic links, lstat is stat. */
static inline int lstat(const char *path, struct stat *st) { return tk_stat(path, st); }
#endif

/* An exclusive lock of the file's first byte, refused at once when another
** process holds it. 0 or -1. */
static inline int tk_try_lock(int fd) {
  HANDLE h = (HANDLE)_get_osfhandle(fd);
  OVERLAPPED at;
  memset(&at, 0, sizeof at);
  return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)
             ? 0
             : -1;
}

/* The runtime's flush of a file to the disk. */
static inline int fsync(int fd) { return _commit(fd); }

/* Files have no owner to keep. */
static inline int fchown(int fd, unsigned uid, unsigned gid) {
  (void)fd;
  (void)uid;
  (void)gid;
  return 0;
}

/* Only the read-only bit exists, and a new file already has the runtime's
** default; nothing to change. */
static inline int fchmod(int fd, unsigned mode) {
  (void)fd;
  (void)mode;
  return 0;
}

/* The first occurrence of needle in hay, or null. */
static inline void *memmem(const void *hay, size_t hay_len, const void *needle,
                           size_t needle_len) {
  const unsigned char *h = (const unsigned char *)hay;
  if (needle_len == 0)
    return (void *)hay;
  for (size_t i = 0; i + needle_len <= hay_len; i++)
    if (h[i] == *(const unsigned char *)needle && memcmp(h + i, needle, needle_len) == 0)
      return (void *)(h + i);
  return NULL;
}

#endif /* _WIN32 */

#endif /* TAVRINKIT_POSIX_COMPAT_H */
