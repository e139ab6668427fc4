/*
** The parts every page is built from: the page group, the header band with
** the shared icon, the footer rule and buttons, payload pictures, the
** scrolling view of a text longer than its box, a label fitted to its box;
** and the keyboard use that all pages share (the first focus of a page,
** Enter, Tab in screen order, the keys of a list's current line).
*/
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Wizard.H>
#include <FL/fl_draw.H>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "parts/page_parts.h"
#include "payload/payload.h"
#include "payload/png_image.h"
#include "platform/shown_path.h"

Fl_Wizard *wizard;
png_image *icon_image;

static int move_focus(Fl_Group *page, int step);
static Fl_Button *forward_of(Fl_Group *page);

/* The keyboard of a page that the wizard has just shown: its forward
** button, else its first Tab stop. */
static void first_focus(Fl_Group *page) {
  Fl_Button *b = forward_of(page);
  if (b && b->active() && b->take_focus())
    return;
  move_focus(page, 1);
}

/* A page of the wizard. The wizard shows a page before it hides the one
** that was shown, so the focus still lies on the old page here; a page that
** already holds it (the window mapped again) keeps where it is. */
class wizard_page : public Fl_Group {
public:
  wizard_page() : Fl_Group(0, 0, 500, 360) {}
  int handle(int event) override {
    int used = Fl_Group::handle(event);
    if (event == FL_SHOW && !contains(Fl::focus()))
      first_focus(this);
    return used;
  }
};

Fl_Group *begin_page(void) { return new wizard_page; }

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

/* Whether text, as box draws its label, fits inside box. */
static bool label_fits(Fl_Box *box, const char *text) {
  /* The room the toolkit's label drawing leaves inside the box's frame. */
  int room_w = box->w() - Fl::box_dw(box->box());
  int room_h = box->h() - Fl::box_dh(box->box());
  if (room_w > 11 && (box->align() & (FL_ALIGN_LEFT | FL_ALIGN_RIGHT)))
    room_w -= 6;
  fl_font(box->labelfont(), box->labelsize());
  int w = (box->align() & FL_ALIGN_WRAP) ? room_w : 0, h = 0;
  fl_measure(text, w, h);
  return w <= room_w && h <= room_h;
}

const char *fit_label(Fl_Box *box, const char *text, char *out, size_t size) {
  static const char kEllipsis[] = "\xE2\x80\xA6";
  if (label_fits(box, text) || size < sizeof kEllipsis)
    return text;
  /* Word ends from the last one back: the first that fits is the longest. */
  for (size_t end = strlen(text); end > 0; end--) {
    if ((text[end] != ' ' && text[end] != '\n') || text[end - 1] == ' ' ||
        text[end - 1] == '\n')
      continue;
    size_t keep = end;
    while (keep > 0 && strchr(".,;:", text[keep - 1]))
      keep--; /* the ellipsis stands for the sentence's end too */
    if (keep == 0 || keep + sizeof kEllipsis > size)
      continue;
    snprintf(out, size, "%.*s%s", (int)keep, text, kEllipsis);
    if (label_fits(box, out))
      return out;
  }
  snprintf(out, size, "%s", kEllipsis);
  return out;
}

void shown_label(Fl_Widget *w, const char *text) {
#ifdef _WIN32
  static char shown[8192];
  w->copy_label(shown_path(text, shown, sizeof shown));
#else
  w->label(text);
#endif
}

run_parts page_run_parts(const char *widest, const char *first, float maximum,
                         int message_h) {
  run_parts parts;
  /* Sized for the widest text it shows, then given its first text. */
  parts.status = make_label(64, 80, FL_HELVETICA, 16, 0, widest);
  parts.status->label(first);
  parts.bar = new Fl_Progress(64, 105, 372, 25);
  parts.bar->minimum(0);
  parts.bar->maximum(maximum);
  parts.bar->value(0);
  parts.message = new Fl_Box(FL_NO_BOX, 64, 136, 372, message_h, "");
  parts.message->labelfont(FL_HELVETICA);
  parts.message->labelsize(12);
  parts.message->align(kWrapTopLeft);
  return parts;
}

png_image *page_picture(const char *name) { return new png_image(payload_find(name)); }

static Fl_Button *forward_buttons[8];
static int forward_count;

Fl_Button *forward_button(Fl_Button *b) {
  if (forward_count < 8)
    forward_buttons[forward_count++] = b;
  return b;
}

/* The forward button of page, or null. */
static Fl_Button *forward_of(Fl_Group *page) {
  for (int i = 0; i < forward_count; i++)
    if (forward_buttons[i]->parent() == page)
      return forward_buttons[i];
  return nullptr;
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
      w->redraw(); /* it draws its focus; the toolkit tells it nothing */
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

/* Moves the focus to the next (step 1) or previous (-1) widget of page that
** takes it, in screen order, wrapping around; from outside the page, to its
** first (or last). 1 when it moved. */
static int move_focus(Fl_Group *page, int step) {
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

int line_after_key(int key, int line, int count) {
  if (count <= 0)
    return 0;
  int to;
  switch (key) {
  case FL_Up:
    to = line - 1;
    break;
  case FL_Down:
    to = line + 1;
    break;
  case FL_Home:
    return 1;
  case FL_End:
    return count;
  default:
    return 0;
  }
  if (line <= 0)
    return 1;
  return to < 1 ? 1 : (to > count ? count : to);
}

/* What Space does to a focused button, as the toolkit does it. */
static void press(Fl_Button *b) {
  if (b->type() == FL_RADIO_BUTTON)
    b->setonly();
  else if (b->type() == FL_TOGGLE_BUTTON)
    b->value(!b->value());
  b->set_changed();
  b->do_callback();
}

/* Enter on page: the focused button, else the forward button. The toolkit
** would take it for the forward button's shortcut whatever had the focus,
** and with that button inactive move the focus on. */
static void enter_key(Fl_Group *page) {
  Fl_Button *b = dynamic_cast<Fl_Button *>(Fl::focus());
  if (!b || !page->contains(b))
    b = forward_of(page);
  if (b && b->active_r() && b->visible_r())
    press(b);
}

static int dispatch(int event, Fl_Window *window) {
  /* A menu that is open (it holds the grab) has the keys to itself. */
  Fl_Group *page = wizard ? (Fl_Group *)wizard->value() : nullptr;
  if (event != FL_KEYBOARD || !page || window != wizard->window() || Fl::grab())
    return Fl::handle_(event, window);
  int key = Fl::event_key();
  bool plain = !(Fl::event_state() & (FL_CTRL | FL_ALT | FL_META));
  if (key == FL_Tab && plain && move_focus(page, Fl::event_state() & FL_SHIFT ? -1 : 1))
    return 1;
  for (int i = 0; i < key_handler_count; i++)
    if (key_handlers[i](key))
      return 1;
  if ((key == FL_Enter || key == FL_KP_Enter) && plain) {
    enter_key(page);
    return 1;
  }
  return Fl::handle_(event, window);
}

void install_keyboard(void) { Fl::event_dispatch(dispatch); }
