/*
** The parts every page is built from: the page group, the header band with
** the shared icon, the footer rule and buttons, payload pictures, the
** scrolling view of a text longer than its box; and
** the keyboard use that all pages share (Enter, Tab in screen order).
*/
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Wizard.H>
#include <stdlib.h>
#include <string.h>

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

Fl_Text_Display *reading_view(Fl_Box *box) {
  Fl_Text_Display *view = new Fl_Text_Display(box->x(), box->y(), box->w(), box->h());
  view->box(FL_NO_BOX);
  view->color(box->parent() ? box->parent()->color() : FL_BACKGROUND_COLOR);
  view->textfont(box->labelfont());
  view->textsize(box->labelsize());
  view->textcolor(box->labelcolor());
  view->buffer(new Fl_Text_Buffer());
  view->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
  view->scrollbar_width(14);
  /* The mouse and its wheel read it; Tab keeps the page's own stops. */
  view->clear_visible_focus();
  box->labeltype(FL_NO_LABEL);
  box->user_data(view);
  reading_view_follow(box);
  return view;
}

void reading_view_follow(Fl_Box *box) {
  Fl_Text_Display *view = (Fl_Text_Display *)box->user_data();
  if (!view)
    return;
  if (view->x() != box->x() || view->y() != box->y() || view->w() != box->w() ||
      view->h() != box->h())
    view->resize(box->x(), box->y(), box->w(), box->h());
  const char *text = box->label() ? box->label() : "";
  char *shown = view->buffer()->text();
  if (strcmp(shown, text) != 0) {
    view->buffer()->text(text);
    view->scroll(1, 0);
  }
  free(shown);
  view->redraw();
}

png_image *page_picture(const char *name) { return new png_image(payload_find(name)); }

Fl_Button *forward_button(Fl_Button *b) {
  b->shortcut(FL_Enter);
  return b;
}

static int (*key_handlers[8])(int key);
static int key_handler_count;

void keyboard_handler(int (*handler)(int key)) {
  if (key_handler_count < 8)
    key_handlers[key_handler_count++] = handler;
}

static Fl_Widget *tab_stops[8];
static int tab_stop_count;

void keyboard_reaches(Fl_Widget *w) {
  if (tab_stop_count < 8)
    tab_stops[tab_stop_count++] = w;
}

/* Gives w the keyboard: as it asks, or for a registered Tab stop anyway. */
static int give_focus(Fl_Widget *w) {
  if (w->take_focus())
    return 1;
  for (int i = 0; i < tab_stop_count; i++)
    if (tab_stops[i] == w) {
      Fl::focus(w);
      return 1;
    }
  return 0;
}

/* Screen order: by top edge, then by left edge. */
static int screen_order(const void *a, const void *b) {
  const Fl_Widget *wa = *(Fl_Widget *const *)a, *wb = *(Fl_Widget *const *)b;
  if (wa->y() != wb->y())
    return wa->y() < wb->y() ? -1 : 1;
  return wa->x() < wb->x() ? -1 : (wa->x() > wb->x() ? 1 : 0);
}

/* Moves the focus to the next (step 1) or previous (-1) widget of the shown
** page that takes it, in screen order, wrapping around. 1 when it moved. */
static int move_focus(int step) {
  Fl_Group *page = wizard ? (Fl_Group *)wizard->value() : nullptr;
  if (!page)
    return 0;
  Fl_Widget *order[64];
  int n = 0;
  for (int i = 0; i < page->children() && n < 64; i++) {
    Fl_Widget *w = page->child(i);
    if (w->visible() && w->active() && w->visible_focus())
      order[n++] = w;
  }
  if (n == 0)
    return 0;
  qsort(order, (size_t)n, sizeof order[0], screen_order);
  int at = -1;
  for (int i = 0; i < n; i++)
    if (Fl::focus() && order[i]->contains(Fl::focus()))
      at = i;
  if (at < 0)
    at = step > 0 ? -1 : 0;
  for (int k = 1; k <= n; k++) {
    Fl_Widget *w = order[((at + step * k) % n + n) % n];
    if (give_focus(w))
      return 1; /* boxes and the progress bar refuse the focus */
  }
  return 0;
}

static int dispatch(int event, Fl_Window *window) {
  if (event == FL_KEYBOARD && Fl::event_key() == FL_Tab &&
      !(Fl::event_state() & (FL_CTRL | FL_ALT | FL_META)) &&
      move_focus(Fl::event_state() & FL_SHIFT ? -1 : 1))
    return 1;
  if (event == FL_KEYBOARD)
    for (int i = 0; i < key_handler_count; i++)
      if (key_handlers[i](Fl::event_key()))
        return 1;
  return Fl::handle_(event, window);
}

void install_keyboard(void) { Fl::event_dispatch(dispatch); }
