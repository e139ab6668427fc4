/*
** without_std_handles PROGRAM [ARG...]: starts PROGRAM with no standard
** handles at all, as a command prompt starts a window program whose output
** is not redirected, waits for it and exits with its status. This console
** program's own console stays the one PROGRAM may attach to. Arguments
** are passed quoted, each as one word; they hold no quote of their own.
*/
#include <windows.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char **argv) {
  if (argc < 2) {
    fputs("usage: without_std_handles PROGRAM [ARG...]\n", stderr);
    return 2;
  }
  char line[4096] = "";
  size_t used = 0;
  for (int i = 1; i < argc; i++) {
    int n =
        snprintf(line + used, sizeof line - used, "%s\"%s\"", i > 1 ? " " : "", argv[i]);
    if (n < 0 || (size_t)n >= sizeof line - used) {
      fputs("without_std_handles: command line too long\n", stderr);
      return 2;
    }
    used += (size_t)n;
  }
  STARTUPINFOA start;
  memset(&start, 0, sizeof start);
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES; /* and every one of them null */
  PROCESS_INFORMATION process;
  if (!CreateProcessA(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &start, &process)) {
    fprintf(stderr, "without_std_handles: cannot start %s (error %lu)\n", argv[1],
            GetLastError());
    return 2;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 2;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return (int)status;
}
