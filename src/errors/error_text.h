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
/* Replaces error_text with the formatted text, cut at 511 characters. */
void report_error(const char *format, ...) TK_PRINTF(1, 2);

#endif /* TAVRINKIT_ERROR_TEXT_H */
