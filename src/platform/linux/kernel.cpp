/*
** The kernel calls of our layer that every other part uses: the last-error
** code of the thread, local memory, the pseudo-handles of the current thread
** and process, CloseHandle, and the length of a path as the path limit counts it.
*/
#include <stdlib.h>
#include <string.h>

#include "handles.h"

static thread_local DWORD last_error = 0;

DWORD GetLastError(void) { return last_error; }
void SetLastError(DWORD code) { last_error = code; }

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  void *p =
      (flags & LMEM_ZEROINIT) ? calloc(1, bytes ? bytes : 1) : malloc(bytes ? bytes : 1);
  if (!p)
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

HLOCAL LocalFree(HLOCAL mem) {
  free(mem);
  return nullptr;
}

static tk_handle current_thread = {TK_HANDLE_MAGIC, TK_HANDLE_PSEUDO, nullptr};
static tk_handle current_process = {TK_HANDLE_MAGIC, TK_HANDLE_PSEUDO, nullptr};

HANDLE GetCurrentThread(void) { return &current_thread; }
HANDLE GetCurrentProcess(void) { return &current_process; }

BOOL CloseHandle(HANDLE handle) {
  if (handle == &current_thread || handle == &current_process)
    return TRUE;
  tk_handle *t = tk_handle_get(handle, TK_HANDLE_TOKEN);
  if (!t) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  tk_handle_close(t);
  return TRUE;
}

/* Names are bytes here: a folder whose name is not UTF-8 is a folder. */
size_t path_chars(const char *path) { return strlen(path); }
