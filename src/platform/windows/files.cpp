/*
** The file primitives of platform/files.h on Windows: each converts its
** names from UTF-8 to UTF-16 and calls the runtime's wide form, keeping
** the POSIX contract of the call it stands for (the same results and
** errno, EILSEQ for a name that is not valid UTF-8).
*/
#include "platform/files.h"

#include <windows.h>

#include <direct.h>
#include <errno.h>
#include <io.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "platform/path_size.h"
#include "platform/windows/utf8_services.h"

namespace {

const int kWideName = TK_WIDE_NAME;

/* errno for the last error of a failed wide call. */
void set_errno_from(DWORD code) {
  switch (code) {
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
    errno = ENOENT;
    break;
  case ERROR_ACCESS_DENIED:
  case ERROR_SHARING_VIOLATION:
    errno = EACCES;
    break;
  case ERROR_ALREADY_EXISTS:
  case ERROR_FILE_EXISTS:
    errno = EEXIST;
    break;
  case ERROR_FILENAME_EXCED_RANGE:
    errno = ENAMETOOLONG;
    break;
  default:
    errno = EIO;
  }
}

/* A name with its closing separators taken off (a root's stays): POSIX
** takes a folder's name with a closing "/", the runtime refuses it. 1 when
** there were any. */
int strip_closing_separators(wchar_t *name) {
  size_t n = wcslen(name);
  int stripped = 0;
  while (n > 1 && (name[n - 1] == L'/' || name[n - 1] == L'\\') && name[n - 2] != L':') {
    name[--n] = 0;
    stripped = 1;
  }
  return stripped;
}

/* File status into the runtime's plain struct stat. Sizes beyond 31 bits
** read as 2^31 - 1. */
void copy_status(const struct _stat64 *s, struct stat *st) {
  memset(st, 0, sizeof *st);
  st->st_dev = s->st_dev;
  st->st_ino = s->st_ino;
  st->st_mode = s->st_mode;
  st->st_nlink = s->st_nlink;
  st->st_uid = s->st_uid;
  st->st_gid = s->st_gid;
  st->st_rdev = s->st_rdev;
  st->st_size = s->st_size > 0x7fffffff ? 0x7fffffff : (_off_t)s->st_size;
  st->st_atime = s->st_atime;
  st->st_mtime = s->st_mtime;
  st->st_ctime = s->st_ctime;
}

} // namespace

int os_stat(const char *path, struct stat *st) {
  wchar_t name[kWideName];
  struct _stat64 s;
  if (!tk_wide_name(path, name))
    return -1;
  int folder = strip_closing_separators(name);
  if (_wstat64(name, &s) != 0)
    return -1;
  if (folder && !S_ISDIR(s.st_mode)) {
    errno = ENOTDIR;
    return -1;
  }
  copy_status(&s, st);
  return 0;
}

/* With no symbolic links, lstat is stat. */
int os_lstat(const char *path, struct stat *st) { return os_stat(path, st); }

int os_fstat(int fd, struct stat *st) {
  struct _stat64 s;
  if (_fstat64(fd, &s) != 0)
    return -1;
  copy_status(&s, st);
  return 0;
}

FILE *os_fopen(const char *path, const char *mode) {
  wchar_t name[kWideName], wmode[16];
  if (!tk_wide_name(path, name) || tk_widen(mode, wmode, 16) != 0)
    return nullptr;
  return _wfopen(name, wmode);
}

int os_open(const char *path, int flags, ...) {
  int mode = 0;
  if (flags & O_CREAT) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, int);
    va_end(args);
  }
  wchar_t name[kWideName];
  if (!tk_wide_name(path, name))
    return -1;
  return _wopen(name, flags, mode);
}

int os_mkdir(const char *path, unsigned) {
  wchar_t name[kWideName];
  if (!tk_wide_name(path, name))
    return -1;
  return _wmkdir(name);
}

int os_rmdir(const char *path) {
  wchar_t name[kWideName];
  if (!tk_wide_name(path, name))
    return -1;
  return _wrmdir(name);
}

