/*
** The wizard window on a private X server: the widgets of every page with
** their geometry, labels, callbacks and first states, the label helper's
** arithmetic, navigation with the timed driver check, the exit buttons and
** the shared header icon.
**
** The window is built once per process, with HOME pointing at a fresh
** folder. Built with TK_RECOGNISED_HOME, that folder's Documents is an
** Arduino folder the payload recognises, so the folder page's Next starts
** active; otherwise the default folder is not one and Next starts inactive.
*/
#include <gtest/gtest.h>
#include <math.h>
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
#include <FL/Fl_Progress.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Window.H>
#include <FL/Fl_Wizard.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <string>

#include "app/app.h"
#include "parts/page_parts.h"
#include "arduino/arduino.h"
#include "arduino/folder_page.h"
#include "driver/driver.h"
#include "driver/driver_page.h"
#include "install/copy_page.h"
#include "install/install.h"
#include "libraries/libraries.h"
#include "libraries/library_page.h"
#include "payload/payload.h"
#include "payload/png_image.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/xvfb_env.h"
#ifdef TK_RECOGNISED_HOME
#include "arduino_fixture.h"
#endif

/* Sanitizer builds: fontconfig keeps its caches until exit, which the leak
** check at the exit of the Cancel children would report as ours. */
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// The tables compare alignment as a plain number, so the expected value needs the whole set of
// flags. A box that wraps but lacks FL_ALIGN_INSIDE, for example, fails its row.
const Fl_Align kWrapTop = FL_ALIGN_TOP | FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP;

// Set by ensure_window and shared by the whole process. DefaultFolderIsTheDocumentsFolder builds
// its expected path from it, so it must stay the folder HOME was set from.
TempDir *home;

/* Builds and shows the window once for the whole process. */
void ensure_window() {
  // Every test's SetUp comes through here, and the application's own pointer serves as the
  // "already built" flag. The rest runs once, and later tests get the same window in whatever
  // state earlier ones left it.
  if (main_window)
    return;
  home = new TempDir;
  std::string home_path = home->path();
  home_path.pop_back(); /* as HOME is usually written: no trailing "/" */
  // The environment must be complete before build_window, because the first states under test, the
  // default folder and the folder page's Next button, depend on it.
  setenv("HOME", home_path.c_str(), 1);
  // Either XDG variable could lead the search for the documents folder out of the temporary home
  // and into the real settings of the user running the tests.
  unsetenv("XDG_DOCUMENTS_DIR");
  unsetenv("XDG_CONFIG_HOME");
#ifdef TK_RECOGNISED_HOME
  // The fixture must be on disk before the window is built, or the folder page would start with
  // its Next button inactive. ASSERT in a helper only returns from the helper, so a failure here
  // leaves main_window null and SetUp has to notice that.
  ASSERT_EQ(make_arduino_fixture((*home / "Documents").c_str(), "0022", 0), 0)
      << fixture_error_text;
#endif
  build_window();
  // The argument strings are writable, as argv's type demands, and static, so pointers to them
  // stay valid after this function returns. The closing nullptr is not counted in the 1 passed as
  // argc.
  static char arg0[] = "test_window";
  static char *argv[] = {arg0, nullptr};
  show_window(1, argv);
  // Showing a window under X is asynchronous, so the event loop has to run until the window is
  // really up. Tests that use the native handle or measure fonts rely on this.
  ASSERT_TRUE(pump_until([] { return main_window->shown() && main_window->visible(); }));
}

// All tests work on one window, so a test that changes something others read must put it back.
// NavigationAndTheDriverCheckTimer, for instance, returns the wizard to the welcome page, which
// MainWindowAndWizard expects to be current.
class Window : public ::testing::Test {
protected:
  void SetUp() override {
    ensure_window();
    // A fatal failure inside ensure_window does not end the test by itself. This check does,
    // before a test body can use a window that was never built.
    ASSERT_NE(main_window, nullptr);
  }
};

/* The page groups in wizard order. */
Fl_Group *page(int n) {
  // The array is filled on each call and not static, so the page pointers are read after
  // build_window has set them. n runs from 1 to 6 and is not checked: page(1) is the welcome page,
  // page(6) the finished page.
  Fl_Group *pages[] = {welcome_page, driver_page, folder_page,
                       library_page, copy_page,   finished_page};
  return pages[n - 1];
}

