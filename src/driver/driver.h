/*
** The USB serial driver: staging the payload's INF files into the temporary
** folder, finding out whether the system already has them, the
** administrator check, installing them and refreshing matching devices, and
** the texts the driver page and the command-line installer share. No
** window: the page has its own header (driver/driver_page.h).
*/
#ifndef TAVRINKIT_DRIVER_H
#define TAVRINKIT_DRIVER_H

#include "driver/admin.h"
#include "platform/platform.h"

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
** Does nothing when inf_list is not empty. Returns inf_list.count. The
** files then in inf_list are removed when the process ends (exit). */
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

/* ---- what this Windows lets the driver step do ---- */
/* Before Windows 10, a program of the system's own bitness: the INF is
** installed and its devices refreshed. */
#define DRIVER_ROUTE_INSTALL 0
/* Windows 10 and later: the system's own USB serial driver (usbser, from
** its inbox usbser.inf) takes every CDC ACM device, so nothing is
** installed; "Update Driver" marks unattached devices only. */
#define DRIVER_ROUTE_SYSTEM 1
/* A 32-bit program on 64-bit Windows before 10: Windows refuses it every
** driver installation (ERROR_IN_WOW64); the 64-bit program can install. */
#define DRIVER_ROUTE_64BIT 2
/* One of the routes above, from the system's real version (RtlGetVersion,
** which no manifest changes) and IsWow64Process, asked afresh. */
int driver_route(void);
/* What the driver step finds, for the driver page and the command line
** alike: served by the system's own driver, installed by us, or not yet,
** in which case the 64-bit program, an administrator, or neither may
** install it. */
enum driver_state_kind {
  DRIVER_STATE_SYSTEM,
  DRIVER_STATE_INSTALLED,
  DRIVER_STATE_NEEDS_64BIT,
  DRIVER_STATE_CAN_INSTALL,
  DRIVER_STATE_NEEDS_ADMIN
};
/* The state now. The first call (*checked false) stages the INF files and,
** unless the system's driver serves the board, runs the slow installed
** check, setting *installed; later calls only ask the route and the
** administrator check again. */
int driver_state(bool *checked, bool *installed);
/* Our short English text for a failure code of the setup and device
** installation services (0xE000xxxx, also in its HRESULT form 0x800Fxxxx,
** and the signature-trust codes they pass on); null for other codes. */
const char *setup_error_text(DWORD code);

/* ---- installation and device refresh ---- */
/* The window that owns the system's dialogs during an installation: the
** wizard's main window (main_window_handle), null for the command line. */
extern HWND main_window_handle;
void set_driver_owner_window(HWND window);
/* Copies each inf_list entry that is not installed into the system INF
** store, in order; after each copy sets its flag and refreshes its devices.
** Returns 0 when all are installed afterwards (nothing is called when all
** were already), or -1 at the first failed copy, later entries untried,
** with "Driver Installation Failed..." naming the path, the code and its
** text (setup_error_text, else the system's, else that there is none) in
** error_text; a refusal for want of a signed catalog gets
** driver_catalog_text instead. */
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
/* The marks alone, without offering the INF to the device installer: one
** per id list of a known device that holds id and was marked by
** mark_for_reinstall. */
int mark_devices_for_id(const char *id);
/* "Update Driver" by route: update_all_installed() on DRIVER_ROUTE_INSTALL;
** otherwise only the marks, for the ids of every staged INF on
** DRIVER_ROUTE_SYSTEM and of the installed ones on DRIVER_ROUTE_64BIT,
** where offering an INF cannot work. Returns the count. */
int refresh_devices(void);

/* ---- texts ---- */
/* The page's texts, shared with the command-line installer. */
extern const char driver_installed_text[];     /* "USB Serial driver is installed." */
extern const char driver_install_admin_text[]; /* "...Just click \"Next\"..." */
extern const char driver_install_user_text[];  /* "...Administrator access..." */
/* "USB Serial driver is installed.\n\n%d devices updated" */
extern const char driver_update_format[];
/* Windows 10 and later: installed by the system, with why. */
extern const char driver_system_text[];
/* A 32-bit program on 64-bit Windows before 10: a format with one %s, the
** program to run instead. */
extern const char driver_needs64_format[];
/* The refusal of an INF without a signed catalog, with what to do. */
extern const char driver_catalog_text[];

#endif /* TAVRINKIT_DRIVER_H */
