/*
** The install run on the copy page, in the real window on a private X
** server, over stand-in Arduino folders of every version of the sample
** payload: the routing is called for every entry in order with the bar
** following, the run ends on the finished page with the bar back at 0, and
** the installed tree equals the listing that an independent reading of the
** naming rules expects. Forced failures show "ERROR !!!" with the exact
** advice for an administrator and an ordinary user, the anti-virus
** paragraph only for a tool program or a class file, and only Cancel active.
** After each run java runs the patched editor classes from lib/pde.jar.
**
** Each window lives in a child process (dropped to an unprivileged user
** where the test needs one), so that no two share an X connection.
*/
#include <ctype.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Browser.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Window.H>
#include <FL/Fl_Wizard.H>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "arduino/arduino.h"
#include "arduino/folder_page.h"
#include "arduino_fixture.h"
#include "install/copy_page.h"
#include "install/install.h"
#include "libraries/library_page.h"
#include "parts/page_parts.h"
#include "payload/payload.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"
#include "support/xvfb_env.h"

namespace {

std::vector<int> calls;
std::vector<float> bar_at_call;

int recording_take(const char *base, const install_step *step) {
  calls.push_back(step->index);
  bar_at_call.push_back(install_progress->value());
  return apply_step(base, step);
}

/* What the child checks, printed one line per problem. */
int problems;
void check(bool ok, const std::string &what) {
  if (!ok) {
    printf("%s\n", what.c_str());
    problems++;
  }
}
std::string str(const char *s) { return s ? s : "(null)"; }

/* Builds the window on the copy page with dir recognised. */
bool open_copy_page(const std::string &dir, bool all_libraries) {
  build_window();
  static char arg0[] = "install_run_test";
  static char *argv[] = {arg0, nullptr};
  show_window(1, argv);
  if (!pump_until([] { return main_window->visible() != 0; }))
    return false;
  snprintf(candidate_dir, sizeof candidate_dir, "%s", dir.c_str());
  if (!detect_version(candidate_dir)) {
    printf("fixture not recognised: %s\n", dir.c_str());
    return false;
  }
  if (all_libraries) {
    /* As a person does it: the library page's All button. */
    library_all_button->value(1);
    library_all_button->do_callback();
  }
  wizard->value(copy_page);
  install_take = recording_take;
  return true;
}

const char kAdminAdvice[] = "\n\nThe files or directories may have write permissions "
                            "blocked or may be stored on a "
                            "read-only disc or network drive.  Please try installing on "
                            "a fresh copy of Arduino in "
                            "your directory.\n";
const char kUserAdvice[] =
    "\n\nYou may need to run this installer with administrator access to install all "
    "files.  "
    "Please right click on this program and select \"Run as Administrator\"\n";
const char kRunning[] =
    "\nPlease make sure you do not have a copy of Arduino running, as this "
    "can block writing to certain files.\n";
const char kAntivirus[] =
    "\nAnti-virus software can sometimes falsely interfere with writing this type of "
    "file.  "
    "If you are running an anti-virus program, you may need to temporarily disable it.\n";

/* The files (not folders) of a tree listing, path -> size. */
std::map<std::string, std::string> files_of(const std::string &listing) {
  std::map<std::string, std::string> m;
  size_t pos = 0;
  while (pos < listing.size()) {
    size_t nl = listing.find('\n', pos);
    std::string line = listing.substr(pos, nl - pos);
    pos = nl + 1;
    size_t sp = line.rfind(' ');
    if (line.empty() || line.back() == '/' || sp == std::string::npos)
      continue;
    m[line.substr(0, sp)] = line.substr(sp + 1);
  }
  return m;
}

bool starts(const std::string &s, const std::string &p) {
  return s.compare(0, p.size(), p) == 0;
}
bool ends(const std::string &s, const std::string &x) {
  return s.size() >= x.size() && s.compare(s.size() - x.size(), x.size(), x) == 0;
}

/* An independent reading of where each entry of version v goes, with this
** build's location values; members collects the archive's class members. */
void expect_installed(std::map<std::string, std::string> &files,
                      std::set<std::string> &members, const std::string &v,
                      bool all_libraries) {
  const std::string P = v + "/";
  for (int i = 0; i < PAYLOAD_COUNT; i++) {
    std::string n = payload_names[i];
    std::string size = std::to_string(payload_sizes[i]);
    if (isdigit((unsigned char)n[0]) && !starts(n, v))
      continue;
    if (ends(n, ".inf"))
      continue;
    if (n == P + "boards.txt") {
      files["hardware/tavrin/boards.txt"] = size; /* the fixture has none */
    } else if (starts(n, "tavrin_reboot") || starts(n, "tavrin_restart") ||
               starts(n, "tavrin_post_compile") || starts(n, "tavrin_gateway") ||
               starts(n, "mkdiskimg") || n == "tavrin" || n == "tavrin.exe" ||
               starts(n, "tavrin.app/")) {
      files["hardware/tools/avr/bin/" + n] = size;
    } else if (starts(n, P) && ends(n, ".java")) {
      files["src/" + n.substr(P.size())] = size;
    } else if (n == P + "keywords.txt") {
      files["lib/keywords.txt"] = size;
    } else if (starts(n, P + "WINDOWS/")) {
      if (ends(n, ".class"))
        members.insert(n.substr(P.size() + 8));
    } else if (starts(n, "cores/")) {
      std::string to = "hardware/tavrin/cores/" + n.substr(6);
      if (payload_sizes[i] == 28 &&
          memcmp(payload_data[i], "// this file no longer used", 27) == 0)
        files.erase(to);
      else
        files[to] = size;
    } else if (starts(n, P + "libraries/")) {
      files["libraries/" + n.substr(P.size() + 10)] = size;
    } else if (starts(n, "examples/")) {
      files[n] = size;
    } else if (starts(n, P + "examples/")) {
      files["examples/" + n.substr(P.size() + 9)] = size;
    } else if (starts(n, "libraries/")) {
      if (all_libraries && n.find('/', 10) != std::string::npos)
        files[n] = size;
    }
  }
}

class InstallRun : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("HOME", home.path().c_str(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");
    unsetenv("XDG_CONFIG_HOME");
  }
  TempDir home;
};

TEST_F(InstallRun, EveryVersionEndsOnTheFinishedPage) {
  for (const char *version : {"0022", "0023", "1.0-rc2"}) {
    SCOPED_TRACE(version);
    bool all = strcmp(version, "0023") != 0; /* one run with no optional library */
    TempDir arduino;
    std::string dir = arduino / "arduino/";
    ASSERT_EQ(0, make_arduino_fixture(dir.c_str(), version, 0)) << fixture_error_text;
    std::map<std::string, std::string> files = files_of(tree_listing(dir));
    std::set<std::string> members;
    expect_installed(files, members, version, all);

    std::string out;
    int r = run_in_child(
        [&] {
          if (!open_copy_page(dir, all))
            return 2;
          install_button->do_callback();
          check(!install_button->active() && !copy_back_button->active() &&
                    !copy_cancel_button->active(),
                "buttons stay active while running");
          check(str(copy_status_label->label()) == "Files to be installed:",
                "status: " + str(copy_status_label->label()));
          if (!pump_until([] { return wizard->value() == finished_page; }, 120))
            check(false, "run did not finish, at entry " + std::to_string(install_index));
          check((int)calls.size() == PAYLOAD_COUNT,
                "calls: " + std::to_string(calls.size()));
          for (size_t i = 0; i < calls.size(); i++) {
            if (calls[i] != (int)i || bar_at_call[i] != (float)i) {
              check(false,
                    "call " + std::to_string(i) + " routed " + std::to_string(calls[i]));
              break;
            }
          }
          check(install_index == PAYLOAD_COUNT, "install_index");
          check(install_progress->value() == 0, "bar not back at 0");
          const char *last = payload_names[PAYLOAD_COUNT - 1];
          const char *base = strrchr(last, '/');
          check(str(copy_message_box->label()) == (base ? base + 1 : last),
                "last name shown: " + str(copy_message_box->label()));
          return problems ? 1 : 0;
        },
        &out);
    EXPECT_EQ(0, r);
    EXPECT_EQ("", out);

    std::map<std::string, std::string> got = files_of(tree_listing(dir));
    /* The installer's own record of the run, which uninstall works from. */
    EXPECT_TRUE(file_exists(dir + ".tavrinkit/state")) << "no record of the installation";
    EXPECT_FALSE(file_exists(dir + ".tavrinkit/journal"))
        << "the journal outlived the commit";
    files["lib/pde.jar"] = got["lib/pde.jar"]; /* its size is libzip's to choose */
    EXPECT_EQ(files, got);
    std::string listed;
    ASSERT_EQ(0, run_command("unzip -Z1 '" + dir + "lib/pde.jar'", &listed));
    for (const std::string &m : members)
      EXPECT_NE(std::string::npos, listed.find(m + "\n")) << m;
    std::string test_out;
    EXPECT_EQ(0, run_command("unzip -tq '" + dir + "lib/pde.jar' 2>&1", &test_out))
        << test_out;
    /* The patched editor classes run: java loads them from the archive. */
    if (run_command("command -v java >/dev/null 2>&1") != 0) {
      printf("[  SKIPPED ] no java on this machine: patched classes not run\n");
    } else {
      std::string java_out;
      EXPECT_EQ(0,
                run_command("java -cp '" + dir + "lib/pde.jar' processing.app.Base 2>&1",
                            &java_out))
          << java_out;
      EXPECT_NE(std::string::npos, java_out.find(version)) << java_out;
    }
  }
}

/* Closing the window during the copy (what a window manager's close button
** and Escape call) asks nothing: the run is undone, then the program ends
** with status 0, and the folder is exactly as it was. */
TEST_F(InstallRun, ClosingTheWindowDuringTheCopyUndoesTheRun) {
  TempDir arduino;
  std::string dir = arduino / "arduino/";
  ASSERT_EQ(0, make_arduino_fixture(dir.c_str(), "0023", 0)) << fixture_error_text;
  std::string before = user_tree_state(dir);
  std::string out;
  int r = run_in_child(
      [&] {
        if (!open_copy_page(dir, true))
          return 2;
        install_button->do_callback();
        if (!pump_until([] { return install_index > PAYLOAD_COUNT / 2; }, 60))
          return 3;
        main_window->do_callback();
        return 4; /* the callback ends the process itself */
      },
      &out);
  EXPECT_EQ(0, r) << out;
  EXPECT_EQ(before, user_tree_state(dir)) << "the run was not undone";
  EXPECT_FALSE(file_exists(dir + ".tavrinkit/journal"));
}

/* Run as root on a folder of an ordinary user, the copy page's run is that
** user's: what it makes is theirs, and a folder of root's inside, which
** they could not change, fails the run (undone) instead of being written. */
TEST_F(InstallRun, AsRootOnAUsersFolderTheRunIsTheOwners) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root";
  for (bool root_lib : {false, true}) {
    SCOPED_TRACE(root_lib ? "lib/ is root's" : "all the user's");
    TempDir arduino;
    std::string dir = arduino / "arduino/";
    ASSERT_EQ(0, make_arduino_fixture(dir.c_str(), "0022", 0)) << fixture_error_text;
    hand_over(dir);
    if (root_lib) {
      ASSERT_EQ(0, chown((dir + "lib").c_str(), 0, 0));
    }
    std::string before = user_tree_state(dir);
    std::string out;
    int r = run_in_child(
        [&] {
          if (!open_copy_page(dir, true))
            return 2;
          install_button->do_callback();
          if (!pump_until(
                  [] {
                    return wizard->value() == finished_page ||
                           str(copy_status_label->label()) == "ERROR !!!";
                  },
                  120))
            return 3;
          if (wizard->value() == finished_page)
            return install_index == PAYLOAD_COUNT ? 0 : 4;
          printf("%s", copy_message_box->label());
          return 5;
        },
        &out);
    if (!root_lib) {
      EXPECT_EQ(0, r) << out;
      std::string others;
      run_command("find '" + dir + "' ! -uid " + std::to_string(unprivileged_uid()),
                  &others);
      EXPECT_EQ("", others) << "made by root, not by the folder's owner";
      EXPECT_TRUE(file_exists(dir + ".tavrinkit/state"));
    } else {
      EXPECT_EQ(5, r) << out;
      EXPECT_NE(std::string::npos, out.find("lib/")) << out;
      EXPECT_NE(std::string::npos, out.find(rollback_done_text)) << out;
      EXPECT_EQ(before, user_tree_state(dir));
    }
  }
}

