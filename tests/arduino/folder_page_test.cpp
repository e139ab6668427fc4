/*
** The folder page under a private Xvfb: the page's three widgets are made
** the way the window makes them, over a real folder tree with stand-in
** Arduino folders (this tree's recognition test payload). Clicks are the
** browser's callback with the toolkit's click count set as a real single
** or double click leaves it; drop-down picks go through the menu's own
** pick call.
*/
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Browser.H>
#include <FL/Fl_Window.H>
#include <FL/filename.H>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "parts/page_parts.h"
#include "arduino/arduino.h"
#include "arduino/folder_page.h"
#include "arduino_fixture.h"
#include "install/install.h"
#include "install/journal.h"
#include "payload/payload.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"
#include "support/xvfb_env.h"

/* Last: the X headers define names (None) that clash with GoogleTest. */
#include <FL/x.H>
/* Last: its X11 headers define names that GoogleTest uses. */
#include <FL/fl_draw.H>

namespace {

// Drives the folder page through its own callbacks and compares the application's global state
// with what each step should leave. build_page makes the widgets and sets arduino_dir, the folder
// being listed, and candidate_dir, the folder being tested; click and pick then act on them, and
// lines, items and found_line read back what the user would see. The widgets, both paths and
// version_prefix are globals shared by all tests here, so a test calls build_page before it
// touches the page. The folder tree is made once for the suite, and tests that need altered
// folders make them beside it.
Fl_Window *window;

/* The page's browser, able to tell where a line is drawn, so that real
** mouse clicks can be aimed at it. */
class ProbeBrowser : public Fl_File_Browser {
public:
  ProbeBrowser(int x, int y, int w, int h) : Fl_File_Browser(x, y, w, h) {}
  /* A window y inside line, or -1 when the line is not shown. */
  int line_y(int line) {
    // Asks the browser about each pixel row from top to bottom and keeps the first and last row
    // that belong to the line, so the result is its middle: rows 130 to 149 give 139. A line
    // scrolled out of view matches no row. The lookups are protected members of the browser, which
    // is why this is a subclass.
    int first = -1, last = -1;
    for (int yy = y(); yy < y() + h(); yy++) {
      void *item = find_item(yy);
      if (item && lineno(item) == line) {
        if (first < 0)
          first = yy;
        last = yy;
      }
    }
    return first < 0 ? -1 : (first + last) / 2;
  }
};

/* The page's widgets, made in the window's order, listing start. */
void build_page(const std::string &start) {
  if (window) {
    window->hide();
    Fl::delete_widget(window);
    Fl::check();
  }
  window = new Fl_Window(500, 360, "folder page");
  snprintf(arduino_dir, sizeof arduino_dir, "%s", start.c_str());
  snprintf(candidate_dir, sizeof candidate_dir, "%s", arduino_dir);
  drive_choice = new Fl_Choice(32, 75, 436, 30);
  fill_drive_choice();
  folder_browser = new ProbeBrowser(kListX, kListY, kListW, kListH);
  folder_browser->type(FL_HOLD_BROWSER);
  folder_browser->filetype(Fl_File_Browser::DIRECTORIES);
  folder_browser->load(arduino_dir, fl_casenumericsort);
  filter_folder_browser();
  folder_browser->callback(folder_browser_cb);
  folder_next_button = new Fl_Button(260, 323, 90, 26, "Next");
  build_folder_found_box();
  folder_recognise();
  window->end();
  window->show();
  Fl::check();
}

std::vector<std::string> lines(void) {
  std::vector<std::string> out;
  // Browser lines count from 1, menu items from 0; lines() and items() differ in their loops for
  // that reason.
  for (int i = 1; i <= folder_browser->size(); i++)
    out.push_back(folder_browser->text(i) ? folder_browser->text(i) : "(null)");
  return out;
}

std::vector<std::string> items(void) {
  std::vector<std::string> out;
  // The menu's size counts the terminating item too, so the last real item is at size() - 2.
  for (int i = 0; i < drive_choice->size() - 1; i++)
    out.push_back(drive_choice->menu()[i].label() ? drive_choice->menu()[i].label() : "");
  return out;
}

// Gives 0 for a text that is not listed, which no real line can have. Tests use it both to find a
// line and to ask whether a name is listed.
int line_of(const std::string &text) {
  for (int i = 1; i <= folder_browser->size(); i++)
    if (folder_browser->text(i) && text == folder_browser->text(i))
      return i;
  return 0;
}

/* A release of the mouse on that line: clicks 0 ends a single click, 1 a
** double click. */
void click(const std::string &text, int clicks) {
  int line = line_of(text);
  ASSERT_GT(line, 0) << text << " is not listed";
  // Setting the value selects the line without running the callback, so the selection and the
  // click count are both in place when do_callback() runs. A failed assertion above leaves only
  // this helper; the calling test goes on.
  folder_browser->value(line);
  Fl::event_clicks(clicks);
  folder_browser->do_callback();
  Fl::check();
}

void pick(int item) {
  drive_choice->picked(drive_choice->menu() + item);
  Fl::check();
}

/* Every folder from path up to "/" and then the drive list, as the
** drop-down should show them. */
std::vector<std::string> levels(std::string path) {
  // Cuts the closing "/" and then the last name on each turn. "/a/b/" gives "/a/b/", "/a/", "/"
  // and then "[All Drives]". The path must end in "/", as the page's paths do.
  std::vector<std::string> out;
  while (!path.empty()) {
    out.push_back(path);
    path.pop_back();
    while (!path.empty() && path.back() != '/')
      path.pop_back();
  }
  out.push_back("[All Drives]");
  return out;
}

/* The item texts that show those paths: the menu draws "&&" as "&". */
std::vector<std::string> menu_texts(const std::vector<std::string> &paths) {
  std::vector<std::string> out;
  for (const std::string &path : paths) {
    std::string text;
    for (char c : path)
      text += c == '&' ? std::string("&&") : std::string(1, c);
    out.push_back(text);
  }
  return out;
}

class FolderPage : public ::testing::Test {
protected:
  static TempDir *tmp;
  static std::string root;

