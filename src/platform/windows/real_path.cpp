/*
** Windows: resolving a path through junctions and symbolic links by asking
** the system for the final name of the object it opens. The call first
** came with Vista, so it is looked up at run time; XP lacks it. Names are
** UTF-8 outside and UTF-16 at the services, as everywhere at this boundary.
*/
#include "platform/windows/real_path.h"

#include <windows.h>

#include <string.h>
#include <wchar.h>

#include "platform/windows/utf8_services.h"

typedef DWORD(WINAPI *final_path_call)(HANDLE, LPWSTR, DWORD, DWORD);

/* Room for a full path in UTF-16 units, the "\\?\" prefix included. */
static const int kWide = 4 * MAX_PATH;

static final_path_call final_path(void) {
  static int looked;
  static final_path_call call;
  if (!looked) {
    looked = 1;
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel)
      call = (final_path_call)(void *)GetProcAddress(kernel, "GetFinalPathNameByHandleW");
  }
  return call;
}

/* The final name of the existing object at path, in out (kWide units),
** without the "\\?\" prefix. 0, or -1 when it cannot be opened or named. */
static int final_name(final_path_call call, const wchar_t *path, wchar_t *out) {
  HANDLE h = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
  if (h == INVALID_HANDLE_VALUE)
    return -1;
  wchar_t name[kWide];
  DWORD n = call(h, name, kWide, 0); /* normalised, with a drive letter */
  CloseHandle(h);
  if (n == 0 || n >= (DWORD)kWide)
    return -1;
  if (wcsncmp(name, L"\\\\?\\UNC\\", 8) == 0)
    _snwprintf(out, kWide, L"\\\\%ls", name + 8);
  else
    _snwprintf(out, kWide, L"%ls", wcsncmp(name, L"\\\\?\\", 4) == 0 ? name + 4 : name);
  out[kWide - 1] = 0;
  return 0;
}

int resolve_real_path(const char *path, char *out, size_t cap) {
  wchar_t name[kWide], full[kWide], done[kWide];
  if (tk_widen(path, name, kWide) != 0 || !_wfullpath(full, name, kWide))
    return -1;
  final_path_call call = final_path();
  if (!call)
    return tk_narrow(full, -1, out, (int)cap) < 0 ? -1 : 0;
  size_t end = wcslen(full);
  while (end > 3 && full[end - 1] == L'\\')
    end--;
  for (;;) {
    wchar_t saved = full[end];
    full[end] = 0;
    int got = final_name(call, full, done);
    DWORD why = GetLastError();
    DWORD attributes = GetFileAttributesW(full);
    full[end] = saved;
    if (got == 0) {
      if (wcslen(done) + wcslen(full + end) >= (size_t)kWide)
        return -1;
      wcscat(done, full + end);
      return tk_narrow(done, -1, out, (int)cap) < 0 ? -1 : 0;
    }
    /* A junction or link that leads nowhere: creating through it would
    ** land wherever it names. */
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
      return -1;
    if (why != ERROR_FILE_NOT_FOUND && why != ERROR_PATH_NOT_FOUND)
      return -1;
    if (end <= 3)
      return -1; /* not even the drive's root exists */
    while (end > 3 && full[end - 1] != L'\\')
      end--;
    if (end > 3)
      end--; /* the parent without its separator; the root keeps its own */
  }
}
