/*
** The USB serial driver: staging the payload's INF files into the temporary
** folder, finding out whether the system already has them, the
** administrator check, installing them and refreshing matching devices, and
** the driver page's states.
*/
#ifndef TAVRINKIT_DRIVER_H
#define TAVRINKIT_DRIVER_H

#include "platform/platform.h"

class Fl_Widget;

#define INF_LIST_MAX 250

/* The staged INF files, appended in payload order, never removed. */
struct InfList {
  int count;
  int installed[INF_LIST_MAX];
  char *path[INF_LIST_MAX];
};
extern InfList inf_list;

/* ---- staging and installed check ---- */
int stage_inf_files(void);
int mark_installed_infs(void);
int inf_is_installed(const char *path);
int read_version_text(const char *path, char *out, int capacity);

/* ---- administrator check ---- */
/* 1 when the process passes an access check that admits only the local
** Administrators group. Repeats the whole check on every call. */
int is_admin(void);

/* ---- installation and device refresh ---- */
int install_drivers(void);
int update_devices_for_inf(const char *path);
int update_devices_for_id(const char *path, const char *id);
int mark_for_reinstall(HDEVINFO set, PSP_DEVINFO_DATA device);
int multi_sz_contains(const char *list, const char *id);
int update_all_installed(void);

/* ---- driver page (GUI) ---- */
/* The page's texts, shared with the command-line installer. */
extern const char driver_installed_text[];    /* "USB Serial driver is installed." */
extern const char driver_install_admin_text[]; /* "...Just click \"Next\"..." */
extern const char driver_install_user_text[];  /* "...Administrator access..." */
/* "USB Serial driver is installed.\n\n%d devices updated" */
extern const char driver_update_format[];

extern bool driver_checked;
extern bool driver_installed;
extern char update_message[1024];
void driver_page_check(void *);
void on_driver_install_next(Fl_Widget *, void *);
void on_skip_driver(Fl_Widget *, void *);
void on_update_driver(Fl_Widget *, void *);

#endif /* TAVRINKIT_DRIVER_H */
