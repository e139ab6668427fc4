/*
** INF staging and the installed check. The payload's ".inf" entries are
** written into the temporary folder, where the setup services can read them,
** and listed in inf_list; an INF counts as installed when some INF of the
** system INF folder has exactly the same version text (all lines of its
** [Version] section run together). The staged files are removed again when
** the program ends, however it ends through exit or main.
*/
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "driver/driver.h"
#include "install/install.h"
#include "payload/payload.h"
#include "platform/files.h"

InfList inf_list;

namespace {

const int kVersionTextSize = 8192;
const int kTempFolderSize = 1024;

/* 1 when name ends in ".inf" exactly (case counts). */
int is_inf_name(const char *name) {
  size_t n = strlen(name);
  return n >= 4 && memcmp(name + n - 4, ".inf", 4) == 0;
}

/* Removes the staged files. unlink removes a link itself, never the file
** it points to. */
void remove_staged_files(void) {
  for (int k = 0; k < inf_list.count; k++)
    if (inf_list.path[k])
      os_unlink(inf_list.path[k]);
}

} // namespace

int stage_inf_files(void) {
  if (inf_list.count != 0)
    return inf_list.count;
  char folder[kTempFolderSize];
  DWORD got = GetTempPathA(sizeof folder, folder);
  if (got == 0 || got >= sizeof folder) {
#ifdef _WIN32
    snprintf(folder, sizeof folder, "%s", "C:\\");
#else
    /* No private folder: nothing is staged rather than writing fixed names
    ** into a folder that others may write. */
    return 0;
#endif
  }
  size_t folder_len = strlen(folder);
  static bool registered = false;
  if (!registered)
    registered = atexit(remove_staged_files) == 0;
  for (int i = 0; i < PAYLOAD_COUNT; i++) {
    const char *name = payload_names[i];
    if (!is_inf_name(name))
      continue;
    if (write_entry(folder, "", name, i) != 0)
      continue; /* the writer's message stays in error_text, unshown */
    size_t size = folder_len + strlen(name) + 64;
    char *path = static_cast<char *>(malloc(size));
    if (!path)
      continue;
    snprintf(path, size, "%s%s", folder, name);
    inf_list.path[inf_list.count] = path;
    inf_list.installed[inf_list.count] = 0;
    inf_list.count++;
    if (inf_list.count == INF_LIST_MAX)
      return INF_LIST_MAX;
  }
  return inf_list.count;
}

int mark_installed_infs(void) {
  int missing = 0;
  for (int k = 0; k < inf_list.count; k++) {
    if (inf_is_installed(inf_list.path[k])) {
      inf_list.installed[k] = 1;
    } else {
      inf_list.installed[k] = 0;
      missing++;
    }
  }
  return missing;
}

int inf_is_installed(const char *path) {
  static char staged[kVersionTextSize];
  static char system[kVersionTextSize];
  int length = read_version_text(path, staged, sizeof staged);
  if (length == 0)
    return 0;
  DWORD size = 0;
  if (!SetupGetInfFileListA(nullptr, INF_STYLE_WIN4, nullptr, 0, &size))
    return 0;
  char *list = static_cast<char *>(malloc(size ? size : 1));
  if (!list)
    return 0;
  if (!SetupGetInfFileListA(nullptr, INF_STYLE_WIN4, list, size, nullptr)) {
    free(list);
    return 0;
  }
  for (const char *name = list; *name; name += strlen(name) + 1) {
    int other = read_version_text(name, system, sizeof system);
    if (other == length && memcmp(system, staged, (size_t)length) == 0) {
      free(list);
      return 1;
    }
  }
  free(list);
  return 0;
}

int read_version_text(const char *path, char *out, int capacity) {
  out[0] = 0;
  int length = 0;
  HINF inf = SetupOpenInfFileA(path, nullptr, INF_STYLE_WIN4, nullptr);
  if (inf == INVALID_HANDLE_VALUE)
    return 0;
  INFCONTEXT line;
  BOOL found = SetupFindFirstLineA(inf, "Version", nullptr, &line);
  while (found) {
    if (SetupGetLineTextA(&line, inf, "Version", nullptr, out + length,
                          (DWORD)(capacity - length), nullptr))
      length += (int)strlen(out + length);
    /* A line that does not fit is left out; shorter ones may still. */
    found = SetupFindNextLine(&line, &line);
  }
  SetupCloseInfFile(inf);
  return length;
}
