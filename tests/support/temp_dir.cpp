/*
** The test helpers that are the same on every system: TempDir over
** make_temp_dir, whole-file writes and reads, and the tree listing.
*/
#include "support/temp_dir.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/files.h"
#include <algorithm>
#include <vector>

TempDir::TempDir() : path_(make_temp_dir("tk-test-")) {}

TempDir::~TempDir() { remove_tree(path_); }

void write_file(const std::string &path, const std::string &bytes) {
  size_t slash = path.rfind('/');
  if (slash != std::string::npos)
    make_dirs(path.substr(0, slash));
  FILE *f = os_fopen(path.c_str(), "wb");
  if (!f) {
    perror(path.c_str());
    abort();
  }
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

std::string read_file(const std::string &path) {
  std::string out;
  FILE *f = os_fopen(path.c_str(), "rb");
  if (!f)
    return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0)
    out.append(buf, n);
  fclose(f);
  return out;
}

std::vector<std::string> folder_names(const std::string &path) {
  std::vector<std::string> names;
  DIR *d = os_opendir(path.c_str());
  if (!d)
    return names;
  while (struct dirent *e = os_readdir(d))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
      names.push_back(e->d_name);
  os_closedir(d);
  return names;
}

/* Calls line(rel, is_dir) for every file and folder below root + rel,
** folders before what they hold; the installer's own folder at the top is
** left out (its tests look at it). */
template <typename Line>
static void walk(const std::string &root, const std::string &rel, Line line) {
  DIR *d = os_opendir((root + rel).c_str());
  if (!d)
    return;
  while (struct dirent *e = os_readdir(d)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
      continue;
    std::string r = rel + e->d_name;
    if (r == ".tavrinkit")
      continue;
    bool dir = false;
    long long size = 0;
    if (!entry_info(root + r, &dir, &size))
      continue;
    line(r, dir, size);
    if (dir)
      walk(root, r + "/", line);
  }
  os_closedir(d);
}

/* The lines made by describe for root's tree, sorted, one per line. */
template <typename Describe>
static std::string sorted_tree(const std::string &root, Describe describe) {
  std::vector<std::string> lines;
  std::string r = root;
  if (!r.empty() && r.back() != '/')
    r += '/';
  walk(r, "", [&](const std::string &rel, bool dir, long long size) {
    lines.push_back(describe(r, rel, dir, size));
  });
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string &l : lines)
    out += l + "\n";
  return out;
}

std::string tree_listing(const std::string &root) {
  return sorted_tree(
      root, [](const std::string &, const std::string &rel, bool dir, long long size) {
        return dir ? rel + "/" : rel + " " + std::to_string(size);
      });
}

/* FNV-1a over the bytes: enough to tell two trees apart in a test. */
static unsigned long long hash_bytes(const std::string &bytes) {
  unsigned long long h = 1469598103934665603ull;
  for (unsigned char c : bytes)
    h = (h ^ c) * 1099511628211ull;
  return h;
}

std::string user_tree_state(const std::string &root) {
  return sorted_tree(
      root, [](const std::string &r, const std::string &rel, bool dir, long long size) {
        std::string target;
        char mode[16];
        snprintf(mode, sizeof mode, "%04o", entry_mode(r + rel, &target));
        if (!target.empty())
          return rel + " " + mode + " -> " + target;
        if (dir)
          return rel + "/ " + mode;
        char h[32];
        snprintf(h, sizeof h, "%016llx", hash_bytes(read_file(r + rel)));
        return rel + " " + mode + " " + std::to_string(size) + " " + h;
      });
}
