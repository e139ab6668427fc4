/*
** The maintenance page on a private X server, over folders the real
** command-line installer installed into: what it says an uninstall takes
** out, Uninstall with its bar and its result (a file the user changed is
** named as kept), Done and Cancel, and an uninstall that fails.
*/
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Window.H>

#include <string>

#include "app/app.h"
#include "arduino_fixture.h"
#include "install/apps_entry.h"
#include "install/maintain_page.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/test_hive.h"
#include "support/xvfb_env.h"

namespace {

std::string real(const std::string &dir) {
  char out[PATH_MAX];
  return realpath(dir.c_str(), out) ? out : "<none>";
}

/* An Arduino folder the real installer installed into (every library). */
std::string installed_folder(const TempDir &t) {
  // The closing "/" matters: the tests append names such as "lib/keywords.txt" straight to this
  // path.
  std::string dir = t / "arduino-0022/";
  EXPECT_EQ(make_arduino_fixture(dir.c_str(), "0022", 0), 0) << fixture_error_text;
  std::string command =
      std::string(TK_CLI_PATH) + " -q --libraries all --dir '" + dir + "'";
  // A function that returns a value can't use ASSERT, so a failed installation is reported here
  // and the calling test still goes on.
  EXPECT_EQ(run_command(command), 0);
  return dir;
}

/* The page for dir, shown. */
void show_page(const std::string &dir) {
  apps_enable();
  build_maintenance_window(dir.c_str());
  main_window->show();
  // The window is shown only once events are handled, hence the pumping. A failed ASSERT leaves
  // this helper alone, not the test that called it.
  ASSERT_TRUE(pump_until([] { return main_window->shown() && main_window->visible(); }));
}

// Looks for the folder's key name in the text of the hive file itself, not through registry calls.
// TAVRINKIT_REGISTRY_DIR must be set by then, since a std::string can't be made from null.
bool entry_of(const std::string &dir) {
  char key[64];
  return apps_key_name(dir.c_str(), key, sizeof key) == 0 &&
         read_file(std::string(getenv("TAVRINKIT_REGISTRY_DIR")) + "user.hive")
                 .find(key) != std::string::npos;
}

TEST(MaintainPage, UninstallShowsItsBarAndEveryFileItKept) {
  TestHive hive;
  TempDir t;
  std::string dir = installed_folder(t);
  // Seen here first, so that its absence at the end is the uninstall's doing.
  ASSERT_TRUE(entry_of(dir));
  // Written after the installation, so the file no longer holds what was installed and the
  // uninstall has to keep it.
  write_file(dir + "lib/keywords.txt", "a list of my own\n");
  show_page(dir);
  EXPECT_STREQ(main_window->label(), "Tavrinkit 1.04 Uninstall");
  EXPECT_STREQ(maintain_status_label->label(), "Ready to uninstall");
  EXPECT_EQ(maintain_progress->value(), 0);
  std::string told = maintain_message_box->label();
  // Position 0 means the text starts this way; what follows "takes out the " is left open.
  EXPECT_EQ(told.find("Arduino folder:\n" + real(dir) + "\n\nUninstall takes out the "),
            0u)
      << told;
  EXPECT_NE(told.find("gives the 3 files it replaced their original contents back"),
            std::string::npos)
      << told;
  EXPECT_STREQ(maintain_uninstall_button->label(), "Uninstall");
  EXPECT_STREQ(maintain_cancel_button->label(), "Cancel");

  // Runs the callback directly, without a click. No events are pumped before the checks below, so
  // the whole uninstall has to finish inside this call.
  maintain_uninstall_button->do_callback();
  EXPECT_STREQ(maintain_status_label->label(), "Uninstalled");
  EXPECT_EQ(maintain_progress->value(), maintain_progress->maximum());
  EXPECT_STREQ(
      maintain_message_box->label(),
      "The Arduino folder is as it was before the first installation, except for "
      "the files below, which were changed after installing and were kept.\n\n"
      "kept \"lib/keywords.txt\": changed after installing; its original is "
      "\"lib/keywords.txt.before-tavrinkit\"\n\n"
      "The USB Serial driver stays installed: other boards may use it.");
  EXPECT_FALSE(maintain_uninstall_button->active());
  EXPECT_TRUE(maintain_cancel_button->active());
  EXPECT_STREQ(maintain_cancel_button->label(), "Done");
  // A kept file still counts as success.
  EXPECT_EQ(maintain_status, 0);
  EXPECT_FALSE(is_directory(dir + ".tavrinkit"));
  EXPECT_EQ(read_file(dir + "lib/keywords.txt"), "a list of my own\n");
  EXPECT_FALSE(entry_of(dir));

  maintain_cancel_button->do_callback();
  EXPECT_FALSE(main_window->visible());
}

TEST(MaintainPage, CancelTakesNothingOut) {
  TestHive hive;
  TempDir t;
  std::string dir = installed_folder(t);
  // The user's files are compared as a whole; our record and the entry get checks of their own
  // below.
  std::string before = user_tree_state(dir);
  show_page(dir);
  maintain_cancel_button->do_callback();
  EXPECT_FALSE(main_window->visible());
  // The same value as after a failed uninstall; 0 is for one that was carried out.
  EXPECT_EQ(maintain_status, 1);
  EXPECT_EQ(user_tree_state(dir), before);
  EXPECT_TRUE(file_exists(dir + ".tavrinkit/state"));
  EXPECT_TRUE(entry_of(dir));
}

TEST(MaintainPage, AnUninstallThatFailsSaysWhy) {
  TestHive hive;
  TempDir t;
  std::string dir = t / "arduino-0022/";
  // Only the fixture is made and nothing is installed, which is what makes the uninstall fail.
  ASSERT_EQ(make_arduino_fixture(dir.c_str(), "0022", 0), 0) << fixture_error_text;
  show_page(dir);
  std::string told = maintain_message_box->label();
  EXPECT_NE(told.find("No installation of Tavrinkit is recorded in this folder."),
            std::string::npos)
      << told;
  maintain_uninstall_button->do_callback();
  EXPECT_STREQ(maintain_status_label->label(), "ERROR !!!");
  // Read again, as told is a copy of the earlier label. The old text has a "." after "this folder"
  // where this one goes on with the record's name, so it could not pass here.
  told = maintain_message_box->label();
  EXPECT_EQ(told.find("No installation of Tavrinkit is recorded in this folder "
                      "(\".tavrinkit/state\"), so there is nothing to uninstall."),
            0u)
      << told;
  EXPECT_STREQ(maintain_cancel_button->label(), "Close");
  EXPECT_EQ(maintain_status, 1);
  maintain_cancel_button->do_callback();
  EXPECT_FALSE(main_window->visible());
}

} // namespace
