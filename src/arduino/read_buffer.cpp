/* The archives' buffered reader (arduino/read_buffer.h). */
#include <errno.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include "arduino/read_buffer.h"

/* Up to len bytes at offset straight from the file. */
static long long read_at(int fd, long long offset, unsigned char *data, size_t len) {
  if (lseek(fd, (off_t)offset, SEEK_SET) != (off_t)offset)
    return -1;
  size_t done = 0;
  while (done < len) {
    ssize_t got = read(fd, data + done, len - done);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return -1;
    if (got == 0)
      break;
    done += (size_t)got;
  }
  return (long long)done;
}

long long read_buffered(read_buffer *f, unsigned char *data, size_t len) {
  if ((long long)len > f->size - f->pos)
    len = (size_t)(f->size - f->pos);
  size_t done = 0;
  while (done < len) {
    long long at = f->pos;
    if (at >= f->buf_at && at < f->buf_at + (long long)f->buf_len) {
      size_t from = (size_t)(at - f->buf_at);
      size_t n = f->buf_len - from < len - done ? f->buf_len - from : len - done;
      memcpy(data + done, f->buf + from, n);
      done += n;
      f->pos += (long long)n;
      continue;
    }
    /* A large piece goes straight into place; else the buffer is refilled. */
    int direct = len - done >= f->cap;
    long long got = direct ? read_at(f->fd, at, data + done, len - done)
                           : read_at(f->fd, at, f->buf, f->cap);
    if (got < 0)
      return -1;
    if (got == 0)
      break; /* shorter than it was: libzip finds the archive cut */
    if (direct) {
      done += (size_t)got;
      f->pos += got;
    } else {
      f->buf_at = at;
      f->buf_len = (size_t)got;
    }
  }
  return (long long)done;
}
