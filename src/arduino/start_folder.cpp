/*
** Where the folder page starts: a shell folder of the user's, checked to be
** a folder. Apart from the page, which is built with the toolkit's flags,
** as the check reads a file's status through the platform's file calls.
*/
#include <string.h>
#include <sys/stat.h>

#include "arduino/folder_page.h"
#include "platform/files.h"
#include "platform/platform.h"

#ifdef _WIN32
static const char kFallbackFolder[] = "C:/";
#else
static const char kFallbackFolder[] = "/";
#endif

static char default_folder_buffer[PATH_BYTES];

/* Where the page may start, first choice first; the root comes after them.
** A user may have removed the Documents folder (the shell then fails) or
** left a file of its name (the shell answers all the same): each answer
** must be a folder. */
static const int kStartFolders[] = {CSIDL_PERSONAL, CSIDL_PROFILE};

/* The shell folder csidl in the page's path form (ending in "/") in out
** (PATH_BYTES bytes): false when the shell does not answer, the path leaves
** no room for the "/" or no folder is there. */
static bool start_folder(int csidl, char *out) {
  if (!SHGetSpecialFolderPathA(nullptr, out, csidl, FALSE))
    return false;
  size_t len = strlen(out);
  for (size_t i = 0; i < len; i++)
    if (out[i] == '\\')
      out[i] = '/';
  if (len == 0 || out[len - 1] != '/') {
    /* A path of 259 characters leaves no room for the "/": no folder below
    ** it could be named either. */
    if (len + 1 >= PATH_BYTES)
      return false;
    out[len] = '/';
    out[len + 1] = 0;
  }
  struct stat st;
  return os_stat(out, &st) == 0 && S_ISDIR(st.st_mode);
}

const char *default_folder(void) {
  for (int csidl : kStartFolders)
    if (start_folder(csidl, default_folder_buffer))
      return default_folder_buffer;
  return kFallbackFolder;
}
