/*
** The product's own rules: the sample payload's criteria and location
** files, met by stand-in folders that the fixture maker makes from those
** same rules, fresh and in the state this installer leaves.
*/
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "arduino/arduino.h"
#include "arduino_fixture.h"
#include "payload/payload.h"
#include "support/temp_dir.h"

namespace {
const char *const kVersions[] = {"0022", "0023", "1.0-rc2"};
// Returns the payload table index of that version's criteria file, the form in which
// check_criteria takes its rules.
int criteria_entry(const std::string &version) {
  return payload_find((version + "/WINDOWS/directory_criteria.txt").c_str());
}
} // namespace

// Crosses three folder versions, two states and three rule sets: 18 checks, of which each folder
// may pass just the one where v equals w.
TEST(SampleRules, EachFolderIsItsOwnVersionOnlyFreshAndInstalled) {
  TempDir tmp;
  for (int installed : {0, 1}) {
    for (const char *v : kVersions) {
      SCOPED_TRACE(std::string(v) + (installed ? " installed" : " fresh"));
      // The suffix keeps the installed folders apart, so the fresh ones survive for the check
      // after the loops.
      std::string dir = tmp / (std::string(v) + (installed ? "-installed/" : "/"));
      ASSERT_EQ(make_arduino_fixture(dir.c_str(), v, installed), 0) << fixture_error_text;
      for (const char *w : kVersions) {
        SCOPED_TRACE(std::string("rules of ") + w);
        EXPECT_EQ(check_criteria(dir.c_str(), criteria_entry(w)), strcmp(v, w) == 0);
      }
      // Must precede the lookup below, since recognition sets the version_prefix under which
      // locations are found.
      EXPECT_EQ(detect_version(dir.c_str()), 1);
      EXPECT_STREQ(version_prefix, v);
      const char *tools = lookup_location("TOOL_SUBDIR");
      ASSERT_NE(tools, nullptr);
      EXPECT_STREQ(tools, "hardware/tools/avr/bin/");
    }
  }
  std::string dir = tmp / "0023/";
  // Refusal fills the global criteria_failure, so its fields are read before another check can
  // replace them.
  EXPECT_EQ(check_criteria(dir.c_str(), criteria_entry("0022")), 0);
  EXPECT_EQ(criteria_failure.line, 14);
  ASSERT_NE(criteria_failure.reason, nullptr);
  EXPECT_STREQ(criteria_failure.reason, "checksum differs");
}

TEST(SampleRules, SupportedVersionsText) {
  EXPECT_STREQ(supported_versions_text(), "0022, 0023, 1.0-rc2");
}

TEST(SampleRules, NoLocationBeforeRecognition) {
  // Clears what recognition in an earlier test of the same process may have left.
  version_prefix[0] = 0;
  version_prefix_len = 0;
  EXPECT_EQ(lookup_location("TOOL_SUBDIR"), nullptr);
}
