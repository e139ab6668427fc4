/*
** Evaluating one version's recognition rules against a folder. The rules
** are the payload's directory_criteria.txt of that version: one test per
** line, cheapest first, and the first failing line ends the evaluation.
** All the work happens in one fixed 772-byte buffer, which holds each
** line's joined path and, for an archive member, the pieces read from it,
** so that recognition, which runs on every click, allocates nothing itself;
** an archive is read through one fixed buffer of its own, and opened once
** for all lines that name it.
**
** The same code records why a folder failed (criteria_failure), so the
** command-line installer explains a miss with exactly these rules.
**
** An archive is also refused when it is signed: the editor's classes are
** patched into it, and java then rejects every patched member whose digest
** no longer matches the signature files. It is read below the folder's
** handle, where the patcher reads it (platform/folder_tree.h): through a
** link that leads outside it is not read at all.
*/
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "arduino/arduino.h"
#include "arduino/read_buffer.h"
#include "payload/payload.h"
#include "platform/files.h"
#include "platform/folder_tree.h"
#include "platform/path_size.h"

criteria_failure_info criteria_failure;
int criteria_patched_members;
const char in_use_reason[] = "it is in use by another program: close that program (the "
                             "Arduino IDE, for one) and try again";

namespace {

/* Sizes fixed by the rule format: a folder of at most 731 characters and a
** joined path of at most 770, NUL included in 772. */
const size_t kWorkSize = 772;
const size_t kMaxFolder = 731;
const size_t kMaxJoined = 770;

char work[kWorkSize];

/* Records the failing line and returns 0, the result of check_criteria. */
int fail(int line_no, const unsigned char *line, size_t len, const char *reason,
         int error = 0) {
  criteria_failure.line = line_no;
  criteria_failure.error = error;
  if (len > sizeof criteria_failure.text - 1)
    len = sizeof criteria_failure.text - 1;
  memcpy(criteria_failure.text, line, len);
  criteria_failure.text[len] = 0;
  criteria_failure.reason = reason;
  return 0;
}

bool begins_with(const unsigned char *line, size_t len, const char *keyword) {
  size_t k = strlen(keyword);
  return len >= k && memcmp(line, keyword, k) == 0;
}

/* An unsigned 32-bit decimal number at s: digits only, at least one, no
** overflow. */
bool scan_u32(const char *s, uint32_t *out) {
  if (*s < '0' || *s > '9')
    return false;
  uint64_t v = 0;
  for (; *s >= '0' && *s <= '9'; s++) {
    v = v * 10 + (uint64_t)(*s - '0');
    if (v > 0xFFFFFFFFu)
      return false;
  }
  *out = (uint32_t)v;
  return true;
}

/* The next field after the one at s: past the next space and its run of
** spaces. Null when the text holds no further space. */
const char *next_field(const char *s) {
  const char *sp = strchr(s, ' ');
  if (!sp)
    return nullptr;
  while (*sp == ' ')
    sp++;
  return sp;
}

/* Reasons that carry a text of their own; each lives until the next
** failure of the same kind. */
char inconsistent_reason[160];
char signed_reason[320];

/* True for a signature file or signature block of a signed jar: a name
** directly in META-INF/ that ends in .SF, .RSA, .DSA or .EC, letter case
** not counting (as java reads them). */
bool is_signature_name(const char *name) {
  if (strncasecmp(name, "META-INF/", 9) != 0)
    return false;
  const char *file = name + 9;
  if (!*file || strchr(file, '/'))
    return false;
  size_t len = strlen(file);
  static const char *const kinds[] = {".SF", ".RSA", ".DSA", ".EC"};
  for (const char *k : kinds) {
    size_t klen = strlen(k);
    if (len >= klen && strcasecmp(file + len - klen, k) == 0)
      return true;
  }
  return false;
}

/* The archive file as libzip reads it, through one buffer (read_buffer.h).
** libzip's open and checks are the same whatever source feeds them. */
const size_t kReadBuffer = 64u << 10;
struct archive_file {
  read_buffer file;
  zip_error_t error;
  unsigned char buf[kReadBuffer];
};
archive_file reading;

zip_int64_t read_archive(archive_file *a, unsigned char *data, size_t len) {
  long long got = read_buffered(&a->file, data, len);
  if (got < 0)
    zip_error_set(&a->error, ZIP_ER_READ, errno);
  return (zip_int64_t)got;
}

zip_int64_t archive_file_cb(void *ud, void *data, zip_uint64_t len,
                            zip_source_cmd_t cmd) {
  archive_file *a = static_cast<archive_file *>(ud);
  switch (cmd) {
  case ZIP_SOURCE_SUPPORTS:
    return zip_source_make_command_bitmap(
        ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
        ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
        ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_ACCEPT_EMPTY, -1);
  case ZIP_SOURCE_ACCEPT_EMPTY:
    return 0; /* an empty file is no archive, as to libzip's file source */
  case ZIP_SOURCE_OPEN:
    a->file.pos = 0;
    return 0;
  case ZIP_SOURCE_READ:
    return read_archive(a, static_cast<unsigned char *>(data), (size_t)len);
  case ZIP_SOURCE_CLOSE:
    return 0;
  case ZIP_SOURCE_STAT: {
    zip_stat_t *st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &a->error);
    if (!st)
      return -1;
    zip_stat_init(st);
    st->size = (zip_uint64_t)a->file.size;
    st->valid |= ZIP_STAT_SIZE;
    return sizeof *st;
  }
  case ZIP_SOURCE_ERROR:
    return zip_error_to_data(&a->error, data, len);
  case ZIP_SOURCE_FREE:
    /* The archive is let go: so is its file. */
    close(a->file.fd);
    a->file.fd = -1;
    zip_error_fini(&a->error);
    return 0;
  case ZIP_SOURCE_SEEK: {
    zip_int64_t at = zip_source_seek_compute_offset(
        (zip_uint64_t)a->file.pos, (zip_uint64_t)a->file.size, data, len, &a->error);
    if (at < 0)
      return -1;
    a->file.pos = (long long)at;
    return 0;
  }
  case ZIP_SOURCE_TELL:
    return (zip_int64_t)a->file.pos;
  default:
    zip_error_set(&a->error, ZIP_ER_OPNOTSUPP, 0);
    return -1;
  }
}

