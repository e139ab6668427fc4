/*
** The folder page as the real window builds it at start-up: it starts in
** the user's Documents folder and offers Next at once when that folder is
** an Arduino folder (the sample payload's rules, a stand-in folder).
*/
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Browser.H>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "app/app.h"
#include "parts/page_parts.h"
#include "arduino/arduino.h"
#include "arduino/folder_page.h"
#include "arduino_fixture.h"
#include "support/temp_dir.h"

TEST(FolderWindow, StartsInDocumentsAndRecognisesIt) {
  TempDir tmp;
  std::string docs = tmp / "home/Arduino 0023";
  ASSERT_EQ(make_arduino_fixture(docs.c_str(), "0023", 0), 0) << fixture_error_text;
  setenv("HOME", (tmp / "home").c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
  build_window();
  EXPECT_EQ(std::string(arduino_dir), docs + "/");
  EXPECT_EQ(std::string(candidate_dir), docs + "/");
  EXPECT_TRUE(folder_next_button->active());
  EXPECT_STREQ(version_prefix, "0023");
  ASSERT_GT(drive_choice->size(), 1);
  EXPECT_EQ(std::string(drive_choice->text()), docs + "/");
  EXPECT_NE(folder_browser->size(), 0);
  EXPECT_STREQ(folder_browser->text(1), "../");
}
