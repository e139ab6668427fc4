/*
** Location keys: where each kind of file goes below the Arduino folder, read
** from the recognised version's WINDOWS/locations.txt. The grammar is
** deliberately loose (a key, whitespace, a quoted value) and the search
** takes the key's first occurrence only, wherever it stands. require_location
** is the lookup of the installation, which reports a missing key.
*/
#include <stdio.h>
#include <string.h>

#include "arduino/arduino.h"
#include "errors/error_text.h"
#include "payload/payload.h"

static const char kLocationsName[] = "/WINDOWS/locations.txt";

/* The most recent value; overwritten by the next call that finds one. */
static char location_value[256];

static bool is_blank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static int find_locations_entry(void) {
  for (int i = 0; i < PAYLOAD_COUNT; i++) {
    const char *name = payload_names[i];
    if (strncmp(name, version_prefix, (size_t)version_prefix_len) == 0 &&
        strcmp(name + version_prefix_len, kLocationsName) == 0)
      return i;
  }
  return -1;
}

const char *lookup_location(const char *key) {
  if (version_prefix_len <= 0 || !key || !key[0])
    return nullptr;
  int entry = find_locations_entry();
  if (entry < 0)
    return nullptr;
  const unsigned char *data = payload_data[entry];
  size_t n = payload_sizes[entry];
  size_t klen = strlen(key);

  size_t p = 0;
  for (; p + klen < n; p++)
    if (memcmp(data + p, key, klen) == 0)
      break;
  if (p + klen >= n)
    return nullptr;

  size_t q = p + klen;
  while (q < n && is_blank(data[q]))
    q++;
  if (q >= n || data[q] != '"')
    return nullptr;

  size_t out = 0;
  for (size_t r = q + 1; r < n && data[r] != '"' && out < sizeof location_value - 1; r++)
    location_value[out++] = (char)data[r];
  location_value[out] = 0;
  return location_value;
}

int require_location(const char *key, char *out) {
  const char *v = lookup_location(key);
  if (!v) {
    report_error("Location \"%s\" is not defined for this Arduino version.", key);
    return -1;
  }
  snprintf(out, 256, "%s", v);
  return 0;
}
