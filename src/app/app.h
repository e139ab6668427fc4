/*
** The installer shell: the main window that holds the wizard, its welcome
** and finished pages (the two pages that belong to no module), and the
** native window handle. Every other page is built by its own module's page
** file; this header is the top of the program, included by nothing below.
*/
#ifndef TAVRINKIT_APP_H
#define TAVRINKIT_APP_H

class Fl_Window;
class Fl_Group;

extern Fl_Window *main_window;
extern Fl_Group *welcome_page;
extern Fl_Group *finished_page;

/* The welcome page (its version line from recognition) and the finished
** page, each built in the current group. */
Fl_Group *build_welcome_page(void);
Fl_Group *build_finished_page(void);

/* Builds the whole window: the wizard and its six pages in order, each
** complete with its first state, not yet shown. */
void build_window(void);
/* Builds the window of the maintenance of the installation in dir: the
** maintenance page alone (install/maintain_page.h), not yet shown. */
void build_maintenance_window(const char *dir);
/* Shows main_window with the command line and hands its native handle to
** the driver installer as the owner of the system's dialogs. */
void show_window(int argc, char **argv);

#endif /* TAVRINKIT_APP_H */