  static void SetUpTestSuite() {
    tmp = new TempDir;
    // The tree has a folder of its own below the temporary one. Tests that need more folders put
    // them next to it, as kinds/ or unfinished/, so the listing of root stays the same whatever
    // order the tests run in.
    root = tmp->path() + "tree/";
    for (const char *v : {"0022", "0023"}) {
      std::string dir = root + "arduino-" + v + "/";
      ASSERT_EQ(make_arduino_fixture(dir.c_str(), v, 0), 0) << fixture_error_text;
    }
    // The names cover the filter, the sort and the menu: some start with "." or "$", beta9 and
    // beta10 differ by number, Zeta by case, and a_b/c&d/e_f has characters that mean something in
    // a menu text.
    for (const char *d : {"notes", ".git", "$RECYCLE.BIN", ".arduino-0022-old", ".a",
                          ".b", "$x", "a_b/c&d/e_f", "Zeta", "beta10", "beta9"})
      make_dirs(root + d);
  }
  static void TearDownTestSuite() {
    delete tmp;
    tmp = nullptr;
  }
};
TempDir *FolderPage::tmp;
std::string FolderPage::root;

} // namespace

TEST_F(FolderPage, HiddenAndSystemEntriesAreFilteredOut) {
  build_page(root);
  // A leading dot alone does not decide: .arduino-0022-old stays while .git, .a and .b go, as do
  // the two names that start with "$".
  EXPECT_EQ(lines(), (std::vector<std::string>{"../", ".arduino-0022-old/", "a_b/",
                                               "arduino-0022/", "arduino-0023/", "beta9/",
                                               "beta10/", "notes/", "Zeta/"}));
}

