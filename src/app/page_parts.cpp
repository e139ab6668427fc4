/*
** The parts every page is built from: the page group, the header band with
** the shared icon, the footer rule and buttons, and payload pictures.
*/
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>

#include "app/page_parts.h"
#include "payload/payload.h"
#include "payload/png_image.h"

Fl_Wizard *wizard;
png_image *icon_image;

Fl_Group *begin_page(void) { return new Fl_Group(0, 0, 500, 360); }

void page_header(const char *title, const char *subtitle) {
  Fl_Box *band = new Fl_Box(FL_FLAT_BOX, 0, 0, 400, 60, nullptr);
  band->color(FL_WHITE);
  make_label(10, 6, FL_HELVETICA_BOLD, 16, 0, title);
  make_label(16, 32, FL_HELVETICA, 16, 0, subtitle);
  Fl_Box *icon = new Fl_Box(FL_FLAT_BOX, 400, 0, 100, 60, nullptr);
  icon->image(icon_image);
  new Fl_Box(FL_THIN_DOWN_BOX, 0, 60, 500, 2, nullptr);
}

void footer_rule(void) { new Fl_Box(FL_THIN_DOWN_BOX, 4, 312, 492, 2, nullptr); }

Fl_Button *footer_button(int x, const char *label, Fl_Callback *cb) {
  Fl_Button *b = new Fl_Button(x, 323, 90, 26, label);
  if (cb)
    b->callback(cb);
  return b;
}

png_image *page_picture(const char *name) { return new png_image(payload_find(name)); }
