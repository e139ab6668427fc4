/*
** What every page of the wizard is made of: the wizard that holds them, the
** white header band with its icon, the footer rule and its three button
** slots, pictures from the payload, sized text labels, and the navigation
** callbacks of Back, Next, Cancel and Done. Each page file builds its own
** widgets from these; the window (app/app.h) puts the pages together.
*/
#ifndef TAVRINKIT_PAGE_PARTS_H
#define TAVRINKIT_PAGE_PARTS_H

#include <stddef.h>

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Browser_.H>
#include <FL/Fl_Widget.H>

class Fl_Wizard;
class Fl_Group;
class Fl_Box;
class Fl_Button;
class png_image;
class Fl_Text_Display;
class Fl_Progress;

/* The wizard of the main window, and the one header icon object shared by
** pages 2 to 6 (made before the first header is). */
extern Fl_Wizard *wizard;
extern png_image *icon_image;

/* FL_ALIGN_TOP | FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP */
constexpr Fl_Align kWrapTopLeft = 149;
/* The x positions of the three footer slots. */
enum { kBackX = 160, kMiddleX = 260, kRightX = 390 };

/* A new 500 by 360 page group, begun (the caller ends it). Each time the
** wizard shows it, the keyboard goes to its forward button, or to its first
** Tab stop while that button is inactive. */
Fl_Group *begin_page(void);
/* The header of pages 2 to 6: white band, title, subtitle, icon, rule. */
void page_header(const char *title, const char *subtitle);
/* The rule above the footer buttons. */
void footer_rule(void);
/* A 90 by 26 footer button at slot x; cb may be null. */
Fl_Button *footer_button(int x, const char *label, Fl_Callback *cb);
/* Marks b as its page's forward button (Next, Install, Done; at most 8):
** the button a shown page gives the keyboard first, and the one Enter
** presses where the focus is on no button. Returns b. */
Fl_Button *forward_button(Fl_Button *b);

/* Keyboard use of the whole window, installed once before it is shown:
** Tab and Shift+Tab move the focus through the shown page's widgets in
** screen order (top to bottom, then left to right) and wrap around. Every
** other key goes first to the handlers given to keyboard_handler (at most
** 8): one that returns 1 has used it up. Enter (and keypad Enter) that no
** handler took presses the button that has the focus, as Space does, or
** else the page's forward button when it is active; it never moves the
** focus. None of this while a menu of the window is open. */
void install_keyboard(void);
void keyboard_handler(int (*handler)(int key));
/* Makes w a Tab stop although it refuses the focus (a check list of the
** toolkit does): Tab gives it the keyboard all the same (at most 8). */
void keyboard_reaches(Fl_Widget *w);
/* Where the current line of a list of count lines goes on key: Up and
** Down by one (both to line 1 while no line is current, line 0), Home to
** the first, End to the last; never past either end. 0 for any other key
** and for an empty list. */
int line_after_key(int key, int line, int count);

/* A list (a subclass of the toolkit's Fl_Browser_) that shows it has the
** keyboard from the moment it gets it: the toolkit marks only a current
** line, so while none is current a dotted frame runs round the inside of
** the list. */
template <class List> class focus_list : public List {
public:
  focus_list(int x, int y, int w, int h) : List(x, y, w, h) {}

protected:
  int handle(int event) override {
    int used = List::handle(event);
    if (event == FL_FOCUS || event == FL_UNFOCUS)
      this->redraw(); /* a check list leaves its focus undrawn */
    return used;
  }
  void draw() override {
    bool framed = Fl::focus() == this && !this->selection();
    /* The frame crosses every line: it comes or goes with a full drawing. */
    if (framed != framed_)
      this->clear_damage(FL_DAMAGE_ALL);
    framed_ = framed;
    List::draw();
    if (framed) {
      int x, y, w, h;
      this->bbox(x, y, w, h);
      this->draw_focus(FL_NO_BOX, x, y, w, h);
    }
  }

private:
  bool framed_ = false;
};

/* A text that may be longer than its box is read through a view: made in
** the current group (after the page's own rows, so it draws over box) with
** box's geometry, font, size and colour, it shows box's label wrapped at its
** width, clipped to it, with a scroll bar when the text is taller. The box
** keeps its label, alignment and size but no longer draws the label. */
Fl_Text_Display *reading_view(Fl_Box *box);
/* After box's label or geometry changed: its view shows the same text in
** the same place, scrolled to the top. Does nothing for a box without one. */
void reading_view_follow(Fl_Box *box);

/* The label that box shows for text, in its own font and size, wrapped at
** its width when it wraps: text itself when all of it fits the box; else
** the longest run of text's whole words (a stop or comma at its end left
** off) that fits with an ellipsis after it, written into out (size bytes),
** or the ellipsis alone when not even the first word fits. Fitting means
** no line is wider than the room the toolkit leaves a label inside the box
** and the lines together are no taller. Needs the display (it measures). */
const char *fit_label(Fl_Box *box, const char *text, char *out, size_t size);

/* Gives w the label text with its paths as the user reads them
** (platform/shown_path.h): on Windows a copy of it with "\\" (cut at 8191
** bytes), elsewhere text itself, stored by pointer as label() does. For
** the texts that may name a file or the folder. */
void shown_label(Fl_Widget *w, const char *text);

/* The parts of a page that runs something, at the copy page's places: a
** status line sized for widest and showing first, a bar from 0 to maximum
** at 0, and below it a box of message_h pixels for the message, wrapped
** (the caller gives it a reading_view after the page's buttons). */
struct run_parts {
  Fl_Box *status;
  Fl_Progress *bar;
  Fl_Box *message;
};
run_parts page_run_parts(const char *widest, const char *first, float maximum,
                         int message_h);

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
