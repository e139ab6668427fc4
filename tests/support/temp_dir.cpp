/*
** The test helpers that are the same on every system: TempDir over
** make_temp_dir, whole-file writes and reads, and the tree listing.
*/
#include "support/temp_dir.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

TempDir::TempDir() : path_(make_temp_dir("tk-test-")) {}

TempDir::~TempDir() { remove_tree(path_); }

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

static void list_into(const std::string &root, const std::string &rel,
                      std::vector<std::string> &out) {
  DIR *d = opendir((root + rel).c_str());
  if (!d)
    return;
  while (struct dirent *e = readdir(d)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
      continue;
    std::string r = rel + e->d_name;
    if (r == ".tavrinkit")
      continue; /* the installer's own records: their tests look at them */
    bool dir = false;
    long long size = 0;
    if (!entry_info(root + r, &dir, &size))
      continue;
    if (dir) {
      out.push_back(r + "/");
      list_into(root, r + "/", out);
    } else {
      out.push_back(r + " " + std::to_string(size));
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

/* FNV-1a over the bytes: enough to tell two trees apart in a test. */
static unsigned long long hash_bytes(const std::string &bytes) {
  unsigned long long h = 1469598103934665603ull;
  for (unsigned char c : bytes)
    h = (h ^ c) * 1099511628211ull;
  return h;
}

static void contents_into(const std::string &root, const std::string &rel,
                          std::vector<std::string> &out) {
  DIR *d = opendir((root + rel).c_str());
  if (!d)
    return;
  while (struct dirent *e = readdir(d)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
      continue;
    std::string r = rel + e->d_name;
    if (r == ".tavrinkit")
      continue;
    bool dir = false;
    long long size = 0;
    if (!entry_info(root + r, &dir, &size))
      continue;
    std::string target;
    char mode[16];
    snprintf(mode, sizeof mode, "%04o", entry_mode(root + r, &target));
    if (!target.empty()) {
      out.push_back(r + " " + mode + " -> " + target);
    } else if (dir) {
      out.push_back(r + "/ " + mode);
      contents_into(root, r + "/", out);
    } else {
      char h[32];
      snprintf(h, sizeof h, "%016llx", hash_bytes(read_file(root + r)));
      out.push_back(r + " " + mode + " " + std::to_string(size) + " " + h);
    }
  }
  closedir(d);
}

std::string user_tree_state(const std::string &root) {
  std::vector<std::string> lines;
  std::string r = root;
  if (!r.empty() && r.back() != '/')
    r += '/';
  contents_into(r, "", lines);
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string &l : lines)
    out += l + "\n";
  return out;
}
