/*
** lookup_location over small location files of this folder's rules_payload
** (one per case) and the standard file: the first occurrence of the key
** only, no word boundary, line ends as whitespace, a 255-byte result, a
** missing closing quote running to the end.
*/
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "arduino/arduino.h"

namespace {

void set_prefix(const char *prefix) {
  snprintf(version_prefix, sizeof version_prefix, "%s", prefix);
  version_prefix_len = (int)strlen(version_prefix);
}

} // namespace

TEST(Locations, Lookups) {
  const char *kNull = nullptr;
  const std::string v255(255, 'v');
  const struct {
    const char *prefix;
    const char *key;
    const char *expected; /* null: no value */
  } cases[] = {
      {"", "TOOL_SUBDIR", kNull}, /* nothing recognised yet */
      {"loc-std", "TOOL_SUBDIR", "hardware/tools/avr/bin/"},
      {"loc-std", "LIBRARY_SUBDIR", "libraries/"},
      {"loc-std", "CORES_SUBDIR", "hardware/tavrin/cores/"},
      {"loc-std", "KEYWORDS_SUBDIR", "lib/"},
      {"loc-std", "EXAMPLES_SUBDIR", "examples/"},
      {"loc-std", "BOARDS_SUBDIR", "hardware/tavrin/"},
      {"loc-std", "ARDUINO_JAR_FILE", "lib/pde.jar"},
      {"loc-std", "SUBDIR", "hardware/tools/avr/bin/"}, /* inside TOOL_SUBDIR */
      {"loc-std", "OS_WINDOWS", kNull},                 /* in a comment, then "#" */
      {"loc-std", "boards", kNull},                     /* "boards.txt": a "." follows */
      {"loc-std", "NO_SUCH_KEY", kNull},
      {"loc-std", "", kNull},
      {"loc-std", nullptr, kNull},
      {"loc-std", "#", kNull},
      {"loc-crlf", "TOOL_SUBDIR", "hardware/tools/avr/bin/"},
      {"loc-crlf", "ARDUINO_JAR_FILE", "lib/pde.jar"},
      {"loc-comment-first", "KEY", kNull}, /* the definition is never reached */
      {"loc-long", "KEY", v255.c_str()},
      {"loc-noclose", "KEY", "runs/to the end\n"},
      {"loc-nextline", "KEY", "next/line/"},
      {"loc-nextline-crlf", "KEY", "next/line/"}, /* CR LF between key and value */
      {"loc-endkey", "KEY", kNull},               /* the key ends the data */
      {"loc-blank-end", "KEY", kNull},
      {"loc-newline-in-value", "KEY", "two\nlines"},
      {"loc-empty-value", "KEY", ""},
      {"loc", "KEY", kNull},      /* a prefix of a name is not a version */
      {"loc-none", "KEY", kNull}, /* no locations.txt */
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.prefix) + " " + (c.key ? c.key : "(null)"));
    set_prefix(c.prefix);
    const char *got = lookup_location(c.key);
    if (!c.expected) {
      EXPECT_EQ(got, nullptr) << got;
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, c.expected);
    }
  }
}

TEST(Locations, OneBufferSharedByAllCalls) {
  set_prefix("loc-std");
  const char *cores = lookup_location("CORES_SUBDIR");
  const char *libraries = lookup_location("LIBRARY_SUBDIR");
  EXPECT_EQ(cores, libraries);
  EXPECT_STREQ(cores, "libraries/");
  /* A miss leaves the last value in place. */
  EXPECT_EQ(lookup_location("NO_SUCH_KEY"), nullptr);
  EXPECT_STREQ(libraries, "libraries/");
}
