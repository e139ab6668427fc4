/*
** The file writer: one payload entry's bytes to base + subdir + name, with
** checked creation of the folders between base and the file, and nothing
** created or replaced outside base, also through a symbolic link planted
** inside it. An existing file is replaced atomically (a temporary
** file beside it, renamed over it after a clean close), so a failure never
** leaves a half-written copy of a file that was there before.
*/
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "install/file_ops.h"
#include "install/install.h"
#include "payload/payload.h"

static int mkdir_call(const char *path, unsigned mode) {
  return mkdir(path, (mode_t)mode);
}

static int sync_fs_call(int fd) {
#ifdef __linux__
  return syncfs(fd);
#else
  return fsync(fd);
#endif
}

install_file_ops_table install_file_ops = {fwrite,     fflush, fclose,      rename,
                                           mkdir_call, fsync,  sync_fs_call};

void install_file_ops_reset(void) {
  install_file_ops = {fwrite, fflush, fclose, rename, mkdir_call, fsync, sync_fs_call};
}

int dir_exists(const char *path) {
  DIR *d = opendir(path);
  if (!d)
    return 0;
  closedir(d);
  return 1;
}

int make_dirs_within(const char *path, const char *root) {
  if (dir_exists(path))
    return 0;
  if (!dir_exists(root)) {
    report_error("Directory \"%s\" does not exist!", root);
    return -1;
  }
  size_t k = strlen(root);
  if (strncmp(path, root, k) != 0) {
    report_error("Trying to create directory \"%s\", but not within \"%s\"", path, root);
    return -1;
  }
  for (;;) {
    const char *slash = strchr(path + k, '/');
    if (!slash)
      break;
    char prefix[PATH_BYTES];
    size_t len = (size_t)(slash - path) + 1;
    snprintf(prefix, sizeof prefix, "%.*s", (int)len, path);
    if (!dir_exists(prefix)) {
      /* A link planted on the way must not make us create folders
      ** elsewhere. */
      if (target_within_folder(root, prefix) != 0)
        return -1;
      errno = 0;
      if (install_file_ops.mkdir(prefix, 0777) != 0) {
        /* It is not a folder we can open, yet something has its name: a
        ** file, in the user's words. */
        int code = errno == EEXIST ? ENOTDIR : errno;
        report_system_error(code, "Unable to create directory \"%s\".", prefix);
        return -1;
      }
      if (!dir_exists(prefix)) {
        /* Created but unreadable (for instance no search permission): say
        ** so rather than leave an older message standing. */
        report_error("Unable to open directory \"%s\".", prefix);
        return -1;
      }
    }
    k = len;
  }
  if (dir_exists(path))
    return 0;
  report_error("Could not create directory \"%s\"!", path);
  return -1;
}

/* Paths hold at most PATH_CHARS characters (the limit of the Windows
** calls), the temporary neighbour of a file included. */
static const size_t kMaxPath = PATH_CHARS;

int temp_name_beside(const char *target, char *tmp, size_t cap) {
  /* The folder ends at the last separator of either kind: the temporary
  ** folder of Windows is written with backslashes. */
  const char *name = target;
  for (const char *p = target; *p; p++)
    if (*p == '/' || *p == '\\')
      name = p + 1;
  size_t dir_len = (size_t)(name - target);
  size_t name_len = path_chars(name);
  /* ".<name>.tk.tmp" while it fits and stays a valid file name (255). */
  if (name_len <= 200) {
    int n = snprintf(tmp, cap, "%.*s.%s.tk.tmp", (int)dir_len, target, name);
    if (n >= 0 && (size_t)n < cap && path_chars(tmp) <= kMaxPath)
      return 1;
  }
  /* Else ".tk" and eight hex digits of an FNV-1a hash of the name: still
  ** fixed per file, and no name of ours ends that way. */
  uint32_t h = 2166136261u;
  for (const char *p = name; *p; p++)
    h = (h ^ (unsigned char)*p) * 16777619u;
  int n = snprintf(tmp, cap, "%.*s.tk%08lx", (int)dir_len, target, (unsigned long)h);
  return n >= 0 && (size_t)n < cap && path_chars(tmp) <= kMaxPath ? 1 : 0;
}

