/* Scratch folder, file helpers and failure reports of the fuzz targets. */
#include "fuzz_support.h"

#include "support/temp_dir.h"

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
    remove_tree(scratch);
}

} // namespace

const std::string &fuzz_scratch_dir(void) {
  // A non-empty scratch doubles as the mark that the folder exists, so the folder is made and the
  // exit handler registered only once.
  if (!scratch.empty())
    return scratch;
  struct stat st;
  bool shm =
      stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0;
  scratch = make_temp_dir("tk-fuzz-", shm ? "/dev/shm" : nullptr);
  atexit(remove_scratch);
  return scratch;
}

void fuzz_write(const std::string &path, const uint8_t *data, size_t size) {
  // Starting at 1 skips the leading slash: "/a/b/f" makes "/a", then "/a/b". The result of mkdir
  // is ignored because the folders usually exist already; a folder that is really missing makes
  // fopen fail below.
  for (size_t i = 1; i < path.size(); i++)
    if (path[i] == '/')
      mkdir(path.substr(0, i).c_str(), 0755);
  FILE *f = fopen(path.c_str(), "wb");
  // With size 0 fwrite is skipped, leaving an empty file. fclose is checked too, as buffered bytes
  // may reach the disk only then.
  if (!f || (size && fwrite(data, 1, size, f) != size) || fclose(f) != 0) {
    perror(path.c_str());
    abort();
  }
}

std::string fuzz_read(const std::string &path, bool *ok) {
  std::string out;
  FILE *f = fopen(path.c_str(), "rb");
  // Tells an empty file from one that cannot be opened, since both return an empty string.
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

void fuzz_remove_tree(const std::string &path) { remove_tree(path); }

void fuzz_fail(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  fprintf(stderr, "property violated: ");
  vfprintf(stderr, format, ap);
  fprintf(stderr, "\n");
  va_end(ap);
  abort();
}
