/*
** The file writer: one payload entry's bytes to base + subdir + name, with
** checked creation of the folders between base and the file, and nothing
** created or replaced outside base, also through a symbolic link planted
** inside it or swapped in while the write goes on: the target is resolved
** once (target_check.cpp), and every call after is made on that link-free
** path below the folder's handle (platform/folder_tree.h). An existing file
** is replaced atomically (a temporary file beside it, renamed over it after
** a clean close), so a failure never leaves a half-written copy of a file
** that was there before.
*/
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include "install/file_ops.h"
#include "install/install.h"
#include "payload/payload.h"
#include "platform/files.h"
#include "platform/folder_tree.h"

static int sync_fs_call(int fd) {
#ifdef __linux__
  return syncfs(fd);
#else
  return os_fsync(fd);
#endif
}

install_file_ops_table install_file_ops = {fwrite,     fflush,   fclose,      tree_rename,
                                           tree_mkdir, os_fsync, sync_fs_call};

void install_file_ops_reset(void) {
  install_file_ops = {fwrite,     fflush,   fclose,      tree_rename,
                      tree_mkdir, os_fsync, sync_fs_call};
}

/* Makes the folders of t->rel from t->there on, each checked as it is
** made; mostly there are none. */
static int make_folders(const char *base, const write_target *t) {
  char prefix[PATH_BYTES];
  for (size_t i = t->there; i < t->folder; i++) {
    if (t->rel[i] != '/')
      continue;
    snprintf(prefix, sizeof prefix, "%.*s", (int)i + 1, t->rel);
    errno = 0;
    if (install_file_ops.mkdir(base, prefix, 0777) != 0) {
      /* It is not a folder we can open, yet something has its name: a
      ** file, in the user's words. */
      int code = errno == EEXIST ? ENOTDIR : errno;
      report_system_error(code, "Unable to create directory \"%s%s\".", base, prefix);
      return -1;
    }
    int fd = tree_open(base, prefix, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) {
      /* Created but unreadable (for instance no search permission): say
      ** so rather than leave an older message standing. */
      report_error("Unable to open directory \"%s%s\".", base, prefix);
      return -1;
    }
    close(fd);
  }
  return 0;
}

/* 1 when rel below base leads to a folder; error_text stays as it was. */
static int folder_at(const char *base, const char *rel) {
  kept_error kept;
  keep_error(&kept);
  char real[PATH_BYTES];
  struct stat st;
  int r = resolve_within(base, rel, real, sizeof real) == 0 &&
          tree_lstat(base, real, &st) == 0 && S_ISDIR(st.st_mode);
  restore_error(&kept);
  return r;
}

int make_dirs_within(const char *path, const char *root) {
  struct stat st;
  if (tree_lstat(root, "", &st) != 0 || !S_ISDIR(st.st_mode)) {
    report_error("Directory \"%s\" does not exist!", root);
    return -1;
  }
  size_t k = strlen(root);
  if (strncmp(path, root, k) != 0) {
    report_error("Trying to create directory \"%s\", but not within \"%s\"", path, root);
    return -1;
  }
  /* The folders up to the last "/" are made; a last name without one must
  ** be a folder already. */
  const char *rel = path + k;
  size_t len = strlen(rel);
  int ends_in_slash = len > 0 && rel[len - 1] == '/';
  write_target t;
  if (resolve_within(root, rel, t.rel, sizeof t.rel) != 0)
    return -1;
  size_t n = strlen(t.rel);
  if (ends_in_slash && n > 0 && n + 1 < sizeof t.rel) {
    t.rel[n++] = '/';
    t.rel[n] = 0;
  }
  const char *slash = strrchr(t.rel, '/');
  t.folder = slash ? (size_t)(slash - t.rel) + 1 : 0;
  t.there = 0;
  for (size_t i = 0; i < t.folder; i++) {
    if (t.rel[i] != '/')
      continue;
    t.rel[i] = 0;
    int dir = tree_lstat(root, t.rel, &st) == 0 && S_ISDIR(st.st_mode);
    t.rel[i] = '/';
    if (!dir)
      break;
    t.there = i + 1;
  }
  if (make_folders(root, &t) != 0)
    return -1;
  if (ends_in_slash || folder_at(root, rel))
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
** system) with the given mode; fills tmp with its path below base
** (temp_name_beside of the whole path, whose limit counts base too). -1
** when it cannot be made, -2 when no temporary name fits beside target.
**
** The name is fixed per target: a copy left by an installer that was
** killed mid-write is removed by the next write of the same file instead
** of staying for good. The file is made exclusively, so a planted link is
** never followed; whatever stands at that name is unlinked, and the file
** made exclusively again. */
static int open_temp_beside(const char *base, const char *target, mode_t mode, char *tmp,
                            size_t cap) {
  char path[PATH_BYTES], beside[PATH_BYTES];
  size_t base_len = strlen(base);
  int n = snprintf(path, sizeof path, "%s%s", base, target);
  if (n < 0 || (size_t)n >= sizeof path ||
      !temp_name_beside(path, beside, sizeof beside) || strlen(beside) - base_len >= cap)
    return -2;
  memcpy(tmp, beside + base_len, strlen(beside) - base_len + 1);
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_BINARY | O_CLOEXEC;
  int fd = tree_open(base, tmp, flags, mode);
  if (fd >= 0 || errno != EEXIST)
    return fd;
  if (tree_unlink(base, tmp) != 0 && errno != ENOENT)
    return -1;
  return tree_open(base, tmp, flags, mode);
}

