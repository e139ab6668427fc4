/*
** The copy page ("Copy Files To Arduino Folder"), which steps the install
** run (install/install_run.h) one payload entry per one-shot timer tick, so
** that the window repaints the bar and the current file's name between
** entries; the first failure stops the run and, 0.1 s later, turns the page
** into an error report with advice. Success moves the wizard on to the
** finished page. This file builds the page's widgets.
**
** Run as root on a folder that is not root's, the run goes to a child that
** works as the folder's owner (install/owner_run.h): it steps the same run
** and reports each entry before it takes it, and the page shows what it
** reports, handling the window's events meanwhile.
*/
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Wizard.H>

#include "arduino/folder_page.h"
#include "install/apps_entry.h"
#include "install/copy_page.h"
#include "install/install.h"
#include "install/install_run.h"
#include "install/journal.h"
#include "install/owner_run.h"
#include "parts/page_parts.h"
#include "payload/payload.h"
#include "platform/folder_tree.h"

Fl_Group *copy_page;
Fl_Box *copy_status_label;
Fl_Progress *install_progress;
Fl_Box *copy_message_box;
Fl_Button *copy_back_button;
Fl_Button *install_button;
Fl_Button *copy_cancel_button;

int install_index;
int (*install_take)(const char *base, const install_step *step) = apply_step;

/* The run the page steps, one entry per tick. */
static install_run page_run;

static const double kFirstTick = 0.01;
static const double kErrorReport = 0.1;

static double next_tick_delay(void) { return 1.0 / PAYLOAD_COUNT; }

static void owned_run_tick(void *);

/* The failure's text when it was made before the error shows: the advice
** a working child reported, or a refusal up front, which says what to do
** itself. Else the error shows compose_advice(). */
static char failure_text[1200];

void install_start(Fl_Widget *, void *) {
  install_button->deactivate();
  copy_back_button->deactivate();
  copy_cancel_button->deactivate();
  install_index = 0;
  failure_text[0] = 0;
  install_progress->value(0);
  copy_status_label->label("Files to be installed:");
  unsigned uid, gid;
  int owned =
      tree_open_root(candidate_dir) == 0 && owner_of_work(candidate_dir, &uid, &gid) == 1;
  Fl::add_timeout(kFirstTick, owned ? owned_run_tick : install_tick);
}

/* Whether the failed run was undone, for the error page's last sentence. */
static int rolled_back;
/* The advice with that sentence after it. */
static char error_page_text[1400];
static int owned_running;

/* Shows the entry about to be taken. */
static void show_entry(int index) {
  if (index >= 0 && index < PAYLOAD_COUNT) {
    const char *name = payload_names[index];
    const char *slash = strrchr(name, '/');
    copy_message_box->label(slash ? slash + 1 : name);
    reading_view_follow(copy_message_box);
  }
}

/* A failure: the run is undone at once, the page says so 0.1 s later. */
static void fail_run(void) {
  rolled_back = install_run_abandon(&page_run) == 0;
  Fl::add_timeout(kErrorReport, show_install_error);
}

void install_tick(void *) {
  if (txn_stop_signal) {
    copy_page_abandon();
    return;
  }
  /* The journal is written before the first change; its plan is quick
  ** next to the run, and the page has been drawn by now. */
  if (install_index == 0 && !page_run.begun) {
    if (install_run_begin(&page_run, candidate_dir, 0, ARCHIVE_COMMIT_EACH, nullptr) !=
        0) {
      rolled_back = 1; /* nothing was changed */
      if (page_run.refused)
        snprintf(failure_text, sizeof failure_text, "%s\n", error_message());
      Fl::add_timeout(kErrorReport, show_install_error);
      return;
    }
    page_run.take = install_take;
  }
  show_entry(install_index);
  if (install_run_step(&page_run) < 0) {
    fail_run();
    return;
  }
  install_index = page_run.next;
  install_progress->value((float)install_index);
  if (install_index <= PAYLOAD_COUNT - 1)
    Fl::add_timeout(next_tick_delay(), install_tick);
  else
    Fl::add_timeout(next_tick_delay(), install_finish);
}

void install_finish(void *) {
  if (install_run_finish(&page_run) != 0) {
    fail_run();
    return;
  }
  apps_register(candidate_dir); /* the installation stands without it */
  wizard->next();
  install_progress->value(0);
}

/* ---- the run as the folder's owner ---- */

