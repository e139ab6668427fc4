/*
** Arduino folder recognition: the recognition rules that travel in the
** payload (WINDOWS/directory_criteria.txt of each version), the checksum of
** archive members, the version prefix of the recognised folder, the
** per-version location keys (WINDOWS/locations.txt), and the folder page.
*/
#ifndef TAVRINKIT_ARDUINO_H
#define TAVRINKIT_ARDUINO_H

#include <stdint.h>

class Fl_Widget;

/* ---- recognition (non-GUI) ---- */

/* The version prefix of the last recognised folder: at most 63 characters.
** Empty (length 0) at start and after every miss. */
extern char version_prefix[64];
extern int version_prefix_len;

/* Tests folder (forward slashes, ending in "/" or empty) against the rules
** of every version in payload order. 1 after setting version_prefix to the
** first that passes; 0 after clearing it. Never writes error_text. */
int detect_version(const char *folder);

/* 1 when every rule line of criteria entry `entry` passes for folder. */
int check_criteria(const char *folder, int entry);

/* Why the last check_criteria call returned 0: the 1-based number and the
** text of the first failing rule line and a short reason ("file missing",
** "not a directory", "archive unreadable", "member missing", "size differs",
** "checksum differs", "malformed line"). Line 0 after a pass. Written by
** check_criteria only; read by the command-line installer to explain a miss. */
struct criteria_failure_info {
  int line;
  char text[772];
  const char *reason;
};
extern criteria_failure_info criteria_failure;

/* True when name begins with version_prefix (over its length only). */
bool has_version_prefix(const char *name);

/* "0022, 0023, 1.0-rc2": the supported versions, in payload order. Appends
** to a static buffer: call once per process. */
const char *supported_versions_text(void);

/* The checksum of the POSIX cksum utility (CRC-32/CKSUM, MSB first). */
uint32_t cksum_update(uint32_t crc, const unsigned char *bytes, uint32_t count);
uint32_t cksum_final(uint32_t crc, uint32_t length);

/* ---- location keys (non-GUI) ---- */

/* The quoted value that follows the first occurrence of key in the
** recognised version's locations.txt, or null. The result lives in one
** static 256-byte buffer that the next successful call overwrites. */
const char *lookup_location(const char *key);

/* ---- folder page (GUI) ---- */

/* Folder paths of at most 259 characters, forward slashes, ending in "/"
** unless empty (the empty path stands for the list of drives). */
extern char arduino_dir[260];
extern char candidate_dir[260];

/* The user's Documents folder in the page's path form, or the fallback
** ("C:/" on Windows, "/" elsewhere). Static buffer. */
const char *default_folder(void);
/* Cuts the last component off path in place ("C:/" becomes ""). */
void path_up(char *path);
void fill_drive_choice(void);
void filter_folder_browser(void);
void folder_browser_cb(Fl_Widget *, void *);
void drive_choice_cb(Fl_Widget *, void *);

#endif /* TAVRINKIT_ARDUINO_H */