TEST_F(FolderPage, SingleClickSelectsWithoutEntering) {
  build_page(root);
  ASSERT_FALSE(folder_next_button->active()) << "the tree itself is no Arduino folder";
  std::vector<std::string> before = lines();

  // A single click moves candidate_dir alone. arduino_dir, the list and the drop-down stay, so the
  // user can try one folder after another from the same list.
  click("arduino-0022/", 0);
  EXPECT_TRUE(folder_next_button->active());
  EXPECT_EQ(std::string(candidate_dir), root + "arduino-0022/");
  EXPECT_EQ(std::string(arduino_dir), root);
  EXPECT_STREQ(version_prefix, "0022");
  EXPECT_EQ(lines(), before) << "the list is not reloaded";
  EXPECT_EQ(items(), levels(root)) << "the drop-down is not rebuilt";

  click("notes/", 0);
  EXPECT_FALSE(folder_next_button->active());
  EXPECT_EQ(std::string(candidate_dir), root + "notes/");
  // A folder that is not recognised clears the version left by the click before it, so a stale
  // "0022" cannot survive next to a disabled button.
  EXPECT_STREQ(version_prefix, "");

  click("arduino-0023/", 0);
  EXPECT_TRUE(folder_next_button->active());
  EXPECT_STREQ(version_prefix, "0023");
}

TEST_F(FolderPage, DoubleClickEntersAndRebuildsTheDropDown) {
  build_page(root);
  click("arduino-0023/", 1);
  // The toolkit adds one to the count for a further quick click, so -1 becomes 0 and that click
  // counts as single. With the count left at 1, a third quick click would enter a folder of the
  // new list.
  EXPECT_EQ(Fl::event_clicks(), -1) << "a further quick click starts a new count";
  EXPECT_EQ(std::string(arduino_dir), root + "arduino-0023/");
  EXPECT_EQ(std::string(candidate_dir), root + "arduino-0023/");
  EXPECT_TRUE(folder_next_button->active());
  EXPECT_STREQ(version_prefix, "0023");
  std::vector<std::string> l = lines();
  EXPECT_NE(line_of("hardware/"), 0);
  EXPECT_NE(line_of("lib/"), 0);
  EXPECT_EQ(l.front(), "../");
  EXPECT_EQ(items(), levels(root + "arduino-0023/"));
  EXPECT_EQ(drive_choice->value(), 0);

  click("lib/", 1);
  EXPECT_FALSE(folder_next_button->active());
  EXPECT_EQ(items(), levels(root + "arduino-0023/lib/"));
}

TEST_F(FolderPage, ParentEntryOnceAndTwice) {
  build_page(root + "arduino-0022/hardware/");
  ASSERT_FALSE(folder_next_button->active());
  // The candidate is the real parent path, with hardware/ cut off, and not a path ending in "../".
  click("../", 0);
  EXPECT_EQ(std::string(candidate_dir), root + "arduino-0022/");
  EXPECT_EQ(std::string(arduino_dir), root + "arduino-0022/hardware/");
  EXPECT_TRUE(folder_next_button->active()) << "the parent is the Arduino folder";
  EXPECT_NE(line_of("tools/"), 0) << "still listing hardware/";

  click("../", 1);
  EXPECT_EQ(std::string(arduino_dir), root + "arduino-0022/");
  EXPECT_EQ(std::string(candidate_dir), root + "arduino-0022/");
  EXPECT_TRUE(folder_next_button->active());
  EXPECT_NE(line_of("hardware/"), 0);
  EXPECT_EQ(items(), levels(root + "arduino-0022/"));
}

TEST_F(FolderPage, NoSelectedLineChangesNothing) {
  build_page(root);
  click("arduino-0022/", 0);
  ASSERT_TRUE(folder_next_button->active());
  // The callback also runs when no line is selected. It must then leave the candidate and the
  // button as the last real click set them.
  folder_browser->deselect();
  Fl::event_clicks(0);
  folder_browser->do_callback();
  EXPECT_TRUE(folder_next_button->active());
  EXPECT_EQ(std::string(candidate_dir), root + "arduino-0022/");
}