/* A folder refused before anything is written (here too deep for the
** libraries' files) gets the refusal, which says what to do, and the
** sentence that nothing changed: no advice about rights, disks or a
** running Arduino after it. The same when the run is a user's folder's
** owner's (root on a user's folder). */
TEST_F(InstallRun, ARefusalUpFrontShowsOnlyItsOwnAdvice) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root for the owner's run";
  for (bool users : {false, true}) {
    SCOPED_TRACE(users ? "a user's folder" : "root's folder");
    TempDir arduino;
    std::string dir = arduino / (std::string(230 - arduino.path().size(), 'd') + "/");
    ASSERT_EQ(0, make_arduino_fixture(dir.c_str(), "0022", 0)) << fixture_error_text;
    if (users)
      hand_over(dir);
    std::string before = user_tree_state(dir);
    std::string out;
    int r = run_in_child(
        [&] {
          if (!open_copy_page(dir, true))
            return 2;
          install_button->do_callback();
          if (!pump_until([] { return str(copy_status_label->label()) == "ERROR !!!"; },
                          60))
            return 3;
          printf("%s", copy_message_box->label());
          return calls.empty() ? 0 : 4;
        },
        &out);
    EXPECT_EQ(0, r) << out;
    EXPECT_TRUE(starts(out, "The Arduino folder is too deep by ")) << out;
    EXPECT_TRUE(ends(out, ".\n\nThe Arduino folder was left as it was before the "
                          "installation.\n"))
        << out;
    for (const char *general : {kUserAdvice + 2, kAdminAdvice + 2, kRunning + 1})
      EXPECT_EQ(std::string::npos, out.find(general)) << out;
    EXPECT_EQ(before, user_tree_state(dir));
  }
}

