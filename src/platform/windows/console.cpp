/*
** The console primitives of platform/console.h on Windows: text for a
** console goes through WriteConsoleW, whole letters only; into a pipe or a
** file it stays UTF-8 bytes. The arguments come from the wide command line.
*/
#include "platform/console.h"

#include <windows.h>

#include <shellapi.h>
#include <stdlib.h>
#include <string.h>

#include "platform/utf8_whole.h"
#include "platform/windows/utf8_services.h"

namespace {

/* Whether stdout and stderr have been looked at, and their consoles. */
int console_known[2];
HANDLE console_handle[2];

/* Whether f is stdout or stderr on a console, and the console's handle. */
HANDLE console_of(FILE *f) {
  int *known = console_known;
  HANDLE *handle = console_handle;
  int k = f == stdout ? 0 : f == stderr ? 1 : -1;
  if (k < 0)
    return nullptr;
  if (!known[k]) {
    known[k] = 1;
    HANDLE h = GetStdHandle(k == 0 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode;
    handle[k] = h != INVALID_HANDLE_VALUE && h && GetConsoleMode(h, &mode) ? h : nullptr;
  }
  return handle[k];
}

/* The bytes of an unfinished UTF-8 sequence held back per console stream,
** so that text written a byte at a time still shows whole letters. */
struct pending_bytes {
  unsigned char byte[4];
  int count;
};
pending_bytes pending[2];

/* Writes UTF-8 bytes to a console, whole letters only; the tail of a
** sequence that is not complete yet waits for the next write. */
int console_write(FILE *f, HANDLE console, const char *text, size_t length) {
  pending_bytes *p = &pending[f == stdout ? 0 : 1];
  size_t total = p->count + length;
  char *all = static_cast<char *>(malloc(total + 1));
  wchar_t *wide = static_cast<wchar_t *>(malloc((total + 1) * sizeof(wchar_t)));
  if (!all || !wide) {
    free(all);
    free(wide);
    return -1;
  }
  memcpy(all, p->byte, p->count);
  memcpy(all + p->count, text, length);
  /* Hold back the start of a sequence that its last bytes do not finish. */
  size_t whole = utf8_whole_length(all, total);
  p->count = (int)(total - whole);
  memcpy(p->byte, all + whole, p->count);
  int units =
      whole ? MultiByteToWideChar(CP_UTF8, 0, all, (int)whole, wide, (int)whole) : 0;
  DWORD written = 0;
  BOOL ok = units <= 0 || WriteConsoleW(console, wide, (DWORD)units, &written, nullptr);
  free(all);
  free(wide);
  return ok ? 0 : -1;
}

/* Writes text to f: through the console when f is one, else as bytes. */
int put_text(FILE *f, const char *text, size_t length) {
  HANDLE console = console_of(f);
  if (!console)
    return fwrite(text, 1, length, f) == length ? 0 : -1;
  /* What stdio holds for this stream goes first. */
  fflush(f);
  return console_write(f, console, text, length);
}

} // namespace

void os_utf8_arguments(int *argc, char ***argv) {
  int count = 0;
  wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide)
    return;
  char **args = static_cast<char **>(calloc((size_t)count + 1, sizeof(char *)));
  for (int i = 0; args && i < count; i++) {
    int need = tk_narrow(wide[i], -1, nullptr, 0);
    args[i] = need > 0 ? static_cast<char *>(malloc((size_t)need)) : nullptr;
    if (!args[i]) {
      LocalFree(wide);
      return; /* keep the runtime's arguments */
    }
    tk_narrow(wide[i], -1, args[i], need);
  }
  LocalFree(wide);
  if (!args)
    return;
  *argc = count;
  *argv = args;
}

int os_fputs(const char *text, FILE *f) {
  return put_text(f, text, strlen(text)) == 0 ? 1 : EOF;
}

int os_fputc(int c, FILE *f) {
  char byte = (char)c;
  return put_text(f, &byte, 1) == 0 ? (unsigned char)c : EOF;
}

int os_vfprintf(FILE *f, const char *format, va_list args) {
  if (!console_of(f))
    return vfprintf(f, format, args);
  va_list again;
  va_copy(again, args);
  int n = vsnprintf(nullptr, 0, format, again);
  va_end(again);
  if (n < 0)
    return n;
  char *text = static_cast<char *>(malloc((size_t)n + 1));
  if (!text)
    return -1;
  vsnprintf(text, (size_t)n + 1, format, args);
  int r = put_text(f, text, (size_t)n);
  free(text);
  return r == 0 ? n : -1;
}

int os_fprintf(FILE *f, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = os_vfprintf(f, format, args);
  va_end(args);
  return n;
}

int os_printf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = os_vfprintf(stdout, format, args);
  va_end(args);
  return n;
}

int os_fflush(FILE *f) {
  if (f && console_of(f)) {
    /* An unfinished sequence cannot become a letter any more: show it as
    ** the conversion does. */
    pending_bytes *p = &pending[f == stdout ? 0 : 1];
    if (p->count) {
      char tail[4];
      int n = p->count;
      memcpy(tail, p->byte, n);
      p->count = 0;
      wchar_t wide[4];
      int units = MultiByteToWideChar(CP_UTF8, 0, tail, n, wide, 4);
      DWORD written;
      if (units > 0)
        WriteConsoleW(console_of(f), wide, (DWORD)units, &written, nullptr);
    }
  }
  return fflush(f);
}

/* A standard handle that leads somewhere: a console, a pipe, a file. A
** window program started from a command prompt gets none of these unless
** its output was redirected. */
static bool handle_leads_somewhere(HANDLE h) {
  return h && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

int os_use_parent_console(void) {
  bool out = handle_leads_somewhere(GetStdHandle(STD_OUTPUT_HANDLE));
  bool err = handle_leads_somewhere(GetStdHandle(STD_ERROR_HANDLE));
  if (out && err)
    return 0;
  /* Refused with ERROR_ACCESS_DENIED when this process has a console
  ** already (Wine gives a window program its parent's): that one will do. */
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED)
    return -1;
  HANDLE console =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE)
    return -1;
  if (!out)
    SetStdHandle(STD_OUTPUT_HANDLE, console);
  if (!err)
    SetStdHandle(STD_ERROR_HANDLE, console);
  /* Looked at again on the next write: now a console. */
  console_known[0] = console_known[1] = 0;
  return 0;
}
