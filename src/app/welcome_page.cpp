/*
** The welcome page: the screenshot strip, the product name and version,
** the logo, the Arduino versions this build supports, and the introduction.
*/
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>

#include "app/app.h"
#include "parts/page_parts.h"
#include "arduino/arduino.h"
#include "payload/png_image.h"

// Builds the wizard's first page as one group, with a picture on the left and text on a white
// panel to the right. It draws no shared header, so it can be built before icon_image exists.
// Build it once per process, because the supported versions text grows with each call.
Fl_Group *welcome_page;

Fl_Group *build_welcome_page(void) {
  welcome_page = begin_page();
  Fl_Box *shot = new Fl_Box(FL_FLAT_BOX, 0, 0, 144, 312, nullptr);
  shot->image(page_picture("screenshot.png"));
  Fl_Box *white = new Fl_Box(FL_FLAT_BOX, 144, 0, 356, 312, nullptr);
  white->color(FL_WHITE);
  footer_rule();
  // Comes after the white panel, which covers the same columns and would otherwise paint over this
  // divider.
  new Fl_Box(FL_THIN_DOWN_BOX, 144, 0, 2, 312, nullptr);
  // 323 is the middle of the panel right of the divider: (146 + 500) / 2.
  make_label(323, 6, FL_HELVETICA_BOLD, 30, 1, "Tavrinkit");
  make_label(323, 48, FL_HELVETICA, 12, 1, "Version 1.04");
  Fl_Box *logo = new Fl_Box(FL_THIN_DOWN_BOX, 162, 76, 320, 113, nullptr);
  logo->image(page_picture("tavrin_main.png"));
  make_label(323, 196, FL_HELVETICA, 12, 1, "for Arduino");
  make_label(323, 212, FL_HELVETICA, 12, 1, supported_versions_text());
  Fl_Box *intro = new Fl_Box(FL_NO_BOX, 176, 244, 292, 130,
                             "This installer adds files to your Arduino software so "
                             "you can build and run sketches on Tavrin.");
  intro->labelfont(FL_HELVETICA);
  intro->labelsize(14);
  intro->align(kWrapTopLeft);
  // Inactive because no page comes before this one.
  footer_button(kBackX, "Back", back_cb)->deactivate();
  forward_button(footer_button(kMiddleX, "Next", next_cb));
  footer_button(kRightX, "Cancel", exit_cb);
  welcome_page->end();
  return welcome_page;
}
