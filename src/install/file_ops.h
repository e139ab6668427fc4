/*
** The few file-system calls of the installer that fail in real use, reached
** through one table of function pointers so that tests can make any of them
** fail (a short write, a failing flush or close, a refused rename or mkdir)
** without a broken disk. Production code never changes the table.
**
** Also the atomic replace shared by the file writer, the boards.txt merge
** and the archive patch: new bytes go to a temporary file beside the
** target and are renamed over it only after write, flush and close
** succeeded. Every call is made below the Arduino folder's handle
** (platform/folder_tree.h), on a path the caller resolved once.
*/
#ifndef TAVRINKIT_INSTALL_FILE_OPS_H
#define TAVRINKIT_INSTALL_FILE_OPS_H

#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "platform/path_size.h"

struct install_file_ops_table {
  size_t (*write)(const void *data, size_t size, size_t count, FILE *f);
  int (*flush)(FILE *f);
  int (*close)(FILE *f);
  /* Below the root of base, as tree_rename and tree_mkdir: no link followed. */
  int (*rename)(const char *base, const char *from, const char *to);
  int (*mkdir)(const char *base, const char *rel, unsigned mode);
  /* fsync of a file or folder; the sync of the file system that holds fd
  ** (syncfs; on Windows unused). */
  int (*sync)(int fd);
  int (*sync_fs)(int fd);
};
/* The calls in use; starts with the C library's and the folder tree's own. */
extern install_file_ops_table install_file_ops;
/* Puts those calls back (for tests). */
void install_file_ops_reset(void);

/* Outcome of replace_file: what went wrong, for the caller's own message. */
enum replace_result {
  REPLACE_OK = 0,
  REPLACE_OPEN_FAILED,  /* target not writable, or no temporary file possible */
  REPLACE_SHORT_WRITE,  /* fewer bytes written than asked */
  REPLACE_FLUSH_FAILED, /* the flush after writing failed */
  REPLACE_CLOSE_FAILED, /* closing the temporary file failed */
  REPLACE_RENAME_FAILED /* the finished file could not be put in place */
};

/* Puts into tmp (cap bytes) the name of the temporary file that replaces
** target: in target's folder, which ends at its last "/" or "\\", and at
** most 259 characters long like every path. It is ".<name>.tk.tmp" when
** that fits and the name has at most 200 characters, else ".tk" and eight
** hex digits from a hash of the name. The same target always gives the
** same name. Returns 1, or 0 when neither fits (only possible in a folder
** path of more than 248 characters) or cap is too small. */
int temp_name_beside(const char *target, char *tmp, size_t cap);

/* Writes size bytes of data as the whole new content of rel, below the
** root of base. rel is a path with no link among its names, as
** resolve_within gives it: no call of the replace follows a link, so one
** planted or swapped in on the way since makes it fail (ELOOP) rather than
** write elsewhere. An existing target must be a writable regular file
** (tested by opening it for writing without truncating); it keeps its
** permission bits and, when we may, its owner. Until the final rename the
** target is untouched, and on every failure the temporary file is removed
** again, so a reader sees either the old or the complete new bytes. A
** target beside which no temporary name fits (temp_name_beside of base +
** rel) is written in place instead, truncated first. Writes nothing into
** error_text. */
replace_result replace_file(const char *base, const char *rel, const void *data,
                            size_t size);
/* The system's error number of the call that failed the last replace_file
** or replace step below (0 after a success, or when the failing call set
** none). */
extern int replace_error;

/* The same replace for content made piece by piece (the archive commit),
** so that it never has to be whole in memory: replace_open, then the
** pieces, then replace_close, which puts the file in place exactly as
** replace_file does; replace_abandon removes what was written instead.
** After a failed step only replace_abandon is left to call. */
struct replace_stream {
  FILE *f;                 /* the temporary file (the target when in place) */
  char base[PATH_BYTES];   /* the folder whose root the paths are below */
  char tmp[PATH_BYTES];    /* the temporary file's path; empty when in place */
  char target[PATH_BYTES]; /* the file it replaces */
  long long size;          /* bytes in the file so far */
  uint32_t crc;            /* CRC-32 of them, while has_crc */
  int has_crc;             /* 0 once a piece went back over written bytes */
};
/* Opens the temporary file for rel below base with the checks and rights
** of replace_file. */
replace_result replace_open(replace_stream *s, const char *base, const char *rel);
/* Appends size bytes. */
replace_result replace_write(replace_stream *s, const void *data, size_t size);
/* Writes size bytes over earlier ones from offset, which with the bytes
** must lie within what was written; the next append goes at the end. The
** file's sum is then read back from it at the close. */
replace_result replace_write_at(replace_stream *s, long long offset, const void *data,
                                size_t size);
/* Flushes, closes and renames the file into place; on failure it is
** removed, as by replace_abandon. */
replace_result replace_close(replace_stream *s);
/* Closes and removes the temporary file; nothing reaches the target.
** Harmless on a stream that is not open. */
void replace_abandon(replace_stream *s);

/* Size and CRC-32 of the bytes the last successful replace (or archive
** commit) put at rel below base in this process, asked for by the path as
** written (a link inside on its way is followed): 1, or 0 when it wrote
** none there or the file has changed since. */
int written_sum(const char *base, const char *rel, long long *size, uint32_t *crc);

/* The message of each failed replace_result for one kind of file: printf
** formats that take the file's sub-folder and name as two strings. An open
** failure and a failed rename share the first. */
struct replace_messages {
  const char *open, *short_write, *flush, *close;
};
/* Puts the message of r for the file subdir + name into error_text, with
** replace_error as the system's reason. */
void report_replace_failure(replace_result r, const replace_messages *m,
                            const char *subdir, const char *name);

#endif /* TAVRINKIT_INSTALL_FILE_OPS_H */
