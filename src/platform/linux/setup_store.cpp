/*
** The system folder of our layer and its INF store. The system folder's
** place is a setting (TAVRINKIT_SYSTEM_DIR, else a per-user folder); it
** holds inf/, the "system INF folder" that SetupGetInfFileListA lists and
** SetupCopyOEMInfA copies into as oemN.inf (refused to a 32-bit caller on
** 64-bit Windows, and on 64-bit Windows 8 and later for an INF that names
** no catalog, as version.cpp plays them), and the device registry of
** devices.cpp. Also the small file helpers the layer shares (layer.h).
*/
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "handles.h"
#include "inf_parser.h"
#include "layer.h"

/* ---- the system folder ---- */

int tk_system_dir(char *out, size_t size) {
  if (size)
    out[0] = 0;
  const char *dir = getenv(TK_SYSTEM_DIR_ENV);
  int n = -1;
  if (dir && dir[0]) {
    size_t len = strlen(dir);
    n = snprintf(out, size, "%s%s", dir, dir[len - 1] == '/' ? "" : "/");
  } else {
    const char *data = getenv("XDG_DATA_HOME");
    const char *home = getenv("HOME");
    if (data && data[0] == '/')
      n = snprintf(out, size, "%s/tavrinkit-system/", data);
    else if (home && home[0] == '/')
      n = snprintf(out, size, "%s/.local/share/tavrinkit-system/", home);
  }
  if (n <= 0 || (size_t)n >= size) {
    if (size)
      out[0] = 0;
    return -1;
  }
  return 0;
}

static int system_file(char *out, size_t size, const char *name) {
  char dir[4096];
  if (tk_system_dir(dir, sizeof dir) != 0)
    return -1;
  int n = snprintf(out, size, "%s%s", dir, name);
  if (n <= 0 || (size_t)n >= size) {
    if (size)
      out[0] = 0;
    return -1;
  }
  return 0;
}

int tk_inf_dir(char *out, size_t size) { return system_file(out, size, "inf/"); }

int tk_device_registry_path(char *out, size_t size) {
  return system_file(out, size, "devices.txt");
}

int tk_registry_dir(char *out, size_t size) {
  const char *dir = getenv(TK_REGISTRY_DIR_ENV);
  if (!dir || !dir[0])
    return system_file(out, size, "registry/");
  size_t len = strlen(dir);
  int n = snprintf(out, size, "%s%s", dir, dir[len - 1] == '/' ? "" : "/");
  if (n <= 0 || (size_t)n >= size) {
    if (size)
      out[0] = 0;
    return -1;
  }
  return 0;
}

/* ---- file helpers ---- */

int tk_make_dirs(const char *path) {
  char part[4096];
  int n = snprintf(part, sizeof part, "%s", path);
  if (n <= 0 || (size_t)n >= sizeof part) {
    errno = ENAMETOOLONG;
    return -1;
  }
  for (char *p = part + 1;; p++) {
    if (*p != '/' && *p != 0)
      continue;
    char c = *p;
    *p = 0;
    if (mkdir(part, 0755) != 0 && errno != EEXIST)
      return -1;
    struct stat st;
    if (stat(part, &st) != 0)
      return -1;
    if (!S_ISDIR(st.st_mode)) {
      errno = ENOTDIR;
      return -1;
    }
    *p = c;
    if (c == 0 || p[1] == 0)
      break;
  }
  return 0;
}

char *tk_read_whole_file(const char *path, size_t max_bytes, size_t *size) {
  /* Non-blocking, so that a FIFO planted under an INF name is refused
  ** below instead of hanging the open. */
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    errno = err;
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return nullptr;
  }
  if ((size_t)st.st_size > max_bytes) {
    close(fd);
    errno = EFBIG;
    return nullptr;
  }
  size_t cap = (size_t)st.st_size;
  char *buf = static_cast<char *>(malloc(cap + 1));
  if (!buf) {
    close(fd);
    errno = ENOMEM;
    return nullptr;
  }
  size_t len = 0;
  while (len < cap) {
    ssize_t r = read(fd, buf + len, cap - len);
    if (r < 0 && errno == EINTR)
      continue;
    if (r <= 0)
      break; /* a file that shrank meanwhile: what was there */
    len += (size_t)r;
  }
  close(fd);
  buf[len] = 0;
  *size = len;
  return buf;
}

/* Writes all bytes to fd; 0 or -1 with errno. */
static int write_all(int fd, const char *bytes, size_t size) {
  while (size) {
    ssize_t w = write(fd, bytes, size);
    if (w < 0 && errno == EINTR)
      continue;
    if (w <= 0)
      return -1;
    bytes += w;
    size -= (size_t)w;
  }
  return 0;
}

