/*
** The few file-system calls of the installer that fail in real use, reached
** through one table of function pointers so that tests can make any of them
** fail (a short write, a failing flush or close, a refused rename or mkdir)
** without a broken disk. Production code never changes the table.
**
** Also the atomic replace shared by the file writer and the boards.txt
** merge: new bytes go to a temporary file beside the target and are renamed
** over it only after write, flush and close succeeded.
*/
#ifndef TAVRINKIT_INSTALL_FILE_OPS_H
#define TAVRINKIT_INSTALL_FILE_OPS_H

#include <stddef.h>
#include <stdio.h>

struct install_file_ops_table {
  size_t (*write)(const void *data, size_t size, size_t count, FILE *f);
  int (*flush)(FILE *f);
  int (*close)(FILE *f);
  int (*rename)(const char *from, const char *to);
  int (*mkdir)(const char *path, unsigned mode);
};
/* The calls in use; starts with the C library's own. */
extern install_file_ops_table install_file_ops;
/* Puts the C library's calls back (for tests). */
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

/* Writes size bytes of data as the whole new content of path. An existing
** target must be a writable regular file (tested by opening it for writing
** without truncating); it keeps its permission bits and, when we may, its
** owner, and a symbolic link keeps pointing at the replaced file. Until the
** final rename the target is untouched, and on every failure the temporary
** file is removed again, so a reader sees either the old or the complete new
** bytes. Writes nothing into error_text. */
replace_result replace_file(const char *path, const void *data, size_t size);

#endif /* TAVRINKIT_INSTALL_FILE_OPS_H */