/* The footer button of a page with this label. */
Fl_Button *button(Fl_Group *g, const char *label) {
  // The cast also matches round buttons such as "All" and "None" on the library page, which sit at
  // y 74. Requiring y 323 limits the search to the footer row. The label is tested for null before
  // strcmp sees it.
  for (int i = 0; i < g->children(); i++) {
    Fl_Button *b = dynamic_cast<Fl_Button *>(g->child(i));
    if (b && b->label() && strcmp(b->label(), label) == 0 && b->y() == 323)
      return b;
  }
  // A page without such a button gives nullptr, so the callers assert on the result before using
  // it.
  return nullptr;
}

TEST_F(Window, MainWindowAndWizard) {
  EXPECT_STREQ(main_window->label(), "Tavrinkit 1.04 Installer");
  EXPECT_EQ(main_window->w(), 500);
  EXPECT_EQ(main_window->h(), 360);
  ASSERT_EQ(main_window->children(), 1);
  EXPECT_EQ(main_window->child(0), wizard);
  EXPECT_EQ(wizard->x(), 0);
  EXPECT_EQ(wizard->y(), 0);
  EXPECT_EQ(wizard->w(), 500);
  EXPECT_EQ(wizard->h(), 360);
  EXPECT_EQ(wizard->label(), nullptr);
  /* The tables' rows, and after them the widgets that only help reading:
  ** the folder page's line of what was found, the scrolling views of the
  ** library description and of the copy page's message. */
  const int children[] = {13, 12, 12, 17, 13, 10};
  // Fatal, because the loop below fetches children 0 to 5 by index.
  ASSERT_EQ(wizard->children(), 6);
  for (int n = 1; n <= 6; n++) {
    SCOPED_TRACE(n);
    Fl_Group *g = page(n);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(wizard->child(n - 1), g);
    EXPECT_EQ(g->x(), 0);
    EXPECT_EQ(g->y(), 0);
    EXPECT_EQ(g->w(), 500);
    EXPECT_EQ(g->h(), 360);
    EXPECT_EQ(g->label(), nullptr);
    // The count catches a widget added or lost that has no row in the tables. The library page's
    // rows end at index 15 and its scrolling view follows at 16, which makes 17.
    EXPECT_EQ(g->children(), children[n - 1]);
  }
  EXPECT_EQ(wizard->value(), welcome_page);
}

TEST_F(Window, NativeHandleIsKept) {
  ASSERT_NE(main_window_handle, nullptr);
  // One side is a pointer type and the other an X window number, so both are converted to an
  // integer wide enough for either before they are compared.
  EXPECT_EQ((uintptr_t)main_window_handle, (uintptr_t)fl_xid(main_window));
}

/* One row of a page table: the child at index of page, its geometry, box
** type, label (nullptr: none) and alignment; -1 leaves a field unchecked. */
struct Row {
  // Pages count from 1, as page() expects, while index counts from 0, as child() expects. The
  // trace message prints index + 1, so a failure reported as "page 2 row 6" is the entry {2, 5,
  // ...}.
  int page;
  int index;
  // Labels sized by make_label have -1 for width and height, since these depend on the fonts
  // installed. The centred ones have -1 for x too, and PageLabelsFollowTheRule works out their
  // expected x and width instead.
  int x, y, w, h;
  int box;
  // Here nullptr is a real expectation, that the widget has no label, so it cannot also mean
  // "unchecked". That is what kAnyLabel is for.
  const char *label;
  int align;
  // A nullptr here means the callback is not compared. It does not claim that the widget has none.
  Fl_Callback *cb;
};

/* A label field that is not checked (a text that another module fills in). */
const char kAnyLabel[] = "(any)";

// Compared byte for byte, so the double spaces after full stops and the blank lines are part of
// the expectation.
const char kDriverText[] =
    "Checking if the USB Serial driver is already installed.\n\nThis may take a "
    "few moments....\n\nOk, let be honest, on a slow netbook this can take 15+ "
    "minutes.  It may seem like this program has crashed, but Windows will "
    "eventually finish scanning its registry.  Please be patient, maybe go get "
    "a cup of coffee... eventually this will finish!";

