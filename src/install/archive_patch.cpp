/*
** Patching the editor's Java archive: one payload class entry becomes the
** member of the same name, replacing it when the archive holds that exact
** name and adding it otherwise. The caller chooses when changes reach the
** disk: after every entry (the wizard), or once after the last one (the
** command-line installer holds the archive open for the whole run, its
** changes in memory).
**
** libzip reads the archive from its file and commits the new one straight
** into a temporary file beside it, which the same atomic replace as every
** other file's renames over it after a clean close (file_ops.h). The
** archive's path is resolved once, when it is opened; its read, the
** temporary file and the rename act on that link-free path below the
** folder's handle. So a failed or interrupted commit leaves the archive of
** the last good commit,
** a temporary file left by an installer that was killed is removed by the
** next commit instead of staying beside the archive, and neither the old
** nor the new archive is ever whole in memory.
*/
#include <errno.h>
#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "arduino/arduino.h"
#include "arduino/read_buffer.h"
#include "install/file_ops.h"
#include "install/install.h"
#include "payload/payload.h"
#include "platform/files.h"
#include "platform/folder_tree.h"

/* The last bytes written stay in memory before they go to the file: libzip
** goes back to the start of each member it compresses to put its sizes
** into the local header, and a member of ours is far smaller than this.
** Written in order, the file's CRC-32 comes with the writes. */
static const size_t kWindow = 1u << 20;

/* What libzip reads goes through a buffer of this size: a member and the
** local header of the next one are mostly in one read. */
static const size_t kReadBuffer = 256u << 10;

/* The archive as libzip reads it, from its file, and the file it writes the
** new one into. A source of our own rather than libzip's: its file source
** writes a temporary file of its own, and its buffer source lets libzip keep
** the unchanged front of the archive byte for byte ("cloning"), local
** headers and all, while the central directory is written anew, and libzip
** 1.7 clears the UTF-8 flag of ASCII names there. Archives whose local
** headers carry that flag (the JDK's jar tool sets it on every member) then
** had local and central headers that disagree, which unzip and zip refuse.
** Without cloning libzip writes every local header from the same entry as
** the central one, so the two always agree. */
struct archive_source {
  /* the archive as it is, open from the first patch (fd -1 until then) */
  read_buffer in = {-1, 0, 0, nullptr, 0, 0, 0};
  const char *base, *rel; /* where the new one goes: rel below base's root */
  replace_stream out;     /* its temporary file, open while writing */
  int writing;            /* out is open */
  /* The bytes from win_at to the end of what was written, not yet in the
  ** file; pos is where the next write goes. */
  unsigned char *win;
  size_t win_len;
  long long win_at, pos;
  int failed_errno; /* the reason of a failed write, for the message */
  int removed;      /* libzip found no member left: the archive is emptied */
  zip_error_t error;
};

/* libzip's read of len bytes at m->in.pos. */
static zip_int64_t read_in(archive_source *m, unsigned char *data, size_t len) {
  long long got = read_buffered(&m->in, data, len);
  if (got < 0)
    zip_error_set(&m->error, ZIP_ER_READ, errno);
  return (zip_int64_t)got;
}

static void close_input(archive_source *m) {
  if (m->in.fd >= 0)
    close(m->in.fd);
  m->in.fd = -1;
}

/* A failed step of the file: libzip is told, the reason kept. */
static zip_int64_t out_failed(archive_source *m) {
  m->failed_errno = replace_error;
  m->writing = 0; /* the step removed the temporary file */
  zip_error_set(&m->error, ZIP_ER_WRITE, replace_error);
  return -1;
}

/* Puts the first n bytes of the window into the file. */
static int flush_window(archive_source *m, size_t n) {
  if (n == 0)
    return 0;
  if (replace_write(&m->out, m->win, n) != REPLACE_OK)
    return -1;
  memmove(m->win, m->win + n, m->win_len - n);
  m->win_len -= n;
  m->win_at += (long long)n;
  return 0;
}

