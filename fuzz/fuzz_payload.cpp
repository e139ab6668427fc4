/*
** The mutable payload table of the fuzz targets (see fuzz_payload.h).
**
** payload/payload.h declares the arrays const, as the generated table is.
** This file deliberately does not include that header and defines them
** writable: the symbols are the same, so the module code links against
** them unchanged and reads whatever the target has set. The module code
** only ever reads them through the extern declarations, never with a
** constant initialiser in view, so it cannot have folded the values.
*/
#include "fuzz_payload.h"

#include <stdint.h>
#include <stdio.h>

extern const int PAYLOAD_COUNT;
const int PAYLOAD_COUNT = FUZZ_PAYLOAD_SLOTS;

namespace {
char slot_names[FUZZ_PAYLOAD_SLOTS][256];
const unsigned char empty_bytes[1] = {0};
} // namespace

const char *payload_names[FUZZ_PAYLOAD_SLOTS + 1];
const unsigned char *payload_data[FUZZ_PAYLOAD_SLOTS + 1];
uint32_t payload_sizes[FUZZ_PAYLOAD_SLOTS + 1];

void fuzz_payload_set(int slot, const char *name, const unsigned char *data,
                      size_t size) {
  if (slot < 0 || slot >= FUZZ_PAYLOAD_SLOTS)
    return;
  snprintf(slot_names[slot], sizeof slot_names[slot], "%s", name);
  payload_names[slot] = slot_names[slot];
  payload_data[slot] = size ? data : empty_bytes;
  payload_sizes[slot] = (uint32_t)size;
}

void fuzz_payload_clear(void) {
  for (int i = 0; i < FUZZ_PAYLOAD_SLOTS; i++) {
    char name[32];
    snprintf(name, sizeof name, "fuzz-unused-%d", i);
    fuzz_payload_set(i, name, nullptr, 0);
  }
}

/* Before main: a table that reads as unused slots even if a target forgets
** to clear it. */
namespace {
struct Init {
  Init() { fuzz_payload_clear(); }
} init;
} // namespace
