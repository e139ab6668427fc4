/*
** The folder page ("Select Arduino Folder"): the drop-down of the listed
** folder and its ancestors, the list of its sub-folders, and Next, which is
** offered only while the tested folder passes recognition. A single click
** selects a folder for the test, a double click enters it, and a pick in
** the drop-down lists that ancestor; the keyboard does the same (the arrow
** keys select, Enter enters, Backspace goes up, Space opens the drop-down).
** Lines under the list say what the test found. This file builds the
** page's widgets and keeps the two folder paths and the page's callbacks.
*/
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Browser.H>
#include <FL/Fl_Group.H>
#include <FL/filename.H>
#include <stdio.h>
#include <string.h>

#include "arduino/arduino.h"
#include "arduino/folder_page.h"
#include "errors/error_text.h"
#include "install/install.h"
#include "install/journal.h"
#include "install/owner_run.h"
#include "parts/page_parts.h"
#include "platform/platform.h"
#include "platform/shown_path.h"

char arduino_dir[PATH_BYTES];
char candidate_dir[PATH_BYTES];

Fl_Group *folder_page;
Fl_Choice *drive_choice;
Fl_File_Browser *folder_browser;
Fl_Button *folder_next_button;
Fl_Box *folder_found_box;

static const char kAllDrives[] = "[All Drives]";

static bool is_separator(char c) { return c == '/' || c == '\\'; }

void path_up(char *path) {
  size_t len = strlen(path);
  if (len == 0)
    return;
  if (is_separator(path[len - 1]))
    len--;
  while (len > 0 && !is_separator(path[len - 1]))
    len--;
  path[len] = 0;
}

/* The folder whose levels drive_choice lists: item k is it with k levels
** cut off (path_up), the last item the drive list. The items' texts are
** for showing only. */
static char choice_base[PATH_BYTES];

/* The item text of one level: the path as shown (platform/shown_path.h),
** every character that the menu's add call reads as a submenu, divider or
** escape given a backslash, and "&", which the menu draws as the mark of a
** shortcut, doubled, so that the item shows the path itself. */
static void item_text(const char *path, char *out, size_t cap) {
  char shown[PATH_BYTES];
  shown_path(path, shown, sizeof shown);
  size_t used = 0;
  for (const char *p = shown; *p && used + 3 < cap; p++) {
    if (*p == '&')
      out[used++] = '&';
    else if (*p == '/' || *p == '\\' || *p == '_')
      out[used++] = '\\';
    out[used++] = *p;
  }
  out[used] = 0;
}

void fill_drive_choice(void) {
  drive_choice->clear();
  snprintf(choice_base, sizeof choice_base, "%s", arduino_dir);
  char work[PATH_BYTES];
  snprintf(work, sizeof work, "%s", arduino_dir);
  for (;;) {
    /* Each character doubles at most. */
    char label[2 * PATH_BYTES];
    if (work[0] == 0)
      snprintf(label, sizeof label, "%s", kAllDrives);
    else
      item_text(work, label, sizeof label);
    drive_choice->add(label, 0, drive_choice_cb, nullptr, 0);
    if (work[0] == 0) {
      drive_choice->value(0);
      return;
    }
    path_up(work);
  }
}

void filter_folder_browser(void) {
  int n = folder_browser->size();
  for (int i = 1; i <= n;) {
    const char *text = folder_browser->text(i);
    if (text && (text[0] == '.' || text[0] == '$') && strcmp(text, "../") != 0 &&
        strncmp(text, ".arduino-", 9) != 0) {
      folder_browser->remove(i);
      n--;
    } else {
      i++;
    }
  }
}

/* What the last test found, that text as shown (platform/shown_path.h),
** and as much of it as the lines under the list hold (the whole, as a
** rule). */
static char found_line[1024];
static char shown_found[1024];
static char shown_line[1024 + 4];

void show_found_line(const char *text) {
  if (text != found_line)
    snprintf(found_line, sizeof found_line, "%s", text);
  if (!folder_found_box)
    return;
  shown_path(found_line, shown_found, sizeof shown_found);
  folder_found_box->label(
      fit_label(folder_found_box, shown_found, shown_line, sizeof shown_line));
  folder_found_box->tooltip(shown_found); /* the whole, where it is shortened */
  folder_found_box->redraw();
}

void folder_recognise(void) {
  /* An installation that a kill or a power cut left half done is undone
  ** before the folder is judged, so what is recognised is the user's own
  ** folder; as the folder's owner when the program has more rights (a
  ** folder of another user is theirs to plant things in). The empty path
  ** is the drive list, not a folder. */
  int recovered = candidate_dir[0] ? owner_recover(candidate_dir) : 0;
  char found[768];
  int ok = recognise_folder(candidate_dir, found, sizeof found);
  /* A folder too deep for the files of the libraries chosen so far is
  ** said here, before anything is written (the copy page checks again
  ** with the final choice). */
  if (ok == 1 && check_folder_depth(candidate_dir) != 0) {
    ok = 0;
    snprintf(found, sizeof found, "%s", error_message());
  }
  if (recovered == 1)
    snprintf(found_line, sizeof found_line, "%s %s", txn_recovery_text, found);
  else if (recovered < 0)
    snprintf(found_line, sizeof found_line, "%s", error_message());
  else
    snprintf(found_line, sizeof found_line, "%s", found);
  if (ok == 1)
    folder_next_button->activate();
  else
    folder_next_button->deactivate();
  show_found_line(found_line);
}

