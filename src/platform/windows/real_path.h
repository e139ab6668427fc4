/*
** Windows: where a path really leads, junctions and symbolic links
** followed, for the check that writes stay inside the Arduino folder.
*/
#ifndef TAVRINKIT_REAL_PATH_H
#define TAVRINKIT_REAL_PATH_H

#include <stddef.h>

/* The absolute path that path resolves to, in out (cap bytes), with "\" as
** separator: its longest existing part as the system names the final
** object (GetFinalPathNameByHandleW, where the system has it), the rest
** as written. 0, or -1 when it is too long, a link on it leads nowhere, or
** the system cannot say. Without that call (Windows XP) the plain absolute
** path. */
int resolve_real_path(const char *path, char *out, size_t cap);

#endif
