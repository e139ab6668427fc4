/*
** The wizard used from the keyboard, through real key presses: xdotool types
** into the window on a private Xvfb, with no window manager and (built with
** TK_WITH_WM) under twm, which reparents the window and gives it the focus.
** One walk through the pages: each page gives the keyboard to its forward
** button first, Tab and Shift+Tab go round each page's widgets in screen
** order, Enter presses the focused button or else the forward button where
** it is active and does nothing where it is not, and in the library list
** the arrow keys move the preview while only Space ticks (the ticked
** libraries are the ones installed). Then the folder page by keys alone:
** every folder the mouse reaches, through the list and the drop-down; and
** the focus of both lists, visible from the moment they have it (read back
** from the screen). The window class and icon a desktop sees are checked
** on the way.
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
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <string>
#include <vector>

#include "app/app.h"
#include "parts/page_parts.h"
#include "arduino/folder_page.h"
#include "arduino_fixture.h"
#include "driver/driver_page.h"
#include "install/copy_page.h"
#include "libraries/libraries.h"
#include "libraries/library_page.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/xvfb_env.h"

namespace {

TempDir *world;
std::string home;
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
  home = world->path() + "home";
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

/* The window once for the whole process: the walk opens it, and a test run
** on its own opens it too. */
void ensure_window() {
  if (!main_window)
    open_window();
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

/* Where the keyboard is once a page is shown (a timer may show it). */
std::string first_focus_on(Fl_Widget *page) {
  pump_until([&] { return wizard->value() == page && Fl::focus() != nullptr; });
  return name_of(Fl::focus());
}

/* The ticked lines of the library list, as "1 3" (the selection the
** routing reads must say the same). */
std::string ticked() {
  std::string out;
  for (int k = 0; k < library_count; k++) {
    EXPECT_EQ(library_chosen[k], library_list->checked(k + 1) != 0) << "line " << k + 1;
    if (library_list->checked(k + 1))
      out += (out.empty() ? "" : " ") + std::to_string(k + 1);
  }
  return out;
}

/* Presses keys and waits for what they lead to. */
template <class Pred> bool press_until(const std::string &keys, Pred pred) {
  press(keys);
  return pump_until(pred);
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
  EXPECT_EQ("Next", first_focus_on(welcome_page));
  EXPECT_EQ((Names{"Cancel", "Next", "Cancel", "Next"}), round_from("Next", 4));
  EXPECT_EQ((Names{"Cancel", "Next"}), round_from("Next", 2, true));

  /* Enter moves on; the driver page's Next is inactive during the check,
  ** so Enter does nothing until the check has offered it. */
  press("Return");
  ASSERT_TRUE(pump_until([] { return wizard->value() == driver_page; }));
  ASSERT_TRUE(pump_until([] { return driver_next_button->active(); }, 60))
      << "the driver check offered no Next";
  EXPECT_EQ("Next", name_of(Fl::focus())) << "once the check has offered it";
  EXPECT_EQ((Names{"Back", "Next", "Cancel", "Skip Driver Install", "Back"}),
            round_from("Skip Driver Install", 5));
  /* Enter presses the focused button: Skip, not the Next that installs. */
  round_from("Skip Driver Install", 0);
  press("Return");
  ASSERT_TRUE(pump_until([] { return wizard->value() == folder_page; }, 30));
  EXPECT_FALSE(driver_installed) << "Enter pressed Next, not the focused Skip";

  /* Folder page: drop-down, list, then the footer from left to right. */
  ASSERT_TRUE(folder_next_button->active());
  EXPECT_EQ("Next", first_focus_on(folder_page));
  EXPECT_EQ((Names{"folder list", "Back", "Next", "Cancel", "drive list", "folder list"}),
            round_from("drive list", 6));
  EXPECT_EQ((Names{"drive list", "Cancel", "Next", "Back", "folder list"}),
            round_from("folder list", 5, true));
  /* With Next inactive Enter does nothing, and leaves the focus in the list
  ** (Shift+Tab after it goes from there to the drop-down); once active,
  ** Enter in the list with no line selected is Next. */
  ASSERT_EQ("folder list", name_of(Fl::focus()));
  ASSERT_EQ(0, folder_browser->value());
  folder_next_button->deactivate();
  press("Return shift+Tab");
  ASSERT_TRUE(pump_until([] { return Fl::focus() != folder_browser; }, 3));
  EXPECT_EQ("drive list", name_of(Fl::focus()));
  EXPECT_EQ(folder_page, wizard->value());
  folder_next_button->activate();
  round_from("folder list", 0);
  press("Return");
  ASSERT_TRUE(pump_until([] { return wizard->value() == library_page; }));

  /* Library page: All and None, the list, the footer. */
  EXPECT_EQ("Next", first_focus_on(library_page));
  EXPECT_EQ((Names{"None", "library list", "Back", "Next", "Cancel", "All"}),
            round_from("All", 6));
  ASSERT_GE(library_list->nitems(), 5);
  /* None, then into the list: the arrow keys move the current line and the
  ** preview follows it, ticking nothing; Space ticks the current line. */
  round_from("None", 0);
  ASSERT_TRUE(press_until("space", [] { return library_none_button->value() != 0; }));
  ASSERT_EQ("", ticked());
  round_from("library list", 0);
  const struct {
    const char *key;
    int line;           /* current afterwards */
    const char *ticked; /* afterwards */
  } steps[] = {
      {"Down", 1, ""},    {"Down", 2, ""},       {"Down", 3, ""},     {"Down", 4, ""},
      {"space", 4, "4"},  {"Up", 3, "4"},        {"space", 3, "3 4"}, {"End", 0, "3 4"},
      {"Home", 1, "3 4"}, {"space", 1, "1 3 4"}, {"space", 1, "3 4"}, {"Down", 2, "3 4"},
  };
  int presses = 0;
  for (const auto &step : steps) {
    SCOPED_TRACE(::testing::Message() << "press " << ++presses << ": " << step.key);
    int line = step.line ? step.line : library_list->nitems();
    std::string want = step.ticked;
    ASSERT_TRUE(press_until(
        step.key, [&] { return library_list->value() == line && ticked() == want; }))
        << "current " << library_list->value() << ", ticked " << ticked();
    EXPECT_STREQ(library_list->text(line), library_name_box->label());
  }
  EXPECT_EQ(0, library_none_button->value());
  std::vector<std::string> chosen, unchosen;
  for (int k = 0; k < library_count; k++)
    (library_checked(library_names[k]) ? chosen : unchosen).push_back(library_names[k]);
  ASSERT_EQ(2u, chosen.size());
  press("Return");
  ASSERT_TRUE(pump_until([] { return wizard->value() == copy_page; }));

  /* Copy page: the keyboard starts on Install; Enter on Back goes back and
  ** installs nothing. */
  EXPECT_EQ("Install", first_focus_on(copy_page));
  EXPECT_EQ((Names{"Install", "Cancel", "Back", "Install"}), round_from("Back", 4));
  round_from("Back", 0);
  press("Return");
  ASSERT_TRUE(pump_until([] { return wizard->value() == library_page; }));
  EXPECT_STREQ("Click Install to begin", copy_status_label->label());
  EXPECT_EQ("Next", first_focus_on(library_page));
  press("Return");
  ASSERT_TRUE(pump_until([] { return wizard->value() == copy_page; }));
  /* Enter is Install; the run ends on the finished page. */
  EXPECT_EQ("Install", first_focus_on(copy_page));
  press("KP_Enter");
  /* A failed run stays on the copy page with "ERROR !!!": not waited out. */
  auto failed = [] { return std::string(copy_status_label->label()) == "ERROR !!!"; };
  ASSERT_TRUE(
      pump_until([&] { return wizard->value() == finished_page || failed(); }, 60));
  ASSERT_FALSE(failed()) << "the install run failed: " << copy_message_box->label();
  EXPECT_EQ("Done", first_focus_on(finished_page));
  /* What the keys ticked is what was installed. */
  std::string libraries = home + "/Documents/libraries/";
  for (const std::string &name : chosen)
    EXPECT_TRUE(is_directory(libraries + name)) << name << " was ticked";
  for (const std::string &name : unchosen)
    EXPECT_FALSE(file_exists(libraries + name)) << name << " was not ticked";
}

/* The lines the folder list shows. */
std::vector<std::string> listed() {
  std::vector<std::string> out;
  for (int i = 1; i <= folder_browser->size(); i++)
    out.push_back(folder_browser->text(i) ? folder_browser->text(i) : "");
  return out;
}

/* The text of the folder list's current line, "" when none is current. */
std::string current_line() {
  const char *text = folder_browser->text(folder_browser->value());
  return text ? text : "";
}

/* Moves the list's current line with Down (from Home) to the line text. */
void select_by_keys(const std::string &text) {
  ASSERT_TRUE(press_until("Home", [] { return folder_browser->value() == 1; }));
  for (int i = 0; i < 64 && current_line() != text; i++) {
    int before = folder_browser->value();
    ASSERT_TRUE(press_until("Down", [&] { return folder_browser->value() != before; }))
        << text << " is not listed";
  }
  ASSERT_EQ(text, current_line());
  std::string tested = std::string(arduino_dir) + text;
  if (text == "../") {
    tested = arduino_dir;
    tested.pop_back();
    tested.erase(tested.rfind('/') + 1);
  }
  EXPECT_EQ(tested, std::string(candidate_dir))
      << "the selected line is the folder tested";
}

/* Enters a folder with Enter (or another key) and waits for its listing. */
void enter_by_keys(const std::string &key, const std::string &dir) {
  ASSERT_TRUE(press_until(key, [&] { return std::string(arduino_dir) == dir; }))
      << "listing " << arduino_dir << ", not " << dir;
  EXPECT_EQ(dir, std::string(candidate_dir));
  EXPECT_EQ(0, folder_browser->value()) << "a fresh listing has no line selected";
  EXPECT_EQ(dir.empty() ? "[All Drives]" : dir, std::string(drive_choice->text()))
      << "the drop-down follows";
}

TEST(Keyboard, EveryFolderTheMouseReachesTheKeysReachToo) {
  ensure_window();
  wizard->value(folder_page);
  std::string docs = home + "/Documents/";
  /* Start from the Documents folder (the Arduino folder), listed. */
  snprintf(candidate_dir, sizeof candidate_dir, "%s", docs.c_str());
  snprintf(arduino_dir, sizeof arduino_dir, "%s", docs.c_str());
  drive_choice_cb(drive_choice, nullptr);
  fill_drive_choice();
  ASSERT_TRUE(folder_next_button->active());
  round_from("folder list", 0);

  /* Backspace goes up: the home folder is listed and tested. */
  enter_by_keys("BackSpace", home + "/");
  EXPECT_FALSE(folder_next_button->active());
  EXPECT_EQ((std::vector<std::string>{"../", "Documents/"}), listed());
  /* Selected by the arrows, entered by keypad Enter. */
  select_by_keys("Documents/");
  EXPECT_TRUE(folder_next_button->active()) << "a selected Arduino folder offers Next";
  enter_by_keys("KP_Enter", docs);
  EXPECT_TRUE(folder_next_button->active());
  /* End and Home reach the last and the first line. */
  ASSERT_TRUE(press_until("End", [] { return folder_browser->value() > 1; }));
  EXPECT_EQ(folder_browser->size(), folder_browser->value());
  select_by_keys("hardware/");
  EXPECT_FALSE(folder_next_button->active());
  enter_by_keys("Return", docs + "hardware/");
  select_by_keys("tools/");
  enter_by_keys("Return", docs + "hardware/tools/");
  /* "../" by Enter, as by a double click. */
  select_by_keys("../");
  enter_by_keys("Return", docs + "hardware/");

  /* Up with the drop-down, then back down to the folder come from: Space
  ** opens it, the arrows and Enter pick. The open menu runs a loop of its
  ** own until it closes, so each pick is sent in one go. */
  enter_by_keys("Return", docs + "hardware/");
  select_by_keys("tools/");
  enter_by_keys("Return", docs + "hardware/tools/");
  ASSERT_TRUE(press_until("shift+Tab", [] { return Fl::focus() == drive_choice; }));
  ASSERT_TRUE(press_until("space Down Down Return", [&] {
    return std::string(arduino_dir) == docs;
  })) << arduino_dir;
  EXPECT_TRUE(folder_next_button->active()) << "the Arduino folder is tested";
  ASSERT_TRUE(press_until("space Up Up Return", [&] {
    return std::string(arduino_dir) == docs + "hardware/tools/";
  })) << arduino_dir;
  /* And through the list from the drop-down's pick of the home folder. */
  ASSERT_TRUE(press_until("space Down Down Down Return", [&] {
    return std::string(arduino_dir) == home + "/";
  })) << arduino_dir;
  ASSERT_TRUE(press_until("Tab", [] { return Fl::focus() == folder_browser; }));
  select_by_keys("Documents/");
  enter_by_keys("Return", docs);

  /* Backspace to the drive list, which has nothing above it; a drive is
  ** entered from it as any folder. */
  while (arduino_dir[0]) {
    std::string up = arduino_dir;
    up.pop_back();
    up.erase(up.rfind('/') + 1);
    enter_by_keys("BackSpace", up);
  }
  EXPECT_EQ("[All Drives]", std::string(drive_choice->text()));
  ASSERT_FALSE(listed().empty());
  EXPECT_EQ("/", listed().front());
  /* Backspace does nothing there: Tab after it shows it was handled. */
  press("BackSpace Tab");
  ASSERT_TRUE(pump_until([] { return Fl::focus() != folder_browser; }, 3));
  EXPECT_STREQ("", arduino_dir);
  round_from("folder list", 0);
  select_by_keys("/");
  enter_by_keys("Return", "/");
}

/* The pixels of the rectangle as the screen shows them. */
std::vector<unsigned char> pixels(Fl_Widget *w) {
  pump_until([] { return !main_window->damage(); });
  Fl::flush();
  main_window->make_current();
  std::vector<unsigned char> rgb((size_t)w->w() * w->h() * 3);
  fl_read_image(rgb.data(), w->x(), w->y(), w->w(), w->h());
  return rgb;
}

int differences(const std::vector<unsigned char> &a,
                const std::vector<unsigned char> &b) {
  int n = 0;
  for (size_t i = 0; i + 2 < a.size() && i + 2 < b.size(); i += 3)
    if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2])
      n++;
  return n;
}

TEST(Keyboard, EachListShowsItHasTheKeyboardBeforeAnyLineIsCurrent) {
  ensure_window();
  struct {
    const char *name;
    Fl_Group *page;
    Fl_Browser_ *list;
  } lists[] = {{"folder list", folder_page, folder_browser},
               {"library list", library_page, library_list}};
  for (const auto &l : lists) {
    SCOPED_TRACE(l.name);
    wizard->value(welcome_page); /* so that the page is shown afresh */
    wizard->value(l.page);
    l.list->deselect(); /* no line current, as when the page is first shown */
    l.list->redraw();
    first_focus_on(l.page);
    ASSERT_NE(l.list, Fl::focus()) << "the page starts on its forward button";
    std::vector<unsigned char> away = pixels(l.list);
    round_from(l.name, 0);
    std::vector<unsigned char> in = pixels(l.list);
    /* A frame round the inside: hundreds of pixels, dotted. */
    EXPECT_GT(differences(away, in), 2 * (l.list->w() + l.list->h()) / 4);
    ASSERT_TRUE(press_until("Tab", [&] { return Fl::focus() != l.list; }));
    EXPECT_EQ(0, differences(away, pixels(l.list))) << "the frame goes with the focus";
  }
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
