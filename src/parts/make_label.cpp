/* Label boxes sized to their text, measured once when they are made. */
#include <math.h>

#include <FL/Fl_Box.H>
#include <FL/fl_draw.H>

#include "parts/page_parts.h"

Fl_Box *make_label(int x, int y, int font, int size, int centred, const char *text) {
  fl_font(font, size);
  if (centred == 1)
    x = (int)(float(x) - ceilf(float(fl_width(text)) * 0.5f));
  int w = (int)(ceilf(float(fl_width(text))) + 1.0f);
  int h = fl_height() + fl_descent();
  Fl_Box *box = new Fl_Box(FL_NO_BOX, x, y, w, h, text);
  if (centred == 0)
    box->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  box->labelsize(size);
  box->labelfont(font);
  return box;
}
