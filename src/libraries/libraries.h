/*
** Library selection: the optional libraries carried under "libraries/" in
** the payload, listed one check box each in library_list, with All/None and
** a preview (name, picture, description) of the selected library.
*/
#ifndef TAVRINKIT_LIBRARIES_H
#define TAVRINKIT_LIBRARIES_H

class Fl_Widget;

/* Fills library_list from the payload: one unchecked item per library name,
** in payload order of each name's first entry. Call once. */
void fill_library_list(void);
/* 1-based item number whose text equals name, or 0 (one-entry cache). */
int find_library(const char *name);
/* True when an item with exactly that text exists and is checked. */
bool library_checked(const char *name);
/* Shows the preview of item k + 1 (k counts from 0). */
void show_library_preview(int k);

void library_list_cb(Fl_Widget *, void *);
void library_all_cb(Fl_Widget *, void *);
void library_none_cb(Fl_Widget *, void *);

#endif /* TAVRINKIT_LIBRARIES_H */