/* libzip's write of len bytes at m->pos. */
static zip_int64_t write_out(archive_source *m, const unsigned char *data, size_t len) {
  if (m->pos < m->win_at) {
    /* Back before the window (a member larger than half of it): straight
    ** into the file, whose CRC is then read back at the close. */
    size_t over = (size_t)(m->win_at - m->pos) < len ? (size_t)(m->win_at - m->pos) : len;
    if (replace_write_at(&m->out, m->pos, data, over) != REPLACE_OK)
      return out_failed(m);
    m->pos += (long long)over;
    if (over < len && write_out(m, data + over, len - over) < 0)
      return -1;
    return (zip_int64_t)len;
  }
  /* Within the window or at its end: libzip never leaves a gap. */
  size_t at = (size_t)(m->pos - m->win_at);
  if (at + len > kWindow) {
    /* Make room: the older bytes go to the file, the last half window
    ** stays for libzip to go back to. */
    size_t keep = at < kWindow / 2 ? at : kWindow / 2;
    if (keep + len > kWindow)
      keep = 0;
    if (flush_window(m, at - keep) != 0)
      return out_failed(m);
    at = keep;
    if (at + len > kWindow) {
      /* A piece larger than the window covers all of it (at is 0). */
      m->win_len = 0;
      if (replace_write(&m->out, data, len) != REPLACE_OK)
        return out_failed(m);
      m->win_at += (long long)len;
      m->pos = m->win_at;
      return (zip_int64_t)len;
    }
  }
  memcpy(m->win + at, data, len);
  if (at + len > m->win_len)
    m->win_len = at + len;
  m->pos += (long long)len;
  return (zip_int64_t)len;
}

static zip_int64_t archive_source_cb(void *ud, void *data, zip_uint64_t len,
                                     zip_source_cmd_t cmd) {
  archive_source *m = static_cast<archive_source *>(ud);
  switch (cmd) {
  case ZIP_SOURCE_SUPPORTS:
    return zip_source_make_command_bitmap(
        ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
        ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
        ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE,
        ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_SEEK_WRITE,
        ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
  case ZIP_SOURCE_OPEN:
    m->in.pos = 0;
    return 0;
  case ZIP_SOURCE_READ:
    return read_in(m, static_cast<unsigned char *>(data), (size_t)len);
  case ZIP_SOURCE_CLOSE:
    return 0;
  case ZIP_SOURCE_STAT: {
    zip_stat_t *st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &m->error);
    if (!st)
      return -1;
    zip_stat_init(st);
    st->size = (zip_uint64_t)m->in.size;
    st->valid |= ZIP_STAT_SIZE;
    return sizeof *st;
  }
  case ZIP_SOURCE_ERROR:
    return zip_error_to_data(&m->error, data, len);
  case ZIP_SOURCE_FREE:
    return 0; /* the file and the buffers are the caller's */
  case ZIP_SOURCE_SEEK: {
    zip_int64_t at = zip_source_seek_compute_offset(
        (zip_uint64_t)m->in.pos, (zip_uint64_t)m->in.size, data, len, &m->error);
    if (at < 0)
      return -1;
    m->in.pos = (long long)at;
    return 0;
  }
  case ZIP_SOURCE_TELL:
    return (zip_int64_t)m->in.pos;
  case ZIP_SOURCE_BEGIN_WRITE:
    if (!m->win) {
      m->win = static_cast<unsigned char *>(malloc(kWindow));
      if (!m->win) {
        zip_error_set(&m->error, ZIP_ER_MEMORY, 0);
        return -1;
      }
    }
    m->win_len = 0;
    m->win_at = m->pos = 0;
    if (replace_open(&m->out, m->base, m->rel) != REPLACE_OK)
      return out_failed(m);
    m->writing = 1;
    return 0;
  case ZIP_SOURCE_WRITE:
    if (!m->writing) {
      zip_error_set(&m->error, ZIP_ER_WRITE, 0);
      return -1;
    }
    return write_out(m, static_cast<const unsigned char *>(data), (size_t)len);
  case ZIP_SOURCE_SEEK_WRITE: {
    zip_int64_t at = zip_source_seek_compute_offset(
        (zip_uint64_t)m->pos, (zip_uint64_t)(m->win_at + (long long)m->win_len), data,
        len, &m->error);
    if (at < 0)
      return -1;
    m->pos = (long long)at;
    return 0;
  }
  case ZIP_SOURCE_TELL_WRITE:
    return (zip_int64_t)m->pos;
  case ZIP_SOURCE_COMMIT_WRITE:
    /* The new archive takes the old one's place on disk. libzip has read
    ** all it needs: the old file is let go first, as Windows renames
    ** nothing over a file that is open. */
    close_input(m);
    if (!m->writing || flush_window(m, m->win_len) != 0 ||
        replace_close(&m->out) != REPLACE_OK)
      return out_failed(m);
    m->writing = 0;
    return 0;
  case ZIP_SOURCE_ROLLBACK_WRITE:
    replace_abandon(&m->out);
    m->writing = 0;
    return 0;
  case ZIP_SOURCE_REMOVE:
    m->removed = 1;
    return 0;
  default:
    zip_error_set(&m->error, ZIP_ER_OPNOTSUPP, 0);
    return -1;
  }
}

