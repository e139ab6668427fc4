/*
** The running program's own file on Windows (platform/own_program.h): the
** module's path, its rename out of the folder an uninstall removes, and
** the copy started from the temporary folder where that rename cannot be
** made. Every call here exists since Windows XP.
*/
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "platform/own_program.h"
#include "platform/path_size.h"
#include "platform/windows/utf8_services.h"

/* Room for a path in UTF-16 units: as many as a path may have bytes. */
static const int kWidePath = PATH_BYTES;

namespace {

/* The names of the copies in the temporary folder begin so. */
const wchar_t kCopyPrefix[] = L"tavrinkit-uninstall-";
/* The longest command line Windows takes, in UTF-16 units. */
const size_t kLineUnits = 32768;

int self_path(wchar_t *out) {
  DWORD n = GetModuleFileNameW(nullptr, out, kWidePath);
  return n > 0 && n < kWidePath ? 0 : -1;
}

/* The temporary folder, with its closing "\". */
int temp_folder(wchar_t *out) {
  DWORD n = GetTempPathW(kWidePath, out);
  return n > 0 && n < kWidePath ? 0 : -1;
}

/* A name for a new copy in the temporary folder. */
int copy_name(wchar_t *out) {
  wchar_t dir[kWidePath];
  if (temp_folder(dir) != 0)
    return -1;
  static unsigned serial;
  int n = _snwprintf(out, kWidePath, L"%ls%ls%lu-%lu-%u.exe", dir, kCopyPrefix,
                     (unsigned long)GetCurrentProcessId(), (unsigned long)GetTickCount(),
                     serial++);
  return n > 0 && n < kWidePath ? 0 : -1;
}

/* The long form of a full path in place (as given when it has none). */
void long_form(wchar_t *path) {
  wchar_t longer[kWidePath];
  DWORD n = GetLongPathNameW(path, longer, kWidePath);
  if (n > 0 && n < kWidePath)
    wcscpy(path, longer);
}

bool separator(wchar_t c) { return c == L'\\' || c == L'/'; }

/* Whether path lies below the folder dir: both full paths, separators of
** either kind, letter case not counting. */
bool below(const wchar_t *path, const wchar_t *dir) {
  size_t n = wcslen(dir);
  while (n > 0 && separator(dir[n - 1]))
    n--;
  if (n == 0 || wcslen(path) <= n || !separator(path[n]))
    return false;
  for (size_t i = 0; i < n; i++) {
    wchar_t a = path[i], b = dir[i];
    if (!(separator(a) && separator(b)) && towupper(a) != towupper(b))
      return false;
  }
  return true;
}

/* The decimal digits of v into out (XP's runtime knows no "%llu"). */
void decimal(unsigned long long v, wchar_t *out) {
  wchar_t digits[24];
  int n = 0;
  do {
    digits[n++] = (wchar_t)(L'0' + v % 10);
    v /= 10;
  } while (v);
  for (int i = 0; i < n; i++)
    out[i] = digits[n - 1 - i];
  out[n] = 0;
}

} // namespace

int own_program_file(char *out, size_t cap) {
  wchar_t self[kWidePath];
  if (self_path(self) != 0)
    return -1;
  return tk_narrow(self, -1, out, (int)cap) > 0 ? 0 : -1;
}

int own_program_leave(const char *dir) {
  wchar_t self[kWidePath], folder[kWidePath], temp[kWidePath], moved[kWidePath];
  /* The current folder holds its folder open too. */
  if (temp_folder(temp) == 0)
    SetCurrentDirectoryW(temp);
  if (self_path(self) != 0 || tk_widen(dir, folder, kWidePath) != 0)
    return 0;
  long_form(self);
  long_form(folder);
  if (!below(self, folder))
    return 0;
  /* A rename only: moved across volumes the running file would have to be
  ** removed, which Windows refuses. */
  if (copy_name(moved) != 0 || !MoveFileExW(self, moved, 0))
    return 1;
  CopyFileW(moved, self, TRUE);
  return 0;
}

int own_program_relaunch(const char *arguments) {
  wchar_t self[kWidePath], copy[kWidePath], temp[kWidePath], number[24];
  if (self_path(self) != 0 || copy_name(copy) != 0 || temp_folder(temp) != 0 ||
      !CopyFileW(self, copy, TRUE))
    return -1;
  wchar_t *line = static_cast<wchar_t *>(malloc(kLineUnits * sizeof(wchar_t)));
  HANDLE me = nullptr;
  bool ok = line && DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(),
                                    GetCurrentProcess(), &me, SYNCHRONIZE, TRUE, 0);
  /* The copy's name holds no quote and does not end in "\": quoted as it is. */
  int at = ok ? _snwprintf(line, kLineUnits, L"\"%ls\" ", copy) : -1;
  ok = at > 0 && tk_widen(arguments, line + at, (int)kLineUnits - at - 40) == 0;
  if (ok) {
    decimal((uintptr_t)me, number);
    size_t n = wcslen(line);
    _snwprintf(line + n, kLineUnits - n, L" --after %ls", number);
  }
  STARTUPINFOW start;
  memset(&start, 0, sizeof start);
  start.cb = sizeof start;
  PROCESS_INFORMATION child;
  ok = ok && CreateProcessW(copy, line, nullptr, nullptr, TRUE, 0, nullptr, temp, &start,
                            &child);
  free(line);
  if (me)
    CloseHandle(me); /* the copy has its own */
  if (!ok) {
    DeleteFileW(copy);
    return -1;
  }
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return 0;
}

int own_program_console_closes(void) {
  DWORD processes[2];
  DWORD mode;
  return GetConsoleProcessList(processes, 2) == 1 &&
         GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode);
}

void own_program_wait(const char *value) {
  char *end = nullptr;
  unsigned long long number = strtoull(value, &end, 10);
  if (!end || *end || number == 0)
    return;
  HANDLE parent = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(number));
  WaitForSingleObject(parent, INFINITE);
  CloseHandle(parent);
}

void own_program_tidy(void) {
  wchar_t pattern[kWidePath], dir[kWidePath], path[kWidePath];
  if (temp_folder(dir) != 0 ||
      _snwprintf(pattern, kWidePath, L"%ls%ls*.exe", dir, kCopyPrefix) <= 0)
    return;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE)
    return;
  do {
    if (_snwprintf(path, kWidePath, L"%ls%ls", dir, found.cFileName) > 0)
      DeleteFileW(path); /* refused while that copy runs */
  } while (FindNextFileW(search, &found));
  FindClose(search);
}