/* A new temporary file beside path (name in tmp, 4096 bytes), open for
** writing; the name does not end in ".inf", so the store never lists it. */
static int open_beside(const char *path, char *tmp) {
  int n = snprintf(tmp, 4096, "%.4000s.tmp.XXXXXX", path);
  if (n <= 0 || n >= 4096 || strlen(path) > 4000) {
    errno = ENAMETOOLONG;
    return -1;
  }
  return mkostemp(tmp, O_CLOEXEC);
}

/* Fills the temporary file fd (named tmp) with bytes and closes it; on
** failure it is removed. 0 or -1 with errno. */
static int fill_and_close(int fd, const char *tmp, const char *bytes, size_t size) {
  if (write_all(fd, bytes, size) != 0 || fchmod(fd, 0644) != 0 || fsync(fd) != 0) {
    int err = errno;
    close(fd);
    unlink(tmp);
    errno = err;
    return -1;
  }
  if (close(fd) != 0) {
    int err = errno;
    unlink(tmp);
    errno = err;
    return -1;
  }
  return 0;
}

int tk_write_file_atomic(const char *path, const char *bytes, size_t size) {
  char tmp[4096];
  int fd = open_beside(path, tmp);
  if (fd < 0 || fill_and_close(fd, tmp, bytes, size) != 0)
    return -1;
  if (rename(tmp, path) != 0) {
    int err = errno;
    unlink(tmp);
    errno = err;
    return -1;
  }
  return 0;
}

DWORD tk_error_from_errno(int err) {
  switch (err) {
  case ENOENT:
    return ERROR_FILE_NOT_FOUND;
  case ENOTDIR:
  case ENAMETOOLONG:
  case ELOOP:
    return TK_ERROR_PATH_NOT_FOUND;
  case EACCES:
  case EPERM:
  case EROFS:
  case EISDIR:
    return ERROR_ACCESS_DENIED;
  case ENOMEM:
    return ERROR_NOT_ENOUGH_MEMORY;
  case ENOSPC:
  case EDQUOT:
    return TK_ERROR_DISK_FULL;
  case EINVAL:
    return ERROR_INVALID_PARAMETER;
  default:
    return TK_ERROR_GEN_FAILURE;
  }
}

/* ---- the INF store ---- */

namespace {

bool has_inf_suffix(const char *name) {
  size_t n = strlen(name);
  return n > 4 && strcasecmp(name + n - 4, ".inf") == 0;
}

/* The names of the regular ".inf" files in dir, sorted, in one malloc'd
** block of pointers followed by the names. Null with errno on failure;
** a folder that does not exist gives an empty list. */
char **list_infs(const char *dir, int *count) {
  *count = 0;
  DIR *d = opendir(dir);
  if (!d) {
    if (errno != ENOENT)
      return nullptr;
    return static_cast<char **>(calloc(1, sizeof(char *)));
  }
  size_t cap = 64, used = 0, bytes = 0;
  char **names = static_cast<char **>(malloc(cap * sizeof(char *)));
  struct dirent *e;
  while (names && (e = readdir(d)) != nullptr) {
    if (!has_inf_suffix(e->d_name))
      continue;
    struct stat st;
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
      continue;
    if (used == cap) {
      cap *= 2;
      char **p = static_cast<char **>(realloc(names, cap * sizeof(char *)));
      if (!p) {
        for (size_t k = 0; k < used; k++)
          free(names[k]);
        free(names);
        names = nullptr;
        break;
      }
      names = p;
    }
    names[used] = strdup(e->d_name);
    if (!names[used])
      break;
    bytes += strlen(names[used]) + 1;
    used++;
  }
  closedir(d);
  if (!names) {
    errno = ENOMEM;
    return nullptr;
  }
  std::sort(names, names + used,
            [](const char *a, const char *b) { return strcmp(a, b) < 0; });
  /* One block: the pointers, then the names. */
  char **block = static_cast<char **>(malloc((used + 1) * sizeof(char *) + bytes));
  if (block) {
    char *at = reinterpret_cast<char *>(block + used + 1);
    for (size_t k = 0; k < used; k++) {
      size_t len = strlen(names[k]) + 1;
      memcpy(at, names[k], len);
      block[k] = at;
      at += len;
    }
    block[used] = nullptr;
    *count = (int)used;
  }
  for (size_t k = 0; k < used; k++)
    free(names[k]);
  free(names);
  if (!block)
    errno = ENOMEM;
  return block;
}

} // namespace