/* Removes the stream's temporary file; an empty name (in-place write) is
** none. */
static void discard_temp(replace_stream *s) {
  int kept = errno; /* the reason is the failed call's, not this one's */
  if (s->tmp[0])
    tree_unlink(s->base, s->tmp);
  s->tmp[0] = 0;
  errno = kept;
}

int replace_error;

/* ---- what this process wrote ---- */

/* The sum of every file a replace put in place, so that the commit of a
** run need not read its files back. Each is keyed by a hash of its path
** (base and the resolved path below it, as one text) and holds the
** identity the file had just after its rename: a record counts only while
** the file at that path still has it, so a file changed or put back since
** (a rollback, another program) is read instead, and two paths of one hash
** can never lend each other a sum. */
struct written_record {
  uint64_t key;
  unsigned long long dev, ino;
  long long size, mtime_s, mtime_ns, ctime_s, ctime_ns;
  uint32_t crc;
};
static const int kMaxWritten = 4096;
static written_record written[kMaxWritten];
static int written_count;

/* FNV-1a of the text, continued from h. */
static uint64_t key_of(uint64_t h, const char *text) {
  for (const char *p = text; *p; p++)
    h = (h ^ (unsigned char)*p) * 1099511628211ull;
  return h;
}
static const uint64_t kKeyStart = 1469598103934665603ull;

/* What identifies one content of a file: the same file, the same size and
** no change since (nanoseconds where the system keeps them). A change in
** place that keeps the size within one tick of the file system's clock
** goes unseen; the file then counts as the user's at uninstall, which
** keeps it. */
static void file_identity(const struct stat &st, written_record *w) {
  w->dev = (unsigned long long)st.st_dev;
  w->ino = (unsigned long long)st.st_ino;
  w->size = (long long)st.st_size;
  w->mtime_s = (long long)st.st_mtime;
  w->ctime_s = (long long)st.st_ctime;
#ifdef _WIN32
  w->mtime_ns = w->ctime_ns = 0;
#else
  w->mtime_ns = (long long)st.st_mtim.tv_nsec;
  w->ctime_ns = (long long)st.st_ctim.tv_nsec;
#endif
}

static written_record *find_written(uint64_t key) {
  for (int i = 0; i < written_count; i++)
    if (written[i].key == key)
      return &written[i];
  return nullptr;
}

/* Records the sum of what was just put at rel (crc valid or not). */
static void record_written(const char *base, const char *rel, long long size,
                           uint32_t crc, int valid) {
  uint64_t key = key_of(key_of(kKeyStart, base), rel);
  written_record *w = find_written(key);
  struct stat st;
  if (!valid || tree_lstat(base, rel, &st) != 0 || (long long)st.st_size != size) {
    if (w)
      w->key = 0; /* no sum: the commit reads the file */
    return;
  }
  if (!w) {
    if (written_count == kMaxWritten)
      return; /* full: the commit reads the rest */
    w = &written[written_count++];
  }
  file_identity(st, w);
  w->key = key;
  w->crc = crc;
}

/* The record of key while the file st is still what it left. */
static int sum_if_same(uint64_t key, const struct stat &st, long long *size,
                       uint32_t *crc) {
  const written_record *w = key ? find_written(key) : nullptr;
  if (!w)
    return 0;
  written_record now;
  file_identity(st, &now);
  if (now.dev != w->dev || now.ino != w->ino || now.size != w->size ||
      now.mtime_s != w->mtime_s || now.mtime_ns != w->mtime_ns ||
      now.ctime_s != w->ctime_s || now.ctime_ns != w->ctime_ns)
    return 0;
  *size = w->size;
  *crc = w->crc;
  return 1;
}

