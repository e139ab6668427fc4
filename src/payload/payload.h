/*
** The payload: every file that the installer installs, reads or shows,
** embedded in the executable as one constant table, and the decoding of its
** PNG pictures.
**
** The table is generated at build time from a list file (tools/payloadgen).
** Entry i is the triple (payload_names[i], payload_data[i], payload_sizes[i]);
** contents are raw bytes, not NUL-terminated, always read with their size.
** Which table an executable carries is chosen when it is linked, so tests can
** link small tables of their own.
*/
#ifndef TAVRINKIT_PAYLOAD_H
#define TAVRINKIT_PAYLOAD_H

#include <stdint.h>

extern const int PAYLOAD_COUNT;
extern const char *const payload_names[];
extern const unsigned char *const payload_data[];
extern const uint32_t payload_sizes[];

/* Index of the entry whose name equals name exactly (strcmp), or -1. */
int payload_find(const char *name);

#endif /* TAVRINKIT_PAYLOAD_H */
