/*
** A payload table whose entries a fuzz target can point at bytes of its own.
**
** The real table is generated constant data; a fuzz target needs the module
** code to read the fuzzer's input in place, exactly as it reads the payload,
** so that a read past an entry's end lands outside the input buffer and the
** address sanitizer sees it. This table has a fixed number of slots whose
** names, data pointers and sizes the target sets before each run. It is
** linked instead of a generated table (by the fuzz targets and by the
** regression tests that replay their inputs).
*/
#ifndef TK_FUZZ_PAYLOAD_H
#define TK_FUZZ_PAYLOAD_H

#include <stddef.h>

/* The table's PAYLOAD_COUNT. */
enum { FUZZ_PAYLOAD_SLOTS = 4 };

/* Makes entry slot (0 to FUZZ_PAYLOAD_SLOTS - 1) the name (copied, at most
** 255 characters) with size bytes at data, which are not copied: the caller
** keeps them alive while the module code may read them. */
void fuzz_payload_set(int slot, const char *name, const unsigned char *data, size_t size);

/* Gives every slot back its unused name ("fuzz-unused-N") and no bytes. */
void fuzz_payload_clear(void);

#endif
