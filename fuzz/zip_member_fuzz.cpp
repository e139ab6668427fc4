/*
** Fuzz target: the zip member test of recognition over arbitrary archive
** bytes as lib/pde.jar.
**
** The input is written to lib/pde.jar of a folder of its own; fixed rule
** entries then run a "zipcksum:" line on each of the two members that the
** seed archives carry (with their true sizes and checksums, so a mutated
** archive is read and checksummed to the end) and a "zipfile:" line. Both
** open the archive with the consistency check, so a member that passes
** its checksum test implies that the archive passes "zipfile:". Every rule
** is evaluated twice and must give the same answer both times.
*/
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "arduino/arduino.h"
#include "fuzz_payload.h"
#include "fuzz_support.h"
#include "recognition_fixture.h"

namespace {

std::string rules[3];

void make_rules(void) {
  for (int m = 0; m < 2; m++) {
    fuzz_member info = fixture_member_info(m);
    char line[256];
    /* Checksum B and size B are the member's own; A is a near miss. */
    snprintf(line, sizeof line, "zipcksum:lib/pde.jar %u %u %u %u %s\n", info.cksum ^ 1u,
             info.size + 1, info.cksum, info.size, info.name);
    rules[m] = line;
  }
  rules[2] = "zipfile:lib/pde.jar\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static std::string folder;
  if (folder.empty()) {
    folder = fuzz_scratch_dir() + "zip/";
    make_rules();
  }
  fuzz_write(folder + "lib/pde.jar", data, size);
  fuzz_payload_clear();
  for (int r = 0; r < 3; r++)
    fuzz_payload_set(r, "9999/WINDOWS/directory_criteria.txt",
                     (const unsigned char *)rules[r].data(), rules[r].size());

  int result[3];
  for (int r = 0; r < 3; r++) {
    result[r] = check_criteria(folder.c_str(), r);
    int again = check_criteria(folder.c_str(), r);
    if (again != result[r])
      fuzz_fail("rule %d gave %d, then %d", r, result[r], again);
  }
  if ((result[0] || result[1]) && !result[2])
    fuzz_fail("a member passes its checksum but the archive fails \"zipfile:\"");
  return 0;
}
