/* TODO stub */
#include "driver/driver.h"
void driver_page_check(void *) {}
void on_skip_driver(Fl_Widget *, void *) {}
void on_update_driver(Fl_Widget *, void *) {}
