/*
** Where the Windows programs load their DLLs from: the system folder.
**
** Windows looks for a DLL that is not a KnownDLL in the program's own
** folder first. An installer is started from the Downloads folder, where a
** web page may have dropped a DLL of any name, and it may run elevated.
** So the programs import at start-up only DLLs that are KnownDLLs on every
** Windows they run on (kernel32, msvcrt, user32, gdi32, advapi32, shell32,
** ole32), which Windows always takes from the system folder together with
** their own dependencies; the setup, device and configuration services
** are loaded late, by full path (utf8_services.cpp); and the one function
** the toolkit takes from comctl32 is given here by user32.
**
** Before the runtime starts, the entry points below limit the default
** search of every later load, the loads that system DLLs make for
** themselves included, to the system folder (SetDefaultDllDirectories, on
** Windows 8 and later and on Vista and 7 with KB2533623), and take the
** current folder out of the search (SetDllDirectoryW with an empty string,
** XP SP1 and later).
*/
#include <windows.h>

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

extern "C" int mainCRTStartup(void);
extern "C" int WinMainCRTStartup(void);

namespace {

void limit_dll_search(void) {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (!kernel)
    return;
  typedef BOOL(WINAPI * set_default_fn)(DWORD);
  typedef BOOL(WINAPI * set_directory_fn)(LPCWSTR);
  set_default_fn set_default = reinterpret_cast<set_default_fn>(
      reinterpret_cast<void *>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  set_directory_fn set_directory = reinterpret_cast<set_directory_fn>(
      reinterpret_cast<void *>(GetProcAddress(kernel, "SetDllDirectoryW")));
  if (set_default)
    set_default(LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (set_directory)
    set_directory(L"");
}

} // namespace

/* The toolkit tracks the mouse leaving its window with comctl32's
** _TrackMouseEvent, which only calls user32's TrackMouseEvent on every
** Windows this program runs on; given here, comctl32 is never loaded. The
** toolkit reaches it through its import pointer, whose name is decorated
** on 32-bit Windows (a leading underscore, the stdcall argument bytes)
** and plain on 64-bit Windows. */
#if defined(__i386__)
#define TK_TRACK_MOUSE_IMPORT "__imp___TrackMouseEvent@4"
#else
#define TK_TRACK_MOUSE_IMPORT "__imp__TrackMouseEvent"
#endif
extern "C" BOOL WINAPI tk_track_mouse_event(LPTRACKMOUSEEVENT event) {
  return TrackMouseEvent(event);
}
extern "C" {
void *tk_track_mouse_event_pointer __asm__(TK_TRACK_MOUSE_IMPORT) =
    reinterpret_cast<void *>(&tk_track_mouse_event);
}

/* The entry points of the console and the window program: the DLL search
** is limited before the runtime starts, then the runtime's own entry
** runs. */
extern "C" __attribute__((force_align_arg_pointer)) int tk_console_start(void) {
  limit_dll_search();
  return mainCRTStartup();
}

extern "C" __attribute__((force_align_arg_pointer)) int tk_window_start(void) {
  limit_dll_search();
  return WinMainCRTStartup();
}