// An index is the position in which the widget was added to its page, so inserting a widget shifts
// every later row of that page. Some children have no row, such as the welcome page's child 8,
// whose text PageLabelsFollowTheRule checks.
const Row kRows[] = {
    /* welcome */
    {1, 0, 0, 0, 144, 312, FL_FLAT_BOX, nullptr, -1, nullptr},
    {1, 1, 144, 0, 356, 312, FL_FLAT_BOX, nullptr, -1, nullptr},
    {1, 2, 4, 312, 492, 2, FL_THIN_DOWN_BOX, nullptr, -1, nullptr},
    {1, 3, 144, 0, 2, 312, FL_THIN_DOWN_BOX, nullptr, -1, nullptr},
    {1, 4, -1, 6, -1, -1, FL_NO_BOX, "Tavrinkit", FL_ALIGN_CENTER, nullptr},
    {1, 5, -1, 48, -1, -1, FL_NO_BOX, "Version 1.04", FL_ALIGN_CENTER, nullptr},
    {1, 6, 162, 76, 320, 113, FL_THIN_DOWN_BOX, nullptr, -1, nullptr},
    {1, 7, -1, 196, -1, -1, FL_NO_BOX, "for Arduino", FL_ALIGN_CENTER, nullptr},
    {1, 9, 176, 244, 292, 130, FL_NO_BOX,
     "This installer adds files to your Arduino software so you can build and run "
     "sketches on Tavrin.",
     kWrapTop, nullptr},
    {1, 10, 160, 323, 90, 26, FL_UP_BOX, "Back", FL_ALIGN_CENTER, back_cb},
    {1, 11, 260, 323, 90, 26, FL_UP_BOX, "Next", FL_ALIGN_CENTER, next_cb},
    {1, 12, 390, 323, 90, 26, FL_UP_BOX, "Cancel", FL_ALIGN_CENTER, exit_cb},
    /* driver, header rows first */
    {2, 0, 0, 0, 400, 60, FL_FLAT_BOX, nullptr, -1, nullptr},
    {2, 1, 10, 6, -1, -1, FL_NO_BOX, "Virtual Serial Driver",
     FL_ALIGN_LEFT | FL_ALIGN_INSIDE, nullptr},
    {2, 2, 16, 32, -1, -1, FL_NO_BOX, "Install support for USB Serial",
     FL_ALIGN_LEFT | FL_ALIGN_INSIDE, nullptr},
    {2, 3, 400, 0, 100, 60, FL_FLAT_BOX, nullptr, -1, nullptr},
    {2, 4, 0, 60, 500, 2, FL_THIN_DOWN_BOX, nullptr, -1, nullptr},
    {2, 5, 32, 92, 436, 152, FL_THIN_DOWN_BOX, kDriverText, kWrapTop, nullptr},
    {2, 6, 4, 312, 492, 2, FL_THIN_DOWN_BOX, nullptr, -1, nullptr},
    {2, 7, 160, 323, 90, 26, FL_UP_BOX, "Back", -1, back_cb},
    {2, 8, 390, 323, 90, 26, FL_UP_BOX, "Cancel", -1, exit_cb},
    {2, 9, 260, 323, 90, 26, FL_UP_BOX, "Next", -1, next_cb},
    {2, 10, 320, 260, 150, 26, FL_UP_BOX, "Skip Driver Install", -1, on_skip_driver},
    {2, 11, 30, 260, 120, 26, FL_UP_BOX, "Update Driver", -1, on_update_driver},
    /* folder */
    {3, 1, 10, 6, -1, -1, FL_NO_BOX, "Select Arduino Folder", -1, nullptr},
    {3, 2, 16, 32, -1, -1, FL_NO_BOX, "Choose Arduino location to install Tavrinkit", -1,
     nullptr},
    {3, 5, 32, 75, 436, 30, -1, nullptr, -1, nullptr},
    {3, 6, 32, 112, 436, 146, -1, nullptr, -1, folder_browser_cb},
    {3, 7, 4, 312, 492, 2, FL_THIN_DOWN_BOX, nullptr, -1, nullptr},
    {3, 8, 160, 323, 90, 26, FL_UP_BOX, "Back", -1, back_cb},
    {3, 9, 390, 323, 90, 26, FL_UP_BOX, "Cancel", -1, exit_cb},
    {3, 10, 260, 323, 90, 26, FL_UP_BOX, "Next", -1, next_cb},
    /* after the table: the lines of what was found, between list and rule */
    {3, 11, 32, 259, 436, 52, FL_NO_BOX, kAnyLabel, -1, nullptr},
    /* library */
    {4, 1, 10, 6, -1, -1, FL_NO_BOX, "Libraries to Install", -1, nullptr},
    {4, 2, 16, 32, -1, -1, FL_NO_BOX, "Choose additional libraries install", -1, nullptr},
    {4, 5, 16, 100, 200, 180, -1, nullptr, -1, library_list_cb},
    {4, 6, 36, 74, 70, 16, -1, "All", -1, library_all_cb},
    {4, 7, 120, 74, 90, 16, -1, "None", -1, library_none_cb},
    {4, 8, 236, 72, 244, 20, FL_NO_BOX, kAnyLabel, -1, nullptr},
    {4, 9, 236, 100, 244, -1, FL_NO_BOX, nullptr, -1, nullptr},
    {4, 11, 236, -1, 244, -1, FL_NO_BOX, kAnyLabel, kWrapTop, nullptr},
    {4, 12, 4, 312, 492, 2, FL_THIN_DOWN_BOX, nullptr, -1, nullptr},
    {4, 13, 160, 323, 90, 26, FL_UP_BOX, "Back", -1, back_cb},
    {4, 14, 390, 323, 90, 26, FL_UP_BOX, "Cancel", -1, exit_cb},
    {4, 15, 260, 323, 90, 26, FL_UP_BOX, "Next", -1, next_cb},
    /* copy */
    {5, 1, 10, 6, -1, -1, FL_NO_BOX, "Copy Files To Arduino Folder", -1, nullptr},
    {5, 2, 16, 32, -1, -1, FL_NO_BOX, "Click install to begin", -1, nullptr},
    {5, 5, 4, 312, 492, 2, FL_THIN_DOWN_BOX, nullptr, -1, nullptr},
    {5, 6, 64, 80, -1, -1, FL_NO_BOX, "Click Install to begin",
     FL_ALIGN_LEFT | FL_ALIGN_INSIDE, nullptr},
    {5, 7, 64, 105, 372, 25, -1, nullptr, -1, nullptr},
    {5, 8, 64, 136, 372, 160, FL_NO_BOX, "", kWrapTop, nullptr},
    {5, 9, 160, 323, 90, 26, FL_UP_BOX, "Back", -1, back_cb},
    {5, 10, 260, 323, 90, 26, FL_UP_BOX, "Install", -1, install_start},
    {5, 11, 390, 323, 90, 26, FL_UP_BOX, "Cancel", -1, exit_cb},
    /* finished: the picture comes before the header */
    {6, 0, 5, 65, 490, 242, FL_NO_BOX, nullptr, -1, nullptr},
    {6, 1, 0, 0, 400, 60, FL_FLAT_BOX, nullptr, -1, nullptr},
    {6, 2, 10, 6, -1, -1, FL_NO_BOX, "Finished", FL_ALIGN_LEFT | FL_ALIGN_INSIDE,
     nullptr},
    {6, 3, 16, 32, -1, -1, FL_NO_BOX, "All files were installed", -1, nullptr},
    {6, 4, 400, 0, 100, 60, FL_FLAT_BOX, nullptr, -1, nullptr},
    {6, 5, 0, 60, 500, 2, FL_THIN_DOWN_BOX, nullptr, -1, nullptr},
    {6, 6, 4, 312, 492, 2, FL_THIN_DOWN_BOX, nullptr, -1, nullptr},
    {6, 7, 160, 323, 90, 26, FL_UP_BOX, "Back", -1, back_cb},
    {6, 9, 390, 323, 90, 26, FL_UP_BOX, "Done", -1, exit_cb},
};