/* Opens a new file beside target (same folder, so rename stays on one file
** system) with the given mode; fills tmp with its name (temp_name_beside).
** -1 when it cannot be made, -2 when no temporary name fits beside target.
**
** The name is fixed per target: a copy left by an installer that was
** killed mid-write is removed by the next write of the same file instead
** of staying for good. Whatever stands at that name is unlinked first and
** the file is then made exclusively, so a planted link is never followed. */
static int open_temp_beside(const char *target, mode_t mode, char *tmp, size_t cap) {
  if (!temp_name_beside(target, tmp, cap))
    return -2;
  if (unlink(tmp) != 0 && errno != ENOENT)
    return -1;
  return open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
}

/* Removes the temporary file tmp; an empty name (in-place write) is none. */
static void discard_temp(const char *tmp) {
  int kept = errno; /* the reason is the failed call's, not this one's */
  if (tmp[0])
    unlink(tmp);
  errno = kept;
}

int replace_error;

static replace_result replace_steps(const char *path, const void *data, size_t size);

replace_result replace_file(const char *path, const void *data, size_t size) {
  errno = 0;
  replace_result r = replace_steps(path, data, size);
  replace_error = r == REPLACE_OK ? 0 : errno;
  return r;
}

static replace_result replace_steps(const char *path, const void *data, size_t size) {
  /* A symbolic link keeps pointing at the file it named: replace that one. */
  char resolved[PATH_MAX];
  const char *target = path;
  struct stat st;
  int exists = 0;
  if (lstat(path, &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      if (!realpath(path, resolved))
        return REPLACE_OPEN_FAILED;
      target = resolved;
      if (stat(target, &st) != 0)
        return REPLACE_OPEN_FAILED;
    }
    if (!S_ISREG(st.st_mode)) {
      errno = S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
      return REPLACE_OPEN_FAILED;
    }
    /* Only a file that we could have overwritten in place may be replaced:
    ** a read-only file keeps its content, as it would without the rename. */
    int probe = open(target, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0)
      return REPLACE_OPEN_FAILED;
    close(probe);
    exists = 1;
  }

  char tmp[(PATH_MAX > PATH_BYTES ? PATH_MAX : PATH_BYTES) + 64];
  int fd =
      open_temp_beside(target, exists ? (st.st_mode & 07777) : 0666, tmp, sizeof tmp);
  int in_place = fd == -2;
  if (in_place) {
    /* A target so near the path limit that no temporary name fits beside
    ** it (a short name in a deep folder) is written in place, as a plain
    ** write would: truncated when it exists (it is a regular file, tested
    ** above), else made exclusively, so no planted link is followed. */
    tmp[0] = 0;
    fd = open(target,
              exists ? O_WRONLY | O_TRUNC | O_CLOEXEC
                     : O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
              0666);
  }
  if (fd < 0)
    return REPLACE_OPEN_FAILED;
  if (exists && !in_place) {
    /* open() applied the umask; the replaced file keeps its exact bits and,
    ** where we are allowed to (as root), its owner. */
    if (fchown(fd, st.st_uid, st.st_gid) != 0) {
      /* not permitted for an ordinary user: the file becomes ours */
    }
    if (fchmod(fd, st.st_mode & 07777) != 0) {
      /* the umask-limited bits stay */
    }
  }
  FILE *f = fdopen(fd, "wb");
  if (!f) {
    close(fd);
    discard_temp(tmp);
    return REPLACE_OPEN_FAILED;
  }
  replace_result r = REPLACE_OK;
  if (install_file_ops.write(data, 1, size, f) < size)
    r = REPLACE_SHORT_WRITE;
  else if (install_file_ops.flush(f) != 0)
    r = REPLACE_FLUSH_FAILED;
  if (r != REPLACE_OK) {
    int kept = errno;
    fclose(f);
    errno = kept;
    discard_temp(tmp);
    return r;
  }
  if (install_file_ops.close(f) != 0) {
    discard_temp(tmp);
    return REPLACE_CLOSE_FAILED;
  }
  if (!in_place && install_file_ops.rename(tmp, target) != 0) {
    discard_temp(tmp);
    return REPLACE_RENAME_FAILED;
  }
  return REPLACE_OK;
}

