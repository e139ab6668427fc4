/*
** Trust in the installer's own records on POSIX systems: the owner and the
** mode, looked at without following a link (platform/folder_tree.h).
*/
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/folder_tree.h"

int tree_trusted(const char *base, const char *rel, const char **why) {
  struct stat st;
  if (tree_lstat(base, rel, &st) != 0)
    return -1;
  *why = nullptr;
  if (S_ISLNK(st.st_mode))
    *why = "is a link";
  else if (st.st_uid != geteuid() && st.st_uid != 0)
    *why = "belongs to another user";
  else if (st.st_mode & (S_IWGRP | S_IWOTH))
    *why = "can be changed by other users";
  return *why ? 0 : 1;
}

int tree_make_private(const char *base, const char *rel) {
  int fd = tree_open(base, rel, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  struct stat st;
  int r = fstat(fd, &st) == 0 ? fchmod(fd, st.st_mode & 07755) : -1;
  int code = errno;
  close(fd);
  errno = code;
  return r;
}
