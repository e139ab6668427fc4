/*
** The maintenance page: the one page the program shows when the entry in
** the list of programs starts it ("--maintain FOLDER"). It says what an
** uninstall of the folder takes out, offers Uninstall and Cancel, shows a
** progress bar while the uninstall runs (install/apps_entry.h,
** apps_uninstall), and then the result: done, with every file kept because
** the user changed it, or the failure's message. Done closes it.
*/
#ifndef TAVRINKIT_MAINTAIN_PAGE_H
#define TAVRINKIT_MAINTAIN_PAGE_H

class Fl_Widget;
class Fl_Group;
class Fl_Box;
class Fl_Button;
class Fl_Progress;

extern Fl_Group *maintain_page;
extern Fl_Box *maintain_status_label;
extern Fl_Progress *maintain_progress;
extern Fl_Box *maintain_message_box;
extern Fl_Button *maintain_uninstall_button;
extern Fl_Button *maintain_cancel_button;

/* The program's exit status once the window is closed: 0 after an
** uninstall that was done, 1 when none was (cancelled or failed). */
extern int maintain_status;

/* Builds the page in the current group for the Arduino folder dir (with
** its closing "/"), its text saying what an uninstall takes out. */
Fl_Group *build_maintain_page(const char *dir);

/* Uninstall: runs the uninstall and shows its result; Cancel and Done
** close the window. */
void maintain_uninstall_cb(Fl_Widget *, void *);
void maintain_close_cb(Fl_Widget *, void *);

#endif /* TAVRINKIT_MAINTAIN_PAGE_H */
