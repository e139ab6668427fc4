/* Throwaway folders and file helpers for tests. */
#include "support/temp_dir.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

TempDir::TempDir() {
  const char *base = getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/tk-test-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) {
    perror("mkdtemp");
    abort();
  }
  path_ = std::string(buf.data()) + "/";
}

TempDir::~TempDir() { remove_tree(path_); }

void make_dirs(const std::string &path) {
  for (size_t i = 1; i <= path.size(); i++)
    if (i == path.size() || path[i] == '/')
      mkdir(path.substr(0, i).c_str(), 0755);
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
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void remove_tree(const std::string &path) {
  std::string p = path;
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
    if (lstat((root + r).c_str(), &st) != 0)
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
  FILE *p = popen(command.c_str(), "r");
  if (!p)
    return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    if (out)
      out->append(buf, n);
  int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