/* The folder of the evaluation: the archive it reads is the one the
** install patches, so it is read as the patcher reads it, below the
** folder's handle at the path the folder tree resolves (links inside
** followed, none outside). */
const char *eval_folder;
size_t eval_folder_len;

/* Set by open_archive_file when the archive's path leads outside, and
** when another program holds the archive open without sharing it. */
bool archive_outside;
static bool archive_busy;

/* rel as the folder tree takes it: the empty and "." names that a rule may
** hold and the file system passes over ("lib//pde.jar", "./lib/pde.jar")
** left out. A name followed by "/" and no further name ("lib/", "lib/.")
** keeps a closing "/", as the file system then asks for a folder. */
void plain_rel(const char *rel, char *out, size_t cap) {
  size_t n = 0;
  bool wants_folder = false;
  for (const char *p = rel; *p && n + 1 < cap;) {
    size_t part = strcspn(p, "/");
    bool skip = part == 0 || (part == 1 && p[0] == '.');
    if (!skip) {
      if (n > 0 && n + 1 < cap)
        out[n++] = '/';
      for (size_t i = 0; i < part && n + 1 < cap; i++)
        out[n++] = p[i];
      wants_folder = false;
    }
    p += part;
    if (*p == '/') {
      p++;
      wants_folder = n > 0;
    }
  }
  if (wants_folder && n + 1 < cap)
    out[n++] = '/';
  out[n] = 0;
}

