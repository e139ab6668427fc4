/*
** The file calls of the modules, one named primitive per POSIX call.
**
** Each os_NAME keeps the contract of the POSIX call NAME: the same
** arguments, results and errno. Names are UTF-8. One implementation per
** system: platform/posix/files.cpp forwards to the call itself, and
** platform/windows/files.cpp converts every name to UTF-16 and calls the
** runtime's wide form, because the narrow forms read a name in the code
** page of the system, which cannot hold most letters. Text that is not
** valid UTF-8 is refused there with EILSEQ, never guessed at.
**
** Where Windows has no such thing, the Windows half says what it does
** instead: there are no symbolic links (os_lstat is os_stat), owners or
** permission bits beyond read-only (os_fchown and os_fchmod succeed and
** change nothing), and a folder has no mode. os_rename replaces an
** existing file on both, as POSIX's rename does: the file writer replaces
** files by renaming a finished copy over them.
**
** The POSIX constants the Windows runtime lacks are given here with their
** Windows meaning, for the modules that pass them to these calls.
*/
#ifndef TAVRINKIT_PLATFORM_FILES_H
#define TAVRINKIT_PLATFORM_FILES_H

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>

/* Text and binary are one on POSIX; only Windows translates line ends. */
#ifndef O_BINARY
#define O_BINARY 0
#endif

#ifdef _WIN32
#ifndef O_DIRECTORY
#define O_DIRECTORY 0 /* Windows opens a folder like a file */
#endif
/* The Windows half fills the runtime's plain struct stat; a source built
** for 64-bit offsets would hand it the runtime's renamed one. */
#if defined(_FILE_OFFSET_BITS) && _FILE_OFFSET_BITS == 64
#error "platform/files.h: the Windows build uses the runtime's plain struct stat"
#endif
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
#endif /* _WIN32 */

/* open(2); mode is read when flags has O_CREAT. */
int os_open(const char *path, int flags, ...);
FILE *os_fopen(const char *path, const char *mode);

/* stat(2), lstat(2), fstat(2). A folder's name may end in "/" (the name
** must then be a folder, else ENOTDIR). On Windows sizes beyond 31 bits
** read as 2^31 - 1. */
int os_stat(const char *path, struct stat *st);
int os_lstat(const char *path, struct stat *st);
int os_fstat(int fd, struct stat *st);

/* mkdir(2) (Windows: the runtime's default, mode has no meaning), rmdir(2),
** unlink(2). */
int os_mkdir(const char *path, unsigned mode);
int os_rmdir(const char *path);
int os_unlink(const char *path);
/* access(2). Windows: only the read-only bit exists and a folder is always
** writable to it; a folder's name may end in "/". */
int os_access(const char *path, int mode);
/* link(2): a second name for a file; on Windows an NTFS hard link, and
** EXDEV where the disk has none (the caller copies). */
int os_link(const char *existing, const char *new_name);
/* rename(2): replaces an existing file at to. */
int os_rename(const char *from, const char *to);
/* realpath(3). POSIX: a null resolved gives a path to free(). Windows:
** resolved must be given and hold PATH_BYTES bytes
** (platform/path_size.h); the path has "/" between names and none at its
** end (a root keeps its own), and junctions and links are not resolved.
** Null (errno ENOENT) when it does not exist. */
char *os_realpath(const char *path, char *resolved);

/* opendir(3), readdir(3), closedir(3). On Windows a name longer than a
** dirent holds (259 bytes) is left out of the listing. */
DIR *os_opendir(const char *path);
struct dirent *os_readdir(DIR *dir);
int os_closedir(DIR *dir);

/* fsync(2), fchown(2), fchmod(2). Windows: the runtime's flush to the
** disk; files have no owner to keep and only the read-only bit, which a
** new file has as the runtime's default: both change nothing and give 0. */
int os_fsync(int fd);
int os_fchown(int fd, unsigned uid, unsigned gid);
int os_fchmod(int fd, unsigned mode);

/* An exclusive lock of the open file, refused at once when another
** process holds one (POSIX: a write lock of the whole file, which goes
** with any close of the file by the process; Windows: the file's first
** byte). 0 or -1. */
int os_try_lock(int fd);
/* 1 when two open descriptors are one file (the same device and file
** number; Windows: volume and file index, as its stat gives none), else
** 0. */
int os_same_open_file(int a, int b);

#endif /* TAVRINKIT_PLATFORM_FILES_H */
