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

/* 1 when every rule line of the criteria entry with payload index `entry`
** passes for folder, else 0 (also for an index outside the table). Sets
** criteria_failure either way; leaves version_prefix alone. */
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

/* True when name begins with version_prefix (over its length only, no
** separator test); true for every name while the prefix is empty. */
bool has_version_prefix(const char *name);

/* "0022, 0023, 1.0-rc2": the supported versions, in payload order. Appends
** to a static buffer: call once per process. */
const char *supported_versions_text(void);

/* The checksum of the POSIX cksum utility (CRC-32/CKSUM, MSB first):
** start from crc 0, feed the bytes with cksum_update in as many pieces as
** wanted, then cksum_final(crc, total length) gives what cksum prints. */
uint32_t cksum_update(uint32_t crc, const unsigned char *bytes, uint32_t count);
uint32_t cksum_final(uint32_t crc, uint32_t length);

/* ---- location keys (non-GUI) ---- */

/* The quoted value that follows the first occurrence of key in the
** recognised version's locations.txt (after whitespace, line ends
** included), or null: no recognised version, null or empty key, no
** locations.txt, key absent or not followed by a quote. At most 255 bytes,
** up to the closing quote or the end of the data. The result lives in one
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
/* Cuts the last component off path in place: "C:/Users/me/" and
** "C:/Users/me" both become "C:/Users/", "C:/" becomes "" (the drive list);
** an empty path stays empty. "/" and backslash both count as separators. */
void path_up(char *path);
/* Rebuilds drive_choice from arduino_dir: one item per level, the folder
** itself first, then each ancestor, then "[All Drives]"; selects item 0.
** Every item's callback is drive_choice_cb. */
void fill_drive_choice(void);
/* Removes from folder_browser every line that begins with "." or "$",
** except "../" and lines that begin with ".arduino-". */
void filter_folder_browser(void);
/* folder_browser's callback (every mouse release). With a line selected:
** candidate_dir becomes arduino_dir plus that line (its parent for "../"),
** cut at 259 characters; a double click also enters it (arduino_dir, list
** and drop-down follow). Then folder_next_button follows
** detect_version(candidate_dir). With no line selected nothing changes. */
void folder_browser_cb(Fl_Widget *, void *);
/* The callback of every drive_choice item: arduino_dir and candidate_dir
** become the picked path (empty for "[All Drives]"), the list shows it, the
** drop-down keeps its items, and folder_next_button follows recognition. */
void drive_choice_cb(Fl_Widget *, void *);

#endif /* TAVRINKIT_ARDUINO_H */