/* Opens the archive file at rel below folder through reading; libzip's
** error code (ZIP_ER_OPEN when the file cannot be had). */
zip_t *open_archive_file(const char *folder, const char *rule_rel, int *err) {
  *err = ZIP_ER_OPEN;
  archive_outside = archive_busy = false;
  char rel[PATH_BYTES], real[PATH_BYTES];
  plain_rel(rule_rel, rel, sizeof rel);
  if (tree_resolve(folder, rel, real, sizeof real) != 0) {
    archive_outside = errno == EXDEV || errno == ELOOP;
    archive_busy = errno == EBUSY; /* Windows: a sharing violation */
    return nullptr;
  }
  int fd = tree_open(folder, real, O_RDONLY | O_BINARY | O_CLOEXEC, 0);
  if (fd < 0) {
    archive_busy = errno == EBUSY; /* Windows: a sharing violation */
    return nullptr;
  }
  struct stat st;
  if (os_fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  reading.file = {fd, (long long)st.st_size, 0, reading.buf, kReadBuffer, 0, 0};
  zip_error_init(&reading.error);
  zip_error_t ze;
  zip_error_init(&ze);
  zip_source_t *src = zip_source_function_create(archive_file_cb, &reading, &ze);
  if (!src) {
    close(fd);
    zip_error_fini(&reading.error);
    *err = zip_error_code_zip(&ze);
    zip_error_fini(&ze);
    return nullptr;
  }
  zip_t *za = zip_open_from_source(src, ZIP_CHECKCONS, &ze);
  if (!za) {
    *err = zip_error_code_zip(&ze);
    zip_source_free(src); /* the reference the archive did not take */
  }
  zip_error_fini(&ze);
  return za;
}

/* Opens the archive at rel below folder with libzip's consistency check,
** for reading. Null with *reason set when it does not open or is signed. */
zip_t *open_archive(const char *folder, const char *rel, const char **reason) {
  int err = 0;
  zip_t *za = open_archive_file(folder, rel, &err);
  if (!za) {
    if (archive_outside) {
      *reason = "it leads outside the Arduino folder";
      return nullptr;
    }
    if (archive_busy) {
      *reason = in_use_reason;
      return nullptr;
    }
    if (err != ZIP_ER_INCONS) {
      *reason = "archive unreadable";
      return nullptr;
    }
    /* It opens without the check (tools read it), so say what libzip saw. */
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    snprintf(inconsistent_reason, sizeof inconsistent_reason,
             "archive inconsistent (libzip: %s)", zip_error_strerror(&ze));
    zip_error_fini(&ze);
    *reason = inconsistent_reason;
    return nullptr;
  }
  zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n; i++) {
    const char *name = zip_get_name(za, (zip_uint64_t)i, ZIP_FL_ENC_RAW);
    if (name && is_signature_name(name)) {
      snprintf(signed_reason, sizeof signed_reason,
               "archive signed (%.200s): patched classes would fail its signature "
               "check",
               name);
      zip_discard(za);
      *reason = signed_reason;
      return nullptr;
    }
  }
  return za;
}

/* The archive the lines of one evaluation name, opened (and checked) once
** for all of them: a folder's rules test two members of the editor's
** archive, and each opening reads every local header. Opened only for
** reading, it is let go at the evaluation's end with nothing to write
** back. */
zip_t *line_archive;
char line_archive_path[kWorkSize];

/* The archive at path (the folder's and the line's, joined) for a line:
** the one already open when it is the same path, else opened as
** open_archive does. */
zip_t *archive_of_line(const char *path, const char **reason) {
  if (line_archive && strcmp(line_archive_path, path) == 0)
    return line_archive;
  if (line_archive)
    zip_discard(line_archive);
  line_archive = open_archive(eval_folder, path + eval_folder_len, reason);
  if (line_archive)
    memcpy(line_archive_path, path, strlen(path) + 1);
  return line_archive;
}

void release_line_archive() {
  if (line_archive)
    zip_discard(line_archive);
  line_archive = nullptr;
}

