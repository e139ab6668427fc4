/*
** The boards.txt merge: the payload's board definitions go into the
** existing hardware package file without disturbing the user's own lines.
** The copy of the payload's file that an earlier run appended is taken out
** whole (its last complete occurrence), old lines that begin with "tavrin"
** or "#tavrin" are dropped, and the payload's file is appended, so that a
** second run over the same folder leaves the file byte-identical to the
** first. A last old line without a line end gets one (in the file's own
** style) before the payload's lines follow, so neither is glued to the
** other. The result is put in place atomically: any failure leaves the old
** file as it was. The file is resolved once; its read and its replace act
** on that link-free path below the folder's handle.
*/
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "arduino/arduino.h"
#include "install/file_ops.h"
#include "install/install.h"
#include "payload/payload.h"
#include "platform/files.h"
#include "platform/folder_tree.h"

/* Length of the line at text[0..size), terminator included (CR LF, LF, a
** lone CR, or none at the end). *body gets the length without it. */
static size_t line_length(const unsigned char *text, size_t size, size_t *body) {
  size_t i = 0;
  while (i < size && text[i] != '\r' && text[i] != '\n')
    i++;
  *body = i;
  if (i == size)
    return i;
  if (text[i] == '\r' && i + 1 < size && text[i + 1] == '\n')
    return i + 2;
  return i + 1;
}

/* The first occurrence of needle (needle_size > 0) in hay, or null: the
** Windows runtime has no memmem. */
static const unsigned char *find_bytes(const unsigned char *hay, size_t hay_size,
                                       const unsigned char *needle, size_t needle_size) {
  while (hay_size >= needle_size) {
    const void *first = memchr(hay, needle[0], hay_size - needle_size + 1);
    if (!first)
      return nullptr;
    const unsigned char *at = static_cast<const unsigned char *>(first);
    if (memcmp(at, needle, needle_size) == 0)
      return at;
    hay_size -= (size_t)(at - hay) + 1;
    hay = at + 1;
  }
  return nullptr;
}

/* Where the last complete copy of the payload text starts in the old text,
** or old_size when there is none: the block that an earlier run appended. */
static size_t last_payload_block(const unsigned char *old_text, size_t old_size,
                                 const unsigned char *pay, size_t pay_size) {
  size_t found = old_size;
  if (pay_size == 0 || pay_size > old_size)
    return found;
  const unsigned char *from = old_text;
  const unsigned char *end = old_text + old_size;
  while ((size_t)(end - from) >= pay_size) {
    const unsigned char *hit = find_bytes(from, (size_t)(end - from), pay, pay_size);
    if (!hit)
      break;
    found = (size_t)(hit - old_text);
    from = hit + 1;
  }
  return found;
}

static const replace_messages kBoardsMessages = {
    "Unable to write \"%s%s\".",
    "Error while writing \"%s%s\".",
    "Error after writing \"%s%s\".",
    "Error closing file \"%s%s\".",
};

/* The line end of text's last terminated line ("\r\n", "\n" or "\r"), or
** null when text has none. */
static const char *last_line_end(const unsigned char *text, size_t size) {
  const char *end = nullptr;
  for (size_t pos = 0; pos < size;) {
    size_t body;
    size_t l = line_length(text + pos, size - pos, &body);
    if (l - body == 2)
      end = "\r\n";
    else if (l > body)
      end = text[pos + body] == '\r' ? "\r" : "\n";
    pos += l;
  }
  return end;
}

int merge_boards(const char *base, int index) {
  if (check_payload_index(index) != 0)
    return -1;
  /* One copy of the location value: it names the file in every message. */
  char sub[256];
  if (require_location("BOARDS_SUBDIR", sub) != 0)
    return -1;
  char path[PATH_BYTES];
  int n = snprintf(path, sizeof path, "%s%sboards.txt", base, sub);
  if (n < 0 || n >= (int)sizeof path) {
    /* A cut path would name some other file: refuse instead. */
    report_error("Unable to read \"%sboards.txt\", its path is too long.", sub);
    return -1;
  }
  const char *rel = path + strlen(base);

  /* Neither read nor replaced through a link that leads elsewhere: resolved
  ** once, then read and replaced at what it resolved to. */
  char real[PATH_BYTES];
  if (resolve_within(base, rel, real, sizeof real) != 0)
    return -1;
  struct stat st;
  if (tree_lstat(base, real, &st) != 0)
    return write_entry(base, sub, "boards.txt", index);
  int fd = tree_open(base, real, O_RDONLY | O_BINARY | O_CLOEXEC, 0);
  if (fd < 0 || os_fstat(fd, &st) != 0 || st.st_size < 0) {
    if (fd >= 0)
      close(fd);
    report_error("Unable to read \"%sboards.txt\".", sub);
    return -1;
  }

  size_t old_size = (size_t)st.st_size;
  const unsigned char *pay = payload_data[index];
  size_t pay_size = payload_sizes[index];
  unsigned char *old_text = static_cast<unsigned char *>(malloc(old_size ? old_size : 1));
  size_t result_cap = old_size + 2 + pay_size; /* room for one line end */
  unsigned char *result =
      old_text ? static_cast<unsigned char *>(malloc(result_cap ? result_cap : 1))
               : nullptr;
  if (!result) {
    close(fd);
    free(old_text);
    report_error("Unable to allocate memory, %d bytes",
                 (int)(old_text ? result_cap : old_size));
    return -1;
  }
  errno = 0;
  size_t got = 0;
  ssize_t part;
  while (got < old_size && (part = read(fd, old_text + got, old_size - got)) > 0)
    got += (size_t)part;
  int read_errno = errno;
  close(fd);
  if (got < old_size) {
    free(old_text);
    free(result);
    report_system_error(read_errno, "Error while reading \"%sboards.txt\".", sub);
    return -1;
  }

  /* Take out the copy that an earlier run appended, so that its "menu."
  ** and empty lines do not pile up once more on every run. */
  size_t block = last_payload_block(old_text, old_size, pay, pay_size);
  if (block < old_size) {
    memmove(old_text + block, old_text + block + pay_size, old_size - block - pay_size);
    old_size -= pay_size;
  }

  size_t kept = 0;
  for (size_t pos = 0; pos < old_size;) {
    size_t body;
    size_t l = line_length(old_text + pos, old_size - pos, &body);
    const unsigned char *line = old_text + pos;
    int ours = (l >= 6 && memcmp(line, "tavrin", 6) == 0) ||
               (l >= 7 && memcmp(line, "#tavrin", 7) == 0);
    if (!ours) {
      memcpy(result + kept, line, l);
      kept += l;
    }
    pos += l;
  }
  /* The user's last line lacks its line end: end it before ours follow. */
  if (pay_size && kept > 0 && result[kept - 1] != '\n' && result[kept - 1] != '\r') {
    /* The file's own style; a file of one line takes the payload's. */
    const char *end = last_line_end(old_text, old_size);
    if (!end)
      end = last_line_end(pay, pay_size);
    if (!end)
      end = "\n";
    memcpy(result + kept, end, strlen(end));
    kept += strlen(end);
  }
  if (pay_size)
    memcpy(result + kept, pay, pay_size);

  replace_result r = replace_file(base, real, result, kept + pay_size);
  free(old_text);
  free(result);
  if (r == REPLACE_OK)
    return 0;
  report_replace_failure(r, &kBoardsMessages, sub, "boards.txt");
  return -1;
}
