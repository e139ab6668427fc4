/* The POSIX part of the test helpers of support/temp_dir.h. */
#include "support/temp_dir.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

std::string make_temp_dir(const char *prefix, const char *base) {
  if (!base) {
    base = getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the template would begin at "/" and the folder
    // would be made in the root.
    if (!base || !*base)
      base = "/tmp";
  }
  std::string templ = std::string(base) + "/" + prefix + "XXXXXX";
  // mkdtemp writes the unique part over the six X's in place, so it needs a writable,
  // null-terminated copy.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) {
    perror("mkdtemp");
    abort();
  }
  return std::string(buf.data()) + "/";
}

void make_dirs(const std::string &path) {
  // Starting at 1 keeps the leading "/" from giving an empty name: "/a/b" makes "/a" at i = 2 and
  // "/a/b" at i = 4. Results are ignored, since folders already there are fine.
  for (size_t i = 1; i <= path.size(); i++)
    if (i == path.size() || path[i] == '/')
      mkdir(path.substr(0, i).c_str(), 0755);
}

int make_symlink(const char *target, const char *link) { return symlink(target, link); }

bool file_exists(const std::string &path) {
  struct stat st;
  // lstat, so a link whose target is gone still exists.
  return lstat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool entry_info(const std::string &path, bool *is_dir, long long *size) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0)
    return false;
  *is_dir = S_ISDIR(st.st_mode);
  *size = (long long)st.st_size;
  return true;
}

unsigned entry_mode(const std::string &path, std::string *link_target) {
  struct stat st;
  link_target->clear();
  if (lstat(path.c_str(), &st) != 0)
    return 0;
  if (S_ISLNK(st.st_mode)) {
    char buf[4096];
    // readlink adds no terminating null, hence the explicit length. The "?" keeps the target
    // non-empty, so user_tree_state still lists a link it could not read as a link.
    ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    *link_target = n > 0 ? std::string(buf, (size_t)n) : "?";
  }
  return (unsigned)(st.st_mode & 07777);
}

void remove_tree(const std::string &path) {
  std::string p = path;
  // With a trailing slash lstat would follow a link to a folder, and the folder's contents would
  // be removed instead of the link.
  while (p.size() > 1 && p.back() == '/')
    p.pop_back();
  struct stat st;
  if (lstat(p.c_str(), &st) != 0)
    return;
  if (S_ISDIR(st.st_mode)) {
    chmod(p.c_str(), 0700); /* tests make read-only folders */
    if (DIR *d = opendir(p.c_str())) {
      while (struct dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
          remove_tree(p + "/" + e->d_name);
      closedir(d);
    }
    rmdir(p.c_str());
  } else {
    unlink(p.c_str());
  }
}

int run_command(const std::string &command, std::string *out) {
  FILE *p = popen(command.c_str(), "r");
  if (!p)
    return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    if (out)
      out->append(buf, n);
  int status = pclose(p);
  // As shells do, death by a signal becomes 128 plus its number: SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