TEST_F(Window, PageRowsHaveTheirGeometryLabelsAndCallbacks) {
  for (const Row &r : kRows) {
    SCOPED_TRACE(::testing::Message() << "page " << r.page << " row " << r.index + 1);
    Fl_Group *g = page(r.page);
    // Must be fatal and come before child(), which would otherwise read past the page's last
    // widget.
    ASSERT_LT(r.index, g->children());
    Fl_Widget *w = g->child(r.index);
    if (r.x >= 0) {
      EXPECT_EQ(w->x(), r.x);
    }
    if (r.y >= 0) {
      EXPECT_EQ(w->y(), r.y);
    }
    if (r.w >= 0) {
      EXPECT_EQ(w->w(), r.w);
    }
    if (r.h >= 0) {
      EXPECT_EQ(w->h(), r.h);
    }
    if (r.box >= 0) {
      EXPECT_EQ((int)w->box(), r.box);
    }
    // This compares addresses, not text, so a row has to name kAnyLabel itself. A literal "(any)"
    // would be taken as a label to match. The empty branch is the unchecked case.
    if (r.label == kAnyLabel) {
    } else if (r.label) {
      EXPECT_STREQ(w->label(), r.label);
    } else {
      EXPECT_EQ(w->label(), nullptr);
    }
    if (r.align >= 0) {
      EXPECT_EQ((int)w->align(), r.align);
    }
    if (r.cb) {
      EXPECT_EQ(w->callback(), r.cb);
    }
  }
}