/* What the working child reports: the entry it takes next (ASK_ENTRY +
** index, PAYLOAD_COUNT when the steps are done), or its failure with the
** advice as text (undone or not). */
enum { ASK_ENTRY = 16, ASK_FAILED_UNDONE = 1, ASK_FAILED_KEPT = 2 };

static int child_failed(install_run *run) {
  int undone = install_run_abandon(run) == 0;
  owner_ask(undone ? ASK_FAILED_UNDONE : ASK_FAILED_KEPT, compose_advice(), nullptr, 0);
  return 1;
}

/* The child's work: the page's run without the timers. */
static int owned_run(void *) {
  txn_catch_signals();
  static install_run run;
  if (install_run_begin(&run, candidate_dir, 0, ARCHIVE_COMMIT_EACH, nullptr) != 0) {
    char refusal[sizeof failure_text];
    snprintf(refusal, sizeof refusal, "%s\n", error_message());
    owner_ask(ASK_FAILED_UNDONE, run.refused ? refusal : compose_advice(), nullptr, 0);
    return 1;
  }
  run.take = install_take;
  while (run.next < PAYLOAD_COUNT) {
    if (owner_ask(ASK_ENTRY + run.next, nullptr, nullptr, 0) != 0 || txn_stop_signal) {
      install_run_abandon(&run);
      return 2;
    }
    if (install_run_step(&run) < 0)
      return child_failed(&run);
  }
  owner_ask(ASK_ENTRY + PAYLOAD_COUNT, nullptr, nullptr, 0);
  return install_run_finish(&run) == 0 ? 0 : child_failed(&run);
}

/* The parent's side of each report: the page follows the child. */
static int owned_run_report(int request, const char *text, char *, size_t) {
  if (request >= ASK_ENTRY && request <= ASK_ENTRY + PAYLOAD_COUNT) {
    install_index = request - ASK_ENTRY;
    show_entry(install_index);
    install_progress->value((float)install_index);
    Fl::check();
    return 0;
  }
  if (request == ASK_FAILED_UNDONE || request == ASK_FAILED_KEPT) {
    rolled_back = request == ASK_FAILED_UNDONE;
    snprintf(failure_text, sizeof failure_text, "%s", text);
    return 0;
  }
  return -1;
}

static void owned_run_tick(void *) {
  failure_text[0] = 0;
  rolled_back = 1;
  owned_running = 1;
  int r = owner_run(candidate_dir, owned_run, nullptr, owned_run_report);
  owned_running = 0;
  if (r == 0) {
    apps_register(candidate_dir); /* by this process, in its own user's list */
    wizard->next();
    install_progress->value(0);
    return;
  }
  if (r > 1)
    exit(0); /* stopped by a signal or the window: undone by the child */
  if (r < 0) {
    rolled_back = 1; /* the child never started: nothing was changed */
    snprintf(failure_text, sizeof failure_text, "%s", error_text);
  }
  Fl::add_timeout(kErrorReport, show_install_error);
}

void show_install_error(void *) {
  copy_cancel_button->activate();
  copy_status_label->label("ERROR !!!");
  snprintf(error_page_text, sizeof error_page_text, "%s%s",
           failure_text[0] ? failure_text : compose_advice(),
           rolled_back ? rollback_done_text : rollback_failed_text);
  shown_label(copy_message_box, error_page_text);
  reading_view_follow(copy_message_box);
}

void copy_page_abandon(void) {
  if (owned_running) {
    owner_stop(); /* the child undoes its run */
    exit(0);
  }
  if (!page_run.begun)
    return;
  Fl::remove_timeout(install_tick);
  Fl::remove_timeout(install_finish);
  install_run_abandon(&page_run);
  exit(0);
}

Fl_Group *build_copy_page(void) {
  copy_page = begin_page();
  page_header("Copy Files To Arduino Folder", "Click install to begin");
  footer_rule();
  run_parts parts = page_run_parts("Files to be installed:............",
                                   "Click Install to begin", (float)PAYLOAD_COUNT, 160);
  copy_status_label = parts.status;
  install_progress = parts.bar;
  copy_message_box = parts.message;
  copy_back_button = footer_button(kBackX, "Back", back_cb);
  install_button = forward_button(footer_button(kMiddleX, "Install", install_start));
  copy_cancel_button = footer_button(kRightX, "Cancel", exit_cb);
  /* The advice is longer than the box: it scrolls, so its end can be read. */
  reading_view(copy_message_box);
  copy_page->end();
  return copy_page;
}
