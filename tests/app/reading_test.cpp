/*
** Texts longer than their box, in the real window on a private X server:
** the sample's longest library description and the error page's advice.
** What the screen shows below the box must stay the page's background (no
** text runs over the footer rule or under the buttons), and the end of the
** text must come into view when the reader turns the mouse wheel over it
** (real wheel clicks through the X server).
*/
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Check_Browser.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Window.H>
#include <FL/Fl_Wizard.H>
#include <FL/fl_draw.H>

#include <string>
#include <vector>

#include "app/app.h"
#include "parts/page_parts.h"
#include "errors/error_text.h"
#include "install/copy_page.h"
#include "install/install.h"
#include "libraries/libraries.h"
#include "libraries/library_page.h"
#include "payload/payload.h"
#include "support/temp_dir.h"
#include "support/xvfb_env.h"

/* Last: the X headers define names (None) that clash with GoogleTest. */
#include <FL/x.H>

namespace {

struct Pixels {
  int x, y, w, h;
  std::vector<unsigned char> rgb;
  const unsigned char *at(int px, int py) const {
    return &rgb[3 * ((size_t)(py - y) * (size_t)w + (size_t)(px - x))];
  }
};

/* What the window shows in the rectangle, read back from the X server. */
Pixels grab(int x, int y, int w, int h) {
  Fl::flush();
  main_window->make_current();
  Pixels p{x, y, w, h, std::vector<unsigned char>((size_t)w * h * 3)};
  fl_read_image(p.rgb.data(), x, y, w, h);
  return p;
}

/* The number of pixels in the rectangle that differ from the colour at
** (ref_x, ref_y), a spot of bare page. */
int foreign_pixels(int x, int y, int w, int h, int ref_x, int ref_y) {
  Pixels ref = grab(ref_x, ref_y, 1, 1);
  Pixels p = grab(x, y, w, h);
  int n = 0;
  for (int py = y; py < y + h; py++)
    for (int px = x; px < x + w; px++)
      if (memcmp(p.at(px, py), ref.rgb.data(), 3) != 0)
        n++;
  return n;
}

/* The view that shows box's text (the page's last child over its place). */
Fl_Text_Display *view_of(Fl_Box *box) {
  Fl_Group *g = box->parent();
  for (int i = 0; i < g->children(); i++) {
    Fl_Text_Display *v = dynamic_cast<Fl_Text_Display *>(g->child(i));
    if (v && v->x() == box->x() && v->y() == box->y() && v->w() == box->w() &&
        v->h() == box->h())
      return v;
  }
  return nullptr;
}

/* The number of the first line shown, which the view keeps to itself. */
struct view_lines : Fl_Text_Display {
  static int top(Fl_Text_Display *v) { return v->*(&view_lines::mTopLineNum); }
};

/* The text the view holds (the buffer hands out a copy to free). */
std::string text_of(Fl_Text_Display *v) {
  char *text = v->buffer()->text();
  std::string copy = text;
  free(text);
  return copy;
}

bool end_in_view(Fl_Text_Display *v) {
  int x = 0, y = 0;
  return v->position_to_xy(v->buffer()->length(), &x, &y) != 0;
}

/* Turns the mouse wheel down over the view with xdotool until the end of
** its text is shown; false when forty turns do not get there. */
bool wheel_to_end(Fl_Text_Display *v) {
  for (int turn = 0; turn < 40 && !end_in_view(v); turn++) {
    char cmd[200];
    snprintf(cmd, sizeof cmd, "xdotool mousemove --window %lu %d %d click 5",
             (unsigned long)fl_xid(main_window), v->x() + v->w() / 2,
             v->y() + v->h() / 2);
    if (run_command(cmd) != 0)
      return false;
    int before = view_lines::top(v);
    if (!pump_until([&] { return view_lines::top(v) != before; }, 2.0))
      return false; /* the wheel did not move it */
  }
  return end_in_view(v);
}

class Reading : public ::testing::Test {
protected:
  static TempDir *home;
  static void SetUpTestSuite() {
    home = new TempDir;
    setenv("HOME", home->path().c_str(), 1);
    build_window();
    main_window->show();
    ASSERT_TRUE(pump_until([] { return main_window->visible() != 0; }));
    /* Shown is not yet drawn: wait for the welcome page's white panel. */
    ASSERT_TRUE(pump_until([] {
      Pixels p = grab(300, 300, 1, 1);
      return p.rgb[0] == 255 && p.rgb[1] == 255 && p.rgb[2] == 255;
    }));
  }
  static void TearDownTestSuite() {
    delete home;
    home = nullptr;
  }
};
TempDir *Reading::home;

} // namespace

