/*
** File calls inside one folder tree, the Arduino folder, made through
** handles rather than through paths checked first and used later.
**
** The installer may run as an administrator on a folder that an ordinary
** user owns and can change while the run goes on. So the tree's root is
** opened once, and every later call walks from that handle one name at a
** time and never follows a link, neither on the way nor at the last name:
** a link anywhere gives ELOOP, a name swapped for a link between two calls
** makes the second call fail instead of leading it elsewhere, and no call
** can reach outside the tree.
**
** tree_resolve is the one call that follows links, and only while they
** lead inside the tree: the writer resolves a target once and then acts on
** the link-free path it got.
**
** Paths are relative to the root, with "/" between names ("lib/pde.jar",
** ".tavrinkit/run/3"); a trailing "/" is allowed (the name must then be a
** folder where it exists, else ENOTDIR), and "" names the root.
** An absolute path, an empty name inside ("a//b") or a "." or ".." name
** is refused with EINVAL; on Windows so is a name that Windows' path calls
** cannot reach: one with "\\", ":", "*", "?", '"', "<", ">", "|" or a
** control character, one ending in "." or a space, and a device name such
** as NUL or COM1, with or without an extension.
**
** Every call takes the tree's base path as the installer's other calls
** do. The first call with a base opens it as the root (following the path
** as given: the folder the user chose); later calls with the same base,
** written with or without its closing "/", use that handle, whatever has
** since been renamed or linked at the base's name. tree_close_root lets it
** go. A child process forked after the root is open inherits it (on
** Windows, where a child could not know the handle, it is not inherited).
**
** Results are those of the POSIX calls each one stands for: 0 or a
** descriptor, else -1 with errno. The root itself is never made, removed,
** renamed or linked: on "" mkdir gives EEXIST, unlink EISDIR, rmdir and
** rename EBUSY, link EPERM (from) or EEXIST (to).
**
** One implementation per system:
** platform/posix/folder_tree.cpp (openat2 with its beneath and no-link
** resolution where the kernel has it, else a walk of openat with
** O_NOFOLLOW) and platform/windows/folder_tree.cpp (each folder on the way
** opened without following reparse points and held open, unshared for
** deletion, while the call acts, so that none of them can be renamed or
** replaced meanwhile; every name is opened relative to its folder's
** handle, never by a full path).
*/
#ifndef TAVRINKIT_PLATFORM_FOLDER_TREE_H
#define TAVRINKIT_PLATFORM_FOLDER_TREE_H

#include <stddef.h>
#include <sys/stat.h>

/* Opens base as the root unless it is the open root already. 0 or -1. */
int tree_open_root(const char *base);
/* Closes the root (harmless when none is open). */
void tree_close_root(void);

/* open(2) of rel below the root of base, with flags and mode as open's.
** Never follows a link at any name (O_NOFOLLOW is implied). Returns a
** descriptor of the C runtime (closed with close()). */
int tree_open(const char *base, const char *rel, int flags, unsigned mode);
/* lstat(2) of rel; "" gives the root's own. A link gives S_IFLNK, on
** Windows too: a junction or symbolic link (see platform/files.h). */
int tree_lstat(const char *base, const char *rel, struct stat *st);
int tree_mkdir(const char *base, const char *rel, unsigned mode);
/* unlink(2): as on POSIX, a file's own mode does not stop it, so on
** Windows a Read-only attribute is cleared for the removal; when the file
** keeps other names, they get it back. */
int tree_unlink(const char *base, const char *rel);
int tree_rmdir(const char *base, const char *rel);
/* rename(2) of from to to, both below the same root; replaces a file at
** to as POSIX's rename does, also on Windows. */
int tree_rename(const char *base, const char *from, const char *to);
/* A second name to for the file from (link(2), never following from). */
int tree_link(const char *base, const char *from, const char *to);
/* What stands in the way of replacing or removing the file rel (renaming
** another file over it, deleting it), which POSIX's calls do not know:
** TREE_READ_ONLY when its Read-only attribute is set (Windows refuses to
** rename over such a file or delete it), TREE_IN_USE when another program
** holds it open without sharing its deletion (a sharing violation once it
** is opened for deletion), else TREE_FREE, also when rel is missing, a
** folder or a link. -1 with errno when it cannot be looked at. On POSIX
** it is always TREE_FREE: a file's own mode does not decide whether it
** may be replaced or removed, its folder's does. On Windows the attribute
** is read through the handle that the test for deletion opened. */
enum { TREE_FREE = 0, TREE_READ_ONLY = 1, TREE_IN_USE = 2 };
int tree_blocker(const char *base, const char *rel);
/* Whether tree_blocker can answer anything but TREE_FREE here: the runs'
** looks at every file they change are skipped where it cannot (a look
** each is a third more system calls for an install on POSIX). */
#ifdef _WIN32
enum { TREE_HAS_BLOCKERS = 1 };
#else
enum { TREE_HAS_BLOCKERS = 0 };
#endif
/* fsync(2) of the file or folder rel ("" for the root). On Windows a
** folder needs none and gives 0. It syncs by the system's own call: the
** installer's table of calls that tests make fail (install/file_ops.h) is
** above this layer, so a caller whose syncs tests must fail opens rel with
** tree_open and syncs the descriptor through that table instead. */
int tree_sync(const char *base, const char *rel);
/* Calls each(name, ctx) for every entry of the folder rel but "." and
** "..", until each returns non-zero; returns that value, 0 at the end, -1
** when the folder cannot be read. Entries made or removed by each meanwhile
** may or may not be seen. */
int tree_list(const char *base, const char *rel, int (*each)(const char *name, void *ctx),
              void *ctx);

/* Where rel leads inside the tree: every link among its names that exist
** is followed while it stays inside (a link's target taken from the folder
** that holds the link; an absolute one only when it names a place below
** the root's own path when it was opened, or below the base as written
** when that is absolute), the names that do not exist are kept as written.
** The result, in out (cap bytes), is relative to the root, has no link
** among its existing names and no "." or ".."; "" is the root. 0, or -1
** with EXDEV when it would lead outside, ELOOP after 40 links,
** ENAMETOOLONG when it does not fit. On Windows no link is followed: a
** link among the existing names gives EXDEV. */
int tree_resolve(const char *base, const char *rel, char *out, size_t cap);

/* ---- the installer's own records ---- */

/* Whether rel, a file or folder the installer made for itself, may be
** believed by this process: not a link, owned by this process's own user
** or by the system's administrators (root; on Windows also the
** Administrators group and the system account), and writable by no one
** else. 1 yes; 0 no, with the reason in words ("belongs to another user",
** "can be changed by other users", "is a link") in *why; -1 with errno
** when it cannot be looked at. On Windows the owner and the access list
** are read from a handle of it. */
int tree_trusted(const char *base, const char *rel, const char **why);
/* Makes the folder rel, just created by the installer for its records,
** writable by this process's user and the administrators only (POSIX: no
** write bits for group and others; Windows: an access list of its own,
** inherited by nothing above it, that gives the user, the administrators
** and the system full control and everyone else nothing). 0 or -1. */
int tree_make_private(const char *base, const char *rel);

#endif /* TAVRINKIT_PLATFORM_FOLDER_TREE_H */
