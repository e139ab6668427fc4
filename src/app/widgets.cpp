/*
** The global widget handles. Each is set once while the window is built and
** never freed; the other modules reach the pages through them.
*/
#include "app/app.h"

Fl_Window *main_window;
Fl_Wizard *wizard;
Fl_Group *welcome_page;
Fl_Group *driver_page;
Fl_Group *folder_page;
Fl_Group *library_page;
Fl_Group *copy_page;
Fl_Group *finished_page;

Fl_Box *driver_message_box;
Fl_Button *driver_back_button;
Fl_Button *driver_cancel_button;
Fl_Button *driver_next_button;
Fl_Button *driver_skip_button;
Fl_Button *driver_update_button;

Fl_Choice *drive_choice;
Fl_File_Browser *folder_browser;
Fl_Button *folder_next_button;

Fl_Check_Browser *library_list;
Fl_Round_Button *library_all_button;
Fl_Round_Button *library_none_button;
Fl_Box *library_name_box;
Fl_Box *library_picture_box;
Fl_Box *library_gap_box;
Fl_Box *library_text_box;

Fl_Box *copy_status_label;
Fl_Progress *install_progress;
Fl_Box *copy_message_box;
Fl_Button *copy_back_button;
Fl_Button *install_button;
Fl_Button *copy_cancel_button;

HWND main_window_handle;
png_image *icon_image;
