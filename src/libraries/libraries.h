/*
** The library selection: the optional libraries carried under "libraries/"
** in the payload, in payload order of each name's first entry, each with a
** chosen flag. The routing asks library_checked what to install; the library
** page (libraries/library_page.h) shows the selection and edits it, and the
** command-line installer sets it from its arguments. No window.
*/
#ifndef TAVRINKIT_LIBRARIES_H
#define TAVRINKIT_LIBRARIES_H

/* Most libraries one payload can offer, and the longest name. */
#define LIBRARY_MAX 1024
#define LIBRARY_NAME_MAX 255

/* The selection: library_count names, library_chosen[k] for name k. */
extern int library_count;
extern char library_names[LIBRARY_MAX][LIBRARY_NAME_MAX + 1];
extern bool library_chosen[LIBRARY_MAX];

/* Fills the selection from the payload, every library unchosen: one name
** per folder directly below "libraries/" that holds an entry (names of 1 to
** 255 characters), in payload order of each name's first entry. Filling
** again starts over. */
void fill_library_selection(void);
/* 1-based number of the library called exactly name, or 0 (a one-entry
** cache makes repeated asks for one name cheap). */
int find_library(const char *name);
/* True when a library called exactly name exists and is chosen. */
bool library_checked(const char *name);
/* Chooses every library (1) or none (0). */
void choose_all_libraries(bool chosen);

#endif /* TAVRINKIT_LIBRARIES_H */
