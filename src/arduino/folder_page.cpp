/* TODO stub */
#include "arduino/arduino.h"
char arduino_dir[260];
char candidate_dir[260];
const char *default_folder(void) { return "/"; }
void path_up(char *) {}
void fill_drive_choice(void) {}
void filter_folder_browser(void) {}
void folder_browser_cb(Fl_Widget *, void *) {}
void drive_choice_cb(Fl_Widget *, void *) {}
