/*
** What another program does to a file of the Arduino folder, for the
** command-line tests under Wine:
**
**   file_state readonly on|off PATH
**     sets or clears the file's read-only attribute (attrib +r / -r);
**   file_state hold none|read PATH READY RELEASE
**     opens the file as an editor that keeps it open does, sharing nothing
**     or only reading, makes the file READY once it holds it, and holds it
**     until the file RELEASE appears (or two hours have passed).
**
** Paths with "/" or "\\". Exit status 0, or 1 with the reason.
*/
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

static int failed(const char *what, const wchar_t *path) {
  fprintf(stderr, "file_state: %s \"%ls\": error %lu\n", what, path,
          (unsigned long)GetLastError());
  return 1;
}

static int set_readonly(int on, const wchar_t *path) {
  DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return failed("cannot find", path);
  attributes = on ? attributes | FILE_ATTRIBUTE_READONLY
                  : attributes & ~(DWORD)FILE_ATTRIBUTE_READONLY;
  if (!SetFileAttributesW(path, attributes ? attributes : FILE_ATTRIBUTE_NORMAL))
    return failed("cannot change", path);
  return 0;
}

static int hold(DWORD share, const wchar_t *path, const wchar_t *ready,
                const wchar_t *release) {
  HANDLE h = CreateFileW(path, GENERIC_READ, share, NULL, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, NULL);
  if (h == INVALID_HANDLE_VALUE)
    return failed("cannot open", path);
  HANDLE mark = CreateFileW(ready, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (mark == INVALID_HANDLE_VALUE)
    return failed("cannot make", ready);
  CloseHandle(mark);
  /* Held until the test says so; the bound only keeps a forgotten helper
  ** from staying for good. */
  for (int waited = 0; waited < 2 * 3600 * 20; waited++) {
    if (GetFileAttributesW(release) != INVALID_FILE_ATTRIBUTES)
      break;
    Sleep(50);
  }
  CloseHandle(h);
  return 0;
}

/* The arguments come wide, so that names in any letters arrive whole. */
int wmain(int argc, wchar_t **argv) {
  if (argc == 4 && wcscmp(argv[1], L"readonly") == 0)
    return set_readonly(wcscmp(argv[2], L"on") == 0, argv[3]);
  if (argc == 6 && wcscmp(argv[1], L"hold") == 0)
    return hold(wcscmp(argv[2], L"read") == 0 ? FILE_SHARE_READ : 0, argv[3], argv[4],
                argv[5]);
  fprintf(stderr, "usage: file_state readonly on|off PATH\n"
                  "       file_state hold none|read PATH READY RELEASE\n");
  return 1;
}
