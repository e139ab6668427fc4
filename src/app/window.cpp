/*
** Building the wizard window: six pages of one 500 by 360 window, all made
** at start-up. The page modules fill their pages' contents and own their
** callbacks; this file only creates the widgets, in the order and with the
** geometry, labels and first states that each page needs.
*/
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
#include <FL/filename.H>
#include <FL/x.H>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "app/app.h"
#include "arduino/arduino.h"
#include "driver/driver.h"
#include "install/install.h"
#include "libraries/libraries.h"
#include "payload/payload.h"
#include "payload/png_image.h"

/* FL_ALIGN_TOP | FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP */
static const Fl_Align kWrapTopLeft = 149;

/* The three footer slots. */
enum { kBackX = 160, kMiddleX = 260, kRightX = 390 };

static void footer_rule(void) { new Fl_Box(FL_THIN_DOWN_BOX, 4, 312, 492, 2, nullptr); }

static Fl_Button *footer_button(int x, const char *label, Fl_Callback *cb) {
  Fl_Button *b = new Fl_Button(x, 323, 90, 26, label);
  if (cb)
    b->callback(cb);
  return b;
}

static Fl_Group *begin_page(void) { return new Fl_Group(0, 0, 500, 360); }

/* The header of pages 2 to 6: white band, title, subtitle, icon, rule. */
static void page_header(const char *title, const char *subtitle) {
  Fl_Box *band = new Fl_Box(FL_FLAT_BOX, 0, 0, 400, 60, nullptr);
  band->color(FL_WHITE);
  make_label(10, 6, FL_HELVETICA_BOLD, 16, 0, title);
  make_label(16, 32, FL_HELVETICA, 16, 0, subtitle);
  Fl_Box *icon = new Fl_Box(FL_FLAT_BOX, 400, 0, 100, 60, nullptr);
  icon->image(icon_image);
  new Fl_Box(FL_THIN_DOWN_BOX, 0, 60, 500, 2, nullptr);
}

static png_image *picture(const char *name) { return new png_image(payload_find(name)); }

static void build_welcome_page(void) {
  welcome_page = begin_page();
  Fl_Box *shot = new Fl_Box(FL_FLAT_BOX, 0, 0, 144, 312, nullptr);
  shot->image(picture("screenshot.png"));
  Fl_Box *white = new Fl_Box(FL_FLAT_BOX, 144, 0, 356, 312, nullptr);
  white->color(FL_WHITE);
  footer_rule();
  new Fl_Box(FL_THIN_DOWN_BOX, 144, 0, 2, 312, nullptr);
  make_label(323, 6, FL_HELVETICA_BOLD, 30, 1, "Tavrinkit");
  make_label(323, 48, FL_HELVETICA, 12, 1, "Version 1.04");
  Fl_Box *logo = new Fl_Box(FL_THIN_DOWN_BOX, 162, 76, 320, 113, nullptr);
  logo->image(picture("tavrin_main.png"));
  make_label(323, 196, FL_HELVETICA, 12, 1, "for Arduino");
  make_label(323, 212, FL_HELVETICA, 12, 1, supported_versions_text());
  Fl_Box *intro = new Fl_Box(FL_NO_BOX, 176, 244, 292, 130,
                             "This installer adds files to your Arduino software so "
                             "you can build and run sketches on Tavrin.");
  intro->labelfont(FL_HELVETICA);
  intro->labelsize(14);
  intro->align(kWrapTopLeft);
  footer_button(kBackX, "Back", back_cb)->deactivate();
  footer_button(kMiddleX, "Next", next_cb);
  footer_button(kRightX, "Cancel", exit_cb);
  welcome_page->end();
}

static void build_driver_page(void) {
  driver_page = begin_page();
  page_header("Virtual Serial Driver", "Install support for USB Serial");
  driver_message_box = new Fl_Box(
      FL_THIN_DOWN_BOX, 32, 92, 436, 152,
      "Checking if the USB Serial driver is already installed.\n\nThis may take a "
      "few moments....\n\nOk, let be honest, on a slow netbook this can take 15+ "
      "minutes.  It may seem like this program has crashed, but Windows will "
      "eventually finish scanning its registry.  Please be patient, maybe go get "
      "a cup of coffee... eventually this will finish!");
  driver_message_box->align(kWrapTopLeft);
  driver_message_box->color(FL_WHITE);
  footer_rule();
  driver_back_button = footer_button(kBackX, "Back", back_cb);
  driver_back_button->deactivate();
  driver_cancel_button = footer_button(kRightX, "Cancel", exit_cb);
  driver_cancel_button->deactivate();
  driver_next_button = footer_button(kMiddleX, "Next", next_cb);
  driver_next_button->deactivate();
  driver_skip_button = new Fl_Button(320, 260, 150, 26, "Skip Driver Install");
  driver_skip_button->callback(on_skip_driver);
  driver_skip_button->deactivate();
  driver_skip_button->hide();
  driver_update_button = new Fl_Button(30, 260, 120, 26, "Update Driver");
  driver_update_button->callback(on_update_driver);
  driver_update_button->deactivate();
  driver_update_button->hide();
  driver_page->end();
}

