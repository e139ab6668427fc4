/* Finding a payload entry by its exact name. */
#include <string.h>

#include "payload/payload.h"

/* A linear search: it runs a few times at start-up and per preview. */
int payload_find(const char *name) {
  for (int i = 0; i < PAYLOAD_COUNT; i++)
    if (strcmp(payload_names[i], name) == 0)
      return i;
  return -1;
}
