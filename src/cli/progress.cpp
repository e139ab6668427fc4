/*
** The progress line of an installation on a terminal: rewritten in place
** on standard error, a bar, done/total and the current file, within one
** line of the terminal's width.
*/
#include <stdio.h>
#include <string.h>
#ifndef _WIN32
#include <sys/ioctl.h>
#endif

#include "cli/cli_parts.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "platform/shown_path.h"

/* Width of the progress bar and of the file name shown beside it on a
** terminal of 80 columns; a narrower one shortens both. */
#define BAR_WIDTH 30
#define BAR_NAME_WIDTH 36

/* Length of the last progress line, so a shorter one can blank it out. */
static int progress_len = 0;

/* The columns of the terminal on standard error; 80 when it does not say. */
static int terminal_columns(void) {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
    int w = info.srWindow.Right - info.srWindow.Left + 1;
    if (w > 0)
      return w;
  }
#else
  struct winsize ws;
  if (ioctl(fileno(stderr), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
    return ws.ws_col;
#endif
  return 80;
}

/* A line that reached the last column would wrap on many terminals, so
** one column stays free. */
void cli_show_progress(int done, int total, const char *name) {
  int columns = terminal_columns();
  if (columns > 160)
    columns = 160;
  int room = columns - 1;
  char counts[32];
  int counts_len = snprintf(counts, sizeof counts, "%d/%d", done, total);
  /* "[" bar "] " counts " " name: the bar takes what the counts leave, up
  ** to its usual width, and the name the rest. */
  int bar_width = room - counts_len - 3;
  if (bar_width > BAR_WIDTH)
    bar_width = BAR_WIDTH;
  char line[161], shown[161];
  int n = 0;
  if (bar_width >= 4) {
    char bar[BAR_WIDTH + 1];
    int filled = total > 0 ? (int)((long long)done * bar_width / total) : bar_width;
    for (int i = 0; i < bar_width; i++)
      bar[i] = i < filled ? '#' : '.';
    bar[bar_width] = 0;
    n = snprintf(line, sizeof line, "[%s] %s", bar, counts);
  } else {
    n = snprintf(line, sizeof line, "%.*s", room > 0 ? room : 0, counts);
  }
  int name_room = room - n - 1;
  if (name_room > BAR_NAME_WIDTH)
    name_room = BAR_NAME_WIDTH;
  if (name_room > 0 && name[0])
    n += snprintf(line + n, sizeof line - (size_t)n, " %.*s", name_room,
                  shown_path(name, shown, sizeof shown));
  if (n >= (int)sizeof line)
    n = (int)sizeof line - 1;
  for (int i = 0; i < n; i++)
    if ((unsigned char)line[i] < 0x20)
      line[i] = '?';
  int blank = progress_len > n ? progress_len - n : 0;
  os_fprintf(stderr, "\r%s%*s", line, blank, "");
  os_fflush(stderr);
  progress_len = n;
}