int written_sum(const char *base, const char *rel, long long *size, uint32_t *crc) {
  struct stat st;
  uint64_t at_base = key_of(kKeyStart, base);
  /* Mostly rel has no link on its way and is its own resolved path. */
  if (tree_lstat(base, rel, &st) == 0 && sum_if_same(key_of(at_base, rel), st, size, crc))
    return 1;
  char real[PATH_BYTES];
  kept_error kept;
  keep_error(&kept);
  int found = resolve_within(base, rel, real, sizeof real) == 0 &&
              strcmp(real, rel) != 0 && tree_lstat(base, real, &st) == 0 &&
              sum_if_same(key_of(at_base, real), st, size, crc);
  restore_error(&kept);
  return found;
}

/* ---- the replace ---- */

static replace_result open_steps(replace_stream *s);

replace_result replace_open(replace_stream *s, const char *base, const char *rel) {
  errno = 0;
  s->f = nullptr;
  s->tmp[0] = 0;
  s->size = 0;
  s->crc = (uint32_t)crc32(0L, Z_NULL, 0);
  s->has_crc = 1;
  int a = snprintf(s->base, sizeof s->base, "%s", base);
  int b = snprintf(s->target, sizeof s->target, "%s", rel);
  replace_result r = REPLACE_OPEN_FAILED;
  if (a < 0 || (size_t)a >= sizeof s->base || b < 0 || (size_t)b >= sizeof s->target)
    errno = ENAMETOOLONG;
  else
    r = open_steps(s);
  replace_error = r == REPLACE_OK ? 0 : errno;
  return r;
}

static replace_result open_steps(replace_stream *s) {
  struct stat st;
  int exists = 0;
  if (tree_lstat(s->base, s->target, &st) == 0) {
    /* A link here came after the resolve: refused, as every call below
    ** would refuse it. */
    if (!S_ISREG(st.st_mode)) {
      errno = S_ISDIR(st.st_mode) ? EISDIR : S_ISLNK(st.st_mode) ? ELOOP : EEXIST;
      return REPLACE_OPEN_FAILED;
    }
    /* Only a file that we could have overwritten in place may be replaced:
    ** a read-only file keeps its content, as it would without the rename.
    ** Its mode and owner are read from the file so opened. */
    int probe = tree_open(s->base, s->target, O_WRONLY | O_NONBLOCK | O_CLOEXEC, 0);
    if (probe < 0)
      return REPLACE_OPEN_FAILED;
    int ok = os_fstat(probe, &st) == 0 && S_ISREG(st.st_mode);
    close(probe);
    if (!ok) {
      errno = EEXIST;
      return REPLACE_OPEN_FAILED;
    }
    exists = 1;
  }

  int fd = open_temp_beside(s->base, s->target, exists ? (st.st_mode & 07777) : 0666,
                            s->tmp, sizeof s->tmp);
  int in_place = fd == -2;
  if (in_place) {
    /* A target so near the path limit that no temporary name fits beside
    ** it (a short name in a deep folder) is written in place, as a plain
    ** write would: truncated when it exists (it is a regular file, tested
    ** above), else made exclusively, so no planted link is followed. */
    s->tmp[0] = 0;
    fd = tree_open(s->base, s->target,
                   exists ? O_WRONLY | O_TRUNC | O_BINARY | O_CLOEXEC
                          : O_WRONLY | O_CREAT | O_EXCL | O_BINARY | O_CLOEXEC,
                   0666);
  }
  if (fd < 0) {
    s->tmp[0] = 0; /* nothing of ours to remove */
    return REPLACE_OPEN_FAILED;
  }
  if (exists && !in_place) {
    /* open() applied the umask; the replaced file keeps its exact bits and,
    ** where we are allowed to (as root), its owner. */
    if (os_fchown(fd, st.st_uid, st.st_gid) != 0) {
      /* not permitted for an ordinary user: the file becomes ours */
    }
    if (os_fchmod(fd, st.st_mode & 07777) != 0) {
      /* the umask-limited bits stay */
    }
  }
  s->f = fdopen(fd, "wb");
  if (!s->f) {
    close(fd);
    discard_temp(s);
    return REPLACE_OPEN_FAILED;
  }
  /* The pieces come whole (a file, a part of the archive): straight to the
  ** system, without a buffer of the C library's to fill and copy from. */
  setvbuf(s->f, nullptr, _IONBF, 0);
  return REPLACE_OK;
}

void replace_abandon(replace_stream *s) {
  if (s->f) {
    int kept = errno;
    fclose(s->f);
    errno = kept;
    s->f = nullptr;
  }
  discard_temp(s);
}

/* A failed step: the file goes, the reason (errno) stays. */
static replace_result failed(replace_stream *s, replace_result r) {
  replace_error = errno;
  replace_abandon(s);
  return r;
}