struct FailureCase {
  const char *what;
  bool unprivileged;
  void (*damage)(const std::string &dir); /* made after recognition setup */
  const char *failing_entry;              /* payload name of the entry that fails */
  std::string message;                    /* error_text, %s = the Arduino folder */
  const char *advice;
  bool antivirus;
};

void read_only(const std::string &path) { chmod(path.c_str(), 0444); }

TEST_F(InstallRun, ForcedFailuresShowTheAdvice) {
  FailureCase cases[] = {
      {"read-only keywords.txt, ordinary user", true,
       [](const std::string &d) { read_only(d + "lib/keywords.txt"); },
       "0022/keywords.txt",
       "Unable to write file \"lib/keywords.txt\". Access is denied.", kUserAdvice,
       false},
      {"read-only tool program, ordinary user", true,
       [](const std::string &d) {
         write_file(d + "hardware/tools/avr/bin/tavrin.exe", "old");
         read_only(d + "hardware/tools/avr/bin/tavrin.exe");
       },
       "tavrin.exe",
       "Unable to write file \"hardware/tools/avr/bin/tavrin.exe\". Access is denied.",
       kUserAdvice, true},
      {"plain file where src/ must go, administrator", false,
       [](const std::string &d) { write_file(d + "src", "in the way"); },
       "0022/processing/app/Base.java",
       "Unable to create directory \"%ssrc/\". A file stands where a folder is needed.",
       kAdminAdvice, false},
      {"archive that is no zip, administrator", false,
       [](const std::string &d) { write_file(d + "lib/pde.jar", "broken"); }, nullptr,
       "Unable to open file \"lib/pde.jar\".", kAdminAdvice, true},
  };
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to tell the administrator from the ordinary user";
  for (const FailureCase &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir arduino;
    std::string dir = arduino / "arduino/";
    ASSERT_EQ(0, make_arduino_fixture(dir.c_str(), "0022", 0)) << fixture_error_text;
    int failing = -1;
    if (c.failing_entry) {
      failing = payload_find(c.failing_entry);
    } else {
      for (int i = 0; i < PAYLOAD_COUNT && failing < 0; i++)
        if (starts(payload_names[i], "0022/WINDOWS/") && ends(payload_names[i], ".class"))
          failing = i;
    }
    ASSERT_GE(failing, 0);
    char message[512];
    snprintf(message, sizeof message, c.message.c_str(), dir.c_str());
    std::string advice =
        std::string(message) + c.advice + kRunning + (c.antivirus ? kAntivirus : "") +
        "\nThe Arduino folder was left as it was before the installation.\n";
    if (c.unprivileged) {
      hand_over(arduino.path());
      hand_over(home.path());
    }
    std::string out;
    auto body = [&] {
      if (!open_copy_page(dir, false))
        return 2;
      c.damage(dir); /* after recognition, which reads the archive */
      std::string before = user_tree_state(dir);
      install_button->do_callback();
      if (!pump_until([] { return str(copy_status_label->label()) == "ERROR !!!"; }, 60))
        check(false, "no error report, status " + str(copy_status_label->label()));
      size_t routed = calls.size();
      pump_until([] { return false; }, 0.3); /* nothing may follow */
      check(calls.size() == routed, "routing went on after the failure");
      check(!calls.empty() && calls.back() == failing,
            "failed at " + (calls.empty() ? std::string("none")
                                          : std::string(payload_names[calls.back()])));
      check(install_index == failing, "install_index " + std::to_string(install_index));
      check(install_progress->value() == (float)failing, "bar moved past the failure");
      check(str(copy_message_box->label()) == advice,
            "advice:\n" + str(copy_message_box->label()));
      check(copy_cancel_button->active() && !install_button->active() &&
                !copy_back_button->active(),
            "buttons: only Cancel may be active");
      check(wizard->value() == copy_page, "left the copy page");
      std::string after = user_tree_state(dir);
      check(after == before,
            "the failed run was not undone:\n" + before + "---\n" + after);
      return problems ? 1 : 0;
    };
    int r = c.unprivileged ? run_unprivileged(body, &out) : run_in_child(body, &out);
    EXPECT_EQ(0, r);
    EXPECT_EQ("", out);
  }
}

} // namespace