TEST_F(FolderPage, DropDownEscapesAndPicks) {
  std::string deep = root + "a_b/c&d/e_f/";
  build_page(deep);
  std::vector<std::string> expected = menu_texts(levels(deep));
  ASSERT_EQ(items(), expected) << "one item per level, texts that show the paths";
  EXPECT_EQ(drive_choice->value(), 0);

  /* Pick the "c&d" level: it is listed, the deeper items stay. */
  pick(1);
  EXPECT_EQ(std::string(arduino_dir), root + "a_b/c&d/");
  EXPECT_EQ(std::string(candidate_dir), root + "a_b/c&d/");
  EXPECT_EQ(lines(), (std::vector<std::string>{"../", "e_f/"}));
  EXPECT_EQ(items(), expected);
  EXPECT_EQ(drive_choice->value(), 1);
  EXPECT_FALSE(folder_next_button->active());

  /* Pick the tree, then single-click an Arduino folder in it. */
  pick(3);
  EXPECT_EQ(std::string(arduino_dir), root);
  click("arduino-0022/", 0);
  EXPECT_TRUE(folder_next_button->active());
  /* The drive list: the candidate becomes empty and nothing is recognised. */
  pick((int)expected.size() - 1);
  EXPECT_STREQ(arduino_dir, "");
  EXPECT_STREQ(candidate_dir, "");
  EXPECT_FALSE(folder_next_button->active());
  EXPECT_STREQ(version_prefix, "");
  std::vector<std::string> drives = lines();
  ASSERT_FALSE(drives.empty());
  EXPECT_EQ(drives.front(), "/");
  std::string shown;
  for (const std::string &d : drives)
    shown += d + " ";
  printf("drive list: %s\n", shown.c_str());
  /* Entering a drive from the list. */
  click("/", 1);
  EXPECT_STREQ(arduino_dir, "/");
  EXPECT_EQ(items(), (std::vector<std::string>{"/", "[All Drives]"}));
}

TEST_F(FolderPage, PathsNearTheLimitAreCut) {
  /* 250 characters, then a 31-character name: the candidate is cut at 259. */
  std::string dir = "/" + std::string(248, 'a') + "/";
  ASSERT_EQ(dir.size(), 250u);
  build_page(root);
  snprintf(arduino_dir, sizeof arduino_dir, "%s", dir.c_str());
  folder_browser->clear();
  folder_browser->add("../");
  std::string name = std::string(30, 'b') + "/";
  folder_browser->add(name.c_str());

  click(name, 0);
  EXPECT_EQ(std::string(candidate_dir), (dir + name).substr(0, 259));
  EXPECT_FALSE(folder_next_button->active());
  EXPECT_EQ(std::string(arduino_dir), dir);

  click(name, 1);
  EXPECT_EQ(strlen(arduino_dir), 259u);
  EXPECT_EQ(std::string(arduino_dir), (dir + name).substr(0, 259));
  EXPECT_EQ(folder_browser->size(), 0) << "the cut path names no folder";
  EXPECT_FALSE(folder_next_button->active());
  std::vector<std::string> it = items();
  ASSERT_FALSE(it.empty());
  EXPECT_EQ(it.front(), std::string(arduino_dir));

  /* Every character special to the menu, 259 of them: 518 escaped bytes. */
  std::string special = "/";
  while (special.size() + 2 <= 257)
    special += "_/";
  special += "_&";
  ASSERT_EQ(special.size(), 259u);
  snprintf(arduino_dir, sizeof arduino_dir, "%s", special.c_str());
  fill_drive_choice();
  it = items();
  ASSERT_FALSE(it.empty());
  EXPECT_EQ(it.front(), special + "&") << "the menu shows \"&&\" as \"&\"";
  EXPECT_EQ(it, menu_texts(levels(special)));
}

