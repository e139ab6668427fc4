/*
** The driver page's behaviour: the check that runs from a timer after the
** page is entered (the first time it stages the INF files and asks which
** the system has), the page's three states, and the callbacks of Next while
** the driver needs installing, of "Skip Driver Install" and of "Update
** Driver".
*/
#include <stdio.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Wizard.H>

#include "app/app.h"
#include "driver/driver.h"
#include "install/install.h"

bool driver_checked = false;
bool driver_installed = false;
char update_message[1024];

/* Centred both ways inside the box, wrapped: the installed state. */
static const Fl_Align kCentredWrapped = FL_ALIGN_INSIDE | FL_ALIGN_WRAP;

void driver_page_check(void *) {
  if (!driver_installed && !driver_checked) {
    stage_inf_files();
    if (mark_installed_infs() == 0)
      driver_installed = true;
    driver_checked = true;
  }
  if (driver_installed) {
    /* installed */
    driver_message_box->align(kCentredWrapped);
    driver_message_box->label(driver_installed_text);
    driver_next_button->activate();
    driver_back_button->activate();
    driver_cancel_button->activate();
    driver_skip_button->hide();
    driver_update_button->show();
    if (is_admin())
      driver_update_button->activate();
    driver_next_button->callback(next_cb);
    return;
  }
  driver_skip_button->show();
  driver_skip_button->activate();
  if (is_admin()) {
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
    driver_message_box->label(error_text);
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
  int count = update_all_installed();
  snprintf(update_message, sizeof update_message, driver_update_format, count);
  driver_message_box->label(update_message);
}
