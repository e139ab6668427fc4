/*
** The text form of the journal and the state: a header line, a few named
** lines, one line per record, and an end line with the record count and a
** CRC-32 of every byte before it, so that a truncated or damaged file is
** refused whole instead of being half believed. Paths come last on their
** line (they may hold spaces) and must be plain relative paths below the
** Arduino folder: no "..", no leading "/", no backslash, no control
** character, nothing inside our own folder.
*/
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "install/journal.h"

static const char kJournalHeader[] = "tavrinkit-journal 1";
static const char kStateHeader[] = "tavrinkit-state 1";

/* 1 when rel is a relative path we may act on. */
static int plain_relative(const char *rel) {
  size_t n = strlen(rel);
  if (n == 0 || n >= PATH_BYTES || rel[0] == '/')
    return 0;
  if (strncmp(rel, TXN_FOLDER, sizeof TXN_FOLDER - 1) == 0 ||
      strcmp(rel, ".tavrinkit") == 0)
    return 0;
  for (size_t i = 0; i < n; i++) {
    unsigned char c = (unsigned char)rel[i];
    if (c < 0x20 || c == 0x7f || c == '\\' || (c == ':' && i == 1))
      return 0;
  }
  /* Every component: not empty (except a folder's closing "/"), not "." or "..". */
  for (const char *p = rel; *p;) {
    const char *slash = strchr(p, '/');
    size_t len = slash ? (size_t)(slash - p) : strlen(p);
    if (len == 0 || (len == 1 && p[0] == '.') || (len == 2 && p[0] == '.' && p[1] == '.'))
      return 0;
    if (!slash)
      break;
    p = slash + 1;
  }
  return 1;
}

/* Reads a decimal number at *p (digits only, at most 18) and the space
** after it. */
static int read_number(const char **p, const char *end, long long *out) {
  const char *q = *p;
  long long v = 0;
  int digits = 0;
  while (q < end && *q >= '0' && *q <= '9' && digits < 18) {
    v = v * 10 + (*q - '0');
    q++;
    digits++;
  }
  if (digits == 0 || q >= end || *q != ' ')
    return -1;
  *out = v;
  *p = q + 1;
  return 0;
}

static int read_hex(const char **p, const char *end, uint32_t *out, int last) {
  const char *q = *p;
  uint32_t v = 0;
  int digits = 0;
  while (q < end && digits < 8 &&
         ((*q >= '0' && *q <= '9') || (*q >= 'a' && *q <= 'f'))) {
    v = v * 16 + (uint32_t)(*q <= '9' ? *q - '0' : *q - 'a' + 10);
    q++;
    digits++;
  }
  if (digits != 8 || (!last && (q >= end || *q != ' ')))
    return -1;
  *out = v;
  *p = last ? q : q + 1;
  return 0;
}

/* Copies the rest of the line [p, end) into out (cap bytes) when it fits. */
static int read_rest(const char *p, const char *end, char *out, size_t cap) {
  size_t n = (size_t)(end - p);
  if (n >= cap)
    return -1;
  memcpy(out, p, n);
  out[n] = 0;
  return 0;
}

/* One record line (without its line end) into r. */
static int parse_record(const char *p, const char *end, int is_state, txn_record *r) {
  if (end - p < 3 || p[1] != ' ')
    return -1;
  memset(r, 0, sizeof *r);
  r->kind = p[0];
  p += 2;
  long long n = 0;
  switch (r->kind) {
  case 'D':
    break;
  case 'N':
    if (is_state)
      return -1;
    break;
  case 'S':
    if (is_state || read_number(&p, end, &n) != 0 || n < 1 || n > TXN_MAX_RECORDS)
      return -1;
    r->saved = (int)n;
    break;
  case 'F': {
    if (!is_state)
      return -1;
    if (*p == '-' && p + 1 < end && p[1] == ' ') {
      p += 2;
    } else if (read_number(&p, end, &n) != 0 || n < 1 || n > TXN_MAX_RECORDS) {
      return -1;
    }
    r->saved = (int)n;
    if (*p == '-' && p + 1 < end && p[1] == ' ') {
      r->size = -1; /* we removed the file */
      p += 2;
    } else if (read_number(&p, end, &r->size) != 0) {
      return -1;
    }
    if (read_hex(&p, end, &r->crc, 0) != 0)
      return -1;
    break;
  }
  default:
    return -1;
  }
  if (read_rest(p, end, r->rel, sizeof r->rel) != 0 || !plain_relative(r->rel))
    return -1;
  /* A folder record names a folder, a file record a file. */
  size_t len = strlen(r->rel);
  if ((r->kind == 'D') != (r->rel[len - 1] == '/'))
    return -1;
  return 0;
}

