/*
** File installation: the shared error text, the file writer with checked
** folder creation, the boards.txt merge, the patching of the editor's Java
** archive, the routing of each payload entry, and the advice after a
** failure. No window: the copy page (install/copy_page.h) runs it timed.
**
** Operations return 0 on success and -1 on failure after writing a message
** into error_text. Messages name files relative to the Arduino folder.
*/
#ifndef TAVRINKIT_INSTALL_H
#define TAVRINKIT_INSTALL_H

#include "errors/error_text.h"
#include "platform/path_size.h"

/* ---- file writer ---- */

/* 0 when index names an entry of the payload table; else -1 with
** "Unable to find payload entry N." in error_text. */
int check_payload_index(int index);

/* Writes payload entry index to base + subdir + name, creating the missing
** folders below base (never base itself). */
int write_entry(const char *base, const char *subdir, const char *name, int index);
/* 0 when path exists as a folder afterwards, creating what is missing below
** root; root must exist and be a leading part of path. */
int make_dirs_within(const char *path, const char *root);
/* 1 when a folder listing can be opened at path. */
int dir_exists(const char *path);
/* 0 when path (a full path that begins with base) stays inside base: base
** and every existing component of path resolved, symbolic links (on Windows
** junctions) followed; else -1 with "Unable to write \"REL\", it leads
** outside the Arduino folder." in error_text (REL: path after base). */
int target_within_folder(const char *base, const char *path);

/* ---- boards.txt merge and archive patching ---- */

/* Merges the payload's boards.txt (entry index) into base + BOARDS_SUBDIR +
** "boards.txt": drops old "tavrin"/"#tavrin" lines, appends the entry. */
int merge_boards(const char *base, int index);
/* Adds or replaces member in the archive base + ARDUINO_JAR_FILE with the
** bytes of entry index. When the changes reach the disk is archive_commit's
** choice; a failure discards what was not yet on disk, so the archive there
** keeps its last commit. */
int patch_archive(const char *base, int index, const char *member);

/* When patch_archive puts the archive on disk. EACH: every call commits
** (the wizard). AT_END: the first call reads the archive into memory, each
** call changes it there, and commit_archive writes it once. */
enum archive_commit_policy { ARCHIVE_COMMIT_EACH, ARCHIVE_COMMIT_AT_END };
extern archive_commit_policy archive_commit;
/* Writes the archive held in memory, atomically, and lets it go: 0 (also
** when none is held), or -1 with "Unable to write changes to ..." naming
** the first member patched since the last commit; the archive on disk is
** then unchanged. */
int commit_archive(void);
/* Lets the archive held in memory go unwritten. */
void discard_archive(void);

/* ---- routing ---- */

/* 1 while a tool program or an editor class is being installed. */
extern int antivirus_hint;
/* Position just after prefix when text begins with it, else null. */
const char *after_prefix(const char *text, const char *prefix);
/* 1 when text ends with suffix, else 0. */
int ends_with(const char *text, const char *suffix);
/* Routes payload entry index below base: 0 installed or skipped, -1 failed. */
int install_entry(const char *base, int index);

/* What the routing did, counted over calls since the last reset (the
** command-line installer's summary). */
struct install_counts_info {
  int written, patched, merged, deleted, skipped;
};
extern install_counts_info install_counts;

/* Dry run: while install_dry_run is 1, install_entry decides as usual but
** changes nothing on disk and returns 0; install_plan then describes what it
** would have done with the entry ("skip: <why>", "write <relative path>",
** "merge <relative path>", "patch <archive> member <member>",
** "delete <relative path>"). */
extern int install_dry_run;
extern char install_plan[1024];
/* The same decision as data, dry run or not: what install_entry does (or
** did) with the entry, and to which file relative to the Arduino folder
** (for a patch the archive; empty for a skip). */
enum install_action_kind {
  INSTALL_SKIP,
  INSTALL_WRITE,
  INSTALL_MERGE,
  INSTALL_PATCH,
  INSTALL_DELETE
};
extern int install_action;
extern char install_target[520];

/* ---- advice ---- */

/* Fills advice_text from error_text, is_admin() and antivirus_hint: what
** the user can do after a failed installation. */
extern char advice_text[1024];
const char *compose_advice(void);
/* The sentence after the advice: the failed run was undone, or not all of
** it yet. */
extern const char rollback_done_text[];
extern const char rollback_failed_text[];

#endif /* TAVRINKIT_INSTALL_H */
