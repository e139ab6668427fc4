/*
** The library selection as data: names found below "libraries/" in the
** payload and a chosen flag each. Kept apart from the page so that the
** routing and the command-line installer need no window to ask it.
*/
#include <string.h>

#include "libraries/libraries.h"
#include "payload/payload.h"

static const char kPrefix[] = "libraries/";

int library_count;
char library_names[LIBRARY_MAX][LIBRARY_NAME_MAX + 1];
bool library_chosen[LIBRARY_MAX];

/* The number find_library answered last, and the name it was asked. */
static int cached_number;

void fill_library_selection(void) {
  library_count = 0;
  cached_number = 0;
  const size_t plen = sizeof kPrefix - 1;
  for (int i = 0; i < PAYLOAD_COUNT && library_count < LIBRARY_MAX; i++) {
    const char *name = payload_names[i];
    if (strncmp(name, kPrefix, plen) != 0)
      continue;
    const char *rest = name + plen;
    const char *slash = strchr(rest, '/');
    if (!slash)
      continue;
    size_t n = (size_t)(slash - rest);
    if (n == 0 || n > LIBRARY_NAME_MAX)
      continue;
    char buffer[LIBRARY_NAME_MAX + 1];
    memcpy(buffer, rest, n);
    buffer[n] = '\0';
    if (find_library(buffer) != 0)
      continue;
    memcpy(library_names[library_count], buffer, n + 1);
    library_chosen[library_count] = false;
    library_count++;
  }
}

int find_library(const char *name) {
  if (cached_number > 0 && cached_number <= library_count &&
      strcmp(library_names[cached_number - 1], name) == 0)
    return cached_number;
  for (int k = 0; k < library_count; k++) {
    if (strcmp(library_names[k], name) == 0) {
      cached_number = k + 1;
      return cached_number;
    }
  }
  return 0;
}

bool library_checked(const char *name) {
  int k = find_library(name);
  return k > 0 && library_chosen[k - 1];
}

void choose_all_libraries(bool chosen) {
  for (int k = 0; k < library_count; k++)
    library_chosen[k] = chosen;
}
