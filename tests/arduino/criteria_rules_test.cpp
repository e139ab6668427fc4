/*
** The grammar of the rule files, one small rule text per case (this
** folder's rules_payload, made by make_test_payloads.py), evaluated against
** one real folder: which lines are tests, which are ignored, how a
** "zipcksum:" line is read, and which line a failure names.
*/
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "arduino/arduino.h"
#include "arduino_fixture.h"
#include "payload/payload.h"
#include "platform/path_size.h"
#include "support/temp_dir.h"

namespace {

int entry_of(const std::string &prefix) {
  return payload_find((prefix + "/WINDOWS/directory_criteria.txt").c_str());
}

std::string rule_line(const std::string &prefix, int n) {
  int e = entry_of(prefix);
  std::string text((const char *)payload_data[e], payload_sizes[e]);
  size_t at = 0;
  for (int i = 1; i < n; i++)
    at = text.find('\n', at) + 1;
  size_t end = text.find('\n', at);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

/* The folder every case is checked against. The archive's members are the
** ones whose numbers make_test_payloads.py wrote into the rules. */
void make_folder(const std::string &dir) {
  write_file(dir + "arduino.exe", "program\n");
  write_file(dir + "my file.txt", "a name with a space\n");
  write_file(dir + "cwd-marker.txt", "here\n");
  const std::string m = "member text\n", spaced = "spaced\n";
  fixture_member members[] = {
      {"m.txt", (const unsigned char *)m.data(), (uint32_t)m.size()},
      {"dir/with space.txt", (const unsigned char *)spaced.data(),
       (uint32_t)spaced.size()}};
  ASSERT_EQ(write_fixture_zip((dir + "lib/pde.jar").c_str(), members, 2), 0)
      << fixture_error_text;
}

} // namespace

TEST(CriteriaRules, GrammarCases) {
  TempDir tmp;
  std::string dir = tmp / "folder/";
  make_folder(dir);
  const struct {
    const char *rules;
    int expected;
    int line;           /* failing line when expected is 0 */
    const char *reason; /* its reason */
  } cases[] = {
      {"unknown-keyword", 1, 0, nullptr},
      {"capitals", 1, 0, nullptr},
      {"leading-blank", 1, 0, nullptr},
      {"crlf", 0, 1, "file missing"}, /* the CR stays in the path */
      {"lf", 1, 0, nullptr},
      {"no-final-lf-pass", 1, 0, nullptr},
      {"no-final-lf-fail", 0, 2, "file missing"},
      {"empty-rules", 1, 0, nullptr},
      {"spaces", 1, 0, nullptr},
      {"first-failure", 0, 5, "file missing"},
      {"dir-on-file", 0, 1, "not a directory"},
      {"dir-missing", 0, 1, "not a directory"},
      {"zipfile-ok", 1, 0, nullptr},
      {"zip-nozip", 0, 1, "archive unreadable"},
      {"zip-no-space", 0, 1, "malformed line"},
      {"zip-not-number", 0, 1, "malformed line"},
      {"zip-three-numbers", 0, 1, "malformed line"},
      {"zip-no-member", 0, 1, "malformed line"},
      {"zip-overflow", 0, 1, "malformed line"},
      {"zip-many-spaces", 1, 0, nullptr},
      {"zip-member-case", 0, 1, "member missing"},
      {"zip-state-b", 1, 0, nullptr},
      {"zip-mixed", 1, 0, nullptr},
      {"zip-size-differs", 0, 1, "size differs"},
      {"zip-checksum-differs", 0, 1, "checksum differs"},
      {"zip-spaced-member", 1, 0, nullptr},
      {"zip-empty-member", 0, 1, "member missing"},
      {"zip-not-zip", 0, 1, "archive unreadable"},
      {"zip-missing-jar", 0, 1, "archive unreadable"},
      {"long-line", 0, 1, "file missing"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.rules);
    int e = entry_of(c.rules);
    ASSERT_GE(e, 0);
    EXPECT_EQ(check_criteria(dir.c_str(), e), c.expected);
    EXPECT_EQ(criteria_failure.line, c.line);
    if (c.expected == 1) {
      EXPECT_EQ(criteria_failure.reason, nullptr);
      EXPECT_STREQ(criteria_failure.text, "");
      continue;
    }
    ASSERT_NE(criteria_failure.reason, nullptr);
    EXPECT_STREQ(criteria_failure.reason, c.reason);
    /* The text is the line as the rules hold it, cut to the buffer. */
    EXPECT_EQ(std::string(criteria_failure.text),
              rule_line(c.rules, c.line).substr(0, sizeof criteria_failure.text - 1));
  }
  EXPECT_EQ(std::string(criteria_failure.text).size(), 771u) << "the long line is cut";
}

TEST(CriteriaRules, EmptyFolderPathIsTheWorkingFolder) {
  TempDir tmp;
  std::string dir = tmp / "folder/";
  make_folder(dir);
  make_dirs(tmp / "elsewhere");
  char saved[PATH_BYTES];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  const struct {
    const char *cwd;
    int expected;
  } cases[] = {{"folder", 1}, {"elsewhere", 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.cwd);
    ASSERT_EQ(chdir((tmp / c.cwd).c_str()), 0);
    EXPECT_EQ(check_criteria("", entry_of("relative")), c.expected);
  }
  ASSERT_EQ(chdir(saved), 0);
  EXPECT_EQ(criteria_failure.line, 1);
}

TEST(CriteriaRules, EntryOutsideTheTableFails) {
  EXPECT_EQ(check_criteria("/", -1), 0);
  EXPECT_EQ(check_criteria("/", PAYLOAD_COUNT), 0);
}

TEST(CriteriaRules, RulesWithNoTestAcceptEveryFolderAndALongPrefixIsCut) {
  /* The first criteria entry of this payload holds only a comment, and its
  ** prefix has 70 characters. */
  TempDir tmp;
  EXPECT_EQ(detect_version((tmp / "nothing-here/").c_str()), 1);
  EXPECT_EQ(version_prefix_len, 63);
  EXPECT_EQ(std::string(version_prefix),
            std::string(
                "accept-all-with-a-prefix-longer-than-sixty-three-characters-is-cut-xyz")
                .substr(0, 63));
}

TEST(CriteriaRules, SupportedVersionsTextStopsWithoutASeparatorPast252) {
  /* After "zip-nozip" the text holds 253 characters: no ", " follows. */
  const char *expected =
      "accept-all-with-a-prefix-longer-than-sixty-three-characters-is-cut-xyz, "
      "unknown-keyword, capitals, leading-blank, crlf, lf, no-final-lf-pass, "
      "no-final-lf-fail, empty-rules, relative, spaces, first-failure, dir-on-file, "
      "dir-missing, zipfile-ok, zip-nozip";
  ASSERT_EQ(strlen(expected), 253u);
  EXPECT_STREQ(supported_versions_text(), expected);
}
