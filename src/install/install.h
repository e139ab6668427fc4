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

#include <limits.h>
#include <stddef.h>

#include "errors/error_text.h"
#include "platform/path_size.h"

/* ---- file writer ---- */

/* A writer's target, checked and resolved once: every call of the write
** then acts on rel, which has no link among its existing names. */
struct write_target {
  char rel[PATH_BYTES]; /* the file below base, the links on its way followed */
  size_t folder;        /* rel[0..folder) is the file's folder: "" or ending in "/" */
  size_t there;         /* rel[0..there) exists; the write makes the folders after */
};

/* The checks of the writers before they change anything, for the file
** base + subdir + name: 0 when the write would pass them, or -1 with the
** message it would fail with. Changes nothing (see check_step). */
int check_write_target(const char *base, const char *subdir, const char *name);
/* The part of them that write_entry makes before it creates anything (the
** path fits and leads inside, the folders on its way), and where the file
** is, in t. The rest (an existing file is a writable regular one, the
** folder takes new names) the replace finds itself, in the same words. */
int check_write_target_at(const char *base, const char *subdir, const char *name,
                          write_target *t);
/* check_step's checks of a deletion of target (below base), and in real (cap
** bytes) the name to remove: its folder resolved, the name itself as it
** stands (a link there is removed, never followed). 0, or -1 with the
** message. */
int check_delete_target(const char *base, const char *target, char *real, size_t cap);

/* 0 when index names an entry of the payload table; else -1 with
** "Unable to find payload entry N." in error_text. */
int check_payload_index(int index);

/* Writes payload entry index to base + subdir + name, creating the missing
** folders below base (never base itself). */
int write_entry(const char *base, const char *subdir, const char *name, int index);
/* 0 when path exists as a folder afterwards, creating what is missing below
** root; root must exist and be a leading part of path. */
int make_dirs_within(const char *path, const char *root);
/* Where rel (below base) leads, in out (cap bytes): every link among its
** existing names followed while it stays inside, "." and ".." taken as the
** system takes them (tree_resolve). A file or a folder that cannot be
** searched on the way ends the resolve: the rest is kept as written, for the
** calls on it to refuse. 0, or -1 with "Unable to write \"PART\", it leads
** outside the Arduino folder." in error_text, PART the shortest leading
** part of rel that leads outside (mostly the planted link itself). */
int resolve_within(const char *base, const char *rel, char *out, size_t cap);
/* 0 when path (a full path that begins with base) stays inside base, as
** resolve_within finds; else -1 with "Unable to write \"REL\", it leads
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
/* What the routing does with a payload entry. */
enum install_action_kind {
  INSTALL_SKIP,
  INSTALL_WRITE,
  INSTALL_MERGE,
  INSTALL_PATCH,
  INSTALL_DELETE
};

/* The routing's decision for one payload entry, as data: every reader (the
** plan, the dry run, verify, the journal, the log, --json) reads this and
** nothing else. Paths are relative to the Arduino folder. */
struct install_step {
  int index;               /* the payload entry */
  int action;              /* install_action_kind; the handler that applies it */
  int antivirus;           /* a tool program or an editor class: a kind of file
                           ** anti-virus programs stop */
  const char *reason;      /* skip: why, a literal ("library not chosen") */
  char subdir[PATH_BYTES]; /* write: the folder below base, ending in "/" */
  char name[PATH_BYTES];   /* write: the file's name below subdir */
  char target[PATH_BYTES]; /* the file changed (for a patch the archive);
                           ** "" for a skip */
  char member[PATH_BYTES]; /* patch: the archive member */
};

/* Decides what entry index does below base and fills step; reads the disk
** (a deletion marker deletes only a file that is there) but changes
** nothing. 0, or -1 with the routing's message (an index outside the
** table, a location key the version lacks, a core file in no folder). */
int route_entry(const char *base, int index, install_step *step);
/* Carries out a decided step below base with the writer, the merge, the
** patcher or the deletion; sets antivirus_hint for the advice. */
int apply_step(const char *base, const install_step *step);
/* The checks the writers make before they change anything, for the step's
** target: 0 when they would pass, else -1 with the message the writer
** would give (error_code its system reason). Changes nothing. */
int check_step(const char *base, const install_step *step);
/* The step in words, for the log and the dry run's lines: "skip: <why>",
** "write <path>", "merge <path>", "patch <archive> member <member>",
** "delete <path>". */
void describe_step(const install_step *step, char *out, size_t cap);
/* Decides, then applies: route_entry followed by apply_step. 0 installed
** or skipped, -1 failed. */
int install_entry(const char *base, int index);

/* Whether every target the run would write below base (recognised, the
** libraries chosen) fits the path limit of PATH_CHARS characters, counted
** as path_chars counts them: 0, or -1 with a message that says by how many
** characters the folder is too deep and which path is the longest. Routes
** every entry, so it reads the disk as route_entry does and changes
** nothing; an entry the routing refuses is left to the run to report. */
int check_folder_depth(const char *base);
/* Whether another program or the user stands in the way of a file the run
** would change below base (tree_blocker): 0 when none does, else -1 with a
** message that names the read-only files (a few, the rest counted) and
** says to clear their Read-only attribute, and the file in use and says
** to close the program that holds it. On POSIX always 0. Routes every
** entry as check_folder_depth does and changes nothing. */
int check_replaced_files(const char *base);

/* What a run did (or a dry run would do), counted per step. */
struct install_counts_info {
  int written, patched, merged, deleted, skipped;
};
void count_step(const install_step *step, install_counts_info *counts);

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
