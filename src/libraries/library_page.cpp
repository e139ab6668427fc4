/*
** The library page: one check box per optional library found below
** "libraries/" in the payload, the All/None round buttons kept consistent
** with the list, and the preview of the selected library (name, picture,
** description). The install routing asks library_checked which libraries to
** install.
*/
#include <stdlib.h>
#include <string.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Check_Browser.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Round_Button.H>

#include "app/app.h"
#include "libraries/libraries.h"
#include "payload/payload.h"
#include "payload/png_image.h"

static const char kPrefix[] = "libraries/";
/* The preview column ends at y 282: picture, a 12-pixel gap, the text. */
static const int kPreviewX = 236, kPreviewY = 100, kPreviewW = 244, kPreviewH = 170;

/* The item found last: the list's own copy of its text, and its number. */
static const char *cached_text;
static int cached_number = -1;

/* What the preview shows now; replaced (and freed) by the next preview. */
static Fl_Image *preview_picture;
static char *preview_text;
static char description[1024];

void fill_library_list(void) {
  const size_t plen = sizeof kPrefix - 1;
  for (int i = 0; i < PAYLOAD_COUNT; i++) {
    const char *name = payload_names[i];
    if (strncmp(name, kPrefix, plen) != 0)
      continue;
    const char *rest = name + plen;
    const char *slash = strchr(rest, '/');
    if (!slash)
      continue;
    size_t n = (size_t)(slash - rest);
    if (n == 0 || n > 255)
      continue;
    char buffer[256];
    memcpy(buffer, rest, n);
    buffer[n] = '\0';
    if (find_library(buffer) == 0)
      library_list->add(buffer);
  }
}

int find_library(const char *name) {
  if (cached_text && strcmp(cached_text, name) == 0)
    return cached_number;
  int n = library_list->nitems();
  for (int i = 1; i <= n; i++) {
    const char *t = library_list->text(i);
    if (t && strcmp(t, name) == 0) {
      cached_text = t;
      cached_number = i;
      return i;
    }
  }
  return 0;
}

bool library_checked(const char *name) {
  int i = find_library(name);
  if (i <= 0)
    return false;
  return library_list->checked(i) != 0;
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
  free(preview_text);
  preview_text = copy;
}

void library_list_cb(Fl_Widget *, void *) {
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
}

void library_none_cb(Fl_Widget *, void *) {
  if (!library_none_button->value())
    return;
  library_all_button->value(0);
  library_list->check_none();
}