/* The named line "name value" into out, when line is one. */
static int named(const char *p, const char *end, const char *name, char *out,
                 size_t cap) {
  size_t n = strlen(name);
  if ((size_t)(end - p) < n + 1 || memcmp(p, name, n) != 0 || p[n] != ' ')
    return -1;
  return read_rest(p + n + 1, end, out, cap);
}

int txn_parse(const char *text, size_t size, int is_state, txn_file *out) {
  out->is_state = is_state;
  out->run[0] = out->payload[0] = out->libraries[0] = 0;
  out->count = 0;
  const char *p = text, *end = text + size;
  int line = 0;
  for (;;) {
    const char *nl = static_cast<const char *>(memchr(p, '\n', (size_t)(end - p)));
    if (!nl)
      return -1; /* every line ends in "\n": no end line, truncated */
    const char *e = nl;
    line++;
    if (line == 1) {
      const char *want = is_state ? kStateHeader : kJournalHeader;
      if ((size_t)(e - p) != strlen(want) || memcmp(p, want, (size_t)(e - p)) != 0)
        return -1;
    } else if (line == 2) {
      if (named(p, e, "run", out->run, sizeof out->run) != 0 || !out->run[0])
        return -1;
    } else if (line == 3) {
      if (named(p, e, "payload", out->payload, sizeof out->payload) != 0)
        return -1;
    } else if (line == 4 && is_state) {
      if (named(p, e, "libraries", out->libraries, sizeof out->libraries) != 0)
        return -1;
    } else if (e - p >= 4 && memcmp(p, "end ", 4) == 0) {
      const char *q = p + 4;
      long long count = 0;
      uint32_t crc = 0;
      if (read_number(&q, e, &count) != 0 || read_hex(&q, e, &crc, 1) != 0 || q != e)
        return -1;
      uLong want = crc32(0L, reinterpret_cast<const Bytef *>(text), (uInt)(p - text));
      if (count != out->count || (uint32_t)want != crc || nl + 1 != end)
        return -1;
      return 0;
    } else {
      if (out->count >= TXN_MAX_RECORDS ||
          parse_record(p, e, is_state, &out->records[out->count]) != 0)
        return -1;
      out->count++;
    }
    p = nl + 1;
  }
}

char *txn_format(const txn_file *f, size_t *size) {
  size_t cap = 4096 + (size_t)f->count * (PATH_BYTES + 64);
  char *buf = static_cast<char *>(malloc(cap));
  if (!buf)
    return nullptr;
  size_t n = 0;
  n += (size_t)snprintf(buf + n, cap - n, "%s\nrun %s\npayload %s\n",
                        f->is_state ? kStateHeader : kJournalHeader, f->run, f->payload);
  if (f->is_state)
    n += (size_t)snprintf(buf + n, cap - n, "libraries %s\n", f->libraries);
  for (int i = 0; i < f->count && n < cap; i++) {
    const txn_record &r = f->records[i];
    switch (r.kind) {
    case 'S':
      n += (size_t)snprintf(buf + n, cap - n, "S %d %s\n", r.saved, r.rel);
      break;
    case 'F': {
      char saved[16] = "-", sz[24] = "-";
      if (r.saved)
        snprintf(saved, sizeof saved, "%d", r.saved);
      if (r.size >= 0)
        snprintf(sz, sizeof sz, "%lld", r.size);
      n += (size_t)snprintf(buf + n, cap - n, "F %s %s %08lx %s\n", saved, sz,
                            (unsigned long)r.crc, r.rel);
      break;
    }
    default:
      n += (size_t)snprintf(buf + n, cap - n, "%c %s\n", r.kind, r.rel);
      break;
    }
  }
  if (n >= cap - 64) {
    free(buf);
    return nullptr;
  }
  uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(buf), (uInt)n);
  n += (size_t)snprintf(buf + n, cap - n, "end %d %08lx\n", f->count, (unsigned long)crc);
  *size = n;
  return buf;
}
