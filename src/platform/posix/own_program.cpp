/*
** The running program's own file on Linux (platform/own_program.h): a
** running file may be removed and its folder renamed, so nothing has to
** get out of the way of an uninstall.
*/
#include "platform/own_program.h"

#include <stdio.h>

int own_program_file(char *out, size_t cap) {
  int n = snprintf(out, cap, "/proc/self/exe");
  return n > 0 && (size_t)n < cap ? 0 : -1;
}

int own_program_leave(const char *) { return 0; }

int own_program_relaunch(const char *) { return -1; }

int own_program_console_closes(void) { return 0; }

void own_program_wait(const char *) {}

void own_program_tidy(void) {}
