/*
** inf_lines FILE SECTION...: prints the text of every line of each named
** section of an INF file, as SetupGetLineTextA gives it, one
** "[SECTION] line N: <text>" per line. Built twice from this one source:
** for Windows, where the calls are the system's setupapi (Wine's, in the
** peer test), and for Linux over our own layer; the peer test compares
** the two outputs for a corpus of INF snippets.
*/
#include <stdio.h>
#include <string.h>

#include "platform/console.h"
#include "platform/platform.h"

int main(int argc, char **argv) {
  if (argc < 3) {
    os_fprintf(stderr, "usage: inf_lines FILE SECTION...\n");
    return 2;
  }
  UINT error_line = 0;
  HINF inf = SetupOpenInfFileA(argv[1], nullptr, INF_STYLE_WIN4, &error_line);
  if (inf == INVALID_HANDLE_VALUE) {
    /* The error code is part of the answer that both systems must agree on. */
    os_printf("cannot open: error 0x%08lx, line %u\n", (unsigned long)GetLastError(),
              error_line);
    return 0;
  }
  for (int s = 2; s < argc; s++) {
    INFCONTEXT line;
    int n = 0;
    BOOL found = SetupFindFirstLineA(inf, argv[s], nullptr, &line);
    while (found) {
      char text[1024];
      DWORD need = 0;
      if (SetupGetLineTextA(&line, inf, nullptr, nullptr, text, sizeof text, &need))
        os_printf("[%s] line %d: <%s> (%lu)\n", argv[s], n, text, (unsigned long)need);
      else
        os_printf("[%s] line %d: failed\n", argv[s], n);
      /* A buffer one byte too small must be refused. */
      if (need > 1) {
        char small[1024];
        BOOL ok =
            SetupGetLineTextA(&line, inf, nullptr, nullptr, small, need - 1, nullptr);
        os_printf("[%s] line %d: short buffer %s\n", argv[s], n,
                  ok ? "accepted" : "refused");
      }
      n++;
      found = SetupFindNextLine(&line, &line);
    }
    os_printf("[%s] %d lines\n", argv[s], n);
  }
  SetupCloseInfFile(inf);
  return 0;
}
