/* Scratch folder, file helpers and failure reports of the fuzz targets. */
#include "fuzz_support.h"

#include <dirent.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string scratch;

void remove_scratch(void) {
  if (!scratch.empty())
    fuzz_remove_tree(scratch);
}

} // namespace

const std::string &fuzz_scratch_dir(void) {
  if (!scratch.empty())
    return scratch;
  struct stat st;
  std::string base;
  if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0)
    base = "/dev/shm";
  else if (getenv("TMPDIR") && *getenv("TMPDIR"))
    base = getenv("TMPDIR");
  else
    base = "/tmp";
  char templ[512];
  snprintf(templ, sizeof templ, "%s/tk-fuzz-XXXXXX", base.c_str());
  if (!mkdtemp(templ)) {
    perror("mkdtemp");
    abort();
  }
  scratch = std::string(templ) + "/";
  atexit(remove_scratch);
  return scratch;
}

void fuzz_write(const std::string &path, const uint8_t *data, size_t size) {
  for (size_t i = 1; i < path.size(); i++)
    if (path[i] == '/')
      mkdir(path.substr(0, i).c_str(), 0755);
  FILE *f = fopen(path.c_str(), "wb");
  if (!f || (size && fwrite(data, 1, size, f) != size) || fclose(f) != 0) {
    perror(path.c_str());
    abort();
  }
}

std::string fuzz_read(const std::string &path, bool *ok) {
  std::string out;
  FILE *f = fopen(path.c_str(), "rb");
  if (ok)
    *ok = f != nullptr;
  if (!f)
    return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0)
    out.append(buf, n);
  fclose(f);
  return out;
}

void fuzz_remove_tree(const std::string &path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0)
    return;
  if (S_ISDIR(st.st_mode)) {
    std::string dir = path;
    if (dir.back() != '/')
      dir += '/';
    if (DIR *d = opendir(dir.c_str())) {
      while (struct dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
          fuzz_remove_tree(dir + e->d_name);
      closedir(d);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

void fuzz_fail(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  fprintf(stderr, "property violated: ");
  vfprintf(stderr, format, ap);
  fprintf(stderr, "\n");
  va_end(ap);
  abort();
}
