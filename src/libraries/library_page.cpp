/*
** The library page: one check box per library of the selection
** (libraries/libraries.h), the All/None round buttons kept consistent with
** the list, and the preview of the selected library (name, picture,
** description). This file builds the page's widgets; every change of a
** check box is written back into the selection, which the routing reads.
*/
#include <stdlib.h>
#include <string.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Check_Browser.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Round_Button.H>

#include "parts/page_parts.h"
#include "libraries/libraries.h"
#include "libraries/library_page.h"
#include "payload/payload.h"
#include "payload/png_image.h"

/* The preview column ends at y 282: picture, a 12-pixel gap, the text. */
static const int kPreviewX = 236, kPreviewY = 100, kPreviewW = 244, kPreviewH = 170;

Fl_Group *library_page;
Fl_Check_Browser *library_list;
Fl_Round_Button *library_all_button;
Fl_Round_Button *library_none_button;
Fl_Box *library_name_box;
Fl_Box *library_picture_box;
Fl_Box *library_gap_box;
Fl_Box *library_text_box;

/* What the preview shows now; replaced (and freed) by the next preview. */
static Fl_Image *preview_picture;
static char *preview_text;
static char description[1024];

void fill_library_list(void) {
  fill_library_selection();
  for (int k = 0; k < library_count; k++)
    library_list->add(library_names[k], library_chosen[k] ? 1 : 0);
}

/* The list's check boxes into the selection (item k + 1 is library k). */
static void store_checks(void) {
  int n = library_list->nitems();
  for (int k = 0; k < library_count && k < n; k++)
    library_chosen[k] = library_list->checked(k + 1) != 0;
}

void show_library_preview(int k) {
  int items = library_list->nitems();
  if (k > items)
    return;
  const char *name = (k >= 0 && k < items) ? library_list->text(k + 1) : nullptr;
  int picture = -1, text = -1;
  if (name) {
    char path[1024];
    snprintf(path, sizeof path, "libraries/%s.png", name);
    picture = payload_find(path);
    snprintf(path, sizeof path, "libraries/%s.txt", name);
    text = payload_find(path);
  }
  library_name_box->label(name);

  Fl_Image *image = new png_image(picture);
  if (image->h() > kPreviewH) {
    /* Taller than the column: scale it down to fit, so the text box keeps a
    ** height of at least 0 and the picture never covers the buttons. */
    Fl_Image *scaled = image->copy(image->w() * kPreviewH / image->h(), kPreviewH);
    delete image;
    image = scaled;
  }
  library_picture_box->image(image);
  delete preview_picture;
  preview_picture = image;

  int h = image->h();
  library_picture_box->resize(kPreviewX, kPreviewY, kPreviewW, h);
  library_gap_box->resize(kPreviewX, kPreviewY + h, kPreviewW, 12);
  library_text_box->resize(kPreviewX, kPreviewY + 12 + h, kPreviewW, kPreviewH - h);
  library_page->redraw();

  description[0] = '\0';
  if (text >= 0) {
    size_t n = payload_sizes[text];
    if (n > sizeof description - 1)
      n = sizeof description - 1;
    const unsigned char *data = payload_data[text];
    size_t i = 0;
    for (; i < n && data[i]; i++)
      description[i] = (char)data[i];
    description[i] = '\0';
  }
  char *copy = strdup(description);
  library_text_box->label(copy);
  reading_view_follow(library_text_box);
  free(preview_text);
  preview_text = copy;
}

/* The toolkit's check list has no keyboard of its own: its lines are
** reached through its protected item walk, which only a subclass may name. */
struct list_lines : Fl_Browser_ {
  static void *line(Fl_Browser_ *list, int n) {
    void *item = (list->*(&list_lines::item_first))();
    for (int i = 1; item && i < n; i++)
      item = (list->*(&list_lines::item_next))(item);
    return item;
  }
};

/* Makes line to of the list current. The toolkit's check list ticks or
** unticks every line it makes current, as a click on it does; a key only
** moves, so the line keeps its tick. */
static void make_current(int to) {
  void *item = list_lines::line(library_list, to);
  if (!item)
    return;
  int ticked = library_list->checked(to);
  library_list->select_only(item, 0);
  library_list->checked(to, ticked);
}

/* Up, Down, Home and End move the list's current line, and the preview
** with it, as a click does; only Space ticks or unticks that line (the
** first one while none is current yet). */
static int library_list_keys(int key) {
  if (Fl::focus() != library_list || (Fl::event_state() & (FL_CTRL | FL_ALT | FL_META)))
    return 0;
  int s = library_list->value();
  if (key == ' ') {
    if (s == 0 && library_list->nitems() > 0)
      make_current(s = 1);
    if (s > 0)
      library_list->checked(s, !library_list->checked(s));
  } else {
    int to = line_after_key(key, s, library_list->nitems());
    if (to == 0)
      return 0;
    make_current(to);
  }
  library_list_cb(library_list, nullptr);
  return 1;
}

void library_list_cb(Fl_Widget *, void *) {
  store_checks();
  int c = library_list->nchecked();
  int n = library_list->nitems();
  int s = library_list->value();
  if (c == 0) {
    library_none_button->value(1);
    library_all_button->value(0);
  } else if (c == n) {
    library_none_button->value(0);
    library_all_button->value(1);
  } else {
    library_none_button->value(0);
    library_all_button->value(0);
  }
  show_library_preview(s - 1);
}

void library_all_cb(Fl_Widget *, void *) {
  if (!library_all_button->value())
    return;
  library_none_button->value(0);
  library_list->check_all();
  choose_all_libraries(true);
}

void library_none_cb(Fl_Widget *, void *) {
  if (!library_none_button->value())
    return;
  library_all_button->value(0);
  library_list->check_none();
  choose_all_libraries(false);
}

Fl_Group *build_library_page(void) {
  library_page = begin_page();
  page_header("Libraries to Install", "Choose additional libraries install");
  library_list = new focus_list<Fl_Check_Browser>(16, 100, 200, 180);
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
  keyboard_reaches(library_list);
  keyboard_handler(library_list_keys);
  footer_rule();
  footer_button(kBackX, "Back", back_cb);
  footer_button(kRightX, "Cancel", exit_cb);
  forward_button(footer_button(kMiddleX, "Next", next_cb));
  /* A description longer than the column scrolls instead of running over
  ** the footer. */
  reading_view(library_text_box);
  library_page->end();
  return library_page;
}
