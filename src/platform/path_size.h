/*
** How long a path may be, on every system.
**
** Paths hold at most 259 characters and are assembled in buffers of
** PATH_BYTES bytes. Windows counts a path's characters in UTF-16 units and
** our strings are UTF-8, which takes up to three bytes for one unit, so
** there a path buffer holds 3 * 259 bytes and the NUL; elsewhere a
** character is a byte and the buffer 260 bytes.
*/
#ifndef TAVRINKIT_PATH_SIZE_H
#define TAVRINKIT_PATH_SIZE_H

#include <stddef.h>

#define PATH_CHARS 259
#ifdef _WIN32
#define PATH_BYTES (3 * PATH_CHARS + 1)
#else
#define PATH_BYTES (PATH_CHARS + 1)
#endif

/* The length of path in the characters that the system's path limit
** counts: UTF-16 units on Windows (a text that is not UTF-8 counts as
** longer than any limit), bytes elsewhere. */
size_t path_chars(const char *path);

#endif /* TAVRINKIT_PATH_SIZE_H */