/* A folder named with "&" (a profile named after a company): each item
** doubles it, which the menu draws as one "&" and not as the underline of
** a shortcut; the level picked is the folder itself, not its item's text. */
TEST_F(FolderPage, AnAmpersandIsShownAndPickedAsItself) {
  std::string dir = root + "O'Brien & Co/Documents & Notes/";
  make_dirs(dir);
  build_page(dir);
  std::vector<std::string> it = items();
  ASSERT_GE(it.size(), 3u);
  EXPECT_EQ(root + "O'Brien && Co/Documents && Notes/", it[0]);
  EXPECT_EQ(root + "O'Brien && Co/", it[1]);
  /* FLTK's own reading of an item's text: drawn as a shortcut label, it is
  ** as wide as the path drawn plainly (a lone "&" would vanish). */
  fl_font(FL_HELVETICA, 14);
  int plain_w = 0, plain_h = 0, item_w = 0, item_h = 0;
  fl_draw_shortcut = 0;
  fl_measure(dir.c_str(), plain_w, plain_h, 0);
  fl_draw_shortcut = 1;
  fl_measure(it[0].c_str(), item_w, item_h, 0);
  fl_draw_shortcut = 0;
  EXPECT_EQ(plain_w, item_w);
  pick(1);
  EXPECT_EQ(root + "O'Brien & Co/", std::string(arduino_dir));
  EXPECT_EQ(std::vector<std::string>({"../", "Documents & Notes/"}), lines());
  /* The items stay those of the folder they were made for. */
  pick(0);
  EXPECT_EQ(dir, std::string(arduino_dir));
}

TEST(PathUp, Cases) {
  const struct {
    const char *in, *out;
  } cases[] = {
      {"C:/Users/me/", "C:/Users/"},
      {"C:/Users/me", "C:/Users/"},
      {"C:/", ""},
      {"", ""},
      {"/", ""},
      {"/home/", "/"},
      {"C:\\Users\\me\\", "C:\\Users\\"},
      {"name", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.in);
    // path_up shortens its argument in place, so each literal is copied to a writable buffer
    // first. A path without a closing separator loses its last name as well: "C:/Users/me" and
    // "C:/Users/me/" both give "C:/Users/".
    char path[260];
    snprintf(path, sizeof path, "%s", c.in);
    path_up(path);
    EXPECT_STREQ(path, c.out);
  }
}

namespace {

/* A real click of the mouse through the X server, on a listed line. */
void mouse_click(const std::string &text, bool twice) {
  int line = line_of(text);
  ASSERT_GT(line, 0) << text;
  if (((ProbeBrowser *)folder_browser)->line_y(line) < 0) {
    /* Below the fold: scrolled into view first, as a reader would. */
    folder_browser->bottomline(line);
    ASSERT_TRUE(pump_until([] { return !window->damage(); }));
  }
  int y = ((ProbeBrowser *)folder_browser)->line_y(line);
  ASSERT_GT(y, 0) << text << " is not shown";
  char cmd[256];
  snprintf(cmd, sizeof cmd, "xdotool mousemove --window %lu %d %d click %s 1",
           (unsigned long)fl_xid(window), folder_browser->x() + 60, y,
           twice ? "--repeat 2 --delay 80" : "");
  ASSERT_EQ(run_command(cmd), 0) << cmd;
}

} // namespace

