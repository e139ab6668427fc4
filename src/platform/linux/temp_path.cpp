/*
** GetTempPathA of our layer. The shared /tmp is writable by every user, so
** files staged there under fixed names could be redirected by a name planted
** beforehand (a symbolic link, say). The layer therefore hands out a folder
** of this process's own: made once per process with mode 0700 below $TMPDIR
** (or /tmp) by mkdtemp, which never reuses or follows an existing name, and
** checked again on every call (still a folder of ours, not a link, closed to
** others); a folder that no longer passes is replaced by a new one.
**
** Every folder handed out is removed with what it holds when the process
** ends (exit, or a return from main): the files staged there are of no use
** to anyone afterwards. The removal never follows a symbolic link: names
** are unlinked in place, and only folders of ours are entered, by handle.
*/
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "handles.h"
#include "layer.h"

namespace {

char temp_folder[1024]; /* ends in "/" once made; "" before */

/* The folders made by this process, removed at its end. A folder is only
** replaced when something tampered with it, so a few places are plenty. */
const int kMadeMax = 8;
char made[kMadeMax][1024];
int made_count = 0;

/* Removes what the folder open at fd holds: every name is unlinked where it
** stands (a link goes, not what it points to), and a sub-folder that is
** ours is entered through its own handle and emptied first. */
void empty_folder(int fd, int depth) {
  for (int pass = 0; pass < 4; pass++) {
    int copy = dup(fd);
    DIR *d = copy >= 0 ? fdopendir(copy) : nullptr;
    if (!d) {
      if (copy >= 0)
        close(copy);
      return;
    }
    rewinddir(d);
    bool removed = false; /* names removed while listing: look once more */
    while (struct dirent *e = readdir(d)) {
      if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
        continue;
      if (unlinkat(fd, e->d_name, 0) == 0) {
        removed = true;
        continue;
      }
      int sub = depth < 16 ? openat(fd, e->d_name,
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                           : -1;
      if (sub < 0)
        continue;
      struct stat st;
      if (fstat(sub, &st) == 0 && st.st_uid == geteuid()) {
        empty_folder(sub, depth + 1);
        if (unlinkat(fd, e->d_name, AT_REMOVEDIR) == 0)
          removed = true;
      }
      close(sub);
    }
    closedir(d);
    if (!removed)
      return;
  }
}

/* path without its trailing "/", into bare (1024 bytes). */
void without_slash(const char *path, char *bare) {
  snprintf(bare, 1024, "%s", path);
  size_t n = strlen(bare);
  if (n > 1 && bare[n - 1] == '/')
    bare[n - 1] = 0;
}

/* Removes one folder of ours (path ends in "/") with its content. A folder
** that is gone, or that is no folder of ours any more (a link put in its
** place, say), is left alone. */
void remove_folder(const char *path) {
  char bare[1024];
  without_slash(path, bare);
  int fd = open(bare, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return;
  struct stat st;
  bool ours = fstat(fd, &st) == 0 && st.st_uid == geteuid();
  if (ours)
    empty_folder(fd, 0);
  close(fd);
  if (ours)
    rmdir(bare); /* never removes a link: rmdir refuses one */
}

void remove_made_folders(void) {
  for (int i = made_count - 1; i >= 0; i--)
    remove_folder(made[i]);
  made_count = 0;
}

/* True when path (without its trailing "/") is our private folder. */
bool still_private(const char *path) {
  char bare[1024];
  without_slash(path, bare);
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
  size_t len_made = strlen(tmpl); /* below sizeof temp_folder - 1, checked above */
  memcpy(temp_folder, tmpl, len_made);
  temp_folder[len_made] = '/';
  temp_folder[len_made + 1] = 0;
  static bool registered = false;
  if (!registered)
    registered = atexit(remove_made_folders) == 0;
  if (made_count < kMadeMax)
    memcpy(made[made_count++], temp_folder, len_made + 2);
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