replace_result replace_write(replace_stream *s, const void *data, size_t size) {
  errno = 0;
  if (install_file_ops.write(data, 1, size, s->f) < size)
    return failed(s, REPLACE_SHORT_WRITE);
  if (s->has_crc)
    for (size_t done = 0; done < size;) {
      /* crc32 counts in uInt: large pieces go in parts. */
      size_t part = size - done < (1u << 30) ? size - done : (1u << 30);
      s->crc =
          (uint32_t)crc32(s->crc, static_cast<const Bytef *>(data) + done, (uInt)part);
      done += part;
    }
  s->size += (long long)size;
  return REPLACE_OK;
}

replace_result replace_write_at(replace_stream *s, long long offset, const void *data,
                                size_t size) {
  errno = 0;
  if (offset < 0 || offset > s->size || (long long)size > s->size - offset) {
    errno = EINVAL;
    return failed(s, REPLACE_SHORT_WRITE);
  }
  /* The sum of the file is no longer that of the pieces in order. */
  s->has_crc = 0;
  if (fseeko(s->f, (off_t)offset, SEEK_SET) != 0 ||
      install_file_ops.write(data, 1, size, s->f) < size ||
      fseeko(s->f, 0, SEEK_END) != 0)
    return failed(s, REPLACE_SHORT_WRITE);
  return REPLACE_OK;
}

/* The CRC-32 of the file at rel, which must hold size bytes, into *crc:
** 1, or 0 when it cannot be read whole. */
static int sum_of_file(const char *base, const char *rel, long long size, uint32_t *crc) {
  static unsigned char buf[64 * 1024];
  int fd = tree_open(base, rel, O_RDONLY | O_BINARY | O_CLOEXEC, 0);
  if (fd < 0)
    return 0;
  uLong c = crc32(0L, Z_NULL, 0);
  long long seen = 0;
  ssize_t got;
  while ((got = read(fd, buf, sizeof buf)) > 0) {
    c = crc32(c, buf, (uInt)got);
    seen += got;
  }
  close(fd);
  *crc = (uint32_t)c;
  return got == 0 && seen == size;
}

replace_result replace_close(replace_stream *s) {
  errno = 0;
  if (install_file_ops.flush(s->f) != 0)
    return failed(s, REPLACE_FLUSH_FAILED);
  /* A piece went back over written bytes (rarely: an archive member larger
  ** than the commit's window): the sum is read back once, here. */
  if (!s->has_crc &&
      sum_of_file(s->base, s->tmp[0] ? s->tmp : s->target, s->size, &s->crc))
    s->has_crc = 1;
  FILE *f = s->f;
  s->f = nullptr;
  if (install_file_ops.close(f) != 0)
    return failed(s, REPLACE_CLOSE_FAILED);
  if (s->tmp[0] && install_file_ops.rename(s->base, s->tmp, s->target) != 0)
    return failed(s, REPLACE_RENAME_FAILED);
  s->tmp[0] = 0;
  replace_error = 0;
  record_written(s->base, s->target, s->size, s->crc, s->has_crc);
  return REPLACE_OK;
}

replace_result replace_file(const char *base, const char *rel, const void *data,
                            size_t size) {
  /* Static: the stream holds three paths, too much for every caller's
  ** stack; the installer replaces one file at a time. */
  static replace_stream s;
  replace_result r = replace_open(&s, base, rel);
  if (r == REPLACE_OK)
    r = replace_write(&s, data, size);
  if (r == REPLACE_OK)
    r = replace_close(&s);
  return r;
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
  ** refused write leaves nothing behind and a dry run can ask the same.
  ** The checks resolve the target once; what follows acts on that. */
  write_target t;
  if (check_payload_index(index) != 0 ||
      check_write_target_at(base, subdir, name, &t) != 0)
    return -1;
  /* A sub-folder text without its closing "/" is no folder to make: the
  ** name goes on its last part, which must be a folder already. */
  const char *last = strrchr(name, '/');
  size_t sub = strlen(subdir);
  if (!last && sub > 0 && subdir[sub - 1] != '/' && !folder_at(base, subdir)) {
    report_error("Could not create directory \"%s%s\"!", base, subdir);
    return -1;
  }
  /* The missing folders on the way, each made and checked as its own call
  ** would have been; mostly there are none. A new folder holds no link. */
  if (make_folders(base, &t) != 0)
    return -1;
  replace_result done =
      replace_file(base, t.rel, payload_data[index], payload_sizes[index]);
  if (done == REPLACE_OK)
    return 0;
  report_replace_failure(done, &kFileMessages, subdir, name);
  return -1;
}
