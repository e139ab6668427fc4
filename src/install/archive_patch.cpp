/*
** Patching the editor's Java archive: one payload class entry becomes the
** member of the same name, replacing it when the archive holds that exact
** name and adding it otherwise. Every entry is committed on its own.
**
** libzip works on a copy of the archive in memory and commits into that
** copy; the result is then put in place by the same atomic replace as every
** other file (a temporary file beside it, renamed over it after a clean
** close). So a failed or interrupted commit leaves the archive of the last
** good commit, and a temporary file left by an installer that was killed
** is removed by the next commit instead of staying beside the archive.
*/
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <zip.h>

#include "arduino/arduino.h"
#include "install/file_ops.h"
#include "install/install.h"
#include "payload/payload.h"

/* The whole file at path in a new buffer (freed by the caller), or null. */
static unsigned char *read_whole(const char *path, size_t *size) {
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

/* The bytes of an in-memory archive after its commit, in a new buffer. */
static unsigned char *committed_bytes(zip_source_t *mem, size_t *size) {
  if (zip_source_open(mem) != 0)
    return nullptr;
  unsigned char *buf = nullptr;
  zip_int64_t len = -1;
  if (zip_source_seek(mem, 0, SEEK_END) == 0)
    len = zip_source_tell(mem);
  if (len >= 0 && zip_source_seek(mem, 0, SEEK_SET) == 0) {
    buf = static_cast<unsigned char *>(malloc(len ? (size_t)len : 1));
    if (buf && zip_source_read(mem, buf, (zip_uint64_t)len) != len) {
      free(buf);
      buf = nullptr;
    }
  }
  zip_source_close(mem);
  *size = (size_t)len;
  return buf;
}

int patch_archive(const char *base, int index, const char *member) {
  if (check_payload_index(index) != 0)
    return -1;
  char jar[256];
  if (require_location("ARDUINO_JAR_FILE", jar) != 0)
    return -1;
  char path[260];
  int n = snprintf(path, sizeof path, "%s%s", base, jar);
  if (n < 0 || n >= (int)sizeof path) {
    report_error("Unable to open file \"%s\", its path is too long.", jar);
    return -1;
  }

  size_t old_size = 0;
  unsigned char *old_bytes = read_whole(path, &old_size);
  if (!old_bytes) {
    report_error("Unable to open file \"%s\".", jar);
    return -1;
  }
  /* The memory source owns the copy from here on (freep 1). */
  zip_source_t *mem = zip_source_buffer_create(old_bytes, old_size, 1, nullptr);
  if (!mem) {
    free(old_bytes);
    report_error("Error decompression allocating buffer.");
    return -1;
  }
  zip_source_keep(mem); /* still ours after the archive is closed */
  zip_t *za = zip_open_from_source(mem, 0, nullptr);
  if (!za) {
    zip_source_free(mem); /* the reference zip_open_from_source did not take */
    zip_source_free(mem);
    report_error("Unable to open file \"%s\".", jar);
    return -1;
  }
  /* freep 0: the payload is constant and never freed. */
  zip_source_t *src = zip_source_buffer(za, payload_data[index], payload_sizes[index], 0);
  if (!src) {
    zip_discard(za);
    zip_source_free(mem);
    report_error("Error decompression allocating buffer.");
    return -1;
  }
  zip_int64_t at = zip_name_locate(za, member, 0);
  const char *word = at >= 0 ? "replacing" : "adding";
  int ok = at >= 0 ? zip_file_replace(za, (zip_uint64_t)at, src, 0) == 0
                   : zip_file_add(za, member, src, 0) >= 0;
  if (!ok) {
    zip_source_free(src); /* still ours when the archive refused it */
    zip_discard(za);
    zip_source_free(mem);
    report_error("Unable to write to \"%s\", %s object \"%s\".", jar, word, member);
    return -1;
  }
  if (zip_close(za) != 0) {
    zip_discard(za);
    zip_source_free(mem);
    report_error("Unable to write changes to \"%s\", %s object \"%s\".", jar, word,
                 member);
    return -1;
  }
  size_t new_size = 0;
  unsigned char *new_bytes = committed_bytes(mem, &new_size);
  zip_source_free(mem);
  int r = new_bytes && replace_file(path, new_bytes, new_size) == REPLACE_OK ? 0 : -1;
  free(new_bytes);
  if (r != 0)
    report_error("Unable to write changes to \"%s\", %s object \"%s\".", jar, word,
                 member);
  return r;
}
