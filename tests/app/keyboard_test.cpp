/*
** The wizard used from the keyboard, through real key presses: xdotool types
** into the window on a private Xvfb, with no window manager and (built with
** TK_WITH_WM) under twm, which reparents the window and gives it the focus.
** One walk through the pages: Tab and Shift+Tab go round each page's
** widgets in screen order, Enter presses the forward button where it is
** active and does nothing where it is not, the arrow keys move the library
** preview. The window class and icon a desktop sees are checked on the way.
*/
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Browser.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Browser.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Window.H>
#include <FL/Fl_Wizard.H>
#include <FL/x.H>

#include <string>
#include <vector>

#include "app/app.h"
#include "app/page_parts.h"
#include "arduino/folder_page.h"
#include "arduino_fixture.h"
#include "driver/driver_page.h"
#include "install/copy_page.h"
#include "libraries/library_page.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/xvfb_env.h"

namespace {

TempDir *world;
pid_t wm_pid = -1;

std::string window_id() { return std::to_string((unsigned long)fl_xid(main_window)); }

/* Presses keys (xdotool key names) with the pointer over the window, so
** that with or without a window manager the keyboard goes to it. */
void press(const std::string &keys) {
  std::string cmd = "xdotool mousemove --window " + window_id() +
                    " 250 200 key --delay 30 " + keys + " >/dev/null 2>&1";
  ASSERT_EQ(0, system(cmd.c_str())) << cmd;
  Fl::flush();
}

/* The parent of the window on the server: the root, or a frame of the
** window manager. */
[[maybe_unused]] Window parent_of(Window w) {
  Window root = 0, parent = 0, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(fl_display, w, &root, &parent, &kids, &n))
    return 0;
  if (kids)
    XFree(kids);
  return parent == root ? 0 : parent;
}

/* The whole world the wizard sees: a home whose Documents folder is an
** Arduino folder (so the folder page offers Next), private system and
** temporary folders for the driver layer. */
void open_window() {
  world = new TempDir;
  std::string home = world->path() + "home";
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_DOCUMENTS_DIR");
  unsetenv("XDG_CONFIG_HOME");
  make_dirs(*world / "system/");
  make_dirs(*world / "tmp/");
  setenv("TAVRINKIT_SYSTEM_DIR", (*world / "system/").c_str(), 1);
  setenv("TMPDIR", (*world / "tmp").c_str(), 1);
  ASSERT_EQ(make_arduino_fixture((home + "/Documents").c_str(), "0022", 0), 0)
      << fixture_error_text;
#ifdef TK_WITH_WM
  /* twm with the X server's own "fixed" font (its default fonts need more
  ** font packages) and placing new windows itself, not asking the user. */
  std::string rc = *world / "twmrc";
  write_file(rc, "TitleFont \"fixed\"\nMenuFont \"fixed\"\nIconFont \"fixed\"\n"
                 "ResizeFont \"fixed\"\nIconManagerFont \"fixed\"\nRandomPlacement\n");
  wm_pid = fork_test_child();
  if (wm_pid == 0) {
    int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0)
      dup2(quiet, 2); /* its warnings about fonts for other scripts */
    execlp("twm", "twm", "-f", rc.c_str(), (char *)nullptr);
    _exit(127);
  }
#endif
  build_window();
  static char arg0[] = "keyboard_test";
  static char *argv[] = {arg0, nullptr};
  show_window(1, argv);
  ASSERT_TRUE(pump_until([] { return main_window->shown() && main_window->visible(); }));
#ifdef TK_WITH_WM
  /* Evidence that twm manages the window: it put a frame around it. */
  ASSERT_TRUE(pump_until([] { return parent_of(fl_xid(main_window)) != 0; }, 20))
      << "twm did not take the window";
#endif
}

/* The labels (or kinds) of the widgets that Tab visits, from the focus. */
std::string name_of(Fl_Widget *w) {
  if (!w)
    return "(none)";
  if (w == drive_choice)
    return "drive list";
  if (w == folder_browser)
    return "folder list";
  if (w == library_list)
    return "library list";
  return w->label() ? w->label() : "(unnamed)";
}

/* Presses Tab (or Shift+Tab) count times and names where the focus went. */
std::vector<std::string> tab_walk(int count, bool back = false) {
  std::vector<std::string> seen;
  for (int i = 0; i < count; i++) {
    Fl_Widget *before = Fl::focus();
    press(back ? "shift+Tab" : "Tab");
    pump_until([&] { return Fl::focus() != before; }, 3);
    seen.push_back(name_of(Fl::focus()));
  }
  return seen;
}

using Names = std::vector<std::string>;

/* Tab from wherever the focus is until it reaches first, then once round. */
Names round_from(const std::string &first, int size, bool back = false) {
  for (int i = 0; i < 16 && name_of(Fl::focus()) != first; i++)
    tab_walk(1, back);
  EXPECT_EQ(first, name_of(Fl::focus()));
  return tab_walk(size, back);
}