/* The member test of a "zipcksum:" line. archive is the joined path in the
** work buffer; the member's bytes are read through the same buffer, after
** the name has been used. Returns the failure reason, or null on a pass. */
const char *member_test(const char *archive, const char *member, uint32_t sum_a,
                        uint32_t size_a, uint32_t sum_b, uint32_t size_b) {
  const char *reason = nullptr;
  zip_t *za = archive_of_line(archive, &reason);
  if (!za)
    return reason;
  zip_int64_t index = zip_name_locate(za, member, 0);
  if (index < 0)
    return "member missing";
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, (zip_uint64_t)index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
    return "archive unreadable";
  if (st.size != size_a && st.size != size_b)
    return "size differs";
  zip_file_t *zf = zip_fopen_index(za, (zip_uint64_t)index, 0);
  if (!zf)
    return "archive unreadable";
  uint32_t size = (uint32_t)st.size;
  uint32_t crc = 0;
  uint32_t done = 0;
  while (done < size) {
    uint32_t want = size - done < kWorkSize ? size - done : (uint32_t)kWorkSize;
    zip_int64_t got = zip_fread(zf, work, want);
    if (got < 0) {
      zip_fclose(zf);
      return "archive unreadable";
    }
    if (got == 0)
      break;
    crc = cksum_update(crc, (const unsigned char *)work, (uint32_t)got);
    done += (uint32_t)got;
  }
  uint32_t value = cksum_final(crc, size);
  zip_fclose(zf);
  if (value != sum_a && value != sum_b)
    return "checksum differs";
  if (value != sum_a)
    criteria_patched_members++;
  return nullptr;
}

/* Parses a "zipcksum:" line already joined in the work buffer (the folder
** takes its first flen characters) and runs the member test. */
const char *zipcksum_line(size_t flen) {
  char *sp = strchr(work + flen, ' ');
  if (!sp)
    return "malformed line";
  char *field = sp;
  while (*field == ' ')
    *field++ = 0;
  uint32_t sum_a, size_a, sum_b, size_b;
  if (!scan_u32(field, &sum_a))
    return "malformed line";
  const char *f = field;
  uint32_t *next_numbers[3] = {&size_a, &sum_b, &size_b};
  for (uint32_t *out : next_numbers) {
    f = next_field(f);
    if (!f || !scan_u32(f, out))
      return "malformed line";
  }
  const char *member = next_field(f);
  if (!member)
    return "malformed line";
  return member_test(work, member, sum_a, size_a, sum_b, size_b);
}

} // namespace

static int evaluate(const char *folder, int entry);

int check_criteria(const char *folder, int entry) {
  int r = evaluate(folder, entry);
  release_line_archive();
  return r;
}

static int evaluate(const char *folder, int entry) {
  criteria_failure.line = 0;
  criteria_failure.text[0] = 0;
  criteria_failure.reason = nullptr;
  criteria_failure.error = 0;
  criteria_patched_members = 0;
  if (entry < 0 || entry >= PAYLOAD_COUNT)
    return 0;
  const unsigned char *data = payload_data[entry];
  size_t n = payload_sizes[entry];
  size_t folder_len = strlen(folder);
  if (folder_len > kMaxFolder)
    folder_len = kMaxFolder;
  eval_folder = folder;
  eval_folder_len = folder_len;

  int line_no = 0;
  size_t pos = 0;
  while (pos < n) {
    const unsigned char *line = data + pos;
    const unsigned char *lf = (const unsigned char *)memchr(line, '\n', n - pos);
    size_t len = lf ? (size_t)(lf - line) : n - pos;
    pos += len + 1;
    line_no++;

    static const char *const keywords[] = {"dir:", "file:", "zipfile:", "zipcksum:"};
    int kind = -1;
    for (int k = 0; k < 4; k++)
      if (begins_with(line, len, keywords[k])) {
        kind = k;
        break;
      }
    if (kind < 0)
      continue;

    memcpy(work, folder, folder_len);
    size_t klen = strlen(keywords[kind]);
    size_t rest = len - klen;
    if (rest > kMaxJoined - folder_len)
      rest = kMaxJoined - folder_len;
    memcpy(work + folder_len, line + klen, rest);
    work[folder_len + rest] = 0;

    if (kind == 0) {
      DIR *d = os_opendir(work);
      if (!d)
        return fail(line_no, line, len, "not a directory", errno);
      os_closedir(d);
    } else if (kind == 1) {
      FILE *f = os_fopen(work, "r");
      if (!f)
        return fail(line_no, line, len, "file missing", errno);
      fclose(f);
    } else if (kind == 2) {
      const char *reason = nullptr;
      if (!archive_of_line(work, &reason))
        return fail(line_no, line, len, reason);
    } else {
      const char *reason = zipcksum_line(folder_len);
      if (reason)
        return fail(line_no, line, len, reason);
    }
  }
  return 1;
}
