/*
** The copy page ("Copy Files To Arduino Folder"): Install starts the timed
** run over every payload entry into the folder the folder page tested, with
** a progress bar, the current file's name, and on a failure "ERROR !!!"
** with the advice of compose_advice. The run is a transaction
** (install/journal.h): a failure, a closed window or a signal undoes it.
*/
#ifndef TAVRINKIT_COPY_PAGE_H
#define TAVRINKIT_COPY_PAGE_H

class Fl_Widget;
class Fl_Group;
class Fl_Box;
class Fl_Button;
class Fl_Progress;

extern Fl_Group *copy_page;
extern Fl_Box *copy_status_label;
extern Fl_Progress *install_progress;
extern Fl_Box *copy_message_box;
extern Fl_Button *copy_back_button;
extern Fl_Button *install_button;
extern Fl_Button *copy_cancel_button;

/* Builds the page in the current group. */
Fl_Group *build_copy_page(void);

/* The entry the run routes next. */
extern int install_index;
/* What install_tick does with each decided step: apply_step, unless a test
** puts a recording wrapper in its place. */
struct install_step;
extern int (*install_take)(const char *base, const install_step *step);
/* Install: deactivates the three buttons and routes entry 0 0.01 s later. */
void install_start(Fl_Widget *, void *);
/* One entry into candidate_dir; the next 1/PAYLOAD_COUNT s later, the
** finished page after the last, the error report 0.1 s after a failure. */
void install_tick(void *);
void install_finish(void *);
void show_install_error(void *);
/* The window is closed (or a signal came) during the run: the run is
** undone and the program ends, asking nothing. Does nothing when no run is
** in progress. */
void copy_page_abandon(void);

#endif /* TAVRINKIT_COPY_PAGE_H */