BOOL SetupGetInfFileListA(PCSTR directory, DWORD, PSTR buffer, DWORD size,
                          PDWORD required_size) {
  char dir[4096];
  if (directory) {
    int n = snprintf(dir, sizeof dir, "%s%s", directory,
                     directory[0] && directory[strlen(directory) - 1] == '/' ? "" : "/");
    if (n <= 0 || (size_t)n >= sizeof dir) {
      SetLastError(TK_ERROR_PATH_NOT_FOUND);
      return FALSE;
    }
  } else if (tk_inf_dir(dir, sizeof dir) != 0) {
    SetLastError(TK_ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  int count = 0;
  char **names = list_infs(dir, &count);
  if (!names) {
    SetLastError(tk_error_from_errno(errno));
    return FALSE;
  }
  size_t need = 1;
  for (int k = 0; k < count; k++)
    need += strlen(names[k]) + 1;
  if (required_size)
    *required_size = (DWORD)need;
  if (!buffer) {
    free(names);
    if (size != 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    return TRUE;
  }
  if (need > size) {
    free(names);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  size_t at = 0;
  for (int k = 0; k < count; k++) {
    size_t len = strlen(names[k]) + 1;
    memcpy(buffer + at, names[k], len);
    at += len;
  }
  buffer[at] = 0;
  free(names);
  return TRUE;
}

namespace {

/* Fills destination (as SetupCopyOEMInfA returns it) with path. */
BOOL give_destination(const char *path, PSTR destination, DWORD destination_size,
                      PDWORD required_size, PSTR *destination_component) {
  size_t need = strlen(path) + 1;
  if (required_size)
    *required_size = (DWORD)need;
  if (!destination)
    return TRUE;
  if (need > destination_size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  memcpy(destination, path, need);
  if (destination_component)
    *destination_component = strrchr(destination, '/') + 1;
  return TRUE;
}

/* 1 when the store file dir + name holds exactly bytes. */
bool same_bytes(const char *dir, const char *name, const char *bytes, size_t size) {
  char path[4096];
  int n = snprintf(path, sizeof path, "%s%s", dir, name);
  if (n <= 0 || (size_t)n >= sizeof path)
    return false;
  struct stat st;
  if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode) || (size_t)st.st_size != size)
    return false;
  size_t got = 0;
  char *have = tk_read_whole_file(path, size, &got);
  bool same = have && got == size && memcmp(have, bytes, size) == 0;
  free(have);
  return same;
}

} // namespace

BOOL SetupCopyOEMInfA(PCSTR source, PCSTR, DWORD, DWORD, PSTR destination,
                      DWORD destination_size, PDWORD required_size,
                      PSTR *destination_component) {
  if (!source || !source[0]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (tk_played_wow64()) {
    SetLastError(ERROR_IN_WOW64);
    return FALSE;
  }
  size_t size = 0;
  char *bytes = tk_read_whole_file(source, 64u << 20, &size);
  if (!bytes) {
    SetLastError(tk_error_from_errno(errno));
    return FALSE;
  }
  if (tk_played_needs_catalog()) {
    inf_doc doc = {};
    if (inf_parse(bytes, size, &doc) != 0) {
      free(bytes);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    int named = inf_names_catalog(&doc);
    inf_doc_free(&doc);
    if (!named) {
      free(bytes);
      SetLastError(ERROR_NO_CATALOG_FOR_OEM_INF);
      return FALSE;
    }
  }
  char dir[4096];
  if (tk_inf_dir(dir, sizeof dir) != 0) {
    free(bytes);
    SetLastError(TK_ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (tk_make_dirs(dir) != 0) {
    DWORD code = tk_error_from_errno(errno);
    free(bytes);
    SetLastError(code);
    return FALSE;
  }
  /* Already in the store: the same name is the answer, nothing is copied. */
  int count = 0;
  char **names = list_infs(dir, &count);
  if (!names) {
    DWORD code = tk_error_from_errno(errno);
    free(bytes);
    SetLastError(code);
    return FALSE;
  }
  char path[4096];
  for (int k = 0; k < count; k++) {
    if (!same_bytes(dir, names[k], bytes, size))
      continue;
    snprintf(path, sizeof path, "%s%s", dir, names[k]);
    free(names);
    free(bytes);
    return give_destination(path, destination, destination_size, required_size,
                            destination_component);
  }
  free(names);

  /* A full temporary copy first, then linked in under the first free
  ** oemN.inf: link() never replaces a name that appeared meanwhile. */
  char target[4096 + 8];
  snprintf(target, sizeof target, "%soem", dir);
  char tmp[4096];
  int fd = open_beside(target, tmp);
  if (fd < 0 || fill_and_close(fd, tmp, bytes, size) != 0) {
    DWORD code = tk_error_from_errno(errno);
    free(bytes);
    SetLastError(code);
    return FALSE;
  }
  free(bytes);
  for (int number = 0; number < 100000; number++) {
    int n = snprintf(path, sizeof path, "%soem%d.inf", dir, number);
    if (n <= 0 || (size_t)n >= sizeof path)
      break;
    if (link(tmp, path) == 0) {
      unlink(tmp);
      return give_destination(path, destination, destination_size, required_size,
                              destination_component);
    }
    if (errno != EEXIST) {
      DWORD code = tk_error_from_errno(errno);
      unlink(tmp);
      SetLastError(code);
      return FALSE;
    }
  }
  unlink(tmp);
  SetLastError(TK_ERROR_GEN_FAILURE);
  return FALSE;
}
