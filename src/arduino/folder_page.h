/*
** The folder page ("Select Arduino Folder"): the drop-down of the listed
** folder and its ancestors, the list of its sub-folders, the lines that say
** what the test of the selected folder found, and Next, offered while the
** tested folder passes recognition. The page file builds its own widgets;
** the wizard adds the page with build_folder_page.
*/
#ifndef TAVRINKIT_FOLDER_PAGE_H
#define TAVRINKIT_FOLDER_PAGE_H

#include "platform/path_size.h"

class Fl_Widget;
class Fl_Group;
class Fl_Choice;
class Fl_File_Browser;
class Fl_Button;
class Fl_Box;

/* The page and the widgets its tests and the wizard reach. */
extern Fl_Group *folder_page;
extern Fl_Choice *drive_choice;
extern Fl_File_Browser *folder_browser;
extern Fl_Button *folder_next_button;
/* The lines under the list that say what the last test found. */
extern Fl_Box *folder_found_box;

/* Where the list stands, and below it, down to the footer rule, the box of
** what was found: room for three lines of the list's text size. */
enum { kListX = 32, kListY = 112, kListW = 436, kListH = 146 };
enum { kFoundX = 32, kFoundY = kListY + kListH + 1, kFoundW = 436, kFoundH = 52 };

/* Builds the page in the current group: the default folder listed and
** tested, Next active when it is recognised. Its keys (folder_browser_cb
** tells what the mouse does): Up, Down, Home and End in the list select a
** line as a click does; Enter (and keypad Enter) there enters the selected
** folder as a double click does (with no line selected it is the page's
** Next); Backspace anywhere on the page goes up as a double click on "../"
** does, and does nothing on the drive list. */
Fl_Group *build_folder_page(void);

/* Creates folder_found_box in the current group, in the strip between the
** list and the footer rule: the list's text size, wrapped. */
Fl_Box *build_folder_found_box(void);
/* Puts text into folder_found_box (when built) as the last test's finding:
** the whole of it where it fits in the box, else its longest run of whole
** words that fits, with an ellipsis (parts/page_parts.h, fit_label); the
** box's tooltip holds the whole. */
void show_found_line(const char *text);
/* Tests candidate_dir: first rolls back an unfinished installation there
** (the finding then begins with the sentence that says so, or is the
** message of a roll-back that failed), then recognises it. Next follows the
** result and show_found_line shows what was found. */
void folder_recognise(void);

/* Folder paths of at most 259 characters, forward slashes, ending in "/"
** unless empty (the empty path stands for the list of drives). */
extern char arduino_dir[PATH_BYTES];
extern char candidate_dir[PATH_BYTES];

/* Where the page starts, in its path form: the user's Documents folder,
** else (missing, or its path too long for the "/") the user's profile
** folder, else the root ("C:/" on Windows, "/" elsewhere). Static buffer. */
const char *default_folder(void);
/* Cuts the last component off path in place: "C:/Users/me/" and
** "C:/Users/me" both become "C:/Users/", "C:/" becomes "" (the drive list);
** an empty path stays empty. "/" and backslash both count as separators. */
void path_up(char *path);
/* Rebuilds drive_choice from arduino_dir: one item per level, the folder
** itself first, then each ancestor, then "[All Drives]"; selects item 0.
** Each item shows its path as the user reads it ("\\" on Windows, "&" as
** itself); every item's callback is drive_choice_cb. */
void fill_drive_choice(void);
/* Removes from folder_browser every line that begins with "." or "$",
** except "../" and lines that begin with ".arduino-". */
void filter_folder_browser(void);
/* folder_browser's callback (every mouse release). With a line selected:
** candidate_dir becomes arduino_dir plus that line (its parent for "../"),
** cut at 259 characters; a double click also enters it (arduino_dir, list
** and drop-down follow). Then folder_next_button follows
** folder_recognise(). With no line selected nothing changes. */
void folder_browser_cb(Fl_Widget *, void *);
/* The callback of every drive_choice item: arduino_dir and candidate_dir
** become the picked level of the folder the items were made for (empty for
** "[All Drives]"), never an item's text; the list shows it, the
** drop-down keeps its items, and folder_recognise() follows. */
void drive_choice_cb(Fl_Widget *, void *);

#endif /* TAVRINKIT_FOLDER_PAGE_H */
