/*
** The boards.txt merge: a table of old files against the exact bytes that
** must result, rerun idempotence for every case, the user's later lines kept,
** and failures that leave the old file byte-identical.
*/
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>

#include "arduino/arduino.h"
#include "failing_file_ops.h"
#include "install/file_ops.h"
#include "install/install.h"
#include "payload/payload.h"
#include "platform/console.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

// Gives each test the real 0022/boards.txt from the payload table: index is what merge_boards is
// called with, pay the same entry's bytes for building expected files.
class Merge : public ::testing::Test {
protected:
  void SetUp() override {
    snprintf(version_prefix, sizeof version_prefix, "0022");
    version_prefix_len = 4;
    install_file_ops_reset();
    index = payload_find("0022/boards.txt");
    // A negative index would subscript the payload arrays out of range on the next line. A fatal
    // failure in SetUp returns at once, and gtest then skips the test body.
    ASSERT_GE(index, 0);
    pay.assign(reinterpret_cast<const char *>(payload_data[index]), payload_sizes[index]);
  }
  void TearDown() override { install_file_ops_reset(); }
  int index = -1;
  std::string pay;
};

// The table pins the matching rule: a line goes when its very first bytes are tavrin or #tavrin,
// in lower case, and CR, LF or CR LF each end a line. So "uno\rtavrinA\rkeep\n" keeps
// "uno\rkeep\n".
TEST_F(Merge, OldFilesAgainstExpectedBytes) {
  struct Case {
    const char *what;
    bool exists;
    // kept is what must stand in front of the payload, not the whole result; the loop appends pay
    // itself.
    std::string old_bytes, kept;
  } cases[] = {
      {"missing file", false, "", ""},
      {"empty file", true, "", ""},
      {"CR LF lines", true, "uno.name=Arduino Uno\r\ntavrin2.name=X\r\n#tavrin old\r\n",
       "uno.name=Arduino Uno\r\n"},
      {"lone CR and mixed ends", true, "uno\rtavrinA\rkeep\n#tavrin\r\nmega\r\n\r",
       "uno\rkeep\nmega\r\n\r"},
      /* A last line without its line end gets one in the file's style, so
      ** the payload's first line is not glued onto the user's value. */
      {"last line without terminator ended", true, "a=1\nlast=2", "a=1\nlast=2\n"},
      {"unterminated last line of a CR LF file", true,
       "uno.build.variant=standard\r\nlast=2",
       "uno.build.variant=standard\r\nlast=2\r\n"},
      {"unterminated last line of a lone CR file", true, "a=1\rlast=2", "a=1\rlast=2\r"},
      {"mixed ends: the last one counts", true, "a=1\r\nb=2\nlast=3",
       "a=1\r\nb=2\nlast=3\n"},
      {"one line, no line end: the payload's style", true, "uno.build.variant=standard",
       "uno.build.variant=standard\n"},
      {"payload glued on by an earlier run: taken apart again", true,
       "a=1\nuno.build.variant=standard" + pay, "a=1\nuno.build.variant=standard\n"},
      {"tavrin as the last six bytes", true, "a=1\ntavrin", "a=1\n"},
      {"tavrin after a lone CR at the end", true, "x=1\rtavrin", "x=1\r"},
      {"#tavri stays", true, "#tavri\n", "#tavri\n"},
      {"space or capital before tavrin stays", true, " tavrin=1\nTavrin=2\n\ttavrin=3\n",
       " tavrin=1\nTavrin=2\n\ttavrin=3\n"},
      {"leading blank line", true, "\nuno=1\n", "\nuno=1\n"},
      {"only our lines", true, "tavrin1.name=A\n#tavrin\n", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    std::string file = t / "hardware/tavrin/boards.txt";
    // For the missing file not even the folders exist, so the merge has to create hardware/tavrin/
    // too.
    if (c.exists)
      write_file(file, c.old_bytes);
    // Cleared so that a failure below does not print the message of an earlier case.
    error_text[0] = '\0';
    ASSERT_EQ(0, merge_boards(t.path().c_str(), index)) << error_text;
    std::string first = read_file(file);
    EXPECT_EQ(c.kept + pay, first);
    /* A second run leaves the file byte-identical. */
    ASSERT_EQ(0, merge_boards(t.path().c_str(), index)) << error_text;
    EXPECT_EQ(first, read_file(file));
    // The input is the same bytes again, so a different result here would point to state kept
    // between calls.
    ASSERT_EQ(0, merge_boards(t.path().c_str(), index)) << error_text;
    EXPECT_EQ(first, read_file(file));
    // The exact listing also proves that no temporary file stays beside boards.txt.
    EXPECT_EQ("hardware/\nhardware/tavrin/\nhardware/tavrin/boards.txt " +
                  std::to_string(first.size()) + "\n",
              tree_listing(t.path()));
  }
}

// The added line sits behind the payload after the first merge. The second takes the old payload
// out and appends it anew, so the user's line ends up in front of it.
TEST_F(Merge, LinesAddedAfterAnInstallSurviveTheNextRun) {
  TempDir t;
  std::string file = t / "hardware/tavrin/boards.txt";
  write_file(file, "uno=1\n");
  ASSERT_EQ(0, merge_boards(t.path().c_str(), index));
  write_file(file, read_file(file) + "mine.name=Mine\n");
  ASSERT_EQ(0, merge_boards(t.path().c_str(), index));
  EXPECT_EQ("uno=1\nmine.name=Mine\n" + pay, read_file(file));
}

TEST_F(Merge, ReadOnlyFileKeepsItsContent) {
  TempDir t;
  std::string file = t / "hardware/tavrin/boards.txt";
  write_file(file, "uno=1\ntavrin1=old\n");
  chmod(file.c_str(), 0444);
  hand_over(t.path());
  std::string base = t.path(), out;
  int idx = index;
  int r = run_unprivileged(
      [&] {
        int m = merge_boards(base.c_str(), idx);
        os_printf("%s", error_text);
        return m == -1 ? 0 : 1;
      },
      &out);
  EXPECT_EQ(0, r);
  EXPECT_EQ("Unable to write \"hardware/tavrin/boards.txt\".", out);
  EXPECT_EQ("uno=1\ntavrin1=old\n", read_file(file));
}

TEST_F(Merge, UnreadableFile) {
  TempDir t;
  std::string file = t / "hardware/tavrin/boards.txt";
  write_file(file, "uno=1\n");
  chmod(file.c_str(), 0200);
  hand_over(t.path());
  std::string base = t.path(), out;
  int idx = index;
  int r = run_unprivileged(
      [&] {
        int m = merge_boards(base.c_str(), idx);
        os_printf("%s", error_text);
        return m == -1 ? 0 : 1;
      },
      &out);
  EXPECT_EQ(0, r);
  EXPECT_EQ("Unable to read \"hardware/tavrin/boards.txt\".", out);
  chmod(file.c_str(), 0644);
  EXPECT_EQ("uno=1\n", read_file(file));
}

// Each case breaks one step in the order write, flush, close, rename, and each step but the last
// has its own message; a failed rename shares the text of the read-only file.
TEST_F(Merge, FailureAtAnyStepLeavesOldBytes) {
  struct Case {
    const char *what;
    void (*arm)();
    const char *message;
  } cases[] = {
      {"short write", [] { install_file_ops.write = short_write; },
       "Error while writing \"hardware/tavrin/boards.txt\"."},
      {"flush", [] { install_file_ops.flush = failing_flush; },
       "Error after writing \"hardware/tavrin/boards.txt\"."},
      {"close", [] { install_file_ops.close = failing_close; },
       "Error closing file \"hardware/tavrin/boards.txt\"."},
      {"rename", [] { install_file_ops.rename = failing_rename; },
       "Unable to write \"hardware/tavrin/boards.txt\"."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    std::string file = t / "hardware/tavrin/boards.txt";
    // Holds a tavrin line, so a merge that went through despite the fault would visibly change the
    // bytes.
    write_file(file, "uno=1\r\ntavrin1=old\r\n");
    std::string before = tree_listing(t.path());
    // Starts from the real calls, so that just the one fault armed next is active.
    install_file_ops_reset();
    c.arm();
    EXPECT_EQ(-1, merge_boards(t.path().c_str(), index));
    // Restores the real calls before the checks; error_text is left as the failed merge set it.
    install_file_ops_reset();
    EXPECT_STREQ(c.message, error_text);
    EXPECT_EQ("uno=1\r\ntavrin1=old\r\n", read_file(file));
    EXPECT_EQ(before, tree_listing(t.path()));
  }
}

} // namespace
