/*
** A path as the user reads it. Inside, every path uses "/" (the folder
** page's form, on every system); Windows users read and type "\", so what
** is shown to them on Windows has its separators turned. Display only:
** nothing shown this way is ever opened again. A whole message may be
** turned too: our texts hold no "/" but the ones of the paths they name.
*/
#ifndef TAVRINKIT_SHOWN_PATH_H
#define TAVRINKIT_SHOWN_PATH_H

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "platform/console.h"

#ifdef _WIN32
#define SHOWN_PATH_SEPARATOR '\\'
#else
#define SHOWN_PATH_SEPARATOR '/'
#endif

/* Writes path to out (cap bytes, cut to fit, always ended) with every "/"
** as SHOWN_PATH_SEPARATOR. Returns out. */
static inline const char *shown_path(const char *path, char *out, size_t cap) {
  size_t n = 0;
  for (; path[n] && n + 1 < cap; n++)
    out[n] = path[n] == '/' ? SHOWN_PATH_SEPARATOR : path[n];
  if (cap)
    out[n] = 0;
  return out;
}

/* Writes text to out as shown_path shows it. */
static inline void shown_fputs(const char *text, FILE *out) {
  /* In pieces, not a letter at a time: on a Windows console each write is
  ** a conversion and a call of its own. */
  char piece[256];
  while (*text) {
    shown_path(text, piece, sizeof piece);
    os_fputs(piece, out);
    text += strlen(piece);
  }
}

#endif /* TAVRINKIT_SHOWN_PATH_H */
