/*
** The wizard window: six pages of one 500 by 360 window, all made at
** start-up in page order, each by its own page file. The header icon is
** made after the welcome page and shared by the five pages that follow.
** Started by the entry in the list of programs, the same window holds the
** maintenance page alone.
*/
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/Fl_Wizard.H>
#include <FL/x.H>
#include <stdint.h>

#include "app/app.h"
#include "parts/page_parts.h"
#include "arduino/folder_page.h"
#include "driver/driver.h"
#include "driver/driver_page.h"
#include "install/copy_page.h"
#include "install/journal.h"
#include "install/maintain_page.h"
#include "libraries/library_page.h"
#include "payload/png_image.h"

Fl_Window *main_window;

/* Closing the window (or Escape) during the copy undoes the run first. */
static void window_close_cb(Fl_Widget *w, void *) {
  copy_page_abandon();
  w->hide();
}

void build_window(void) {
  main_window = new Fl_Window(500, 360, "Tavrinkit 1.04 Installer");
  wizard = new Fl_Wizard(0, 0, 500, 360);
  build_welcome_page();
  icon_image = page_picture("tavrin_icon.png");
  build_driver_page();
  build_folder_page();
  build_library_page();
  build_copy_page();
  build_finished_page();
  wizard->end();
  main_window->end();
  main_window->callback(window_close_cb);
  txn_catch_signals();
  /* The class a desktop matches with the desktop entry, and the header's
  ** icon as the window's own. */
  main_window->xclass("tavrinkit");
  if (icon_image->w() > 0)
    main_window->icon(icon_image);
}

void build_maintenance_window(const char *dir) {
  main_window = new Fl_Window(500, 360, "Tavrinkit 1.04 Uninstall");
  wizard = new Fl_Wizard(0, 0, 500, 360);
  icon_image = page_picture("tavrin_icon.png");
  build_maintain_page(dir);
  wizard->end();
  main_window->end();
  main_window->xclass("tavrinkit");
  if (icon_image->w() > 0)
    main_window->icon(icon_image);
}

void show_window(int argc, char **argv) {
  install_keyboard();
  main_window->show(argc, argv);
#ifdef _WIN32
  set_driver_owner_window(fl_xid(main_window));
#else
  set_driver_owner_window((HWND)(uintptr_t)fl_xid(main_window));
#endif
}
