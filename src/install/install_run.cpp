/*
** The install run of the copy page: one payload entry per one-shot timer
** tick, so that the window repaints the bar and the current file's name
** between entries; the first failure stops the run and, 0.1 s later, turns
** the page into an error report with advice. Success moves the wizard on to
** the finished page.
*/
#include <stdio.h>
#include <string.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Wizard.H>

#include "app/app.h"
#include "arduino/arduino.h"
#include "driver/driver.h"
#include "install/install.h"
#include "payload/payload.h"

int install_index;
char advice_text[1024];
int (*install_route)(const char *base, int index) = install_entry;

static const double kFirstTick = 0.01;
static const double kErrorReport = 0.1;

static double next_tick_delay(void) { return 1.0 / PAYLOAD_COUNT; }

void install_start(Fl_Widget *, void *) {
  install_button->deactivate();
  copy_back_button->deactivate();
  copy_cancel_button->deactivate();
  install_index = 0;
  install_progress->value(0);
  copy_status_label->label("Files to be installed:");
  Fl::add_timeout(kFirstTick, install_tick);
}

void install_tick(void *) {
  if (install_index >= 0 && install_index < PAYLOAD_COUNT) {
    const char *name = payload_names[install_index];
    const char *slash = strrchr(name, '/');
    copy_message_box->label(slash ? slash + 1 : name);
  }
  if (install_route(candidate_dir, install_index) < 0) {
    Fl::add_timeout(kErrorReport, show_install_error);
    return;
  }
  install_index++;
  install_progress->value((float)install_index);
  if (install_index <= PAYLOAD_COUNT - 1)
    Fl::add_timeout(next_tick_delay(), install_tick);
  else
    Fl::add_timeout(next_tick_delay(), install_finish);
}

void install_finish(void *) {
  wizard->next();
  install_progress->value(0);
}

void show_install_error(void *) {
  copy_cancel_button->activate();
  copy_status_label->label("ERROR !!!");
  copy_message_box->label(compose_advice());
}

const char *compose_advice(void) {
  if (is_admin())
    snprintf(
        advice_text, sizeof advice_text,
        "%s\n\nThe files or directories may have write permissions blocked or may be "
        "stored on a read-only disc or network drive.  Please try installing on a fresh "
        "copy of Arduino in your directory.\n",
        error_text);
  else
    snprintf(
        advice_text, sizeof advice_text,
        "%s\n\nYou may need to run this installer with administrator access to install "
        "all files.  Please right click on this program and select \"Run as "
        "Administrator\"\n",
        error_text);
  size_t used = strlen(advice_text);
  snprintf(
      advice_text + used, sizeof advice_text - used,
      "\nPlease make sure you do not have a copy of Arduino running, as this can block "
      "writing to certain files.\n");
  if (antivirus_hint == 1) {
    used = strlen(advice_text);
    snprintf(
        advice_text + used, sizeof advice_text - used,
        "\nAnti-virus software can sometimes falsely interfere with writing this type "
        "of file.  If you are running an anti-virus program, you may need to "
        "temporarily disable it.\n");
  }
  return advice_text;
}
