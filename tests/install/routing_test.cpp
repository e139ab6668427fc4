/*
** The routing of payload entries with "0022" recognised: one table of
** entry name -> result, plan (action and destination) and anti-virus flag
** through the dry run, then a real run of the whole test payload compared
** with the tree it must leave, and the failures the routing reports itself.
*/
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "app/app.h"
#include "arduino/arduino.h"
#include "install/install.h"
#include "libraries/libraries.h"
#include "payload/payload.h"
#include "platform/console.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

void recognise(const char *prefix) {
  snprintf(version_prefix, sizeof version_prefix, "%s", prefix);
  version_prefix_len = (int)strlen(prefix);
}

class Routing : public ::testing::Test {
protected:
  static void SetUpTestSuite() { fill_library_selection(); }
  void SetUp() override {
    recognise("0022");
    choose_all_libraries(false);
  }
  TempDir tmp;
};

TEST_F(Routing, TextTests) {
  EXPECT_STREQ("b", after_prefix("ab", "a"));
  EXPECT_STREQ("ab", after_prefix("ab", ""));
  EXPECT_EQ(nullptr, after_prefix("a", "ab"));
  EXPECT_EQ(nullptr, after_prefix("ba", "a"));
  EXPECT_EQ(1, ends_with("x.inf", ".inf"));
  EXPECT_EQ(0, ends_with("inf", ".inf"));
  EXPECT_EQ(0, ends_with("x.INF", ".inf"));
  EXPECT_EQ(1, ends_with("x", ""));
}

