/*
** GetTempPathA of our layer. The shared /tmp is writable by every user, so
** files staged there under fixed names could be redirected by a name planted
** beforehand (a symbolic link, say). The layer therefore hands out a folder
** of this process's own: made once per process with mode 0700 below $TMPDIR
** (or /tmp) by mkdtemp, which never reuses or follows an existing name, and
** checked again on every call (still a folder of ours, not a link, closed to
** others); a folder that no longer passes is replaced by a new one.
*/
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "handles.h"
#include "layer.h"

namespace {

char temp_folder[1024]; /* ends in "/" once made; "" before */

/* True when path (without its trailing "/") is our private folder. */
bool still_private(const char *path) {
  char bare[1024];
  snprintf(bare, sizeof bare, "%s", path);
  size_t n = strlen(bare);
  if (n > 1 && bare[n - 1] == '/')
    bare[n - 1] = 0;
  struct stat st;
  return lstat(bare, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 077) == 0;
}

/* The base below which the folder is made: $TMPDIR when it is an absolute
** folder, else /tmp. */
const char *temp_base(void) {
  const char *env = getenv("TMPDIR");
  struct stat st;
  if (env && env[0] == '/' && stat(env, &st) == 0 && S_ISDIR(st.st_mode))
    return env;
  return "/tmp";
}

bool make_folder(void) {
  const char *base = temp_base();
  size_t len = strlen(base);
  char tmpl[1024];
  int n = snprintf(tmpl, sizeof tmpl, "%s%stavrinkit-%u-XXXXXX", base,
                   base[len - 1] == '/' ? "" : "/", (unsigned)geteuid());
  if (n <= 0 || (size_t)n >= sizeof tmpl - 1) {
    errno = ENAMETOOLONG;
    return false;
  }
  if (!mkdtemp(tmpl))
    return false;
  size_t made = strlen(tmpl); /* below sizeof temp_folder - 1, checked above */
  memcpy(temp_folder, tmpl, made);
  temp_folder[made] = '/';
  temp_folder[made + 1] = 0;
  return true;
}

} // namespace

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
  if (!temp_folder[0] || !still_private(temp_folder)) {
    temp_folder[0] = 0;
    if (!make_folder()) {
      SetLastError(tk_error_from_errno(errno));
      return 0;
    }
  }
  DWORD len = (DWORD)strlen(temp_folder);
  if (!buffer || size < len + 1)
    return len + 1; /* the room needed, NUL included */
  memcpy(buffer, temp_folder, len + 1);
  return len;
}
