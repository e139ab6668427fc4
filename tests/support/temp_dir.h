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
#include <vector>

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
/* The names in the folder at path but "." and "..", in the order the
** system gives them; none when it cannot be read. */
std::vector<std::string> folder_names(const std::string &path);
/* rm -rf, never following a symbolic link */
void remove_tree(const std::string &path);
/* Every file and folder below root as "relative/path size" lines (folders
** end in "/"), sorted: a tree listing to compare. The installer's own folder
** ".tavrinkit/" at the top is left out (see user_tree_state). */
std::string tree_listing(const std::string &root);
/* The user's tree below root as the installer must leave it: one line per
** file and folder with its permission bits, and for a file its size and a
** hash of its bytes (for a link its target), sorted; the installer's own
** folder ".tavrinkit/" at the top is left out. Equal listings mean equal
** trees. */
std::string user_tree_state(const std::string &root);
/* Runs a shell command; returns its exit status and, when out is given, its
** standard output. */
int run_command(const std::string &command, std::string *out = nullptr);

/* symlink(2): a symbolic link at link to target. On Windows, where the
** tests make none, -1 with ENOSYS; the cases that need one are left out of
** the Wine runs by their filters. */
int make_symlink(const char *target, const char *link);

/* For tree_listing: whether path (not followed when a link) exists, and
** whether it is a folder or else its size. */
bool entry_info(const std::string &path, bool *is_dir, long long *size);
/* Permission bits of path, and whether it is a link with its target. */
unsigned entry_mode(const std::string &path, std::string *link_target);

#endif
