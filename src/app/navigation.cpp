/*
** Back, Next, Cancel and Done. Entering the driver page by navigation
** (forwards from the welcome page, backwards from the folder page) starts
** the driver check from a timer, so that the page is drawn before it runs.
*/
#include <stdlib.h>

#include <FL/Fl.H>
#include <FL/Fl_Wizard.H>

#include "app/app.h"
#include "driver/driver.h"

void next_cb(Fl_Widget *, void *) {
  if (wizard->value() == welcome_page)
    Fl::add_timeout(0.02, driver_page_check, nullptr);
  wizard->next();
}

void back_cb(Fl_Widget *, void *) {
  if (wizard->value() == folder_page)
    Fl::add_timeout(0.02, driver_page_check, nullptr);
  wizard->prev();
}

void exit_cb(Fl_Widget *, void *) { exit(0); }
