/*
** Throwaway folders and small file helpers for tests and fuzz targets. A
** TempDir is made below the system's temporary folder and removed with
** everything in it when the object goes away. Paths handed out end in "/",
** as the installer's folders do, with forward slashes on Windows too.
**
** temp_dir.cpp holds what is the same everywhere; temp_dir_posix.cpp and
** temp_dir_windows.cpp the few calls that differ.
*/
#ifndef TK_TEST_TEMP_DIR_H
#define TK_TEST_TEMP_DIR_H

#include <string>

class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  /* The folder, ending in "/". */
  const std::string &path() const { return path_; }
  /* path() + rel. */
  std::string operator/(const std::string &rel) const { return path_ + rel; }

private:
  std::string path_;
};

/* A new private folder named prefix plus a unique part, below base (or the
** system's temporary folder when base is null), ending in "/". Aborts when
** none can be made: no test could run then. */
std::string make_temp_dir(const char *prefix, const char *base = nullptr);

/* Writes bytes to path, creating the folders on the way. */
void write_file(const std::string &path, const std::string &bytes);
/* The whole file, or "" when it cannot be read. */
std::string read_file(const std::string &path);
bool file_exists(const std::string &path);
bool is_directory(const std::string &path);
void make_dirs(const std::string &path);
/* rm -rf, never following a symbolic link */
void remove_tree(const std::string &path);
/* Every file and folder below root as "relative/path size" lines (folders
** end in "/"), sorted: a tree listing to compare. */
std::string tree_listing(const std::string &root);
/* Runs a shell command; returns its exit status and, when out is given, its
** standard output. */
int run_command(const std::string &command, std::string *out = nullptr);

/* For tree_listing: whether path (not followed when a link) exists, and
** whether it is a folder or else its size. */
bool entry_info(const std::string &path, bool *is_dir, long long *size);

#endif
