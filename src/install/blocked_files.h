/*
** Files that Windows would not let a run replace or remove: read-only
** (attrib +r), or held by another program without sharing their deletion.
** A run gathers them before it changes anything and refuses with their
** names and what to do, since the rename would fail midway.
*/
#ifndef TAVRINKIT_BLOCKED_FILES_H
#define TAVRINKIT_BLOCKED_FILES_H

#include "platform/path_size.h"

/* The read-only files named in the refusal: as many as fit in
** BLOCKED_NAMES_ROOM characters of the message (which has room for the
** advice and the file in use after them), the rest counted. */
enum { BLOCKED_NAMED = 8, BLOCKED_NAMES_ROOM = 240 };
struct blocked_files {
  char read_only[BLOCKED_NAMED][PATH_BYTES];
  int read_only_count;
  char in_use[PATH_BYTES]; /* the first one */
  int in_use_count;
};

/* Looks at the file rel below base (resolved, tree_blocker) and notes it
** when it is in use, or read-only and read_only_counts. Each file once. */
void blocked_note(blocked_files *b, const char *base, const char *rel,
                  int read_only_counts);
/* 0 when nothing was noted; else -1 with the refusal as the message, in
** the words of doing ("the installation"). */
int blocked_refuse(const blocked_files *b, const char *doing);

#endif /* TAVRINKIT_BLOCKED_FILES_H */