unsigned char *read_whole_file(const char *path, size_t *size) {
  FILE *f = fopen(path, "rb");
  if (!f)
    return nullptr;
  struct stat st;
  unsigned char *buf = nullptr;
  if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0) {
    *size = (size_t)st.st_size;
    buf = static_cast<unsigned char *>(malloc(*size ? *size : 1));
    if (buf && fread(buf, 1, *size, f) != *size) {
      free(buf);
      buf = nullptr;
    }
  }
  fclose(f);
  return buf;
}

int check_payload_index(int index) {
  if (index >= 0 && index < PAYLOAD_COUNT)
    return 0;
  report_error("Unable to find payload entry %d.", index);
  return -1;
}

void report_replace_failure(replace_result r, const replace_messages *m,
                            const char *subdir, const char *name) {
  const char *format = m->open;
  switch (r) {
  case REPLACE_OK:
  case REPLACE_OPEN_FAILED:
  case REPLACE_RENAME_FAILED:
    break;
  case REPLACE_SHORT_WRITE:
    format = m->short_write;
    break;
  case REPLACE_FLUSH_FAILED:
    format = m->flush;
    break;
  case REPLACE_CLOSE_FAILED:
    format = m->close;
    break;
  }
  report_system_error(replace_error, format, subdir, name);
}

static const replace_messages kFileMessages = {
    "Unable to write file \"%s%s\".",
    "Error while writing to file \"%s%s\".",
    "Error after writing to file \"%s%s\".",
    "Error closing file \"%s%s\".",
};

int write_entry(const char *base, const char *subdir, const char *name, int index) {
  /* All that can be known before the first folder is made, so that a
  ** refused write leaves nothing behind and a dry run can ask the same. */
  if (check_payload_index(index) != 0 || check_write_target(base, subdir, name) != 0)
    return -1;
  char path[PATH_BYTES];
  int n = snprintf(path, sizeof path, "%s%s", base, subdir);
  if (n < 0)
    n = 0;
  int r = make_dirs_within(path, base);
  if (r != 0)
    return r;
  int room = (PATH_BYTES - 1) - n;
  if (room < 0)
    room = 0;
  for (const char *s = strchr(name, '/'); s; s = strchr(s + 1, '/')) {
    int take = (int)(s - name) + 1;
    if (take > room)
      take = room;
    snprintf(path, sizeof path, "%s%s%.*s", base, subdir, take, name);
    r = make_dirs_within(path, base);
    if (r != 0)
      return r;
  }
  int full = snprintf(path, sizeof path, "%s%s%s", base, subdir, name);
  if (full < 0 || full >= (int)sizeof path || path_chars(path) > PATH_CHARS) {
    /* A cut path would name some other file: refuse instead. */
    report_error("Unable to write file \"%s%s\", its path is too long.", subdir, name);
    return -1;
  }
  /* The file, or a link standing at its name, must lead to a place inside
  ** base: a link that stays inside is written through, one that leaves it
  ** is refused. */
  if (target_within_folder(base, path) != 0)
    return -1;
  replace_result done = replace_file(path, payload_data[index], payload_sizes[index]);
  if (done == REPLACE_OK)
    return 0;
  report_replace_failure(done, &kFileMessages, subdir, name);
  return -1;
}
