/*
** The library page in the real window on a private X server: which items
** the payload makes and in what order, the All/None round buttons against
** the list for every event of the state table, the preview's geometry for a
** 110-pixel picture, none, and one taller than the column, the cut of a long
** description, and a real mouse click on an item's check box.
*/
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Check_Browser.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Window.H>
#include <FL/Fl_Wizard.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <string>

#include "app/app.h"
#include "parts/page_parts.h"
#include "libraries/libraries.h"
#include "libraries/library_page.h"
#include "payload/payload.h"
#include "support/temp_dir.h"
#include "support/xvfb_env.h"

namespace {

class LibraryPage : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (main_window)
      return;
    /* Static, so that the folder is removed when the process ends. */
    static TempDir home;
    setenv("HOME", home.path().c_str(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");
    unsetenv("XDG_CONFIG_HOME");
    build_window();
    static char arg0[] = "library_page_test";
    static char *argv[] = {arg0, nullptr};
    show_window(1, argv);
    wizard->value(library_page);
    ASSERT_TRUE(
        pump_until([] { return main_window->shown() && main_window->visible(); }));
  }
  void SetUp() override {
    library_list->check_none();
    choose_all_libraries(false); /* what the page would write back */
    library_all_button->value(0);
    library_none_button->value(0);
  }
};

std::string geometry(Fl_Widget *w) {
  return std::to_string(w->x()) + "," + std::to_string(w->y()) + "," +
         std::to_string(w->w()) + "," + std::to_string(w->h());
}

std::string states() {
  std::string s = library_all_button->value() ? "all:on " : "all:off ";
  s += library_none_button->value() ? "none:on " : "none:off ";
  for (int i = 1; i <= library_list->nitems(); i++)
    s += library_list->checked(i) ? "x" : ".";
  return s;
}

/* A click on a round button: the toolkit flips its state, then calls back. */
void click_round(Fl_Round_Button *b) {
  b->value(!b->value());
  b->do_callback();
}

TEST_F(LibraryPage, ItemsInPayloadOrder) {
  ASSERT_EQ(5, library_list->nitems());
  EXPECT_STREQ("A", library_list->text(1));
  EXPECT_STREQ("B", library_list->text(2));
  EXPECT_EQ(std::string(255, 'L'), library_list->text(3)); /* 256 characters make none */
  EXPECT_STREQ("C", library_list->text(4));
  EXPECT_STREQ("D", library_list->text(5));
  EXPECT_EQ(0, library_list->nchecked());
}

TEST_F(LibraryPage, FindAndChecked) {
  EXPECT_EQ(2, find_library("B"));
  EXPECT_EQ(2, find_library("B")); /* from the cache */
  EXPECT_EQ(1, find_library("A"));
  EXPECT_EQ(0, find_library("a"));
  EXPECT_EQ(0, find_library(std::string(256, 'M').c_str()));
  EXPECT_FALSE(library_checked("A"));
  /* A click checks the box and calls the list's callback, which writes the
  ** selection that library_checked reads. */
  library_list->checked(1, 1);
  library_list->do_callback();
  EXPECT_TRUE(library_checked("A"));
  EXPECT_FALSE(library_checked("a"));
  EXPECT_FALSE(library_checked("Z"));
  EXPECT_FALSE(library_checked(""));
}

TEST_F(LibraryPage, RoundButtonStateTable) {
  struct Step {
    const char *event;
    void (*act)();
    const char *after;
  } steps[] = {
      {"start-up", [] {}, "all:off none:off ....."},
      {"All turns on", [] { click_round(library_all_button); }, "all:on none:off xxxxx"},
      {"All turns off", [] { click_round(library_all_button); },
       "all:off none:off xxxxx"},
      {"None turns on", [] { click_round(library_none_button); },
       "all:off none:on ....."},
      {"None turns off", [] { click_round(library_none_button); },
       "all:off none:off ....."},
      {"list change, some checked",
       [] {
         library_list->checked(2, 1);
         library_list->do_callback();
       },
       "all:off none:off .x..."},
      {"check the rest one by one",
       [] {
         for (int i : {1, 3, 4, 5}) {
           library_list->checked(i, 1);
           library_list->do_callback();
         }
       },
       "all:on none:off xxxxx"},
      {"uncheck all but one",
       [] {
         for (int i : {1, 2, 3, 4}) {
           library_list->checked(i, 0);
           library_list->do_callback();
         }
       },
       "all:off none:off ....x"},
      {"uncheck the last checked",
       [] {
         library_list->checked(5, 0);
         library_list->do_callback();
       },
       "all:off none:on ....."},
      {"None off while list says none", [] { click_round(library_none_button); },
       "all:off none:off ....."},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.event);
    s.act();
    EXPECT_EQ(s.after, states());
    /* What the routing reads follows every change of the page. */
    ASSERT_EQ(library_count, library_list->nitems());
    for (int k = 0; k < library_count; k++)
      EXPECT_EQ(library_chosen[k], library_list->checked(k + 1) != 0) << "item " << k + 1;
  }
}