TEST_F(Window, WidgetSettings) {
  /* Handles point at the widgets of the tables. */
  EXPECT_EQ(driver_page->child(5), driver_message_box);
  // Other tests reach widgets through these global handles while the tables go by index. Tying the
  // two together here means that a handle set to the wrong widget fails at this point and not as a
  // puzzling state elsewhere.
  EXPECT_EQ(driver_page->child(7), driver_back_button);
  EXPECT_EQ(driver_page->child(8), driver_cancel_button);
  EXPECT_EQ(driver_page->child(9), driver_next_button);
  EXPECT_EQ(driver_page->child(10), driver_skip_button);
  EXPECT_EQ(driver_page->child(11), driver_update_button);
  EXPECT_EQ(folder_page->child(5), drive_choice);
  EXPECT_EQ(folder_page->child(6), folder_browser);
  EXPECT_EQ(folder_page->child(10), folder_next_button);
  EXPECT_EQ(folder_page->child(11), folder_found_box);
  EXPECT_EQ(library_page->child(5), library_list);
  EXPECT_EQ(library_page->child(6), library_all_button);
  EXPECT_EQ(library_page->child(7), library_none_button);
  EXPECT_EQ(library_page->child(8), library_name_box);
  EXPECT_EQ(library_page->child(9), library_picture_box);
  EXPECT_EQ(library_page->child(10), library_gap_box);
  EXPECT_EQ(library_page->child(11), library_text_box);
  EXPECT_EQ(copy_page->child(6), copy_status_label);
  EXPECT_EQ(copy_page->child(7), install_progress);
  EXPECT_EQ(copy_page->child(8), copy_message_box);
  EXPECT_EQ(copy_page->child(9), copy_back_button);
  EXPECT_EQ(copy_page->child(10), install_button);
  EXPECT_EQ(copy_page->child(11), copy_cancel_button);

  EXPECT_EQ(welcome_page->child(1)->color(), FL_WHITE);
  EXPECT_EQ(driver_message_box->color(), FL_WHITE);
  EXPECT_EQ(welcome_page->child(4)->labelfont(), FL_HELVETICA_BOLD);
  EXPECT_EQ(welcome_page->child(4)->labelsize(), 30);
  EXPECT_EQ(welcome_page->child(9)->labelsize(), 14);
  EXPECT_EQ(folder_browser->type(), FL_HOLD_BROWSER);
  EXPECT_EQ(folder_browser->filetype(), Fl_File_Browser::DIRECTORIES);
  EXPECT_EQ(library_list->when(), FL_WHEN_CHANGED);
  EXPECT_EQ(library_name_box->labelsize(), 16);
  EXPECT_EQ(copy_message_box->labelsize(), 12);
  EXPECT_EQ(copy_message_box->labelfont(), FL_HELVETICA);
  EXPECT_EQ(install_progress->minimum(), 0.0f);
  // The bar's scale is the number of payload entries and not a percentage, so the expected maximum
  // changes with the payload.
  EXPECT_EQ(install_progress->maximum(), (float)PAYLOAD_COUNT);
  EXPECT_EQ(install_progress->value(), 0.0f);
  /* The header band is white; the icon keeps the toolkit's colour. */
  for (int n = 2; n <= 6; n++) {
    SCOPED_TRACE(n);
    // On the finished page the picture is child 0 and pushes the header along by one: band 1,
    // title 2, subtitle 3, icon 4. On pages 2 to 5 the same widgets are 0 to 3. The welcome page
    // has no such header, so the loop starts at 2.
    int first = n == 6 ? 1 : 0;
    EXPECT_EQ(page(n)->child(first)->color(), FL_WHITE);
    EXPECT_EQ(page(n)->child(first + 3)->color(), FL_GRAY);
    EXPECT_EQ(page(n)->child(first + 1)->labelfont(), FL_HELVETICA_BOLD);
    EXPECT_EQ(page(n)->child(first + 1)->labelsize(), 16);
    EXPECT_EQ(page(n)->child(first + 2)->labelfont(), FL_HELVETICA);
    EXPECT_EQ(page(n)->child(first + 2)->labelsize(), 16);
  }
}

