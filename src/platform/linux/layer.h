/*
** Internals shared by the setup and device parts of our Linux layer: where
** the layer keeps its state (the system folder with its INF store and its
** device registry), the error codes that platform.h does not name, and small
** file helpers. Nothing here is part of the Windows interface.
*/
#ifndef TAVRINKIT_LINUX_LAYER_H
#define TAVRINKIT_LINUX_LAYER_H

#include <stddef.h>

#include "platform/platform.h"

/* Codes the layer reports besides those of platform.h (Windows values). */
#define TK_ERROR_PATH_NOT_FOUND 3u
#define TK_ERROR_GEN_FAILURE 31u
#define TK_ERROR_DISK_FULL 112u
#define TK_ERROR_MR_MID_NOT_FOUND 317u
#define TK_ERROR_INVALID_USER_BUFFER 1784u
#define TK_ERROR_SECTION_NOT_FOUND 0xE0000101u
#define TK_ERROR_INVALID_REG_PROPERTY 0xE0000209u
#define TK_CR_INVALID_POINTER 0x00000003u

/* The Windows the layer plays (platform.h, RtlGetVersion). */
#define TK_WINDOWS_ENV "TAVRINKIT_WINDOWS"
struct tk_windows {
  DWORD major, minor, build;
  bool windows64; /* 64-bit Windows */
  bool caller32;  /* the caller is a 32-bit program (on 64-bit Windows: WoW64) */
};
/* Reads $TAVRINKIT_WINDOWS afresh into out; unset or not understood gives
** 32-bit Windows XP (5.1.2600). */
void tk_played_windows(tk_windows *out);
/* 1 when a 32-bit caller on 64-bit Windows is played: the installing calls
** answer ERROR_IN_WOW64. */
int tk_played_wow64(void);
/* 1 when the played Windows installs only INF files that name a catalog:
** Windows 8 (6.2) and later, 64-bit. */
int tk_played_needs_catalog(void);

/* Environment variable that names the system folder. */
#define TK_SYSTEM_DIR_ENV "TAVRINKIT_SYSTEM_DIR"

/* Writes the system folder into out (size bytes), ending in "/":
** $TAVRINKIT_SYSTEM_DIR when set and not empty, else
** $XDG_DATA_HOME/tavrinkit-system/ (when absolute), else
** $HOME/.local/share/tavrinkit-system/. Read afresh on every call. Returns 0,
** or -1 when no place can be named or it does not fit (out is then ""). */
int tk_system_dir(char *out, size_t size);

/* The system INF folder (system folder + "inf/") and the device registry
** file (system folder + "devices.txt"), as tk_system_dir. */
int tk_inf_dir(char *out, size_t size);
int tk_device_registry_path(char *out, size_t size);

/* Environment variable that names the folder of the registry's hive. */
#define TK_REGISTRY_DIR_ENV "TAVRINKIT_REGISTRY_DIR"
/* The folder of the per-user hive, ending in "/": $TAVRINKIT_REGISTRY_DIR
** when set and not empty, else the system folder + "registry/". Read
** afresh on every call; 0, or -1 (out "") as tk_system_dir. */
int tk_registry_dir(char *out, size_t size);

/* Creates path and its missing parents (mode 0755). 0 or -1 with errno. */
int tk_make_dirs(const char *path);

/* Reads a whole regular file into a malloc'd buffer (NUL added after the
** bytes, not counted in *size). Files above max_bytes are refused (EFBIG).
** Returns the buffer, or null with errno set. */
char *tk_read_whole_file(const char *path, size_t max_bytes, size_t *size);

/* Replaces path with bytes atomically: a temporary file beside it, flushed
** and closed, then renamed over path. 0, or -1 with errno. */
int tk_write_file_atomic(const char *path, const char *bytes, size_t size);

/* The Windows code for an errno value, for SetLastError. */
DWORD tk_error_from_errno(int err);

#endif
