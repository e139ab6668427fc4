/*
** Arduino folder recognition: the recognition rules that travel in the
** payload (WINDOWS/directory_criteria.txt of each version), the checksum of
** archive members, the version prefix of the recognised folder, the
** per-version location keys (WINDOWS/locations.txt). No window: the folder
** page that uses them has its own header (arduino/folder_page.h).
*/
#ifndef TAVRINKIT_ARDUINO_H
#define TAVRINKIT_ARDUINO_H

#include <stdint.h>

/* ---- recognition (non-GUI) ---- */

/* The version prefix of the last recognised folder: at most 63 characters.
** Empty (length 0) at start and after every miss. */
extern char version_prefix[64];
extern int version_prefix_len;

/* Tests folder (forward slashes, ending in "/" or empty) against the rules
** of every version in payload order. 1 after setting version_prefix to the
** first that passes; 0 after clearing it. Never writes error_text. */
int detect_version(const char *folder);
/* Clears version_prefix, as a folder that no version accepts leaves it. */
void forget_version(void);

/* 1 when every rule line of the criteria entry with payload index `entry`
** passes for folder, else 0 (also for an index outside the table). Sets
** criteria_failure either way; leaves version_prefix alone. */
int check_criteria(const char *folder, int entry);

/* Why the last check_criteria call returned 0: the 1-based number and the
** text of the first failing rule line and a short reason ("file missing",
** "not a directory", "archive unreadable", "member missing", "size differs",
** "checksum differs", "malformed line", or "archive inconsistent (libzip:
** ...)" and "archive signed (member): ..." with texts of their own, valid
** until the next failure). Line 0 after a pass. Written by check_criteria
** only; read by the command-line installer to explain a miss. */
struct criteria_failure_info {
  int line;
  char text[772];
  const char *reason;
  int error; /* errno of a failed open of a file or folder, else 0 */
};
extern criteria_failure_info criteria_failure;

/* The reason given for a file that another program holds open (the
** archive here, an installed file in install/install.h's checks): "it is
** in use by another program: close that program (...) and try again". */
extern const char in_use_reason[];

/* How many "zipcksum:" lines of the last check_criteria call passed with
** the patched state (checksum B) rather than the release's (A): above 0
** for a folder that already carries this package. */
extern int criteria_patched_members;

/* ---- explaining a folder (non-GUI; the folder page and the command-line
** installer say the same) ---- */

/* The failure of the last check_criteria call in words a person
** understands, naming the file or folder the rule tests ("arduino.exe is
** missing", "processing/app/Base.class in lib/pde.jar is from another
** Arduino release (checksum differs)"); "" after a pass. Static buffer. */
const char *criteria_failure_words(void);

/* Why folder cannot be looked at at all, or null when it can be listed:
** "The folder does not exist.", "This is a file, not a folder.", "The
** folder cannot be read (access is denied)." and the like. Null for the
** empty path (the drive list). Static text or buffer. */
const char *folder_problem(const char *folder);

/* Recognises folder as detect_version does (same result, same version
** prefix) and puts one short line into line (size bytes) that says what was
** found: "Arduino 0022.", "Arduino 0022: it already has Tavrinkit (a
** reinstall).", or, on a miss, the folder's problem or the first rule that
** failed (of the version that came furthest) in words. */
int recognise_folder(const char *folder, char *line, int size);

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
/* Copies the value of location key into out (256 bytes, as the lookup's
** result) and returns 0; -1 with "Location \"KEY\" is not defined for this
** Arduino version." in error_text when the recognised version lacks it. */
int require_location(const char *key, char *out);

/* ---- start-up ---- */

/* Names the local time zone for the C library once (TZ, when it is unset),
** so the archive library's time conversions stop re-reading the zone file.
** Both programs call it first thing; the zone itself does not change. */
void settle_time_zone(void);

#endif /* TAVRINKIT_ARDUINO_H */