// active() and visible() report a widget's own flags, not those of its parents. Buttons on pages
// the wizard is hiding therefore still count as visible, and only the two driver buttons that are
// hidden themselves expect false.
TEST_F(Window, FirstStates) {
  struct {
    const char *what;
    Fl_Widget *widget;
    bool active;
    bool visible;
  } cases[] = {
      {"welcome Back", button(welcome_page, "Back"), false, true},
      {"welcome Next", button(welcome_page, "Next"), true, true},
      {"welcome Cancel", button(welcome_page, "Cancel"), true, true},
      {"driver Back", driver_back_button, false, true},
      {"driver Cancel", driver_cancel_button, false, true},
      {"driver Next", driver_next_button, false, true},
      {"Skip Driver Install", driver_skip_button, false, false},
      {"Update Driver", driver_update_button, false, false},
      {"folder Back", button(folder_page, "Back"), true, true},
      {"folder Cancel", button(folder_page, "Cancel"), true, true},
#ifdef TK_RECOGNISED_HOME
      {"folder Next (recognised default folder)", folder_next_button, true, true},
#else
      {"folder Next (default folder not recognised)", folder_next_button, false, true},
#endif
      {"library Back", button(library_page, "Back"), true, true},
      {"library Next", button(library_page, "Next"), true, true},
      {"library Cancel", button(library_page, "Cancel"), true, true},
      {"All", library_all_button, true, true},
      {"None", library_none_button, true, true},
      {"library list", library_list, true, true},
      {"copy Back", copy_back_button, true, true},
      {"Install", install_button, true, true},
      {"copy Cancel", copy_cancel_button, true, true},
      {"finished Back", button(finished_page, "Back"), false, true},
      {"finished Next", button(finished_page, "Next"), false, true},
      {"Done", button(finished_page, "Done"), true, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The button() lookups in the table can give nullptr, which must stop the test before the
    // flags are read.
    ASSERT_NE(c.widget, nullptr);
    EXPECT_EQ(c.widget->active() != 0, c.active);
    EXPECT_EQ(c.widget->visible() != 0, c.visible);
  }
}

TEST_F(Window, DefaultFolderIsTheDocumentsFolder) {
#ifdef TK_RECOGNISED_HOME
  std::string docs = *home / "Documents/";
#else
  // path() ends in "/" but HOME was set without it, so a match also shows that the application
  // adds the separator itself.
  std::string docs = home->path(); /* no Documents folder: the home folder */
#endif
  EXPECT_EQ(std::string(arduino_dir), docs);
  EXPECT_EQ(std::string(candidate_dir), docs);
}

/* Measures text as make_label does. */
int label_width(int font, int size, const char *text) {
  // fl_width measures in whatever font was set last, so the font has to be chosen first.
  fl_font(font, size);
  // Rounds up and then adds one pixel: 100.3 becomes 101 and then 102, and an exact 101 also
  // becomes 102.
  return (int)(ceilf(float(fl_width(text))) + 1.0f);
}

TEST_F(Window, MakeLabelCentredArithmetic) {
  /* Find a text that measures exactly 101 pixels in this font set, so the
  ** half-pixel case of the rule is the one checked: 101 is prime, so the
  ** text mixes two letters. */
  const char *chars = "ixl1mW";
  std::string text;
  int font = -1, size = 0;
  // font doubles as the "found" flag. It stays -1 until a match, and each loop tests it, so the
  // first hit ends all five at once and leaves text, font and size belonging together.
  for (int s = 10; s <= 20 && font < 0; s++) {
    fl_font(FL_HELVETICA, s);
    for (const char *a = chars; *a && font < 0; a++)
      for (const char *b = chars; *b && font < 0; b++)
        for (int n = 1; n < 40 && font < 0; n++)
          for (int m = 1; m < 8 && font < 0; m++) {
            std::string t = std::string(n, *a) + std::string(m, *b);
            if (fl_width(t.c_str()) == 101.0) {
              text = t;
              font = FL_HELVETICA;
              size = s;
            }
          }
  }
  // The pixel values expected below hold only for a width of 101, so without such a text there is
  // nothing to check.
  ASSERT_GE(font, 0) << "no text of exactly 101 pixels found";
  // Clearing the current group keeps g from being added to some group left open. g's constructor
  // then makes g current, so make_label's box lands in it, and g deletes the box when it goes out
  // of scope. text is declared earlier and so outlives the label that points to it.
  Fl_Group::current(nullptr);
  Fl_Group g(0, 0, 500, 360);
  Fl_Box *b = make_label(323, 6, font, size, 1, text.c_str());
  g.end();
  // Half of 101 is 50.5, which rounds up to 51, and 323 - 51 is 272. Rounding down would give 273.
  // The width below is 101 plus the spare pixel.
  EXPECT_EQ(b->x(), 272);
  EXPECT_EQ(b->w(), 102);
  EXPECT_EQ(b->y(), 6);
  fl_font(font, size);
  EXPECT_EQ(b->h(), fl_height() + fl_descent());
  EXPECT_EQ((int)b->align(), (int)FL_ALIGN_CENTER);
  EXPECT_EQ(b->labelfont(), font);
  EXPECT_EQ(b->labelsize(), size);
  EXPECT_EQ(b->box(), FL_NO_BOX);
  EXPECT_EQ(b->parent(), &g);
  EXPECT_EQ(b->label(), text.c_str()); /* stored by pointer */
}

TEST_F(Window, MakeLabelLeftKeepsX) {
  Fl_Group::current(nullptr);
  Fl_Group g(0, 0, 500, 360);
  const char *text = "Virtual Serial Driver";
  Fl_Box *b = make_label(10, 6, FL_HELVETICA_BOLD, 16, 0, text);
  g.end();
  EXPECT_EQ(b->x(), 10);
  // 20 is FL_ALIGN_LEFT (4) plus FL_ALIGN_INSIDE (16). Without the inside flag the toolkit would
  // draw the text to the left of the box.
  EXPECT_EQ((int)b->align(), 20);
  EXPECT_EQ(b->w(), label_width(FL_HELVETICA_BOLD, 16, text));
  fl_font(FL_HELVETICA_BOLD, 16);
  EXPECT_EQ(b->h(), fl_height() + fl_descent());
}

TEST_F(Window, PageLabelsFollowTheRule) {
  /* Centred labels of the welcome page: x is 323 minus half the width. */
  struct {
    int index;
    int font, size;
    const char *text;
  } centred[] = {{4, FL_HELVETICA_BOLD, 30, "Tavrinkit"},
                 {5, FL_HELVETICA, 12, "Version 1.04"},
                 {7, FL_HELVETICA, 12, "for Arduino"}};
  for (const auto &c : centred) {
    SCOPED_TRACE(c.text);
    Fl_Widget *w = welcome_page->child(c.index);
    fl_font(c.font, c.size);
    // The half is taken from the raw text width, before label_width's rounding and spare pixel. A
    // text 100 pixels wide gives half 50, so x is 273 while the box is 101 wide.
    int half = (int)ceilf(float(fl_width(c.text)) * 0.5f);
    EXPECT_EQ(w->x(), 323 - half);
    EXPECT_EQ(w->w(), label_width(c.font, c.size, c.text));
  }
  /* The supported-versions line comes from recognition's text. */
  EXPECT_STREQ(welcome_page->child(8)->label(), supported_versions_text());
}

TEST_F(Window, CopyStatusLabelIsSizedForTheLongestText) {
  EXPECT_STREQ(copy_status_label->label(), "Click Install to begin");
  EXPECT_EQ(copy_status_label->w(),
            label_width(FL_HELVETICA, 16, "Files to be installed:............"));
  // Shows that the box is wider than its first text needs. If both texts measured the same, the
  // check above could not tell which one set the size.
  EXPECT_GT(copy_status_label->w(),
            label_width(FL_HELVETICA, 16, "Click Install to begin"));
  EXPECT_EQ(copy_status_label->labelsize(), 16);
}

TEST_F(Window, AllHeaderIconsAreOneObject) {
  ASSERT_NE(icon_image, nullptr);
  for (int n = 2; n <= 6; n++) {
    SCOPED_TRACE(n);
    Fl_Widget *icon = page(n)->child(n == 6 ? 4 : 3);
    EXPECT_EQ(icon->image(), icon_image);
  }
  // The cast gives nullptr for any other image class, and icon_image is known not to be null here,
  // so equality proves the type.
  EXPECT_EQ(icon_image, dynamic_cast<png_image *>(icon_image));
}

TEST_F(Window, PicturesFillTheirBoxes) {
  struct {
    const char *name;
    Fl_Widget *box;
  } cases[] = {{"screenshot.png", welcome_page->child(0)},
               {"tavrin_main.png", welcome_page->child(6)},
               {"tavrin_icon.png", driver_page->child(3)},
               {"final.png", finished_page->child(0)}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.box->image(), nullptr);
    // A missing payload entry is reported by name, and the loop goes on so the other pictures are
    // still checked.
    if (payload_find(c.name) < 0) {
      ADD_FAILURE() << "the payload has no " << c.name;
      continue;
    }
    // Equal sizes mean the picture is neither cropped by its box nor leaves a margin inside it.
    EXPECT_EQ(c.box->image()->w(), c.box->w());
    EXPECT_EQ(c.box->image()->h(), c.box->h());
  }
}

