/*
** The folder page's starting folder: the Linux layer's Documents folder
** (XDG documents folder from the environment or the user-dirs file, else
** ~/Documents when it exists, else the home folder) in the page's path
** form. Each case builds a home folder of its own and sets the environment.
*/
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "arduino/arduino.h"
#include "arduino/folder_page.h"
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

} // namespace

TEST(DefaultFolder, Cases) {
  std::string home0 = saved("HOME"), docs0 = saved("XDG_DOCUMENTS_DIR"),
              config0 = saved("XDG_CONFIG_HOME");
  // The three lengths sit around a 260-byte path buffer. 258 characters plus the added "/" make
  // 259 and leave one byte for the final zero; 259 characters leave no byte for the "/". The table
  // keeps c_str() pointers into these strings, so they must outlive it.
  const std::string long258 = "/" + std::string(257, 'd');
  const std::string long259 = "/" + std::string(258, 'd');
  const std::string long300 = "/" + std::string(299, 'd');
  /* In the texts below, H stands for the case's home folder. */
  const struct {
    const char *what;
    const char *documents_env; /* XDG_DOCUMENTS_DIR, "" for unset */
    const char *config_env;    /* XDG_CONFIG_HOME below H, "" for unset */
    const char *user_dirs;     /* H/<config>/user-dirs.dirs text, or null */
    bool make_documents;       /* H/Documents as a folder */
    std::string expected;
    const char *home_suffix = ""; /* appended to $HOME */
  } cases[] = {
      {"home with a trailing /", "", "", nullptr, true, "H/Documents/", "//"},
      {"$HOME alone, home with a trailing /", "$HOME", "", nullptr, false, "H/", "/"},
      {"home only", "", "", nullptr, false, "H/"},
      {"~/Documents exists", "", "", nullptr, true, "H/Documents/"},
      {"environment", "/srv/docs", "", nullptr, true, "/srv/docs/"},
      {"environment with $HOME", "$HOME/Papers", "", nullptr, true, "H/Papers/"},
      {"environment ending in /", "/srv/docs/", "", nullptr, false, "/srv/docs/"},
      {"backslashes become slashes", "/srv\\docs", "", nullptr, false, "/srv/docs/"},
      {"user-dirs file", "", "",
       "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
       true, "H/Dokumente/"},
      {"user-dirs file with an absolute value", "", "",
       "XDG_DOCUMENTS_DIR=\"/data/docs\"\n", false, "/data/docs/"},
      {"user-dirs file with escaped quotes", "", "",
       "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n", false, "H/My \"Docs\"/"},
      {"user-dirs file with a relative value is ignored", "", "",
       "XDG_DOCUMENTS_DIR=\"Docs\"\n", true, "H/Documents/"},
      {"user-dirs file without the key", "", "", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", false,
       "H/"},
      {"XDG_CONFIG_HOME is where the file is", "", "cfg",
       "XDG_DOCUMENTS_DIR=\"$HOME/Cfg\"\n", false, "H/Cfg/"},
      {"the environment comes before the file", "/srv/env", "",
       "XDG_DOCUMENTS_DIR=\"$HOME/File\"\n", false, "/srv/env/"},
      {"258 characters get their /", long258.c_str(), "", nullptr, false, long258 + "/"},
      {"259 characters: no room for the /", long259.c_str(), "", nullptr, false, "/"},
      {"too long for the shell: the next source", long300.c_str(), "", nullptr, false,
       "H/"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    std::string home = tmp / "home";
    make_dirs(home);
    if (c.make_documents)
      make_dirs(home + "/Documents");
    // Empty when the row leaves XDG_CONFIG_HOME unset; the user-dirs file then goes to .config
    // below the home folder.
    std::string config = c.config_env[0] ? home + "/" + c.config_env : "";
    if (c.user_dirs)
      write_file((config.empty() ? home + "/.config" : config) + "/user-dirs.dirs",
                 c.user_dirs);
    setenv("HOME", (home + c.home_suffix).c_str(), 1);
    set_or_unset("XDG_DOCUMENTS_DIR", c.documents_env);
    set_or_unset("XDG_CONFIG_HOME", config);
    std::string expected = c.expected;
    // Only a leading H is replaced, so "H/Papers/" becomes home + "/Papers/" while "/srv/docs/"
    // stays as written. home has no trailing "/" and home_suffix is left out here, which makes the
    // "//" row prove that extra slashes are dropped.
    if (expected.compare(0, 1, "H") == 0)
      expected = home + expected.substr(1);
    EXPECT_EQ(std::string(default_folder()), expected);
  }
  set_or_unset("HOME", home0);
  set_or_unset("XDG_DOCUMENTS_DIR", docs0);
  set_or_unset("XDG_CONFIG_HOME", config0);
}

TEST(DefaultFolder, OnlyTheDocumentsFolderIsKnown) {
  char path[MAX_PATH] = "unchanged";
  // The buffer is filled beforehand so that a refused call can be seen to leave it alone.
  EXPECT_FALSE(SHGetSpecialFolderPathA(nullptr, path, 0x0010, FALSE));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  EXPECT_STREQ(path, "unchanged");
}