TEST_F(Routing, DecisionTable) {
  struct Case {
    const char *name;
    bool dog_checked;
    const char *plan;
    int hint;
  } cases[] = {
      {"0023/boards.txt", false, "skip: file of another Arduino version", 0},
      {"1.0-rc2/WINDOWS/processing/app/Base.class", false,
       "skip: file of another Arduino version", 0},
      {"cdc_acm_class.inf", false, "skip: driver file", 0},
      {"0022/boards.txt", false, "merge hardware/tavrin/boards.txt", 0},
      {"tavrin.exe", false, "write hardware/tools/avr/bin/tavrin.exe", 1},
      {"tavrin_reboot.exe", false, "write hardware/tools/avr/bin/tavrin_reboot.exe", 1},
      {"mkdiskimg.exe", false, "write hardware/tools/avr/bin/mkdiskimg.exe", 1},
      {"tavrin", false, "write hardware/tools/avr/bin/tavrin", 1},
      {"tavrin.app/Contents/Info.plist", false,
       "write hardware/tools/avr/bin/tavrin.app/Contents/Info.plist", 1},
      {"tavrin_icon.png", false, "skip: not installed", 0},
      {"tavrin_main.png", false, "skip: not installed", 0},
      {"0022/Base.java", false, "write src/Base.java", 0},
      {"0022/keywords.txt", false, "write lib/keywords.txt", 0},
      {"0022/WINDOWS/processing/app/Base$10.class", false,
       "patch lib/pde.jar member processing/app/Base$10.class", 1},
      {"0022/WINDOWS/META-INF/MANIFEST.MF", false, "skip: installer's own file", 0},
      {"0022/WINDOWS/locations.txt", false, "skip: installer's own file", 0},
      {"0022/WINDOWS/directory_criteria.txt", false, "skip: installer's own file", 0},
      {"cores/tavrin/WProgram.h", false, "write hardware/tavrin/cores/tavrin/WProgram.h",
       0},
      {"cores/tavrin/gone28.h", false, "skip: nothing to delete", 0},
      {"cores/tavrin/gone27.h", false, "write hardware/tavrin/cores/tavrin/gone27.h", 0},
      {"cores/tavrin/gone29.h", false, "write hardware/tavrin/cores/tavrin/gone29.h", 0},
      {"cores/tavrin/kept28.h", false, "write hardware/tavrin/cores/tavrin/kept28.h", 0},
      {"0022/libraries/Bounce/Bounce.cpp", false, "write libraries/Bounce/Bounce.cpp", 0},
      {"examples/Tavrin/Tutorial1/Blink/Blink.pde", false,
       "write examples/Tavrin/Tutorial1/Blink/Blink.pde", 0},
      {"0022/examples/1.Basics/Blink/Blink.pde", false,
       "write examples/1.Basics/Blink/Blink.pde", 0},
      {"libraries/DogLcd/DogLcd.cpp", false, "skip: library not chosen", 0},
      {"libraries/DogLcd/DogLcd.cpp", true, "write libraries/DogLcd/DogLcd.cpp", 0},
      {"libraries/DogLcd.txt", true, "skip: picture or text of the library page", 0},
      {"libraries/DogLcd.png", true, "skip: picture or text of the library page", 0},
      {"libraries/Other/Other.h", true, "skip: library not chosen", 0},
      {"final.png", false, "skip: not installed", 0},
      {"screenshot.png", false, "skip: not installed", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int i = payload_find(c.name);
    ASSERT_GE(i, 0);
    library_chosen[find_library("DogLcd") - 1] = c.dog_checked;
    install_step step;
    EXPECT_EQ(0, route_entry(tmp.path().c_str(), i, &step));
    char words[1024];
    describe_step(&step, words, sizeof words);
    EXPECT_STREQ(c.plan, words);
    EXPECT_EQ(c.hint, step.antivirus);
    EXPECT_EQ(i, step.index);
  }
  EXPECT_EQ("", tree_listing(tmp.path())); /* deciding changes nothing */
}

TEST_F(Routing, DeletionMarker) {
  std::string dir = tmp / "hardware/tavrin/cores/tavrin/";
  for (const char *n : {"gone27.h", "gone28.h", "gone29.h", "kept28.h"})
    write_file(dir + n, "old core file");
  install_step step;
  ASSERT_EQ(
      0, route_entry(tmp.path().c_str(), payload_find("cores/tavrin/gone28.h"), &step));
  EXPECT_EQ(INSTALL_DELETE, step.action);
  EXPECT_STREQ("hardware/tavrin/cores/tavrin/gone28.h", step.target);
  EXPECT_TRUE(file_exists(dir + "gone28.h"));
  for (const char *n : {"cores/tavrin/gone27.h", "cores/tavrin/gone28.h",
                        "cores/tavrin/gone29.h", "cores/tavrin/kept28.h"})
    ASSERT_EQ(0, install_entry(tmp.path().c_str(), payload_find(n))) << n << error_text;
  /* Only the 28-byte marker deletes; the others are written like any core file. */
  EXPECT_EQ("hardware/\nhardware/tavrin/\nhardware/tavrin/cores/\n"
            "hardware/tavrin/cores/tavrin/\nhardware/tavrin/cores/tavrin/gone27.h 27\n"
            "hardware/tavrin/cores/tavrin/gone29.h "
            "29\nhardware/tavrin/cores/tavrin/kept28.h 28\n",
            tree_listing(tmp.path()));
  /* The file already gone: nothing to do. */
  EXPECT_EQ(0, install_entry(tmp.path().c_str(), payload_find("cores/tavrin/gone28.h")));
  /* A folder of that name is no file to delete: it stays. */
  make_dirs(dir + "gone28.h");
  ASSERT_EQ(
      0, route_entry(tmp.path().c_str(), payload_find("cores/tavrin/gone28.h"), &step));
  EXPECT_EQ(INSTALL_SKIP, step.action);
  EXPECT_STREQ("nothing to delete", step.reason);
  EXPECT_EQ(0, install_entry(tmp.path().c_str(), payload_find("cores/tavrin/gone28.h")));
  EXPECT_TRUE(is_directory(dir + "gone28.h"));
}

/* A deletion path holds at most 259 characters. One of 259 deletes its
** file; one of 260 deletes nothing: cut to 259 it would name another file,
** which the user may have (here the name without its last letter). */
TEST_F(Routing, DeletionPathAtTheLimit) {
  const std::string rel = "hardware/tavrin/cores/tavrin/gone28.h";
  for (size_t length : {259u, 260u}) {
    SCOPED_TRACE(std::to_string(length) + " characters");
    TempDir t;
    std::string base =
        t.path() + std::string(length - t.path().size() - rel.size() - 1, 'p') + "/";
    std::string target = base + rel, cut = target.substr(0, 259);
    ASSERT_EQ(length, target.size());
    write_file(target, "old core file");
    write_file(cut + (length == 259 ? ".mine" : ""), "the user's file");
    ASSERT_EQ(0, install_entry(base.c_str(), payload_find("cores/tavrin/gone28.h")))
        << error_text;
    EXPECT_EQ(length == 260, file_exists(target));
    EXPECT_EQ("the user's file", read_file(cut + (length == 259 ? ".mine" : "")));
  }
}

TEST_F(Routing, DeletionThatFails) {
  std::string dir = tmp / "hardware/tavrin/cores/tavrin/";
  write_file(dir + "gone28.h", "old core file");
  hand_over(tmp.path());
  chmod(dir.c_str(), 0555);
  std::string base = tmp.path(), out;
  int i = payload_find("cores/tavrin/gone28.h");
  int r = run_unprivileged(
      [&] {
        int e = install_entry(base.c_str(), i);
        os_printf("%s", error_text);
        return e == -1 ? 0 : 1;
      },
      &out);
  EXPECT_EQ(0, r);
  EXPECT_EQ("Unable to delete \"hardware/tavrin/cores/tavrin/gone28.h\".", out);
  EXPECT_TRUE(file_exists(dir + "gone28.h"));
}

TEST_F(Routing, FailuresOfItsOwn) {
  struct Case {
    const char *what;
    int index;
    const char *message;
  } cases[] = {
      {"index after the table", PAYLOAD_COUNT, nullptr},
      {"negative index", -1, "Unable to find payload entry -1."},
      {"core file in no folder", payload_find("cores/loose.h"),
       "Unable to install \"cores/loose.h\", it names no folder below \"cores/\"."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    antivirus_hint = 1;
    error_text[0] = '\0';
    EXPECT_EQ(-1, install_entry(tmp.path().c_str(), c.index));
    EXPECT_EQ(0, antivirus_hint);
    if (c.message)
      EXPECT_STREQ(c.message, error_text);
    else
      EXPECT_EQ("Unable to find payload entry " + std::to_string(PAYLOAD_COUNT) + ".",
                std::string(error_text));
  }
  EXPECT_EQ("", tree_listing(tmp.path()));
}

TEST_F(Routing, MissingLocationIsAFailure) {
  recognise("9999"); /* no locations.txt for this prefix in the payload */
  int i = payload_find("cores/tavrin/WProgram.h");
  EXPECT_EQ(-1, install_entry(tmp.path().c_str(), i));
  EXPECT_STREQ("Location \"CORES_SUBDIR\" is not defined for this Arduino version.",
               error_text);
}

TEST_F(Routing, WholePayloadInstallsTheExpectedTree) {
  /* A real archive for the class entries. */
  make_dirs(tmp / "lib");
  ASSERT_EQ(0, run_command("cd '" + tmp.path() +
                           "lib' && printf x > keep && zip -q pde.jar keep && rm keep"));
  write_file(tmp / "hardware/tavrin/cores/tavrin/gone28.h", "old");
  library_chosen[find_library("DogLcd") - 1] = true;
  const int loose = payload_find("cores/loose.h"); /* fails on its own, tested above */
  install_counts_info counts = {};
  for (int i = 0; i < PAYLOAD_COUNT; i++) {
    install_step step;
    int r = route_entry(tmp.path().c_str(), i, &step);
    if (r == 0)
      r = apply_step(tmp.path().c_str(), &step);
    ASSERT_EQ(i == loose ? -1 : 0, r) << payload_names[i] << ": " << error_text;
    if (r == 0)
      count_step(&step, &counts);
  }
  std::string listing = tree_listing(tmp.path());
  std::string jar_size = listing.substr(listing.find("lib/pde.jar ") + 12);
  jar_size = jar_size.substr(0, jar_size.find('\n'));
  EXPECT_EQ(
      "examples/\nexamples/1.Basics/\nexamples/1.Basics/Blink/\n"
      "examples/1.Basics/Blink/Blink.pde 15\nexamples/Tavrin/\n"
      "examples/Tavrin/Tutorial1/\nexamples/Tavrin/Tutorial1/Blink/\n"
      "examples/Tavrin/Tutorial1/Blink/Blink.pde 15\nhardware/\nhardware/tavrin/\n"
      "hardware/tavrin/boards.txt 96\nhardware/tavrin/cores/\n"
      "hardware/tavrin/cores/tavrin/\nhardware/tavrin/cores/tavrin/WProgram.h 20\n"
      "hardware/tavrin/cores/tavrin/gone27.h 27\nhardware/tavrin/cores/tavrin/gone29.h "
      "29\n"
      "hardware/tavrin/cores/tavrin/kept28.h 28\nhardware/tools/\nhardware/tools/avr/\n"
      "hardware/tools/avr/bin/\nhardware/tools/avr/bin/mkdiskimg.exe 4\n"
      "hardware/tools/avr/bin/tavrin 7\nhardware/tools/avr/bin/tavrin.app/\n"
      "hardware/tools/avr/bin/tavrin.app/Contents/\n"
      "hardware/tools/avr/bin/tavrin.app/Contents/Info.plist 5\n"
      "hardware/tools/avr/bin/tavrin.exe 6\nhardware/tools/avr/bin/tavrin_reboot.exe 8\n"
      "lib/\nlib/keywords.txt 22\nlib/pde.jar " +
          jar_size +
          "\nlibraries/\nlibraries/Bounce/\nlibraries/Bounce/Bounce.cpp 7\n"
          "libraries/DogLcd/\nlibraries/DogLcd/DogLcd.cpp 7\nsrc/\nsrc/Base.java 14\n",
      listing);
  std::string members;
  run_command("unzip -Z1 '" + tmp.path() + "lib/pde.jar'", &members);
  EXPECT_EQ("keep\nprocessing/app/Base.class\nprocessing/app/Base$10.class\n", members);
  EXPECT_EQ(15, counts.written);
  EXPECT_EQ(2, counts.patched);
  EXPECT_EQ(1, counts.merged);
  EXPECT_EQ(1, counts.deleted);
  EXPECT_EQ(PAYLOAD_COUNT - 1 - 19, counts.skipped);
}

} // namespace