TEST(Keyboard, EveryPageInScreenOrderWithEnterForward) {
  open_window();
  ASSERT_EQ(wizard->value(), welcome_page);

  /* A desktop finds the window by its class and shows the header's icon. */
  XClassHint hint;
  ASSERT_TRUE(XGetClassHint(fl_display, fl_xid(main_window), &hint));
  EXPECT_STREQ("tavrinkit", hint.res_name);
  EXPECT_STREQ("Tavrinkit", hint.res_class);
  XFree(hint.res_name);
  XFree(hint.res_class);
  Atom icon = XInternAtom(fl_display, "_NET_WM_ICON", True);
  ASSERT_NE(icon, (Atom)None);
  Atom type;
  int format;
  unsigned long items = 0, left = 0;
  unsigned char *data = nullptr;
  XGetWindowProperty(fl_display, fl_xid(main_window), icon, 0, 2, False, AnyPropertyType,
                     &type, &format, &items, &left, &data);
  ASSERT_EQ(2u, items) << "no window icon";
  EXPECT_EQ(100ul, ((unsigned long *)data)[0]);
  EXPECT_EQ(60ul, ((unsigned long *)data)[1]);
  XFree(data);

  /* Welcome: Back is inactive, so Next and Cancel, both ways round. */
  EXPECT_EQ((Names{"Cancel", "Next", "Cancel", "Next"}), round_from("Next", 4));
  EXPECT_EQ((Names{"Cancel", "Next"}), round_from("Next", 2, true));

  /* Enter moves on; the driver page's Next is inactive during the check,
  ** so Enter does nothing until the check has offered it. */
  press("Return");
  ASSERT_TRUE(pump_until([] { return wizard->value() == driver_page; }));
  ASSERT_TRUE(pump_until([] { return driver_next_button->active(); }, 60))
      << "the driver check offered no Next";
  EXPECT_EQ((Names{"Back", "Next", "Cancel", "Skip Driver Install", "Back"}),
            round_from("Skip Driver Install", 5));
  /* Skip moves on to the folder page itself. */
  press("Return");
  ASSERT_TRUE(pump_until([] { return wizard->value() == folder_page; }, 30));

  /* Folder page: drop-down, list, then the footer from left to right. */
  ASSERT_TRUE(folder_next_button->active());
  EXPECT_EQ((Names{"folder list", "Back", "Next", "Cancel", "drive list", "folder list"}),
            round_from("drive list", 6));
  EXPECT_EQ((Names{"drive list", "Cancel", "Next", "Back", "folder list"}),
            round_from("folder list", 5, true));
  /* With Next inactive Enter stays; once active it moves on. */
  folder_next_button->deactivate();
  press("Return");
  Fl_Widget *page = wizard->value();
  pump_until([] { return false; }, 0.3);
  EXPECT_EQ(folder_page, page);
  EXPECT_EQ(folder_page, wizard->value());
  folder_next_button->activate();
  press("Return");
  ASSERT_TRUE(pump_until([] { return wizard->value() == library_page; }));

  /* Library page: All and None, the list, the footer. */
  EXPECT_EQ((Names{"None", "library list", "Back", "Next", "Cancel", "All"}),
            round_from("All", 6));
  round_from("library list", 0);
  ASSERT_GE(library_list->nitems(), 3);
  /* The arrow keys move the current line and the preview follows it. */
  for (const char *key : {"Down", "Down", "Down", "Up"}) {
    SCOPED_TRACE(key);
    int before = library_list->value();
    press(key);
    ASSERT_TRUE(pump_until([&] { return library_list->value() != before; }, 3));
    int now = library_list->value();
    ASSERT_GT(now, 0);
    EXPECT_STREQ(library_list->text(now), library_name_box->label());
  }
  press("Return");
  ASSERT_TRUE(pump_until([] { return wizard->value() == copy_page; }));

  /* Copy page: Enter is Install; the run ends on the finished page. */
  EXPECT_EQ((Names{"Install", "Cancel", "Back", "Install"}), round_from("Back", 4));
  press("Return");
  /* A failed run stays on the copy page with "ERROR !!!": not waited out. */
  auto failed = [] { return std::string(copy_status_label->label()) == "ERROR !!!"; };
  ASSERT_TRUE(
      pump_until([&] { return wizard->value() == finished_page || failed(); }, 60));
  ASSERT_FALSE(failed()) << "the install run failed: " << copy_message_box->label();
}

} // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!start_private_xvfb()) {
    fprintf(stderr, "cannot start Xvfb\n");
    return 1;
  }
  int r = RUN_ALL_TESTS();
  if (wm_pid > 0) {
    kill(wm_pid, SIGTERM);
    waitpid(wm_pid, nullptr, 0);
  }
  stop_private_xvfb();
  return r;
}
