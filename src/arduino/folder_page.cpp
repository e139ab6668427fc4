/*
** The folder page ("Select Arduino Folder"): the drop-down of the listed
** folder and its ancestors, the list of its sub-folders, and Next, which is
** offered only while the tested folder passes recognition. A single click
** selects a folder for the test, a double click enters it, and a pick in
** the drop-down lists that ancestor; a line under the list says what the
** test found. This file builds the page's widgets and keeps the two folder
** paths and the page's callbacks.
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

#include "app/page_parts.h"
#include "arduino/arduino.h"
#include "arduino/folder_page.h"
#include "errors/error_text.h"
#include "install/journal.h"
#include "install/owner_run.h"
#include "platform/platform.h"

char arduino_dir[PATH_BYTES];
char candidate_dir[PATH_BYTES];

Fl_Group *folder_page;
Fl_Choice *drive_choice;
Fl_File_Browser *folder_browser;
Fl_Button *folder_next_button;
Fl_Box *folder_found_box;

#ifdef _WIN32
static const char kFallbackFolder[] = "C:/";
#else
static const char kFallbackFolder[] = "/";
#endif

static const char kAllDrives[] = "[All Drives]";

static char default_folder_buffer[PATH_BYTES];

const char *default_folder(void) {
  if (!SHGetSpecialFolderPathA(nullptr, default_folder_buffer, CSIDL_PERSONAL, FALSE))
    return kFallbackFolder;
  size_t len = strlen(default_folder_buffer);
  for (size_t i = 0; i < len; i++)
    if (default_folder_buffer[i] == '\\')
      default_folder_buffer[i] = '/';
  if (len == 0 || default_folder_buffer[len - 1] != '/') {
    /* A path of 259 characters leaves no room for the "/": no folder below
    ** it could be named either, so start at the root instead. */
    if (len + 1 >= sizeof default_folder_buffer)
      return kFallbackFolder;
    default_folder_buffer[len] = '/';
    default_folder_buffer[len + 1] = 0;
  }
  return default_folder_buffer;
}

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

void fill_drive_choice(void) {
  drive_choice->clear();
  char work[PATH_BYTES];
  snprintf(work, sizeof work, "%s", arduino_dir);
  for (;;) {
    /* Each special character of the menu's add call gets a backslash, so
    ** the item's text is the path itself: one item per level. */
    char label[520];
    if (work[0] == 0) {
      snprintf(label, sizeof label, "%s", kAllDrives);
    } else {
      size_t out = 0;
      for (const char *p = work; *p && out + 2 < sizeof label; p++) {
        if (*p == '&' || *p == '/' || *p == '\\' || *p == '_')
          label[out++] = '\\';
        label[out++] = *p;
      }
      label[out] = 0;
    }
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

/* What the last test found, as the line under the list shows it. */
static char found_line[1024];

void folder_recognise(void) {
  /* An installation that a kill or a power cut left half done is undone
  ** before the folder is judged, so what is recognised is the user's own
  ** folder; as the folder's owner when the program has more rights (a
  ** folder of another user is theirs to plant things in). The empty path
  ** is the drive list, not a folder. */
  int recovered = candidate_dir[0] ? owner_recover(candidate_dir) : 0;
  char found[768];
  int ok = recognise_folder(candidate_dir, found, sizeof found);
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
  if (folder_found_box) {
    folder_found_box->label(found_line);
    folder_found_box->tooltip(found_line); /* the whole of a line cut at the edge */
    folder_found_box->redraw();
  }
}

Fl_Box *build_folder_found_box(void) {
  folder_found_box = new Fl_Box(FL_NO_BOX, 32, 298, 436, 14, "");
  folder_found_box->labelsize(11);
  folder_found_box->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
  return folder_found_box;
}

void folder_browser_cb(Fl_Widget *, void *) {
  int line = folder_browser->value();
  const char *text = line > 0 ? folder_browser->text(line) : nullptr;
  int clicks = Fl::event_clicks();
  if (!text)
    return;
  snprintf(candidate_dir, sizeof candidate_dir, "%s", arduino_dir);
  if (strcmp(text, "../") == 0) {
    path_up(candidate_dir);
  } else {
    size_t len = strlen(candidate_dir);
    /* A name that would pass 259 characters is cut. */
    snprintf(candidate_dir + len, sizeof candidate_dir - len, "%s", text);
  }
  if (clicks > 0) {
    /* This release ends a double click; a further quick click starts anew. */
    Fl::event_clicks(-1);
    snprintf(arduino_dir, sizeof arduino_dir, "%s", candidate_dir);
    folder_browser->load(arduino_dir, fl_casenumericsort);
    filter_folder_browser();
    folder_browser->redraw();
    fill_drive_choice();
  }
  folder_recognise();
}

void drive_choice_cb(Fl_Widget *, void *) {
  const char *text = drive_choice->text();
  snprintf(arduino_dir, sizeof arduino_dir, "%s", text ? text : "");
  if (strcmp(arduino_dir, kAllDrives) == 0)
    arduino_dir[0] = 0;
  snprintf(candidate_dir, sizeof candidate_dir, "%s", arduino_dir);
  folder_browser->load(arduino_dir, fl_casenumericsort);
  filter_folder_browser();
  folder_recognise();
}

Fl_Group *build_folder_page(void) {
  folder_page = begin_page();
  page_header("Select Arduino Folder", "Choose Arduino location to install Tavrinkit");
  snprintf(arduino_dir, sizeof arduino_dir, "%s", default_folder());
  snprintf(candidate_dir, sizeof candidate_dir, "%s", arduino_dir);
  drive_choice = new Fl_Choice(32, 75, 436, 30);
  fill_drive_choice();
  folder_browser = new Fl_File_Browser(32, 112, 436, 186);
  folder_browser->type(FL_HOLD_BROWSER);
  folder_browser->filetype(Fl_File_Browser::DIRECTORIES);
  folder_browser->load(arduino_dir, fl_casenumericsort);
  filter_folder_browser();
  folder_browser->callback(folder_browser_cb);
  footer_rule();
  footer_button(kBackX, "Back", back_cb);
  footer_button(kRightX, "Cancel", exit_cb);
  folder_next_button = forward_button(footer_button(kMiddleX, "Next", next_cb));
  /* In the free strip between the list and the footer rule. */
  build_folder_found_box();
  folder_recognise();
  folder_page->end();
  return folder_page;
}
