/*
** Stand-ins for the file calls of install_file_ops that fail the way a full
** disk or a broken medium does, for the writer's and the merge's tests.
*/
#ifndef TK_TEST_FAILING_FILE_OPS_H
#define TK_TEST_FAILING_FILE_OPS_H

#include <stdio.h>

inline size_t short_write(const void *, size_t, size_t n, FILE *) {
  return n ? n - 1 : 0;
}
inline int failing_flush(FILE *) { return EOF; }
inline int failing_close(FILE *f) {
  fclose(f);
  return EOF;
}
inline int failing_rename(const char *, const char *, const char *) { return -1; }

#endif
