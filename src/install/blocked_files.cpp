/*
** The refusal of files that a run could not replace or remove
** (blocked_files.h).
*/
#include "install/blocked_files.h"

#include <stdio.h>
#include <string.h>

#include "arduino/arduino.h"
#include "errors/error_text.h"
#include "platform/folder_tree.h"

void blocked_note(blocked_files *b, const char *base, const char *rel,
                  int read_only_counts) {
  int blocker = tree_blocker(base, rel);
  if (blocker == TREE_READ_ONLY && read_only_counts) {
    for (int i = 0; i < b->read_only_count && i < BLOCKED_NAMED; i++)
      if (strcmp(b->read_only[i], rel) == 0)
        return;
    if (b->read_only_count < BLOCKED_NAMED)
      snprintf(b->read_only[b->read_only_count], sizeof b->read_only[0], "%s", rel);
    b->read_only_count++;
  } else if (blocker == TREE_IN_USE) {
    if (b->in_use_count == 0)
      snprintf(b->in_use, sizeof b->in_use, "%s", rel);
    else if (strcmp(b->in_use, rel) == 0)
      return;
    b->in_use_count++;
  }
}

/* The refusal in words: the read-only files, then the one in use. */
static void say_blocked(const blocked_files *b, const char *doing, char *out,
                        size_t cap) {
  size_t used = 0;
  out[0] = 0;
  if (b->read_only_count == 1)
    used += (size_t)snprintf(out, cap,
                             "\"%s\" is read-only, and %s would change it: "
                             "clear its Read-only attribute (attrib -r FILE, or the "
                             "file's Properties) and try again.",
                             b->read_only[0], doing);
  else if (b->read_only_count > 1) {
    int stored = b->read_only_count < BLOCKED_NAMED ? b->read_only_count : BLOCKED_NAMED;
    int named = 0;
    for (size_t room = 0; named < stored; named++) {
      room += strlen(b->read_only[named]) + 4; /* quotes and ", " */
      if (room > BLOCKED_NAMES_ROOM && named > 0)
        break;
    }
    used += (size_t)snprintf(out, cap, "%d files that %s would change are read-only: ",
                             b->read_only_count, doing);
    int more = b->read_only_count - named;
    for (int i = 0; i < named && used < cap; i++)
      used += (size_t)snprintf(out + used, cap - used, "%s\"%s\"",
                               i == 0                    ? ""
                               : i == named - 1 && !more ? " and "
                                                         : ", ",
                               b->read_only[i]);
    if (more && used < cap)
      used += (size_t)snprintf(out + used, cap - used, " and %d more", more);
    if (used < cap)
      used += (size_t)snprintf(out + used, cap - used,
                               ": clear their Read-only attribute (attrib -r FILE, or "
                               "each file's Properties) and try again.");
  }
  if (b->in_use_count > 0 && used < cap) {
    char others[64] = "";
    if (b->in_use_count > 1)
      snprintf(others, sizeof others, " (and %d more file%s)", b->in_use_count - 1,
               b->in_use_count == 2 ? "" : "s");
    snprintf(out + used, cap - used, "%s\"%s\"%s cannot be changed: %s.", used ? " " : "",
             b->in_use, others, in_use_reason);
  }
}

int blocked_refuse(const blocked_files *b, const char *doing) {
  if (b->read_only_count == 0 && b->in_use_count == 0)
    return 0;
  char words[1024];
  say_blocked(b, doing, words, sizeof words);
  report_error("%s", words);
  return -1;
}
