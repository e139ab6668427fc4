/*
** The folder page's starting folder: the Linux layer's Documents folder
** (XDG documents folder from the environment or the user-dirs file, else
** ~/Documents), which the shell names whether or not it is there, when it
** is a folder; else the home folder (the profile); else the root. In the
** page's path form. Each case builds a home folder of its own and sets the
** environment.
*/
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <utility>

#include "arduino/arduino.h"
#include "arduino/folder_page.h"
#include "platform/path_size.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace {

// Runs default_folder() against a table of home folders and environment settings, then checks that
// the layer's folder call refuses another folder id. Each row builds a fresh temporary home, with
// a Documents folder or a user-dirs.dirs file where the row asks for one, sets the three variables
// and compares the returned path. The variables belong to the whole process, so they are read
// before the loop and put back after it, with an empty string standing for unset both ways.
void set_or_unset(const char *name, const std::string &value) {
  if (value.empty())
    unsetenv(name);
  else
    setenv(name, value.c_str(), 1);
}

std::string saved(const char *name) {
  const char *v = getenv(name);
  return v ? v : "";
}

/* root + "/" + names of "d" up to total characters in all. */
std::string long_path(const std::string &root, size_t total) {
  std::string path = root;
  while (path.size() < total) {
    size_t name = std::min<size_t>(200, total - path.size() - 1);
    path += "/" + std::string(name ? name : 1, 'd');
  }
  return path;
}

/* text with each token of the case's folders replaced. */
std::string expand(std::string text, const std::string &root, const std::string &home) {
  const std::pair<std::string, std::string> tokens[] = {
      {"<T>", root},
      {"<H>", home},
      {"<L258>", long_path(root, 258)},
      {"<L259>", long_path(root, 259)},
      {"<L300>", long_path(root, 300)},
  };
  for (const auto &t : tokens)
    for (size_t at; (at = text.find(t.first)) != std::string::npos;)
      text.replace(at, t.first.size(), t.second);
  return text;
}

} // namespace

