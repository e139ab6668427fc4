/*
** The installer shell: the wizard window with its six pages, the global
** widget handles that the other modules reach the pages through, the
** navigation callbacks and the sized text-label helper.
*/
#ifndef TAVRINKIT_APP_H
#define TAVRINKIT_APP_H

#include "platform/platform.h"

class Fl_Window;
class Fl_Wizard;
class Fl_Group;
class Fl_Box;
class Fl_Button;
class Fl_Round_Button;
class Fl_Choice;
class Fl_File_Browser;
class Fl_Check_Browser;
class Fl_Progress;
class Fl_Widget;
class png_image;

extern Fl_Window *main_window;
extern Fl_Wizard *wizard;
extern Fl_Group *welcome_page;
extern Fl_Group *driver_page;
extern Fl_Group *folder_page;
extern Fl_Group *library_page;
extern Fl_Group *copy_page;
extern Fl_Group *finished_page;

extern Fl_Box *driver_message_box;
extern Fl_Button *driver_back_button;
extern Fl_Button *driver_cancel_button;
extern Fl_Button *driver_next_button;
extern Fl_Button *driver_skip_button;
extern Fl_Button *driver_update_button;

extern Fl_Choice *drive_choice;
extern Fl_File_Browser *folder_browser;
extern Fl_Button *folder_next_button;

extern Fl_Check_Browser *library_list;
extern Fl_Round_Button *library_all_button;
extern Fl_Round_Button *library_none_button;
extern Fl_Box *library_name_box;
extern Fl_Box *library_picture_box;
extern Fl_Box *library_gap_box;
extern Fl_Box *library_text_box;

extern Fl_Box *copy_status_label;
extern Fl_Progress *install_progress;
extern Fl_Box *copy_message_box;
extern Fl_Button *copy_back_button;
extern Fl_Button *install_button;
extern Fl_Button *copy_cancel_button;

/* Native handle of main_window, null until it is shown. */
extern HWND main_window_handle;
/* The one header icon object shared by pages 2 to 6. */
extern png_image *icon_image;

/* Builds the whole window (start-up steps 1 to 10), not yet shown. */
void build_window(void);
/* Shows main_window with the command line, keeps its native handle. */
void show_window(int argc, char **argv);

/* A borderless label box sized to its text in the current group; centred
** 1 makes x the centre of the text, 0 the left edge. */
Fl_Box *make_label(int x, int y, int font, int size, int centred, const char *text);

void back_cb(Fl_Widget *, void *);
void next_cb(Fl_Widget *, void *);
void exit_cb(Fl_Widget *, void *);

#endif /* TAVRINKIT_APP_H */
