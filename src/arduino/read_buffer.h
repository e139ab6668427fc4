/*
** A file read through one buffer, for the archive sources that libzip
** reads (recognition's and the patcher's): the consistency check visits
** every member's local header in turn, and a member with the next header
** is mostly one read, where libzip's own file source seeks and reads for
** each.
*/
#ifndef TAVRINKIT_READ_BUFFER_H
#define TAVRINKIT_READ_BUFFER_H

#include <stddef.h>

struct read_buffer {
  int fd;
  long long size, pos; /* the file's size; where the next read starts */
  unsigned char *buf;  /* the owner's buffer of cap bytes */
  size_t cap;
  long long buf_at; /* what buf holds: buf_len bytes from buf_at */
  size_t buf_len;
};

/* Reads up to len bytes at f->pos into data and moves pos on: how many
** (fewer at the file's end, or when it is shorter than it was), or -1 with
** errno. */
long long read_buffered(read_buffer *f, unsigned char *data, size_t len);

#endif /* TAVRINKIT_READ_BUFFER_H */
