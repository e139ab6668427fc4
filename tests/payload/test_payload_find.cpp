/*
** payload_find and the generated table, over the payload of these tests:
** exact, case-sensitive names only; entries of size 0 and names with
** spaces or dollar signs; the table holds the files' bytes in list order.
*/
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "payload/payload.h"
#include "support/temp_dir.h"

namespace {

TEST(PayloadFind, FindsExactNames) {
  const char *names[] = {"final.png", "libraries/Metro/version 2.3",
                         "libraries/DmxSimple/release notes.txt",
                         "processing/app/Base$10.class", "png/cut_inside_data.png"};
  for (const char *n : names) {
    SCOPED_TRACE(n);
    int i = payload_find(n);
    // These bounds must be asserted, not just expected: a result of -1 would otherwise index
    // payload_names out of range below.
    ASSERT_GE(i, 0);
    ASSERT_LT(i, PAYLOAD_COUNT);
    EXPECT_STREQ(payload_names[i], n);
  }
}

TEST(PayloadFind, NearMissesGiveMinusOne) {
  const char *names[] = {"Final.png",
                         "/final.png",
                         "",
                         "final.pn",
                         "final.png ",
                         "./final.png",
                         "libraries/Metro",
                         "libraries/Metro/",
                         "libraries\\Metro\\version 2.3",
                         "libraries/metro/version 2.3"};
  for (const char *n : names) {
    SCOPED_TRACE(n);
    EXPECT_EQ(payload_find(n), -1);
  }
}

TEST(PayloadFind, EmptyEntryIsFoundWithSizeZero) {
  int i = payload_find("libraries/Metro/version 2.3");
  ASSERT_GE(i, 0);
  EXPECT_EQ(payload_sizes[i], 0u);
}

// Lines are taken as they stand, with no trimming, so a trailing space in the list would become
// part of the name.
std::vector<std::string> list_names() {
  std::string list =
      read_file(std::string(TK_SOURCE_DIR) + "/tests/payload/test_payload.list");
  std::vector<std::string> names;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find('\n', start);
    // On a last line without a newline, end is npos and the count is huge; substr clamps it to the
    // end of the text. For "a\nb" the second round has start 2 and yields "b".
    std::string n = list.substr(start, end - start);
    if (!n.empty() && n[0] != '#')
      names.push_back(n);
    start = end == std::string::npos ? list.size() : end + 1;
  }
  return names;
}

TEST(PayloadTable, HoldsTheFilesInListOrder) {
  std::vector<std::string> names = list_names();
  // The loop indexes names up to PAYLOAD_COUNT, so a differing count has to end the test here.
  ASSERT_EQ((size_t)PAYLOAD_COUNT, names.size());
  for (int i = 0; i < PAYLOAD_COUNT; i++) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(payload_names[i], names[i]);
    // This also rules out duplicates: a name listed twice could not give back both of its indices.
    EXPECT_EQ(payload_find(names[i].c_str()), i);
    std::string bytes = read_file(std::string(FIXTURE_DIR) + "/" + names[i]);
    // Equal sizes keep the memcmp below within the entry's data.
    ASSERT_EQ(payload_sizes[i], bytes.size());
    if (!bytes.empty()) {
      EXPECT_EQ(memcmp(payload_data[i], bytes.data(), bytes.size()), 0);
    }
  }
}

} // namespace
