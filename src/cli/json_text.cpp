/*
** JSON strings for the command-line installer's --json output. Names come
** from the disk as bytes and need not be UTF-8, so the writer keeps every
** byte recoverable: valid UTF-8 passes through, control characters become
** \uXXXX, and each byte that is not part of valid UTF-8 becomes the lone
** surrogate \uDCXX (XX its value), the convention Python's "surrogateescape"
** decoding uses, which no real character can produce.
*/
#include <stdio.h>

#include "cli/cli.h"
#include "platform/console.h"

/* Length of the valid UTF-8 sequence at p (2 to 4), or 0 when the bytes
** there are not one: overlong forms, surrogates and values beyond U+10FFFF
** are not valid. */
static int utf8_sequence(const unsigned char *p) {
  unsigned char c = p[0];
  int len;
  unsigned value;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    value = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    value = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    value = c & 0x07;
  } else {
    return 0;
  }
  for (int i = 1; i < len; i++) {
    if ((p[i] & 0xC0) != 0x80) /* also stops at the closing NUL */
      return 0;
    value = (value << 6) | (p[i] & 0x3F);
  }
  if ((len == 3 && value < 0x800) || (len == 4 && value < 0x10000) || value > 0x10FFFF ||
      (value >= 0xD800 && value <= 0xDFFF))
    return 0;
  return len;
}

void cli_put_json_string(const char *text, FILE *out) {
  if (!text) {
    os_fputs("null", out);
    return;
  }
  os_fputc('"', out);
  for (const unsigned char *p = (const unsigned char *)text; *p;) {
    unsigned char c = *p;
    if (c == '"' || c == '\\') {
      os_fputc('\\', out);
      os_fputc(c, out);
      p++;
    } else if (c < 0x20 || c == 0x7F) {
      os_fprintf(out, "\\u%04X", c);
      p++;
    } else if (c < 0x80) {
      os_fputc(c, out);
      p++;
    } else {
      int len = utf8_sequence(p);
      if (len == 0) {
        os_fprintf(out, "\\uDC%02X", c);
        p++;
      } else {
        os_fprintf(out, "%.*s", len, (const char *)p); /* the console's UTF-8 path */
        p += len;
      }
    }
  }
  os_fputc('"', out);
}