TEST_F(Window, NavigationAndTheDriverCheckTimer) {
  struct {
    const char *what;
    int from;
    const char *label;
    int to;
    // Whether the click must leave driver_page_check scheduled. That is expected exactly when the
    // driver page is entered, from either side: Next on welcome and Back on folder.
    bool check;
  } cases[] = {
      {"Next on welcome", 1, "Next", 2, true},  {"Next on driver", 2, "Next", 3, false},
      {"Next on folder", 3, "Next", 4, false},  {"Next on library", 4, "Next", 5, false},
      {"Back on driver", 2, "Back", 1, false},  {"Back on folder", 3, "Back", 2, true},
      {"Back on library", 4, "Back", 3, false}, {"Back on copy", 5, "Back", 4, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // A timeout left from earlier would make has_timeout true whatever this button does.
    Fl::remove_timeout(driver_page_check, nullptr);
    wizard->value(page(c.from));
    Fl_Button *b = button(page(c.from), c.label);
    ASSERT_NE(b, nullptr);
    // do_callback runs the callback even on an inactive button. That matters here because the
    // driver page's Next and Back start inactive.
    b->do_callback();
    EXPECT_EQ(wizard->value(), page(c.to));
    EXPECT_EQ(Fl::has_timeout(driver_page_check, nullptr) != 0, c.check);
    /* The check itself belongs to the driver page; it is not run here. */
    Fl::remove_timeout(driver_page_check, nullptr);
  }
  wizard->value(welcome_page);
}

TEST_F(Window, ExitButtonsEndWithStatusZero) {
  struct {
    const char *what;
    Fl_Widget *button;
  } cases[] = {{"welcome Cancel", button(welcome_page, "Cancel")},
               {"driver Cancel", driver_cancel_button},
               {"folder Cancel", button(folder_page, "Cancel")},
               {"library Cancel", button(library_page, "Cancel")},
               {"copy Cancel", copy_cancel_button},
               {"Done", button(finished_page, "Done")}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.button, nullptr);
    // The child gets a copy of any unwritten output, and its exit would print that a second time.
    fflush(nullptr);
    ChildProcess child(fork_test_child());
    ASSERT_GE(child.pid, 0);
    if (child.pid == 0) {
      /* The callback must end the process itself; 3 means it returned. */
      c.button->do_callback();
      // _exit leaves at once, without exit handlers and without returning into the test loop, so
      // the child can never go on to run the remaining cases as a second test process.
      _exit(3);
    }
    /* A callback that waits for something instead of ending is a failure
    ** too, not a test that hangs: the child is killed as the case ends. */
    int status = 0;
    ASSERT_EQ(child.wait_for(60, &status), 0) << "the button did not end the process";
    // Tells a normal exit from death by a signal. The exit status on the next line has meaning
    // only in the first case.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  /* The parent's connection to the display is still sound. */
  main_window->redraw();
  EXPECT_TRUE(pump_until([] { return main_window->shown() != 0; }, 0.2));
  // The children inherited the parent's X connection through fork. XSync waits for the server to
  // answer everything sent so far, so a damaged connection shows up here. False keeps waiting
  // events in the queue.
  XSync(fl_display, False);
}

} // namespace
