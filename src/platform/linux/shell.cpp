/*
** The shell call of our layer: SHGetSpecialFolderPathA for the user's
** Documents and profile folders, the folder page's starting points. On
** Linux the Documents folder is the XDG documents folder where the user
** has one (the environment, then the user-dirs file that desktop sessions
** write), else ~/Documents; the profile is the home folder. As the
** Windows shell does without its create flag, the call fails when nothing
** is at the path the settings give (a file there passes): it does not go
** on to another place.
*/
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "handles.h"
#include "platform/path_size.h"

namespace {

/* The home folder: $HOME, else the password entry, without trailing "/"
** ("" for the root), so that joined paths get no doubled "/". Null when
** there is none or it does not fit. */
const char *home_folder(void) {
  static char home[1024];
  const char *h = getenv("HOME");
  if (!h || !h[0]) {
    struct passwd *pw = getpwuid(getuid());
    h = (pw && pw->pw_dir && pw->pw_dir[0]) ? pw->pw_dir : nullptr;
  }
  if (!h)
    return nullptr;
  int n = snprintf(home, sizeof home, "%s", h);
  if (n <= 0 || (size_t)n >= sizeof home)
    return nullptr;
  while (n > 0 && home[n - 1] == '/')
    home[--n] = 0;
  return home;
}

/* Writes value into out (size bytes) with a leading "$HOME" replaced by the
** home folder. False when the result is not absolute or does not fit. */
bool expand_home(const char *value, size_t value_len, const char *home, char *out,
                 size_t size) {
  char raw[1024];
  if (value_len >= sizeof raw)
    return false;
  memcpy(raw, value, value_len);
  raw[value_len] = 0;
  int n;
  if (strncmp(raw, "$HOME", 5) == 0 && (raw[5] == 0 || raw[5] == '/'))
    n = snprintf(out, size, "%s%s", home ? home : "", raw + 5);
  else
    n = snprintf(out, size, "%s", raw);
  if (n == 0 && size > 1) /* "$HOME" when the home is the root */
    n = snprintf(out, size, "/");
  return n > 0 && (size_t)n < size && out[0] == '/' && (home || raw[0] == '/');
}

/* The XDG_DOCUMENTS_DIR line of a user-dirs file, expanded into out. The
** file is shell-like: XDG_DOCUMENTS_DIR="$HOME/Documents", "#" comments. */
bool read_user_dirs(const char *file, const char *home, char *out, size_t size) {
  FILE *f = fopen(file, "r");
  if (!f)
    return false;
  static const char kKey[] = "XDG_DOCUMENTS_DIR";
  char line[1024];
  bool found = false;
  while (!found && fgets(line, sizeof line, f)) {
    const char *p = line;
    while (*p == ' ' || *p == '\t')
      p++;
    if (strncmp(p, kKey, sizeof kKey - 1) != 0)
      continue;
    p += sizeof kKey - 1;
    while (*p == ' ' || *p == '\t')
      p++;
    if (*p != '=')
      continue;
    p++;
    while (*p == ' ' || *p == '\t')
      p++;
    /* The value, with its quotes and backslash escapes removed. */
    char value[1024];
    size_t n = 0;
    bool quoted = *p == '"';
    if (quoted)
      p++;
    for (; *p && n < sizeof value - 1; p++) {
      if (quoted ? *p == '"' : (*p == '\n' || *p == ' ' || *p == '\t' || *p == '#'))
        break;
      if (*p == '\n')
        break;
      if (*p == '\\' && p[1])
        p++;
      value[n++] = *p;
    }
    found = n > 0 && expand_home(value, n, home, out, size);
  }
  fclose(f);
  return found;
}

/* Where the user's settings put the Documents folder, into found
** (PATH_BYTES bytes): the environment, the user-dirs file, ~/Documents.
** False when there is no home folder to name it by. */
bool documents_setting(const char *home, char *found) {
  const char *env = getenv("XDG_DOCUMENTS_DIR");
  if (env && env[0] && expand_home(env, strlen(env), home, found, PATH_BYTES))
    return true;
  char file[1024];
  const char *config = getenv("XDG_CONFIG_HOME");
  int n = -1;
  if (config && config[0] == '/')
    n = snprintf(file, sizeof file, "%s/user-dirs.dirs", config);
  else if (home)
    n = snprintf(file, sizeof file, "%s/.config/user-dirs.dirs", home);
  if (n > 0 && (size_t)n < sizeof file && read_user_dirs(file, home, found, PATH_BYTES))
    return true;
  if (!home)
    return false;
  n = snprintf(found, PATH_BYTES, "%s/Documents", home);
  return n > 0 && n < PATH_BYTES;
}

} // namespace

BOOL SHGetSpecialFolderPathA(HWND, LPSTR path, int csidl, BOOL) {
  if (!path || (csidl != CSIDL_PERSONAL && csidl != CSIDL_PROFILE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const char *home = home_folder();
  char found[PATH_BYTES];
  bool named;
  if (csidl == CSIDL_PROFILE) {
    int n = home ? snprintf(found, sizeof found, "%s", home[0] ? home : "/") : -1;
    named = n > 0 && (size_t)n < sizeof found;
  } else {
    named = documents_setting(home, found);
  }
  /* The shell looks before it answers, and a file of that name passes. */
  struct stat st;
  if (!named || stat(found, &st) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  snprintf(path, PATH_BYTES, "%s", found);
  return TRUE;
}
