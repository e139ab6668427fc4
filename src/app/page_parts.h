/*
** What every page of the wizard is made of: the wizard that holds them, the
** white header band with its icon, the footer rule and its three button
** slots, pictures from the payload, sized text labels, and the navigation
** callbacks of Back, Next, Cancel and Done. Each page file builds its own
** widgets from these; the window (app/app.h) puts the pages together.
*/
#ifndef TAVRINKIT_PAGE_PARTS_H
#define TAVRINKIT_PAGE_PARTS_H

#include <FL/Enumerations.H>
#include <FL/Fl_Widget.H>

class Fl_Wizard;
class Fl_Group;
class Fl_Box;
class Fl_Button;
class png_image;
class Fl_Text_Display;

/* The wizard of the main window, and the one header icon object shared by
** pages 2 to 6 (made before the first header is). */
extern Fl_Wizard *wizard;
extern png_image *icon_image;

/* FL_ALIGN_TOP | FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP */
constexpr Fl_Align kWrapTopLeft = 149;
/* The x positions of the three footer slots. */
enum { kBackX = 160, kMiddleX = 260, kRightX = 390 };

/* A new 500 by 360 page group, begun (the caller ends it). */
Fl_Group *begin_page(void);
/* The header of pages 2 to 6: white band, title, subtitle, icon, rule. */
void page_header(const char *title, const char *subtitle);
/* The rule above the footer buttons. */
void footer_rule(void);
/* A 90 by 26 footer button at slot x; cb may be null. */
Fl_Button *footer_button(int x, const char *label, Fl_Callback *cb);
/* Marks b as its page's forward button (Next, Install, Done): Enter
** presses it while its page is shown and it is active. Returns b. */
Fl_Button *forward_button(Fl_Button *b);

/* Keyboard use of the whole window, installed once before it is shown:
** Tab and Shift+Tab move the focus through the shown page's widgets in
** screen order (top to bottom, then left to right) and wrap around. Every
** other key goes first to the handlers given to keyboard_handler (at most
** 8): one that returns 1 has used it up. */
void install_keyboard(void);
void keyboard_handler(int (*handler)(int key));
/* Makes w a Tab stop although it refuses the focus (a check list of the
** toolkit does): Tab gives it the keyboard all the same (at most 8). */
void keyboard_reaches(Fl_Widget *w);

/* A text that may be longer than its box is read through a view: made in
** the current group (after the page's own rows, so it draws over box) with
** box's geometry, font, size and colour, it shows box's label wrapped at its
** width, clipped to it, with a scroll bar when the text is taller. The box
** keeps its label, alignment and size but no longer draws the label. */
Fl_Text_Display *reading_view(Fl_Box *box);
/* After box's label or geometry changed: its view shows the same text in
** the same place, scrolled to the top. Does nothing for a box without one. */
void reading_view_follow(Fl_Box *box);

/* A new picture of the payload entry name (empty when absent); never freed. */
png_image *page_picture(const char *name);

/* A borderless label box sized to its text in the current group; centred
** 1 makes x the centre of the text, 0 the left edge. */
Fl_Box *make_label(int x, int y, int font, int size, int centred, const char *text);

/* Back and Next move the wizard by one page; arriving by either on the page
** given to set_entry_check schedules its check 0.02 s later, so the page is
** drawn before the check runs. Cancel and Done end the process (exit 0). */
void back_cb(Fl_Widget *, void *);
void next_cb(Fl_Widget *, void *);
void exit_cb(Fl_Widget *, void *);
/* The page whose entry by Back or Next runs check from a timer. */
void set_entry_check(Fl_Group *page, void (*check)(void *));

#endif /* TAVRINKIT_PAGE_PARTS_H */
