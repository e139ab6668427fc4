/*
** The console primitives of platform/console.h on POSIX systems: stdio
** itself, since a terminal shows UTF-8 as it is.
*/
#include "platform/console.h"

int os_fputs(const char *text, FILE *f) { return fputs(text, f); }
int os_fputc(int c, FILE *f) { return fputc(c, f); }

int os_vfprintf(FILE *f, const char *format, va_list args) {
  return vfprintf(f, format, args);
}

int os_fprintf(FILE *f, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = vfprintf(f, format, args);
  va_end(args);
  return n;
}

int os_printf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = vfprintf(stdout, format, args);
  va_end(args);
  return n;
}

int os_fflush(FILE *f) { return fflush(f); }

void os_utf8_arguments(int *, char ***) {}

int os_use_parent_console(void) { return 0; }
