/*
** A DLL to plant beside the programs under any name: loaded into a
** process, it leaves a file named after itself with ".loaded" added
** (tavrinkit-dir\version.dll.loaded) and refuses to stay, so a program that
** loads it sees the load fail. Only kernel32 is used, and no runtime, so
** it stands in for any DLL.
*/
#include <windows.h>

BOOL WINAPI planted_main(HINSTANCE self, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason != DLL_PROCESS_ATTACH)
    return TRUE;
  wchar_t path[MAX_PATH + 8];
  DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH)
    return FALSE;
  lstrcpyW(path + n, L".loaded");
  HANDLE marker = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  if (marker != INVALID_HANDLE_VALUE)
    CloseHandle(marker);
  return FALSE;
}
