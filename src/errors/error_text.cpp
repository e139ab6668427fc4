/*
** The shared error text: one 512-byte buffer holding the message of the most
** recent failure. Every module that can stop the installation writes into it
** through report_error; the copy page and the driver page show it.
*/
#include <stdarg.h>
#include <stdio.h>

#include "errors/error_text.h"

char error_text[512];

void report_error(const char *format, ...) {
  va_list args;
  va_start(args, format);
  /* vsnprintf cuts at sizeof - 1 characters and always terminates. */
  if (vsnprintf(error_text, sizeof error_text, format, args) < 0)
    error_text[0] = '\0';
  va_end(args);
}
