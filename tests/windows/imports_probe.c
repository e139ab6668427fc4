/*
** A program that asks for more than Windows XP SP2, for imports_test.sh to
** refuse: it imports GetTickCount64 (Vista and later) and comctl32, and
** its link asks for subsystem and system version 6.0 (tests/windows/
** CMakeLists.txt). It is never run.
*/
#define _WIN32_WINNT 0x0600
#include <windows.h>

#include <commctrl.h>

int main(void) {
  InitCommonControls();
  return GetTickCount64() == 0;
}
