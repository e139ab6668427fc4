/* TODO stub */
#include "libraries/libraries.h"
void fill_library_list(void) {}
int find_library(const char *) { return 0; }
bool library_checked(const char *) { return false; }
void show_library_preview(int) {}
void library_list_cb(Fl_Widget *, void *) {}
void library_all_cb(Fl_Widget *, void *) {}
void library_none_cb(Fl_Widget *, void *) {}
