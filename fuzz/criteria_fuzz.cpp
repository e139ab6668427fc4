/*
** Fuzz target: check_criteria over arbitrary rule texts against a small
** fixture folder.
**
** The input is the rule text of one version's criteria entry, read in
** place from the payload table. The result must agree with the model of
** the rule format in recognition_fixture.cpp, the failure record must name
** a line exactly when the result is 0, and detect_version must accept the
** folder (setting the version prefix) exactly when the rules pass.
** Texts holding ".." are left out: they would walk the tests out of the
** fixture into the machine's own files, which the rules in the payload
** never do.
*/
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "arduino/arduino.h"
#include "fuzz_payload.h"
#include "fuzz_support.h"
#include "recognition_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  for (size_t i = 0; i + 1 < size; i++)
    if (data[i] == '.' && data[i + 1] == '.')
      return 0;
  const std::string &folder = recognition_fixture();
  fuzz_payload_clear();
  fuzz_payload_set(1, "9999/WINDOWS/directory_criteria.txt", data, size);

  int got = check_criteria(folder.c_str(), 1);
  int want = expected_criteria(folder, data, size);
  if (got != want)
    fuzz_fail("check_criteria gave %d, the rule format gives %d", got, want);
  if (got == 1 && criteria_failure.line != 0)
    fuzz_fail("a pass records failing line %d", criteria_failure.line);
  if (got == 0 && (criteria_failure.line < 1 || !criteria_failure.reason))
    fuzz_fail("a miss records line %d", criteria_failure.line);

  snprintf(version_prefix, sizeof version_prefix, "stale");
  version_prefix_len = 5;
  int found = detect_version(folder.c_str());
  if (found != got)
    fuzz_fail("detect_version gave %d, check_criteria %d", found, got);
  const char *want_prefix = found ? "9999" : "";
  if (strcmp(version_prefix, want_prefix) != 0 ||
      version_prefix_len != (int)strlen(want_prefix))
    fuzz_fail("version prefix \"%s\" (%d) after detect_version gave %d", version_prefix,
              version_prefix_len, found);
  return 0;
}
