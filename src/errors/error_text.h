/*
** The shared error text: one 512-byte buffer holding the message of the
** most recent failure. Every module that can stop an installation writes it
** through report_error (recognition's location lookup, the file writer, the
** merge, the archive patcher, the driver installer); the pages and the
** command-line installer show it. Nothing clears it between failures.
*/
#ifndef TAVRINKIT_ERROR_TEXT_H
#define TAVRINKIT_ERROR_TEXT_H

#if defined(__GNUC__)
#define TK_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define TK_PRINTF(f, a)
#endif

/* The message of the most recent failure, at most 511 characters. */
extern char error_text[512];
/* The system's error number behind the most recent failure (errno, which
** the C runtime also sets on Windows), or 0 when no system call failed. */
extern int error_code;
/* Replaces error_text with the formatted text, cut at 511 characters (and
** then at the last whole UTF-8 letter), and sets error_code to 0. */
void report_error(const char *format, ...) TK_PRINTF(1, 2);
/* The same for a failed system call: error_code becomes code (0 for none). */
void report_system_error(int code, const char *format, ...) TK_PRINTF(2, 3);

/* A failure's message and reason, kept while what follows it (a rollback,
** a tidy-up) may write error_text, and then put back. */
struct kept_error {
  char text[512];
  int code;
};
void keep_error(kept_error *k);
void restore_error(const kept_error *k);

/* Drops an incomplete UTF-8 letter from the end of text, as a bounded cut
** leaves it; a text that ends on a whole letter (or on bytes that are no
** UTF-8 at all) stays as it is. */
void end_on_whole_letter(char *text);

/* A short sentence that says why a system call failed with code, in words
** a user understands ("The disk is full."); "" for 0. Static text, or a
** static buffer that the next call overwrites. */
const char *system_reason(int code);
/* error_text followed by the system's reason for it, when there is one;
** a static buffer of at most 767 characters. */
const char *error_message(void);

#endif /* TAVRINKIT_ERROR_TEXT_H */