TEST(DefaultFolder, Cases) {
  std::string home0 = saved("HOME"), docs0 = saved("XDG_DOCUMENTS_DIR"),
              config0 = saved("XDG_CONFIG_HOME");
  /* <T> stands for the case's own temporary folder, <H> for its home folder
  ** (<T>/home), <Ln> for a path of n characters below <T>. */
  const struct {
    const char *what;
    const char *documents_env; /* XDG_DOCUMENTS_DIR, "" for unset */
    const char *config_env;    /* XDG_CONFIG_HOME below <H>, "" for unset */
    const char *user_dirs;     /* <H>/<config>/user-dirs.dirs text, or null */
    const char *made[2];       /* folders made, null for none */
    const char *expected;
    const char *home_suffix = ""; /* appended to $HOME */
  } cases[] = {
      {"home with a trailing /",
       "",
       "",
       nullptr,
       {"<H>/Documents"},
       "<H>/Documents/",
       "//"},
      {"$HOME alone, home with a trailing /", "$HOME", "", nullptr, {}, "<H>/", "/"},
      {"no Documents folder: the profile", "", "", nullptr, {}, "<H>/"},
      {"~/Documents exists", "", "", nullptr, {"<H>/Documents"}, "<H>/Documents/"},
      {"environment",
       "<T>/srv/docs",
       "",
       nullptr,
       {"<T>/srv/docs", "<H>/Documents"},
       "<T>/srv/docs/"},
      {"environment with $HOME",
       "$HOME/Papers",
       "",
       nullptr,
       {"<H>/Papers"},
       "<H>/Papers/"},
      {"environment ending in /",
       "<T>/srv/docs/",
       "",
       nullptr,
       {"<T>/srv/docs"},
       "<T>/srv/docs/"},
      /* The shell's answer is a folder of that name on Linux. */
      {"backslashes become slashes",
       "<T>/srv\\docs",
       "",
       nullptr,
       {"<T>/srv\\docs", "<T>/srv/docs"},
       "<T>/srv/docs/"},
      {"the environment's folder missing: the profile",
       "<T>/srv/docs",
       "",
       nullptr,
       {},
       "<H>/"},
      {"the environment's folder missing: the profile, not ~/Documents",
       "<T>/srv/docs",
       "",
       nullptr,
       {"<H>/Documents"},
       "<H>/"},
      {"the environment names a file: the profile",
       "<H>/.profile",
       "",
       nullptr,
       {},
       "<H>/"},
      {"user-dirs file",
       "",
       "",
       "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
       {"<H>/Dokumente", "<H>/Documents"},
       "<H>/Dokumente/"},
      {"user-dirs file with an absolute value",
       "",
       "",
       "XDG_DOCUMENTS_DIR=\"<T>/data/docs\"\n",
       {"<T>/data/docs"},
       "<T>/data/docs/"},
      {"user-dirs file with escaped quotes",
       "",
       "",
       "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n",
       {"<H>/My \"Docs\""},
       "<H>/My \"Docs\"/"},
      {"user-dirs file with a relative value is ignored",
       "",
       "",
       "XDG_DOCUMENTS_DIR=\"Docs\"\n",
       {"<H>/Documents", "<H>/Docs"},
       "<H>/Documents/"},
      {"user-dirs file without the key",
       "",
       "",
       "XDG_MUSIC_DIR=\"$HOME/Music\"\n",
       {},
       "<H>/"},
      {"XDG_CONFIG_HOME is where the file is",
       "",
       "cfg",
       "XDG_DOCUMENTS_DIR=\"$HOME/Cfg\"\n",
       {"<H>/Cfg"},
       "<H>/Cfg/"},
      {"the environment comes before the file",
       "<T>/srv/env",
       "",
       "XDG_DOCUMENTS_DIR=\"$HOME/File\"\n",
       {"<T>/srv/env", "<H>/File"},
       "<T>/srv/env/"},
      {"258 characters get their /", "<L258>", "", nullptr, {"<L258>"}, "<L258>/"},
      {"259 characters: no room for the /, the profile",
       "<L259>",
       "",
       nullptr,
       {"<L259>"},
       "<H>/"},
      {"too long for the shell: the next source",
       "<L300>",
       "",
       nullptr,
       {"<L300>", "<H>/Documents"},
       "<H>/Documents/"},
      {"no home folder either: the root", "", "", nullptr, {}, "/", "/gone"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    std::string root = tmp.path().substr(0, tmp.path().size() - 1);
    std::string home = root + "/home";
    make_dirs(home);
    write_file(home + "/.profile", "");
    for (const char *made : c.made)
      if (made)
        make_dirs(expand(made, root, home));
    std::string config = c.config_env[0] ? home + "/" + c.config_env : "";
    if (c.user_dirs)
      write_file((config.empty() ? home + "/.config" : config) + "/user-dirs.dirs",
                 expand(c.user_dirs, root, home));
    setenv("HOME", (home + c.home_suffix).c_str(), 1);
    set_or_unset("XDG_DOCUMENTS_DIR", expand(c.documents_env, root, home));
    set_or_unset("XDG_CONFIG_HOME", config);
    EXPECT_EQ(std::string(default_folder()), expand(c.expected, root, home));
  }
  set_or_unset("HOME", home0);
  set_or_unset("XDG_DOCUMENTS_DIR", docs0);
  set_or_unset("XDG_CONFIG_HOME", config0);
}

/* As the Windows shell without create: it looks before it answers, and
** a file of the name passes. */
TEST(DefaultFolder, TheShellAnswersWhatIsThere) {
  std::string home0 = saved("HOME"), docs0 = saved("XDG_DOCUMENTS_DIR"),
              config0 = saved("XDG_CONFIG_HOME");
  unsetenv("XDG_DOCUMENTS_DIR");
  unsetenv("XDG_CONFIG_HOME");
  const struct {
    const char *what;
    int csidl;
    const char *home;     /* below the case's folder */
    const char *made;     /* a folder there, or null */
    const char *file;     /* a file there, or null */
    const char *expected; /* below the case's folder; null: FALSE */
  } cases[] = {
      {"no Documents folder", CSIDL_PERSONAL, "home", "home", nullptr, nullptr},
      {"a Documents folder", CSIDL_PERSONAL, "home", "home/Documents", nullptr,
       "home/Documents"},
      {"a file named Documents", CSIDL_PERSONAL, "home", "home", "home/Documents",
       "home/Documents"},
      {"the profile", CSIDL_PROFILE, "home", "home", nullptr, "home"},
      {"no profile folder", CSIDL_PROFILE, "gone", nullptr, nullptr, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    if (c.made)
      make_dirs(tmp / c.made);
    if (c.file)
      write_file(tmp / c.file, "");
    setenv("HOME", (tmp / c.home).c_str(), 1);
    char path[PATH_BYTES] = "unchanged";
    SetLastError(0);
    BOOL answered = SHGetSpecialFolderPathA(nullptr, path, c.csidl, FALSE);
    if (c.expected) {
      EXPECT_TRUE(answered);
      EXPECT_EQ(std::string(path), tmp / c.expected);
    } else {
      EXPECT_FALSE(answered);
      EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
      EXPECT_STREQ(path, "unchanged");
    }
  }
  set_or_unset("HOME", home0);
  set_or_unset("XDG_DOCUMENTS_DIR", docs0);
  set_or_unset("XDG_CONFIG_HOME", config0);
}

TEST(DefaultFolder, OnlyTheDocumentsAndProfileFoldersAreKnown) {
  char path[MAX_PATH] = "unchanged";
  EXPECT_FALSE(SHGetSpecialFolderPathA(nullptr, path, 0x0010, FALSE));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  EXPECT_STREQ(path, "unchanged");
}