TEST_F(LibraryPage, PreviewGeometry) {
  struct Case {
    int k;
    const char *name;
    const char *picture, *gap, *text;
    int picture_w;
    std::string description;
  } cases[] = {
      {0, "A", "236,100,244,110", "236,210,244,12", "236,222,244,60", 50, "About A."},
      {1, "B", "236,100,244,0", "236,100,244,12", "236,112,244,170", 0, ""},
      {-1, nullptr, "236,100,244,0", "236,100,244,12", "236,112,244,170", 0, ""},
      {5, nullptr, "236,100,244,0", "236,100,244,12", "236,112,244,170", 0, ""},
      /* Taller than the column: scaled to 170 pixels, the text box keeps 0. */
      {4, "D", "236,100,244,170", "236,270,244,12", "236,282,244,0", 25, "Tall"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.k);
    show_library_preview(c.k);
    if (c.name) {
      EXPECT_STREQ(c.name, library_name_box->label());
      EXPECT_EQ(library_list->text(c.k + 1), library_name_box->label()); /* not a copy */
    } else {
      EXPECT_TRUE(!library_name_box->label() || !library_name_box->label()[0]);
    }
    EXPECT_EQ(c.picture, geometry(library_picture_box));
    EXPECT_EQ(c.gap, geometry(library_gap_box));
    EXPECT_EQ(c.text, geometry(library_text_box));
    ASSERT_NE(nullptr, library_picture_box->image());
    EXPECT_EQ(c.picture_w, library_picture_box->image()->w());
    EXPECT_EQ(c.description, library_text_box->label());
    EXPECT_TRUE(pump_until([] { return !main_window->damage(); }, 1.0));
  }
  /* Beyond the items: nothing changes. */
  show_library_preview(0);
  show_library_preview(6);
  EXPECT_STREQ("A", library_name_box->label());
  EXPECT_EQ("236,222,244,60", geometry(library_text_box));
}

TEST_F(LibraryPage, LongDescriptionIsCutAt1023Bytes) {
  int i = payload_find("libraries/C.txt");
  ASSERT_GT(payload_sizes[i], 1023u);
  show_library_preview(3);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(payload_data[i]), 1023),
            library_text_box->label());
}

/* A real click on item 2 under Xvfb checks it and previews it. */
TEST_F(LibraryPage, MouseClickOnAnItem) {
  /* Click only once the page has been drawn: the first expose comes after
  ** the window is mapped. */
  main_window->redraw();
  ASSERT_TRUE(pump_until([] { return !main_window->damage(); }));
  Window wid = fl_xid(main_window);
  int x = library_list->x() + 10;
  fl_font(library_list->textfont(), library_list->textsize());
  int item_h = fl_height() + 2; /* the check browser's line height */
  int y = library_list->y() + Fl::box_dy(library_list->box()) + item_h * 3 / 2;
  std::string cmd = "xdotool mousemove --window " + std::to_string(wid) + " " +
                    std::to_string(x) + " " + std::to_string(y) + " click 1";
  ASSERT_EQ(0, run_command(cmd));
  ASSERT_TRUE(pump_until([] { return library_list->nchecked() == 1; }));
  EXPECT_TRUE(library_list->checked(2));
  EXPECT_STREQ("B", library_name_box->label());
  EXPECT_EQ("all:off none:off .x...", states());
  EXPECT_TRUE(library_checked("B"));
  EXPECT_FALSE(library_checked("A"));
}

} // namespace