static void build_folder_page(void) {
  folder_page = begin_page();
  page_header("Select Arduino Folder", "Choose Arduino location to install Tavrinkit");
  snprintf(arduino_dir, sizeof arduino_dir, "%s", default_folder());
  snprintf(candidate_dir, sizeof candidate_dir, "%s", arduino_dir);
  drive_choice = new Fl_Choice(32, 75, 436, 30);
  fill_drive_choice();
  folder_browser = new Fl_File_Browser(32, 112, 436, 186);
  folder_browser->type(FL_HOLD_BROWSER);
  folder_browser->filetype(Fl_File_Browser::DIRECTORIES);
  folder_browser->load(arduino_dir, fl_casenumericsort);
  filter_folder_browser();
  folder_browser->callback(folder_browser_cb);
  footer_rule();
  footer_button(kBackX, "Back", back_cb);
  footer_button(kRightX, "Cancel", exit_cb);
  folder_next_button = footer_button(kMiddleX, "Next", next_cb);
  if (detect_version(candidate_dir) == 1)
    folder_next_button->activate();
  else
    folder_next_button->deactivate();
  folder_page->end();
}

static void build_library_page(void) {
  library_page = begin_page();
  page_header("Libraries to Install", "Choose additional libraries install");
  library_list = new Fl_Check_Browser(16, 100, 200, 180);
  fill_library_list();
  library_list->when(FL_WHEN_CHANGED);
  library_list->callback(library_list_cb);
  library_all_button = new Fl_Round_Button(36, 74, 70, 16, "All");
  library_all_button->callback(library_all_cb);
  library_none_button = new Fl_Round_Button(120, 74, 90, 16, "None");
  library_none_button->callback(library_none_cb);
  library_name_box = new Fl_Box(FL_NO_BOX, 236, 72, 244, 20, nullptr);
  library_name_box->labelsize(16);
  library_picture_box = new Fl_Box(FL_NO_BOX, 236, 100, 244, 64, nullptr);
  library_gap_box = new Fl_Box(FL_NO_BOX, 236, 164, 244, 8, nullptr);
  library_text_box = new Fl_Box(FL_NO_BOX, 236, 172, 244, 120, nullptr);
  library_text_box->align(kWrapTopLeft);
  show_library_preview(0);
  footer_rule();
  footer_button(kBackX, "Back", back_cb);
  footer_button(kRightX, "Cancel", exit_cb);
  footer_button(kMiddleX, "Next", next_cb);
  library_page->end();
}

static void build_copy_page(void) {
  copy_page = begin_page();
  page_header("Copy Files To Arduino Folder", "Click install to begin");
  footer_rule();
  /* Sized for the widest text it shows, then given its first text. */
  copy_status_label =
      make_label(64, 80, FL_HELVETICA, 16, 0, "Files to be installed:............");
  copy_status_label->label("Click Install to begin");
  install_progress = new Fl_Progress(64, 105, 372, 25);
  install_progress->minimum(0);
  install_progress->maximum((float)PAYLOAD_COUNT);
  install_progress->value(0);
  copy_message_box = new Fl_Box(FL_NO_BOX, 64, 136, 372, 160, "");
  copy_message_box->labelfont(FL_HELVETICA);
  copy_message_box->labelsize(12);
  copy_message_box->align(kWrapTopLeft);
  copy_back_button = footer_button(kBackX, "Back", back_cb);
  install_button = footer_button(kMiddleX, "Install", install_start);
  copy_cancel_button = footer_button(kRightX, "Cancel", exit_cb);
  copy_page->end();
}

static void build_finished_page(void) {
  finished_page = begin_page();
  Fl_Box *final_box = new Fl_Box(FL_NO_BOX, 5, 65, 490, 242, nullptr);
  final_box->image(picture("final.png"));
  page_header("Finished", "All files were installed");
  footer_rule();
  footer_button(kBackX, "Back", back_cb)->deactivate();
  footer_button(kMiddleX, "Next", nullptr)->deactivate();
  footer_button(kRightX, "Done", exit_cb);
  finished_page->end();
}

void build_window(void) {
  main_window = new Fl_Window(500, 360, "Tavrinkit 1.04 Installer");
  wizard = new Fl_Wizard(0, 0, 500, 360);
  build_welcome_page();
  icon_image = picture("tavrin_icon.png");
  build_driver_page();
  build_folder_page();
  build_library_page();
  build_copy_page();
  build_finished_page();
  wizard->end();
  main_window->end();
}

void show_window(int argc, char **argv) {
  main_window->show(argc, argv);
#ifdef _WIN32
  main_window_handle = fl_xid(main_window);
#else
  main_window_handle = (HWND)(uintptr_t)fl_xid(main_window);
#endif
}
