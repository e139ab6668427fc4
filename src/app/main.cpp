/* The Tavrinkit installer: one window, six pages. On Windows the
** arguments (the toolkit's options) are taken from the wide command line,
** as UTF-8. */
#include <FL/Fl.H>

#include "app/app.h"

int main(int argc, char **argv) {
#ifdef _WIN32
  tk_utf8_arguments(&argc, &argv);
#endif
  build_window();
  show_window(argc, argv);
  return Fl::run();
}