Fl_Box *build_folder_found_box(void) {
  folder_found_box = new Fl_Box(FL_NO_BOX, kFoundX, kFoundY, kFoundW, kFoundH, "");
  /* At the list's own size, on as many lines as the text needs. */
  folder_found_box->labelsize(FL_NORMAL_SIZE);
  folder_found_box->align(kWrapTopLeft | FL_ALIGN_CLIP);
  return folder_found_box;
}

/* The list shows arduino_dir. */
static void show_listing(void) {
  folder_browser->load(arduino_dir, fl_casenumericsort);
  filter_folder_browser();
  folder_browser->redraw();
}

/* Enters candidate_dir: it is listed, with the drop-down of its levels. */
static void enter_candidate(void) {
  snprintf(arduino_dir, sizeof arduino_dir, "%s", candidate_dir);
  show_listing();
  fill_drive_choice();
}

/* candidate_dir becomes the folder of the list's current line (the parent
** for "../"); false, and nothing changes, while no line is current. */
static bool take_current_line(void) {
  int line = folder_browser->value();
  const char *text = line > 0 ? folder_browser->text(line) : nullptr;
  if (!text)
    return false;
  snprintf(candidate_dir, sizeof candidate_dir, "%s", arduino_dir);
  if (strcmp(text, "../") == 0) {
    path_up(candidate_dir);
  } else {
    size_t len = strlen(candidate_dir);
    /* A name that would pass 259 characters is cut. */
    snprintf(candidate_dir + len, sizeof candidate_dir - len, "%s", text);
  }
  return true;
}

void folder_browser_cb(Fl_Widget *, void *) {
  int clicks = Fl::event_clicks();
  if (!take_current_line())
    return;
  if (clicks > 0) {
    /* This release ends a double click; a further quick click starts anew. */
    Fl::event_clicks(-1);
    enter_candidate();
  }
  folder_recognise();
}

/* The page's keys (a click's count has no meaning for them): Backspace
** anywhere on the page goes up as a double click on "../" does; in the
** list the arrow keys, Home and End select a line as a click does, and
** Enter enters the selected folder as a double click does (with none
** selected Enter is left to the page's Next). */
static int folder_keys(int key) {
  if (!folder_page->visible_r() || (Fl::event_state() & (FL_CTRL | FL_ALT | FL_META)))
    return 0;
  if (key == FL_BackSpace) {
    if (arduino_dir[0]) { /* the drive list has nothing above it */
      snprintf(candidate_dir, sizeof candidate_dir, "%s", arduino_dir);
      path_up(candidate_dir);
      enter_candidate();
      folder_recognise();
    }
    return 1;
  }
  if (Fl::focus() != folder_browser)
    return 0;
  if (key == FL_Enter || key == FL_KP_Enter) {
    if (!take_current_line())
      return 0;
    enter_candidate();
    folder_recognise();
    return 1;
  }
  int to = line_after_key(key, folder_browser->value(), folder_browser->size());
  if (to == 0)
    return 0;
  folder_browser->select(to); /* and scrolled into view */
  take_current_line();
  folder_recognise();
  return 1;
}

void drive_choice_cb(Fl_Widget *, void *) {
  /* The picked level, from the folder the items were made for: their
  ** texts are shown forms. */
  snprintf(arduino_dir, sizeof arduino_dir, "%s", choice_base);
  for (int k = drive_choice->value(); k > 0 && arduino_dir[0]; k--)
    path_up(arduino_dir);
  snprintf(candidate_dir, sizeof candidate_dir, "%s", arduino_dir);
  show_listing();
  folder_recognise();
}

Fl_Group *build_folder_page(void) {
  folder_page = begin_page();
  page_header("Select Arduino Folder", "Choose Arduino location to install Tavrinkit");
  snprintf(arduino_dir, sizeof arduino_dir, "%s", default_folder());
  snprintf(candidate_dir, sizeof candidate_dir, "%s", arduino_dir);
  drive_choice = new Fl_Choice(32, 75, 436, 30);
  fill_drive_choice();
  folder_browser = new focus_list<Fl_File_Browser>(kListX, kListY, kListW, kListH);
  folder_browser->type(FL_HOLD_BROWSER);
  folder_browser->filetype(Fl_File_Browser::DIRECTORIES);
  folder_browser->load(arduino_dir, fl_casenumericsort);
  filter_folder_browser();
  folder_browser->callback(folder_browser_cb);
  footer_rule();
  footer_button(kBackX, "Back", back_cb);
  footer_button(kRightX, "Cancel", exit_cb);
  folder_next_button = forward_button(footer_button(kMiddleX, "Next", next_cb));
  /* In the strip between the list and the footer rule. */
  build_folder_found_box();
  folder_recognise();
  keyboard_handler(folder_keys);
  folder_page->end();
  return folder_page;
}