TEST_F(FolderPage, RealMouseClicks) {
  build_page(root);
  // Clicks sent through the X server need a window that is on the screen and drawn. They also
  // arrive later as events, so each check below first pumps the event loop until the expected
  // change is seen or the wait gives up.
  ASSERT_TRUE(pump_until([] { return window->visible() != 0; }));
  Fl::flush();
  mouse_click("arduino-0022/", false);
  EXPECT_TRUE(pump_until([] { return folder_next_button->active() != 0; }));
  EXPECT_EQ(std::string(candidate_dir), root + "arduino-0022/");
  EXPECT_EQ(std::string(arduino_dir), root) << "a single click does not enter";

  mouse_click("notes/", false);
  EXPECT_TRUE(pump_until([] { return folder_next_button->active() == 0; }));
  EXPECT_EQ(std::string(candidate_dir), root + "notes/");
  EXPECT_EQ(std::string(arduino_dir), root) << "clicks on two lines are no double click";

  mouse_click("arduino-0023/", true);
  EXPECT_TRUE(
      pump_until([] { return std::string(arduino_dir) == root + "arduino-0023/"; }));
  EXPECT_TRUE(folder_next_button->active());
  EXPECT_STREQ(version_prefix, "0023");
  EXPECT_EQ(items(), levels(root + "arduino-0023/"));
}

/* ---- the line that says what was found ---- */

namespace {

std::string found_line(void) {
  return folder_found_box->label() ? folder_found_box->label() : "(null)";
}

/* Base.class of another release: a member no version's rules accept. */
void other_release(const std::string &dir) {
  // Base.class becomes 37 bytes, counting the final zero of the literal, so the rule already fails
  // on the size and the line ends in "size differs".
  static const unsigned char other[] = "not the class of any release we know";
  static const unsigned char editor[] = "editor";
  fixture_member members[] = {{"processing/app/Base.class", other, sizeof other},
                              {"processing/app/Editor.class", editor, sizeof editor}};
  ASSERT_EQ(0, write_fixture_zip((dir + "lib/pde.jar").c_str(), members, 2))
      << fixture_error_text;
}

} // namespace

TEST_F(FolderPage, TheLineSaysWhatWasFound) {
  std::string kinds = tmp->path() + "kinds/";
  ASSERT_EQ(0, make_arduino_fixture((kinds + "fresh-0022").c_str(), "0022", 0));
  ASSERT_EQ(0, make_arduino_fixture((kinds + "installed-0023").c_str(), "0023", 1));
  ASSERT_EQ(0, make_arduino_fixture((kinds + "other-release").c_str(), "0022", 0));
  other_release(kinds + "other-release/");
  ASSERT_EQ(0, make_arduino_fixture((kinds + "no-core").c_str(), "0022", 0));
  ASSERT_EQ(0, unlink((kinds + "no-core/lib/core.jar").c_str()));
  ASSERT_EQ(0, make_arduino_fixture((kinds + "no-cores-folder").c_str(), "0022", 0));
  ASSERT_EQ(0,
            run_command("rm -r '" + kinds + "no-cores-folder/hardware/arduino/cores'"));
  make_dirs(kinds + "photos");
  write_file(kinds + "a-file", "text\n");

  const struct {
    const char *name;
    // Files and missing folders never appear in the list, so for those rows the path is written to
    // candidate_dir and folder_recognise() is called directly.
    bool listed; /* clicked in the list; else tested by path */
    bool next;
    std::string line;
  } cases[] = {
      {"fresh-0022/", true, true, "Arduino 0022."},
      {"installed-0023/", true, true,
       "Arduino 0023: it already has Tavrinkit (a reinstall)."},
      {"photos/", true, false, "Not an Arduino folder: arduino.exe is missing."},
      {"other-release/", true, false,
       "An Arduino version this installer does not support: processing/app/Base.class "
       "in lib/pde.jar is from another Arduino release (size differs)."},
      {"no-core/", true, false,
       "Not a supported Arduino folder: lib/core.jar is missing."},
      {"no-cores-folder/", true, false,
       "Not a supported Arduino folder: the folder hardware/arduino/cores is missing."},
      {"a-file/", false, false, "This is a file, not a folder."},
      {"gone/", false, false, "The folder does not exist."},
  };
  build_page(kinds);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.listed) {
      click(c.name, 0);
    } else {
      snprintf(candidate_dir, sizeof candidate_dir, "%s%s", kinds.c_str(), c.name);
      folder_recognise();
    }
    EXPECT_EQ(c.line, found_line());
    EXPECT_EQ(c.next, folder_next_button->active() != 0);
    EXPECT_EQ(kinds + c.name, std::string(candidate_dir));
  }

  /* The line sits in the strip between the list and the footer rule. */
  EXPECT_GE(folder_found_box->y(), folder_browser->y() + folder_browser->h());
  // The list ends at y 112 + 186 = 298, which leaves 14 pixels for the line.
  EXPECT_LE(folder_found_box->y() + folder_found_box->h(), 312);
  EXPECT_GE(folder_found_box->x(), folder_browser->x());
  EXPECT_LE(folder_found_box->x() + folder_found_box->w(),
            folder_browser->x() + folder_browser->w());
}

