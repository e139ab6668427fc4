/*
** The Windows part of the test helpers of support/temp_dir.h: the same
** contracts as the POSIX ones, on the Windows runtime. Folders come from
** GetTempPathA and are handed out with forward slashes, as the installer's
** own paths are ("C:/users/<user>/Temp/tk-test-.../"). Commands run
** through the runtime's _popen (cmd.exe).
*/
#include "support/temp_dir.h"

#include <windows.h>

#include <direct.h>
#include <dirent.h>
#include <errno.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "platform/files.h"
#include "platform/platform.h"

static std::string forward_slashes(std::string s) {
  // The shared helpers look for "/" alone, as write_file does to find the folder part of a path.
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

int make_symlink(const char *, const char *) {
  errno = ENOSYS;
  return -1;
}

std::string make_temp_dir(const char *prefix, const char *base_folder) {
  std::string root;
  if (base_folder) {
    root = forward_slashes(base_folder);
  } else {
    char base[MAX_PATH];
    DWORD n = GetTempPathA(sizeof base, base);
    // GetTempPathA returns 0 on failure, and the size it needs when the buffer is too small.
    if (n == 0 || n >= sizeof base)
      abort();
    CreateDirectoryA(base, NULL); /* a fresh prefix may not have it yet */
    root = forward_slashes(base);
  }
  if (root.back() != '/')
    root += '/';
  // Static, so later calls go on counting: process 1234 with prefix "tk-test-" tries
  // "tk-test-1234-0", then "tk-test-1234-1". _mkdir fails on a name already taken, which moves the
  // loop to the next number.
  static unsigned counter;
  for (int attempt = 0; attempt < 1000; attempt++) {
    char name[64];
    snprintf(name, sizeof name, "%s%lu-%u", prefix, (unsigned long)GetCurrentProcessId(),
             counter++);
    std::string p = root + name;
    if (_mkdir(p.c_str()) == 0)
      return p + "/";
  }
  perror("make_temp_dir");
  abort();
}

void make_dirs(const std::string &path) {
  // For "C:/a/b" the prefix "C:" at i = 2 is a drive, not a folder to make, and is skipped; "C:/a"
  // and "C:/a/b" follow at i = 4 and i = 6.
  for (size_t i = 1; i <= path.size(); i++)
    if (i == path.size() || path[i] == '/')
      if (!(i == 2 && path[1] == ':'))
        _mkdir(path.substr(0, i).c_str());
}

bool file_exists(const std::string &path) {
  std::string p = path;
  // Stopping at three characters keeps "C:/" whole; "C:" alone would mean the current folder of
  // that drive.
  while (p.size() > 3 && p.back() == '/')
    p.pop_back();
  return GetFileAttributesA(p.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool is_directory(const std::string &path) {
  std::string p = path;
  while (p.size() > 3 && p.back() == '/')
    p.pop_back();
  DWORD a = GetFileAttributesA(p.c_str());
  // The failure value has every bit set, the directory bit too, so it must be ruled out first.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

void remove_tree(const std::string &path) {
  std::string p = path;
  while (p.size() > 3 && p.back() == '/')
    p.pop_back();
  DWORD a = GetFileAttributesA(p.c_str());
  if (a == INVALID_FILE_ATTRIBUTES)
    return;
  /* tests make read-only files */
  SetFileAttributesA(p.c_str(), a & ~(DWORD)FILE_ATTRIBUTE_READONLY);
  if (a & FILE_ATTRIBUTE_DIRECTORY) {
    if (DIR *d = os_opendir(p.c_str())) {
      while (struct dirent *e = os_readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
          remove_tree(p + "/" + e->d_name);
      // Closed before the folder is removed, as an open search handle can keep Windows from
      // deleting it.
      os_closedir(d);
    }
    RemoveDirectoryA(p.c_str());
  } else {
    DeleteFileA(p.c_str());
  }
}

bool entry_info(const std::string &path, bool *is_dir, long long *size) {
  struct stat st;
  if (os_stat(path.c_str(), &st) != 0)
    return false;
  *is_dir = S_ISDIR(st.st_mode);
  *size = (long long)st.st_size;
  return true;
}

unsigned entry_mode(const std::string &path, std::string *link_target) {
  // The target stays empty here, so user_tree_state describes each entry as a folder or a plain
  // file.
  link_target->clear();
  struct stat st;
  return os_stat(path.c_str(), &st) == 0 ? (unsigned)(st.st_mode & 0777) : 0;
}

int run_command(const std::string &command, std::string *out) {
  // Binary mode hands the command's output over as it is, with "\r\n" line ends kept.
  FILE *p = _popen(command.c_str(), "rb");
  if (!p)
    return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    if (out)
      out->append(buf, n);
  // _pclose gives the exit status itself, so the POSIX decoding macros are not needed.
  return _pclose(p);
}
