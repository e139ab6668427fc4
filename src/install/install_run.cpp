/* TODO stub */
#include "install/install.h"
void install_start(Fl_Widget *, void *) {}
