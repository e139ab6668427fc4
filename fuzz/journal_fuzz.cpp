/*
** Fuzz target: the reader of the installer's journal and state.
**
** The first byte says which to read ('S' a state, anything else a journal;
** a journal read whole when that byte is not 'J', so that real journals
** seed it as they are). Whatever the reader accepts must be safe to act
** on: every path a plain relative path below the Arduino folder, checked
** here by a model of its own, every number in range; and what it accepts,
** formatted again, must read back to the very same records.
*/
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fuzz_support.h"
#include "install/journal.h"

namespace {

txn_file first, second;

/* The model: what a path of a record may be. */
bool acceptable(const char *rel, char kind) {
  std::string p = rel;
  if (p.empty() || p.size() >= PATH_BYTES || p[0] == '/' || p.find('\\') != std::string::npos)
    return false;
  if (p.compare(0, 11, ".tavrinkit/") == 0 || p == ".tavrinkit")
    return false;
  for (unsigned char c : p)
    if (c < 0x20 || c == 0x7f)
      return false;
  if (p.size() > 1 && p[1] == ':')
    return false;
  if ((kind == 'D') != (p.back() == '/'))
    return false;
  size_t start = 0;
  while (start < p.size()) {
    size_t slash = p.find('/', start);
    std::string part = p.substr(start, slash == std::string::npos ? std::string::npos
                                                                   : slash - start);
    if (part.empty() || part == "." || part == "..")
      return false;
    if (slash == std::string::npos)
      break;
    start = slash + 1;
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  int is_state = data[0] == 'S';
  const char *text = reinterpret_cast<const char *>(data);
  if (data[0] == 'S' || data[0] == 'J') {
    text++;
    size--;
  }
  if (txn_parse(text, size, is_state, &first) != 0)
    return 0;
  for (int i = 0; i < first.count; i++) {
    const txn_record &r = first.records[i];
    if (!acceptable(r.rel, r.kind))
      fuzz_fail("accepted the path \"%s\" of a %c record", r.rel, r.kind);
    if (r.saved < 0 || r.saved > TXN_MAX_RECORDS || (r.kind == 'S' && r.saved < 1))
      fuzz_fail("accepted the kept copy %d of \"%s\"", r.saved, r.rel);
    if (is_state ? (r.kind != 'D' && r.kind != 'F') : (r.kind == 'F'))
      fuzz_fail("accepted a %c record in a %s", r.kind, is_state ? "state" : "journal");
  }
  size_t n = 0;
  char *again = txn_format(&first, &n);
  if (!again)
    fuzz_fail("could not format what it read");
  if (txn_parse(again, n, is_state, &second) != 0)
    fuzz_fail("its own text of %d records does not read back", first.count);
  if (second.count != first.count || strcmp(second.run, first.run) != 0 ||
      strcmp(second.payload, first.payload) != 0 ||
      strcmp(second.libraries, first.libraries) != 0)
    fuzz_fail("the header changed on the way round");
  for (int i = 0; i < first.count; i++) {
    const txn_record &a = first.records[i], &b = second.records[i];
    if (a.kind != b.kind || a.saved != b.saved || a.size != b.size || a.crc != b.crc ||
        strcmp(a.rel, b.rel) != 0)
      fuzz_fail("record %d changed on the way round", i);
  }
  free(again);
  return 0;
}