TEST_F(Reading, TheLongestDescriptionStaysInItsColumnAndScrollsToItsEnd) {
  /* The library with the longest description of the sample payload. */
  int longest = -1;
  size_t longest_size = 0;
  for (int k = 0; k < library_count; k++) {
    std::string entry = std::string("libraries/") + library_names[k] + ".txt";
    int i = payload_find(entry.c_str());
    if (i >= 0 && payload_sizes[i] > longest_size) {
      longest = k;
      longest_size = payload_sizes[i];
    }
  }
  ASSERT_GE(longest, 0);
  ASSERT_GT(longest_size, 1023u) << "the sample's longest description is over the cut";
  wizard->value(library_page);
  show_library_preview(longest);
  ASSERT_TRUE(pump_until([] { return library_page->visible() != 0; }));
  EXPECT_EQ(1023u, strlen(library_text_box->label())) << "the cut at 1023 bytes stays";
  EXPECT_LT(0, foreign_pixels(236, 172, 244, 40, 225, 200)) << "the text is drawn";
  /* Below the column down to the footer rule, and the footer under it:
  ** nothing but page, compared with a bare spot right of the list. */
  EXPECT_EQ(0, foreign_pixels(236, 283, 244, 312 - 283, 225, 200));
  EXPECT_EQ(0, foreign_pixels(251, 316, 8, 350 - 316, 225, 200)) << "Back to Next";
  EXPECT_EQ(0, foreign_pixels(351, 316, 38, 350 - 316, 225, 200)) << "Next to Cancel";

  Fl_Text_Display *v = view_of(library_text_box);
  ASSERT_NE(nullptr, v);
  EXPECT_EQ(v->y() + v->h(), 282) << "the preview column ends at y 282";
  EXPECT_EQ(std::string(library_text_box->label()), text_of(v));
  EXPECT_FALSE(end_in_view(v)) << "the text is longer than the column";
  EXPECT_TRUE(wheel_to_end(v));
  EXPECT_EQ(0, foreign_pixels(236, 283, 244, 312 - 283, 225, 200)) << "after scrolling";
}

TEST_F(Reading, TheWholeAdviceOfTheErrorPageCanBeRead) {
  wizard->value(copy_page);
  report_error(
      "Unable to write file \"tools/avr/bin/tavrin-loader-for-every-board.exe\"");
  antivirus_hint = 1; /* the longest advice: every paragraph */
  show_install_error(nullptr);
  ASSERT_TRUE(pump_until([] { return copy_page->visible() != 0; }));
  EXPECT_LT(0, foreign_pixels(64, 136, 372, 40, 450, 200)) << "the advice is drawn";
  /* Between the box (which ends at y 296) and the footer rule. */
  EXPECT_EQ(0, foreign_pixels(64, 297, 372, 312 - 297, 450, 200));
  Fl_Text_Display *v = view_of(copy_message_box);
  ASSERT_NE(nullptr, v);
  std::string shown = text_of(v);
  EXPECT_EQ(std::string(copy_message_box->label()), shown);
  EXPECT_EQ(0u, shown.find(error_text)) << "the advice begins with the message";
  EXPECT_FALSE(end_in_view(v)) << "the advice is longer than the box";
  EXPECT_TRUE(wheel_to_end(v));
  EXPECT_EQ(0, foreign_pixels(64, 297, 372, 312 - 297, 450, 200)) << "after scrolling";
}
