/*
** The program's text in and out: its arguments and what it prints.
**
** Strings inside the installer are UTF-8. Each os_NAME keeps the contract
** of the stdio call NAME. One implementation per system:
** platform/posix/console.cpp forwards to stdio; platform/windows/console.cpp
** writes to a console with WriteConsoleW, so that any letter shows (the
** console would read the bytes in its code page), and into a pipe or a
** file the UTF-8 bytes as they are. An unfinished UTF-8 sequence at the
** end of a write waits for the next one, so that text written a byte at a
** time still shows whole letters; os_fflush shows what is left of it.
*/
#ifndef TAVRINKIT_PLATFORM_CONSOLE_H
#define TAVRINKIT_PLATFORM_CONSOLE_H

#include <stdarg.h>
#include <stdio.h>

#ifdef _WIN32
#define TK_PRINTF_LIKE(f, a) __attribute__((format(gnu_printf, f, a)))
#else
#define TK_PRINTF_LIKE(f, a) __attribute__((format(printf, f, a)))
#endif

int os_fputs(const char *text, FILE *f);
int os_fputc(int c, FILE *f);
int os_fprintf(FILE *f, const char *format, ...) TK_PRINTF_LIKE(2, 3);
int os_vfprintf(FILE *f, const char *format, va_list args) TK_PRINTF_LIKE(2, 0);
int os_printf(const char *format, ...) TK_PRINTF_LIKE(1, 2);
/* fflush(3); null flushes every stream. */
int os_fflush(FILE *f);

/* The program's arguments as UTF-8. Windows: read from the wide command
** line, replacing *argc and *argv (the strings live until the process
** ends), and left alone when the command line cannot be read. POSIX: they
** are UTF-8 already and stay. */
void os_utf8_arguments(int *argc, char ***argv);

/* For a window program's --help. Windows: when standard output or error
** leads nowhere (started from a command prompt without redirection),
** attaches to the console of the process that started it (AttachConsole,
** XP and later) and points those handles at it; handles that lead
** somewhere (a pipe, a file) stay. 0, or -1 when there is no such console
** (nothing changes). POSIX: the standard handles are the terminal's
** already; 0. */
int os_use_parent_console(void);

#endif /* TAVRINKIT_PLATFORM_CONSOLE_H */