/* The archive being changed: open from the first patch until it is
** committed or discarded. */
struct held_archive {
  zip_t *za;
  zip_source_t *mem;
  archive_source m;
  char base[PATH_BYTES]; /* the Arduino folder it lies in */
  char jar[256];         /* the location value: its path below base as given */
  char rel[PATH_BYTES];  /* where that led, read from and written to */
  char member[512];      /* the first member patched and its word, for messages */
  const char *word;
};
static held_archive held;

archive_commit_policy archive_commit = ARCHIVE_COMMIT_EACH;

/* Frees everything the held archive has; nothing is written. */
void discard_archive(void) {
  if (held.za)
    zip_discard(held.za);
  if (held.mem)
    zip_source_free(held.mem);
  if (held.m.writing)
    replace_abandon(&held.m.out);
  close_input(&held.m);
  free(held.m.in.buf);
  free(held.m.win);
  if (held.mem)
    zip_error_fini(&held.m.error);
  held = held_archive();
}

/* Opens the archive jar below base as held, resolved once: read and
** written at that link-free path. -1 with a message when it leads outside,
** cannot be read or is no archive. */
static int open_archive(const char *base, const char *jar) {
  held = held_archive();
  if (resolve_within(base, jar, held.rel, sizeof held.rel) != 0)
    return -1;
  snprintf(held.base, sizeof held.base, "%s", base);
  snprintf(held.jar, sizeof held.jar, "%s", jar);
  held.m.base = held.base;
  held.m.rel = held.rel;
  held.m.in.fd = tree_open(base, held.rel, O_RDONLY | O_BINARY | O_CLOEXEC, 0);
  struct stat st;
  if (held.m.in.fd < 0 || os_fstat(held.m.in.fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      !(held.m.in.buf = static_cast<unsigned char *>(malloc(kReadBuffer)))) {
    discard_archive();
    report_error("Unable to open file \"%s\".", jar);
    return -1;
  }
  held.m.in.size = (long long)st.st_size;
  held.m.in.cap = kReadBuffer;
  zip_error_init(&held.m.error);
  held.mem = zip_source_function_create(archive_source_cb, &held.m, nullptr);
  if (!held.mem) {
    zip_error_fini(&held.m.error);
    discard_archive();
    report_error("Error decompression allocating buffer.");
    return -1;
  }
  zip_source_keep(held.mem); /* still ours after the archive is closed */
  held.za = zip_open_from_source(held.mem, 0, nullptr);
  if (!held.za) {
    zip_source_free(held.mem); /* the reference zip_open_from_source did not take */
    discard_archive();
    report_error("Unable to open file \"%s\".", jar);
    return -1;
  }
  return 0;
}

/* libzip compresses each new member with a deflate state of its own,
** about 270 KB, made and freed again. The GNU C library gives the top of
** its heap back to the system after each and has it zeroed and faulted in
** anew for the next: a megabyte kept above the top saves that for every
** member. */
static void keep_heap_for_deflate(void) {
#ifdef __GLIBC__
  mallopt(M_TOP_PAD, 1 << 20);
#endif
}

int commit_archive(void) {
  if (!held.za)
    return 0;
  /* Closing writes the new archive into a temporary file beside the old
  ** one and renames it into place (the source's commit), at the path
  ** resolved when it was opened: a link swapped in on its way since fails
  ** the commit rather than leading it elsewhere. */
  keep_heap_for_deflate();
  held.m.failed_errno = 0;
  int r = zip_close(held.za) == 0 ? 0 : -1;
  if (r == 0)
    held.za = nullptr;
  /* No member left (a patch always leaves one): libzip would remove the
  ** archive; it is replaced by an empty file instead. */
  if (r == 0 && held.m.removed &&
      replace_file(held.base, held.rel, "", 0) != REPLACE_OK) {
    r = -1;
    held.m.failed_errno = replace_error;
  }
  if (r != 0)
    report_system_error(held.m.failed_errno,
                        "Unable to write changes to \"%s\", %s object \"%s\".", held.jar,
                        held.word, held.member);
  discard_archive();
  return r;
}

/* patch_archive's work; on failure the caller lets the held archive go. */
static int patch_held(const char *base, int index, const char *member) {
  if (check_payload_index(index) != 0)
    return -1;
  char jar[256];
  if (require_location("ARDUINO_JAR_FILE", jar) != 0)
    return -1;
  char path[PATH_BYTES];
  int n = snprintf(path, sizeof path, "%s%s", base, jar);
  if (n < 0 || n >= (int)sizeof path) {
    report_error("Unable to open file \"%s\", its path is too long.", jar);
    return -1;
  }
  /* Another archive than the one held: what it holds goes to disk first. */
  if (held.za && (strcmp(held.base, base) != 0 || strcmp(held.jar, jar) != 0) &&
      commit_archive() != 0)
    return -1;
  if (!held.za && open_archive(base, jar) != 0)
    return -1;

  /* freep 0: the payload is constant and never freed. */
  zip_source_t *src =
      zip_source_buffer(held.za, payload_data[index], payload_sizes[index], 0);
  if (!src) {
    report_error("Error decompression allocating buffer.");
    return -1;
  }
  zip_int64_t at = zip_name_locate(held.za, member, 0);
  const char *word = at >= 0 ? "replacing" : "adding";
  int ok = at >= 0 ? zip_file_replace(held.za, (zip_uint64_t)at, src, 0) == 0
                   : zip_file_add(held.za, member, src, 0) >= 0;
  if (!ok) {
    zip_source_free(src); /* still ours when the archive refused it */
    report_error("Unable to write to \"%s\", %s object \"%s\".", jar, word, member);
    return -1;
  }
  /* A failed commit names the first change it could not put on disk, as
  ** the wizard's first commit would. */
  if (!held.word) {
    snprintf(held.member, sizeof held.member, "%s", member);
    held.word = word;
  }
  return archive_commit == ARCHIVE_COMMIT_EACH ? commit_archive() : 0;
}

int patch_archive(const char *base, int index, const char *member) {
  /* The run stops at a failure: nothing held reaches the archive on disk. */
  int r = patch_held(base, index, member);
  if (r != 0)
    discard_archive();
  return r;
}