int os_unlink(const char *path) {
  wchar_t name[kWideName];
  if (!tk_wide_name(path, name))
    return -1;
  return _wunlink(name);
}

int os_access(const char *path, int mode) {
  wchar_t name[kWideName];
  if (!tk_wide_name(path, name))
    return -1;
  strip_closing_separators(name);
  return _waccess(name, mode);
}

int os_link(const char *existing, const char *new_name) {
  wchar_t a[kWideName], b[kWideName];
  if (!tk_wide_name(existing, a) || !tk_wide_name(new_name, b))
    return -1;
  if (CreateHardLinkW(b, a, nullptr))
    return 0;
  errno = EXDEV; /* FAT and network folders have no links: the caller copies */
  return -1;
}

int os_rename(const char *from, const char *to) {
  wchar_t a[kWideName], b[kWideName];
  if (!tk_wide_name(from, a) || !tk_wide_name(to, b))
    return -1;
  if (MoveFileExW(a, b, MOVEFILE_REPLACE_EXISTING))
    return 0;
  set_errno_from(GetLastError());
  return -1;
}

char *os_realpath(const char *path, char *resolved) {
  wchar_t name[kWideName], full[kWideName];
  if (!tk_wide_name(path, name) || !_wfullpath(full, name, kWideName))
    return nullptr;
  DWORD attributes = GetFileAttributesW(full);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    set_errno_from(GetLastError());
    return nullptr;
  }
  /* The program's own paths use "/", and callers compare them as text. */
  size_t n = wcslen(full);
  int closing = n > 0 && (full[n - 1] == L'\\' || full[n - 1] == L'/');
  for (size_t i = 0; i < n; i++)
    if (full[i] == L'\\')
      full[i] = L'/';
  while (n > 1 && full[n - 1] == L'/' && full[n - 2] != L':' && full[n - 2] != L'/')
    full[--n] = 0;
  if (closing && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    errno = ENOTDIR;
    return nullptr;
  }
  if (tk_narrow(full, -1, resolved, PATH_BYTES) < 0) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  return resolved;
}

bool tk_same_handle(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x, y;
  return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
         x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

int os_same_open_file(int a, int b) {
  HANDLE ha = reinterpret_cast<HANDLE>(_get_osfhandle(a));
  HANDLE hb = reinterpret_cast<HANDLE>(_get_osfhandle(b));
  return ha != INVALID_HANDLE_VALUE && hb != INVALID_HANDLE_VALUE &&
         tk_same_handle(ha, hb);
}

namespace {
/* What a folder listing of ours holds behind the runtime's DIR pointer. */
struct utf8_listing {
  _WDIR *wide;
  struct dirent entry;
};
} // namespace

DIR *os_opendir(const char *path) {
  wchar_t name[kWideName];
  if (!tk_wide_name(path, name))
    return nullptr;
  utf8_listing *l = static_cast<utf8_listing *>(calloc(1, sizeof(utf8_listing)));
  if (!l)
    return nullptr;
  l->wide = _wopendir(name);
  if (!l->wide) {
    free(l);
    return nullptr;
  }
  return reinterpret_cast<DIR *>(l);
}

struct dirent *os_readdir(DIR *dir) {
  utf8_listing *l = reinterpret_cast<utf8_listing *>(dir);
  while (struct _wdirent *e = _wreaddir(l->wide)) {
    int n = tk_narrow(e->d_name, -1, l->entry.d_name, (int)sizeof l->entry.d_name);
    if (n > 0) {
      l->entry.d_namlen = (unsigned short)(n - 1);
      return &l->entry;
    }
  }
  return nullptr;
}

int os_closedir(DIR *dir) {
  utf8_listing *l = reinterpret_cast<utf8_listing *>(dir);
  int r = _wclosedir(l->wide);
  free(l);
  return r;
}

int os_fsync(int fd) { return _commit(fd); }

int os_fchown(int, unsigned, unsigned) { return 0; }

int os_fchmod(int, unsigned) { return 0; }

int os_try_lock(int fd) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  OVERLAPPED at;
  memset(&at, 0, sizeof at);
  return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)
             ? 0
             : -1;
}
