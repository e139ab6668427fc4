/*
** The maintenance page (install/maintain_page.h). The uninstall itself is
** apps_uninstall, which runs it as the folder's owner where that is needed;
** the page only shows its start, its lines and its end.
*/
#include <stdio.h>
#include <string.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Window.H>

#include "install/apps_entry.h"
#include "install/install.h"
#include "install/maintain_page.h"
#include "parts/page_parts.h"

Fl_Group *maintain_page;
Fl_Box *maintain_status_label;
Fl_Progress *maintain_progress;
Fl_Box *maintain_message_box;
Fl_Button *maintain_uninstall_button;
Fl_Button *maintain_cancel_button;
int maintain_status = 1;

/* The folder, and what the message box shows. */
static char folder[PATH_BYTES];
static char message[8192];
/* The lines of the files the uninstall kept, each ended by "\n". */
static char kept_lines[6144];

static void show_message(void) {
  shown_label(maintain_message_box, message);
  reading_view_follow(maintain_message_box);
}

static void collect_line(const char *line) {
  size_t n = strlen(kept_lines);
  snprintf(kept_lines + n, sizeof kept_lines - n, "%s\n", line);
}

void maintain_uninstall_cb(Fl_Widget *, void *) {
  maintain_uninstall_button->deactivate();
  maintain_cancel_button->deactivate();
  maintain_status_label->label("Uninstalling...");
  maintain_progress->value(1);
  kept_lines[0] = 0;
  Fl::check(); /* the page shows the start before the work */
  int kept = 0;
  int r = apps_uninstall(folder, collect_line, &kept);
  maintain_progress->value(maintain_progress->maximum());
  if (r == 0) {
    maintain_status = 0;
    maintain_status_label->label("Uninstalled");
    snprintf(message, sizeof message,
             "The Arduino folder is as it was before the first installation%s.\n\n%s%s"
             "The USB Serial driver stays installed: other boards may use it.",
             kept ? ", except for the files below, which were changed after installing "
                    "and were kept"
                  : "",
             kept_lines, kept_lines[0] ? "\n" : "");
  } else {
    maintain_status_label->label("ERROR !!!");
    snprintf(message, sizeof message, "%s\n\n%s", error_message(), kept_lines);
  }
  show_message();
  maintain_cancel_button->label(r == 0 ? "Done" : "Close");
  maintain_cancel_button->activate();
  forward_button(maintain_cancel_button);
}

void maintain_close_cb(Fl_Widget *w, void *) { w->window()->hide(); }

Fl_Group *build_maintain_page(const char *dir) {
  snprintf(folder, sizeof folder, "%s", dir);
  maintain_status = 1;
  maintain_page = begin_page();
  page_header("Uninstall Tavrinkit", "Take the package out of an Arduino folder");
  footer_rule();
  run_parts parts =
      page_run_parts("Ready to uninstall.............", "Ready to uninstall", 2, 170);
  maintain_status_label = parts.status;
  maintain_progress = parts.bar;
  maintain_message_box = parts.message;
  maintain_uninstall_button =
      forward_button(footer_button(kMiddleX, "Uninstall", maintain_uninstall_cb));
  maintain_cancel_button = footer_button(kRightX, "Cancel", maintain_close_cb);
  reading_view(maintain_message_box);
  apps_describe(folder, message, sizeof message);
  show_message();
  maintain_page->end();
  return maintain_page;
}
