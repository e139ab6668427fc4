/*
** The shared error text: one 512-byte buffer holding the message of the most
** recent failure. Every module that can stop the installation writes into it
** through report_error; the copy page and the driver page show it. A
** failed system call also leaves its error number, which system_reason
** turns into a sentence for the user.
*/
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "errors/error_text.h"
#include "platform/utf8_whole.h"

char error_text[512];
int error_code;

void end_on_whole_letter(char *text) {
  text[utf8_whole_length(text, strlen(text))] = '\0';
}

static void put_text(const char *format, va_list args) {
  /* vsnprintf cuts at sizeof - 1 characters and always terminates; a cut
  ** may fall inside a letter of a file name. */
  int n = vsnprintf(error_text, sizeof error_text, format, args);
  if (n < 0)
    error_text[0] = '\0';
  else if ((size_t)n >= sizeof error_text)
    end_on_whole_letter(error_text);
}

void report_error(const char *format, ...) {
  va_list args;
  va_start(args, format);
  put_text(format, args);
  va_end(args);
  error_code = 0;
}

void report_system_error(int code, const char *format, ...) {
  va_list args;
  va_start(args, format);
  put_text(format, args);
  va_end(args);
  error_code = code;
}

/* The reasons people meet when an installation fails, in their words; any
** other code gets the C library's text. */
static const struct {
  int code;
  const char *text;
} kReasons[] = {
    {EACCES, "Access is denied."},
    {EPERM, "Access is denied."},
    {EROFS, "The disk is read-only."},
    {ENOSPC, "The disk is full."},
#ifdef EDQUOT
    {EDQUOT, "The disk quota is used up."},
#endif
    {ENOENT, "The file or a folder on its way does not exist."},
    {ENOTDIR, "A file stands where a folder is needed."},
    {EISDIR, "A folder stands where the file should be."},
    {EEXIST, "Something of that name is already there."},
    {EBUSY, "The file is in use by another program."},
#ifdef ETXTBSY
    {ETXTBSY, "The file is in use by another program."},
#endif
    {EIO, "The disk reported a read or write error."},
    {ENAMETOOLONG, "The name is too long."},
    {EMFILE, "Too many files are open."},
    {ENFILE, "Too many files are open."},
    {EFBIG, "The file is larger than the system allows."},
    {ENOMEM, "There is not enough memory."},
};

const char *system_reason(int code) {
  if (code == 0)
    return "";
  for (const auto &r : kReasons)
    if (r.code == code)
      return r.text;
  static char other[160];
  snprintf(other, sizeof other, "System error %d: %s.", code, strerror(code));
  return other;
}

const char *error_message(void) {
  static char message[768];
  const char *reason = system_reason(error_code);
  snprintf(message, sizeof message, "%s%s%s", error_text, reason[0] ? " " : "", reason);
  return message;
}

void keep_error(kept_error *k) {
  memcpy(k->text, error_text, sizeof k->text);
  k->code = error_code;
}

void restore_error(const kept_error *k) {
  memcpy(error_text, k->text, sizeof error_text);
  error_code = k->code;
}
