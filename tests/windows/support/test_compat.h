/*
** POSIX calls that some shared test sources use and the Windows runtime
** lacks, included ahead of every test source of the Windows build. There
** are no symbolic links here: symlink fails, and the cases that need one
** are left out of the Wine runs by their filters. mkdtemp is the runtime's
** _mktemp followed by _mkdir.
*/
#ifndef TK_TEST_COMPAT_H
#define TK_TEST_COMPAT_H

#ifdef _WIN32
#include <direct.h>
#include <errno.h>
#include <io.h>
#include <stdlib.h>

/* A new folder named by templ (ending in "XXXXXX"), or null. */
static inline char *mkdtemp(char *templ) {
  if (!_mktemp(templ) || _mkdir(templ) != 0)
    return NULL;
  return templ;
}

static inline int symlink(const char *target, const char *link) {
  (void)target;
  (void)link;
  errno = ENOSYS;
  return -1;
}
#endif

#endif
