/*
** Back, Next, Cancel and Done. Entering the driver page by navigation
** (forwards from the welcome page, backwards from the folder page) starts
** the driver check from a timer, so that the page is drawn before it runs.
** The driver page registers that check itself (set_entry_check), so the
** navigation knows no page's contents.
*/
#include <stdlib.h>

#include <FL/Fl.H>
#include <FL/Fl_Wizard.H>

#include "parts/page_parts.h"

static Fl_Group *checked_page;
static void (*entry_check)(void *);

void set_entry_check(Fl_Group *page, void (*check)(void *)) {
  checked_page = page;
  entry_check = check;
}

static void after_move(void) {
  if (entry_check && wizard->value() == checked_page)
    Fl::add_timeout(0.02, entry_check, nullptr);
}

void next_cb(Fl_Widget *, void *) {
  wizard->next();
  after_move();
}

void back_cb(Fl_Widget *, void *) {
  wizard->prev();
  after_move();
}

void exit_cb(Fl_Widget *, void *) { exit(0); }
