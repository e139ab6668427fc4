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
/* Writes every payload entry whose name ends in ".inf" (case counts) into
** the temporary folder of GetTempPathA and appends its path to inf_list
** (installed 0), at most INF_LIST_MAX in payload order; an entry that
** cannot be written is left out (write_entry's message stays in error_text).
** Does nothing when inf_list is not empty. Returns inf_list.count. */
int stage_inf_files(void);
/* Sets every inf_list flag from inf_is_installed; returns how many are 0. */
int mark_installed_infs(void);
/* 1 when some INF of the system INF folder has exactly the version text of
** the INF at path (same length, same bytes); 0 otherwise, and 0 without
** asking the system when that text is empty or the file unreadable. */
int inf_is_installed(const char *path);
/* Writes the texts of the [Version] lines of the INF at path, as
** SetupGetLineTextA gives them, one after another into out (capacity bytes,
** NUL included); a line that does not fit the room left is left out.
** Returns the length written, 0 when the file cannot be opened or has no
** readable [Version] line (out is then ""). */
int read_version_text(const char *path, char *out, int capacity);

/* ---- administrator check ---- */
/* 1 when the process passes an access check that admits only the local
** Administrators group. Repeats the whole check on every call. */
int is_admin(void);

/* ---- installation and device refresh ---- */
/* Copies each inf_list entry that is not installed into the system INF
** store, in order; after each copy sets its flag and refreshes its devices.
** Returns 0 when all are installed afterwards (nothing is called when all
** were already), or -1 at the first failed copy, later entries untried,
** with "Driver Installation Failed..." naming the path and the system's
** error in error_text. */
int install_drivers(void);
/* Sum of update_devices_for_id over the "DriverInstall," lines (exact case,
** something after the comma) of the INF's [DeviceList]; 0 when the INF
** cannot be opened. Nothing is reported. */
int update_devices_for_inf(const char *path);
/* 1 when the device installer accepted the INF for attached devices with
** id, plus one per id list (hardware, compatible) of a known device that
** holds id and was marked by mark_for_reinstall. */
int update_devices_for_id(const char *path, const char *id);
/* Sets CONFIGFLAG_REINSTALL in the config flags of a device that is not
** attached now; 1 when written, 0 for an attached device or a failure. */
int mark_for_reinstall(HDEVINFO set, PSP_DEVINFO_DATA device);
/* 1 when an item of the NUL-separated list (closed by an empty item)
** equals id, case ignored; whole items only. */
int multi_sz_contains(const char *list, const char *id);
/* Sum of update_devices_for_inf over the installed inf_list entries. */
int update_all_installed(void);

/* ---- driver page (GUI) ---- */
/* The page's texts, shared with the command-line installer. */
extern const char driver_installed_text[];     /* "USB Serial driver is installed." */
extern const char driver_install_admin_text[]; /* "...Just click \"Next\"..." */
extern const char driver_install_user_text[];  /* "...Administrator access..." */
/* "USB Serial driver is installed.\n\n%d devices updated" */
extern const char driver_update_format[];

/* driver_checked: the first check has run. driver_installed: it found no
** INF missing, or an installation succeeded. Neither is ever reset. */
extern bool driver_checked;
extern bool driver_installed;
/* The last "Update Driver" message, shown by the page's text box. */
extern char update_message[1024];
/* Timer callback: the first time (neither flag set) stages and checks the
** INF files; then puts the page into its installed, needs-install with
** administrator, or needs-install without administrator state, asking
** is_admin() afresh. */
void driver_page_check(void *);
/* Next while the driver needs installing: install_drivers(); on failure the
** text box shows error_text and the page stays; on success sets
** driver_installed and goes to the folder page. */
void on_driver_install_next(Fl_Widget *, void *);
/* "Skip Driver Install": activates Next, Back and Cancel, gives Next back
** next_cb and goes to the folder page; the flags stay. */
void on_skip_driver(Fl_Widget *, void *);
/* "Update Driver": update_all_installed(), its count in update_message,
** shown in the text box. */
void on_update_driver(Fl_Widget *, void *);

#endif /* TAVRINKIT_DRIVER_H */
