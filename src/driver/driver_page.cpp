/*
** The driver page's behaviour: the check that runs from a timer after the
** page is entered (the first time it stages the INF files and asks which
** the system has), the page's three states, and the callbacks of Next while
** the driver needs installing, of "Skip Driver Install" and of "Update
** Driver". What the page offers depends on the Windows it runs on
** (driver_route): on Windows 10 and later the system's own driver serves
** the board, and a 32-bit program on older 64-bit Windows is sent to the
** 64-bit one. This file builds the page's widgets.
*/
#include <stdio.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Wizard.H>

#include "driver/driver.h"
#include "driver/driver_page.h"
#include "errors/error_text.h"
#include "parts/page_parts.h"

Fl_Group *driver_page;
Fl_Box *driver_message_box;
Fl_Button *driver_back_button;
Fl_Button *driver_cancel_button;
Fl_Button *driver_next_button;
Fl_Button *driver_skip_button;
Fl_Button *driver_update_button;

bool driver_checked = false;
bool driver_installed = false;
char update_message[1024];

/* Centred both ways inside the box, wrapped: the installed state. */
static const Fl_Align kCentredWrapped = FL_ALIGN_INSIDE | FL_ALIGN_WRAP;

/* The 64-bit-program message, kept for as long as the text box shows it. */
static char needs64_message[1024];

void driver_page_check(void *) {
  /* Asked afresh: the state decides what there is to show and offer. */
  int state = driver_state(&driver_checked, &driver_installed);
  if (state == DRIVER_STATE_INSTALLED || state == DRIVER_STATE_SYSTEM) {
    /* installed, by us or by the system */
    driver_message_box->align(kCentredWrapped);
    driver_message_box->label(state == DRIVER_STATE_INSTALLED ? driver_installed_text
                                                              : driver_system_text);
    driver_next_button->activate();
    driver_back_button->activate();
    driver_cancel_button->activate();
    driver_skip_button->hide();
    driver_update_button->show();
    if (is_admin())
      driver_update_button->activate();
    driver_next_button->callback(next_cb);
    /* Everything was inactive while the check ran: the page's keyboard
    ** goes to Next now. */
    driver_next_button->take_focus();
    return;
  }
  driver_skip_button->show();
  driver_skip_button->activate();
  if (state == DRIVER_STATE_NEEDS_64BIT) {
    /* needs install, which only the 64-bit program may do here */
    snprintf(needs64_message, sizeof needs64_message, driver_needs64_format,
             "tavrinkit64.exe");
    driver_message_box->label(needs64_message);
    driver_next_button->deactivate();
    driver_back_button->activate();
    driver_cancel_button->activate();
  } else if (state == DRIVER_STATE_CAN_INSTALL) {
    /* needs install, administrator */
    driver_message_box->label(driver_install_admin_text);
    driver_next_button->activate();
    driver_back_button->activate();
    driver_cancel_button->activate();
    driver_next_button->callback(on_driver_install_next);
    driver_next_button->take_focus();
  } else {
    /* needs install, not administrator */
    driver_message_box->label(driver_install_user_text);
    driver_next_button->deactivate();
    driver_back_button->activate();
    driver_cancel_button->activate();
  }
}

void on_driver_install_next(Fl_Widget *, void *) {
  if (install_drivers() != 0) {
    shown_label(driver_message_box, error_text);
    return;
  }
  driver_installed = true;
  wizard->next();
}

void on_skip_driver(Fl_Widget *, void *) {
  driver_next_button->activate();
  driver_back_button->activate();
  driver_cancel_button->activate();
  driver_next_button->callback(next_cb);
  wizard->next();
}

void on_update_driver(Fl_Widget *, void *) {
  int count = refresh_devices();
  snprintf(update_message, sizeof update_message, driver_update_format, count);
  driver_message_box->label(update_message);
}

Fl_Group *build_driver_page(void) {
  driver_page = begin_page();
  page_header("Virtual Serial Driver", "Install support for USB Serial");
  driver_message_box = new Fl_Box(
      FL_THIN_DOWN_BOX, 32, 92, 436, 152,
      "Checking if the USB Serial driver is already installed.\n\nThis may take a "
      "few moments....\n\nOk, let be honest, on a slow netbook this can take 15+ "
      "minutes.  It may seem like this program has crashed, but Windows will "
      "eventually finish scanning its registry.  Please be patient, maybe go get "
      "a cup of coffee... eventually this will finish!");
  driver_message_box->align(kWrapTopLeft);
  driver_message_box->color(FL_WHITE);
  footer_rule();
  driver_back_button = footer_button(kBackX, "Back", back_cb);
  driver_back_button->deactivate();
  driver_cancel_button = footer_button(kRightX, "Cancel", exit_cb);
  driver_cancel_button->deactivate();
  driver_next_button = forward_button(footer_button(kMiddleX, "Next", next_cb));
  driver_next_button->deactivate();
  driver_skip_button = new Fl_Button(320, 260, 150, 26, "Skip Driver Install");
  driver_skip_button->callback(on_skip_driver);
  driver_skip_button->deactivate();
  driver_skip_button->hide();
  driver_update_button = new Fl_Button(30, 260, 120, 26, "Update Driver");
  driver_update_button->callback(on_update_driver);
  driver_update_button->deactivate();
  driver_update_button->hide();
  driver_page->end();
  set_entry_check(driver_page, driver_page_check);
  return driver_page;
}
