/*
** The test helpers of support/temp_dir.h for the Windows build: the same
** contracts as the Linux ones, on the Windows runtime. Folders come from
** GetTempPathA and are handed out with forward slashes, as the installer's
** own paths are ("C:/users/<user>/Temp/tk-test-.../"). Commands run
** through the runtime's _popen (cmd.exe).
*/
#include "support/temp_dir.h"

#include <windows.h>

#include <direct.h>
#include <dirent.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

// Gives a test a scratch folder and the file operations to fill, inspect and clear it. The TempDir
// constructor makes a new folder below the system's temporary one and keeps its path with a
// trailing slash, and the destructor hands that path to remove_tree. write_file makes missing
// parents through make_dirs, and tree_listing sorts what list_into gathers. The constructor and
// write_file abort when they cannot make or open what they need, while the readers answer with an
// empty or false result.
static std::string forward_slashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

TempDir::TempDir() {
  char base[MAX_PATH];
  DWORD n = GetTempPathA(sizeof base, base);
  if (n == 0 || n >= sizeof base)
    abort();
  CreateDirectoryA(base, NULL); /* a fresh prefix may not have it yet */
  std::string root = forward_slashes(base);
  if (root.back() != '/')
    root += '/';
  // The process id separates programs that run at once and the counter separates objects within
  // one process. A name left over from an earlier process makes _mkdir fail, and the next attempt
  // takes a new number.
  static unsigned counter;
  for (int attempt = 0; attempt < 1000; attempt++) {
    char name[64];
    snprintf(name, sizeof name, "tk-test-%lu-%u", (unsigned long)GetCurrentProcessId(),
             counter++);
    std::string p = root + name;
    if (_mkdir(p.c_str()) == 0) {
      path_ = p + "/";
      return;
    }
  }
  perror("TempDir");
  abort();
}

TempDir::~TempDir() { remove_tree(path_); }

// Tries every prefix that ends before a slash, then the whole path: "C:/a/b" skips the bare drive
// "C:" and makes "C:/a" and "C:/a/b". Results are ignored because most prefixes normally exist
// already.
void make_dirs(const std::string &path) {
  for (size_t i = 1; i <= path.size(); i++)
    if (i == path.size() || path[i] == '/')
      if (!(i == 2 && path[1] == ':'))
        _mkdir(path.substr(0, i).c_str());
}

void write_file(const std::string &path, const std::string &bytes) {
  size_t slash = path.rfind('/');
  if (slash != std::string::npos)
    make_dirs(path.substr(0, slash));
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) {
    perror(path.c_str());
    abort();
  }
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

std::string read_file(const std::string &path) {
  std::string out;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f)
    return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0)
    out.append(buf, n);
  fclose(f);
  return out;
}

bool file_exists(const std::string &path) {
  std::string p = path;
  // Trailing slashes go, but three characters stay, so that "C:/" does not shrink to "C:", which
  // means the drive's current folder.
  while (p.size() > 3 && p.back() == '/')
    p.pop_back();
  return GetFileAttributesA(p.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool is_directory(const std::string &path) {
  std::string p = path;
  while (p.size() > 3 && p.back() == '/')
    p.pop_back();
  DWORD a = GetFileAttributesA(p.c_str());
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
  // Children go first, because RemoveDirectoryA removes only an empty folder.
  if (a & FILE_ATTRIBUTE_DIRECTORY) {
    if (DIR *d = opendir(p.c_str())) {
      while (struct dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
          remove_tree(p + "/" + e->d_name);
      closedir(d);
    }
    RemoveDirectoryA(p.c_str());
  } else {
    DeleteFileA(p.c_str());
  }
}

// rel is empty or ends in a slash, so names can be appended directly. Folders are listed as "a/"
// and files as "a/b.txt 12", with the size in bytes.
static void list_into(const std::string &root, const std::string &rel,
                      std::vector<std::string> &out) {
  DIR *d = opendir((root + rel).c_str());
  if (!d)
    return;
  while (struct dirent *e = readdir(d)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
      continue;
    std::string r = rel + e->d_name;
    struct stat st;
    if (stat((root + r).c_str(), &st) != 0)
      continue;
    if (S_ISDIR(st.st_mode)) {
      out.push_back(r + "/");
      list_into(root, r + "/", out);
    } else {
      out.push_back(r + " " + std::to_string((long long)st.st_size));
    }
  }
  closedir(d);
}

std::string tree_listing(const std::string &root) {
  std::vector<std::string> lines;
  std::string r = root;
  if (!r.empty() && r.back() != '/')
    r += '/';
  list_into(r, "", lines);
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string &l : lines)
    out += l + "\n";
  return out;
}

int run_command(const std::string &command, std::string *out) {
  // Binary mode keeps the command's line ends as written. Output is read to its end even when out
  // is null, so the command cannot block on a full pipe.
  FILE *p = _popen(command.c_str(), "rb");
  if (!p)
    return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    if (out)
      out->append(buf, n);
  return _pclose(p);
}
