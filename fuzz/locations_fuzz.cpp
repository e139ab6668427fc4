/*
** Fuzz target: lookup_location over arbitrary locations texts and keys.
**
** The input is a key, a NUL byte, and the locations text (an input without
** a NUL byte is all text, looked up with a fixed set of keys). The text is
** the recognised version's locations.txt, read in place from the payload
** table. Each answer is compared with a direct reading of the key grammar:
** the key's first occurrence that ends before the last byte, then
** whitespace, then a double quote, then the value up to the next quote, the
** end of the text or 255 bytes. With no version prefix every key gives null.
*/
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "arduino/arduino.h"
#include "fuzz_payload.h"
#include "fuzz_support.h"

namespace {

bool blank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/* The grammar's answer, or false for null. */
bool expected(const uint8_t *text, size_t n, const std::string &key, std::string *value) {
  if (key.empty())
    return false;
  size_t k = key.size(), p = 0;
  while (p + k < n && memcmp(text + p, key.data(), k) != 0)
    p++;
  if (p + k >= n)
    return false;
  size_t q = p + k;
  while (q < n && blank(text[q]))
    q++;
  if (q >= n || text[q] != '"')
    return false;
  value->clear();
  for (size_t r = q + 1; r < n && text[r] != '"' && value->size() < 255; r++)
    value->push_back((char)text[r]);
  return true;
}

void check(const uint8_t *text, size_t n, const std::string &key) {
  std::string want;
  bool found = expected(text, n, key, &want);
  const char *got = lookup_location(key.c_str());
  if (!found && got)
    fuzz_fail("key \"%s\": got \"%s\", want null", key.c_str(), got);
  if (found && !got)
    fuzz_fail("key \"%s\": got null, want \"%s\"", key.c_str(), want.c_str());
  /* A value may hold NUL bytes of the text; the answer ends at the first. */
  if (found && strcmp(got, want.c_str()) != 0)
    fuzz_fail("key \"%s\": got \"%s\", want \"%s\"", key.c_str(), got, want.c_str());
}

const char *const kKeys[] = {"TOOL_SUBDIR",
                             "LIBRARY_SUBDIR",
                             "CORES_SUBDIR",
                             "KEYWORDS_SUBDIR",
                             "EXAMPLES_SUBDIR",
                             "BOARDS_SUBDIR",
                             "ARDUINO_JAR_FILE",
                             "SUBDIR",
                             "\"",
                             " "};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const uint8_t *nul = (const uint8_t *)memchr(data, 0, size);
  const uint8_t *text = nul ? nul + 1 : data;
  size_t n = size - (size_t)(text - data);
  fuzz_payload_clear();
  /* A decoy before the real entry: only the exact name counts. */
  fuzz_payload_set(0, "9999/WINDOWS/locations.txt.old", data, size);
  fuzz_payload_set(2, "9999/WINDOWS/locations.txt", text, n);

  version_prefix[0] = 0;
  version_prefix_len = 0;
  if (lookup_location("TOOL_SUBDIR"))
    fuzz_fail("a value before any folder was recognised");

  snprintf(version_prefix, sizeof version_prefix, "9999");
  version_prefix_len = 4;
  if (nul) {
    check(text, n, std::string((const char *)data, (size_t)(nul - data)));
  } else {
    for (const char *key : kKeys)
      check(text, n, key);
  }
  return 0;
}
