/*
** The Windows version and bitness that our layer plays. A test, or a
** developer trying the wizard, picks them with $TAVRINKIT_WINDOWS; the
** setup calls of the layer then answer as that Windows does: a 32-bit
** caller on 64-bit Windows may not install drivers, and 64-bit Windows 8
** and later refuse an INF that names no signed catalog.
*/
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "handles.h"
#include "layer.h"

namespace {

const NTSTATUS kStatusInvalidParameter = (NTSTATUS)0xC000000Du;

/* Parses "MAJOR.MINOR[.BUILD] [x86|x64|wow64]"; false when it is not that. */
bool parse_windows(const char *text, tk_windows *out) {
  unsigned major = 0, minor = 0, build = 0;
  int used = 0;
  if (sscanf(text, "%u.%u%n", &major, &minor, &used) != 2)
    return false;
  const char *rest = text + used;
  if (*rest == '.') {
    int more = 0;
    if (sscanf(rest, ".%u%n", &build, &more) != 1)
      return false;
    rest += more;
  }
  while (*rest == ' ')
    rest++;
  tk_windows w = {major, minor, build, false, true};
  if (*rest == 0 || strcmp(rest, "x86") == 0) {
  } else if (strcmp(rest, "x64") == 0) {
    w.windows64 = true;
    w.caller32 = false;
  } else if (strcmp(rest, "wow64") == 0) {
    w.windows64 = true;
  } else {
    return false;
  }
  *out = w;
  return true;
}

} // namespace

void tk_played_windows(tk_windows *out) {
  const char *text = getenv(TK_WINDOWS_ENV);
  if (!text || !parse_windows(text, out))
    *out = {5, 1, 2600, false, true};
}

int tk_played_wow64(void) {
  tk_windows w;
  tk_played_windows(&w);
  return w.windows64 && w.caller32;
}

int tk_played_needs_catalog(void) {
  tk_windows w;
  tk_played_windows(&w);
  return w.windows64 && (w.major > 6 || (w.major == 6 && w.minor >= 2));
}

NTSTATUS RtlGetVersion(PRTL_OSVERSIONINFOW info) {
  if (!info || info->dwOSVersionInfoSize != sizeof *info)
    return kStatusInvalidParameter;
  tk_windows w;
  tk_played_windows(&w);
  info->dwMajorVersion = w.major;
  info->dwMinorVersion = w.minor;
  info->dwBuildNumber = w.build;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  return 0;
}

BOOL IsWow64Process(HANDLE process, PBOOL wow64) {
  if (!process || !wow64) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *wow64 = tk_played_wow64() ? TRUE : FALSE;
  return TRUE;
}
