/* The Tavrinkit installer: one window, six pages. */
#include <FL/Fl.H>

#include "app/app.h"

int main(int argc, char **argv) {
  build_window();
  show_window(argc, argv);
  return Fl::run();
}