/* What an ordinary user sees of a folder that is not theirs to read. */
TEST_F(FolderPage, AnUnreadableFolderIsSaidSo) {
  std::string dir = tmp->path() + "closed/";
  make_dirs(dir);
  // The child runs as another user and must be able to reach the folder, so the tree is handed
  // over first and the mode is taken away last. Root would read the folder in spite of mode 0.
  hand_over(tmp->path());
  ASSERT_EQ(0, chmod(dir.c_str(), 0));
  std::string out;
  int status = run_unprivileged(
      [&] {
        char line[768];
        int r = recognise_folder(dir.c_str(), line, sizeof line);
        printf("%d %s", r, line);
        fflush(stdout);
        return 0;
      },
      &out);
  EXPECT_EQ(0, status);
  EXPECT_EQ("0 The folder cannot be read. Access is denied.", out);
}

/* An installation that was cut off (the journal written, files changed, no
** commit) is rolled back when the folder is tested, and the folder is then
** recognised as what it was. */
TEST_F(FolderPage, AnUnfinishedInstallationIsRolledBackFirst) {
  std::string kinds = tmp->path() + "unfinished/";
  std::string dir = kinds + "arduino-0022/";
  ASSERT_EQ(0, make_arduino_fixture(dir.c_str(), "0022", 0));
  std::string jar = read_file(dir + "lib/pde.jar");
  ASSERT_TRUE(detect_version(dir.c_str()));
  ASSERT_EQ(0, txn_begin(dir.c_str(), nullptr)) << error_text;
  // Every payload entry is installed but nothing is committed, so the journal stays behind as it
  // would after a crash.
  for (int i = 0; i < PAYLOAD_COUNT; i++)
    ASSERT_EQ(0, install_entry(dir.c_str(), i)) << error_text;
  ASSERT_NE(jar, read_file(dir + "lib/pde.jar"))
      << "the run changed the editor's archive";
  ASSERT_TRUE(file_exists(dir + ".tavrinkit/journal"));

  build_page(kinds);
  // This one click does both steps: the rollback brings back the archive byte for byte and removes
  // the journal, then the folder is recognised as a fresh 0022. The line joins both results.
  click("arduino-0022/", 0);
  EXPECT_EQ("An unfinished installation in this folder was rolled back. Arduino 0022.",
            found_line());
  EXPECT_TRUE(folder_next_button->active());
  EXPECT_EQ(jar, read_file(dir + "lib/pde.jar"));
  EXPECT_FALSE(file_exists(dir + ".tavrinkit/journal"));

  click("arduino-0022/", 0);
  EXPECT_EQ("Arduino 0022.", found_line()) << "nothing is left to roll back";

  /* A journal that cannot be believed: the line says why, nothing moves. */
  make_dirs(dir + ".tavrinkit");
  write_file(dir + ".tavrinkit/journal", "not a journal\n");
  click("arduino-0022/", 0);
  EXPECT_EQ(0u, found_line().find(error_text)) << found_line();
  // Needed beside the check above: an empty error_text would be found at position 0 of any line
  // and let that check pass.
  EXPECT_NE("", std::string(error_text));
  EXPECT_TRUE(file_exists(dir + ".tavrinkit/journal"));
}
