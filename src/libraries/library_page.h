/*
** The library page ("Libraries to Install"): a check box per library of the
** selection, All and None, and a preview of the selected library. The page
** edits the selection of libraries/libraries.h.
*/
#ifndef TAVRINKIT_LIBRARY_PAGE_H
#define TAVRINKIT_LIBRARY_PAGE_H

class Fl_Widget;
class Fl_Group;
class Fl_Box;
class Fl_Check_Browser;
class Fl_Round_Button;

extern Fl_Group *library_page;
extern Fl_Check_Browser *library_list;
extern Fl_Round_Button *library_all_button;
extern Fl_Round_Button *library_none_button;
extern Fl_Box *library_name_box;
extern Fl_Box *library_picture_box;
extern Fl_Box *library_gap_box;
extern Fl_Box *library_text_box;

/* Builds the page in the current group, the list filled and item 1
** previewed. */
Fl_Group *build_library_page(void);
/* Fills the selection from the payload and library_list from the
** selection, one item per library with its chosen flag. Call once. */
void fill_library_list(void);
/* Shows the preview of item k + 1 (k counts from 0). */
void show_library_preview(int k);

/* The list's callback: its check boxes go into the selection, All/None
** follow the count, and the selected item is previewed. */
void library_list_cb(Fl_Widget *, void *);
/* All and None: check or uncheck every item, and the selection with them. */
void library_all_cb(Fl_Widget *, void *);
void library_none_cb(Fl_Widget *, void *);

#endif /* TAVRINKIT_LIBRARY_PAGE_H */
