/*
** The driver page ("Virtual Serial Driver"): the check that runs from a
** timer after the page is entered, the page's states (installed, also by
** the system's own driver; needs install with and without administrator
** access, or by the 64-bit program), Next while the driver needs
** installing, "Skip Driver Install" and "Update Driver".
*/
#ifndef TAVRINKIT_DRIVER_PAGE_H
#define TAVRINKIT_DRIVER_PAGE_H

class Fl_Widget;
class Fl_Group;
class Fl_Box;
class Fl_Button;

extern Fl_Group *driver_page;
extern Fl_Box *driver_message_box;
extern Fl_Button *driver_back_button;
extern Fl_Button *driver_cancel_button;
extern Fl_Button *driver_next_button;
extern Fl_Button *driver_skip_button;
extern Fl_Button *driver_update_button;

/* Builds the page in the current group, in its checking state, and asks
** the navigation to run driver_page_check on every entry. */
Fl_Group *build_driver_page(void);

/* driver_checked: the first check has run. driver_installed: it found no
** INF missing, or an installation succeeded. Neither is ever reset. */
extern bool driver_checked;
extern bool driver_installed;
/* The last "Update Driver" message, shown by the page's text box. */
extern char update_message[1024];
/* Timer callback: the first time (neither flag set) stages and checks the
** INF files (on Windows 10 and later only stages them); then puts the page
** into its installed state (also on Windows 10 and later, with the reason),
** its needs-install state of a 32-bit program on older 64-bit Windows
** (Next inactive, pointing to the 64-bit program), or its needs-install
** with or without administrator state, asking driver_route() and
** is_admin() afresh. */
void driver_page_check(void *);
/* Next while the driver needs installing: install_drivers(); on failure the
** text box shows error_text and the page stays; on success sets
** driver_installed and goes to the folder page. */
void on_driver_install_next(Fl_Widget *, void *);
/* "Skip Driver Install": activates Next, Back and Cancel, gives Next back
** next_cb and goes to the folder page; the flags stay. */
void on_skip_driver(Fl_Widget *, void *);
/* "Update Driver": refresh_devices(), its count in update_message, shown in
** the text box. */
void on_update_driver(Fl_Widget *, void *);

#endif /* TAVRINKIT_DRIVER_PAGE_H */
