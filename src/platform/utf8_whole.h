/*
** Where a run of UTF-8 bytes stops being whole letters: a bounded cut, or
** text written out in pieces, can end inside a letter.
*/
#ifndef TAVRINKIT_UTF8_WHOLE_H
#define TAVRINKIT_UTF8_WHOLE_H

#include <stddef.h>

/* The length of text[0..n) without an unfinished letter at its end (a
** lead byte whose continuation bytes are missing). Bytes that are no UTF-8
** at all count as whole: they are left as they are. */
static inline size_t utf8_whole_length(const char *text, size_t n) {
  size_t start = n;
  /* Back over at most three continuation bytes to the lead byte. */
  while (start > 0 && n - start < 3 && ((unsigned char)text[start - 1] & 0xC0) == 0x80)
    start--;
  if (start == 0)
    return n;
  unsigned char lead = (unsigned char)text[start - 1];
  size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  return lead >= 0xC0 && lead < 0xF8 && n - (start - 1) < need ? start - 1 : n;
}

#endif /* TAVRINKIT_UTF8_WHOLE_H */
