/*
** Installations as transactions. Everything of ours lives in one folder at
** the top of the Arduino folder, ".tavrinkit/", which the routing never
** writes:
**
**   journal        the run in progress: what it will create and which files
**                  it will replace or delete (gone once the run is
**                  committed or undone);
**   run/N          the bytes a file had before the run, kept by a hard link
**                  to the old file (a synced copy where the disk has no
**                  links);
**   state          what committed runs installed: every file and folder of
**                  ours with its original (absent, or originals/N) and the
**                  size and CRC-32 of what we put there;
**   originals/N    the bytes a file had before the first installation;
**   lock           held by the process whose run is going on;
**   last-run.log   one line per payload entry of the last run;
**   uninstalled    what an uninstall said, written before it renames the
**                  folder to ".tavrinkit.removing/" and removes it (the
**                  record moves out to ".tavrinkit.uninstalled" last), so
**                  that one interrupted there finishes with the same words.
**
** Invariants. "On disk" means synced: a file's bytes by fsync, a name by
** an fsync of the folder that holds it (or a sync of the file system).
**   I1  Before the first change to the user's tree the journal is on disk,
**       and so is every kept copy it names (run/ synced before the journal
**       is written). A kept copy stays until its journal is gone.
**   I2  A folder of ours is on disk in its parent before anything relies
**       on a name inside it: the Arduino folder is synced after
**       ".tavrinkit/" is made; "run/" and "originals/" get their names on
**       disk with the sync of ".tavrinkit/" that makes the journal or the
**       state durable, before either is relied on.
**   I3  Every change of a run is on disk before the state records it, and
**       every original the state names is on disk before the state.
**   I4  The state is on disk before the journal of the run it records is
**       removed; a journal whose run the state names is committed.
**   I5  An undo never loses a kept copy: a file gets its old bytes from a
**       second name of the copy, so an undo cut short can run again; a
**       missing copy is an error, never "already put back".
**   I6  An undone tree is on disk before its journal is removed.
**   I7  A run that ends early, for any reason, leaves nothing of ours but
**       what the next start needs (a journal and its copies); that start,
**       and every rollback, removes the rest: temporary records, copies
**       without a journal, originals no state names, and our whole folder
**       when no installation is recorded.
** A failed sync fails the step that needed it: the run is rolled back and
** the system's reason said.
**
** States of one folder, and what moves it on:
**   CLEAN (no folder, or a state only)
**     -> txn_begin: lock, recover, plan, keep copies, sync run/, journal
**   JOURNALED (journal on disk; the run changes the tree)
**     -> txn_commit: sync all, originals kept and synced, state stored
**   RECORDED (state names the run; journal still there)
**     -> journal removed and synced, run/ cleared -> CLEAN
**   JOURNALED -> txn_rollback, or txn_recover at the next start after a
**     kill or a power cut: copies put back, new files and folders gone,
**     synced, journal removed, leftovers tidied -> CLEAN
** A state after RECORDED is kept by the next start (txn_recover only
** removes the journal). Uninstall (uninstall.cpp) moves CLEAN with a state
** back to no folder at all: originals put back (beside a file the user
** changed, under a second name), its words recorded and
** synced, ".tavrinkit/" renamed to ".tavrinkit.removing/" (the moment it is
** done), then removed; each step survives a kill.
**
** Every file call of these functions is made through the folder-tree
** handles (platform/folder_tree.h), relative to the Arduino folder and
** never through a link; the caller opens that folder's root (or the first
** call does) and lets it go. A journal, a state, the record of an
** uninstall and our folders are believed only when they are ours: of
** their kind, owned by the running user or root and writable by no one
** else (install/journal_io.h).
**
** The functions return 0 on success and -1 with a message in error_text,
** as the installer's other operations do.
*/
#ifndef TAVRINKIT_JOURNAL_H
#define TAVRINKIT_JOURNAL_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "platform/path_size.h"

struct install_step;

#define TXN_FOLDER ".tavrinkit/"
/* Most files and folders one journal or state can name. */
#define TXN_MAX_RECORDS 4096
/* Room for the Arduino folder plus a path below it, ours included: two
** paths of the longest the system takes, and a little more. */
#define TXN_PATH (2 * PATH_BYTES + 64)

/* One line of a journal or a state. */
struct txn_record {
  char kind;            /* 'D' folder, 'N' new file, 'S' saved file, 'F' installed file */
  int saved;            /* S: run/N; F: originals/N, 0 when the file was absent */
  long long size;       /* F: size of what we installed */
  uint32_t crc;         /* F: CRC-32 of what we installed */
  char rel[PATH_BYTES]; /* the path relative to the Arduino folder */
};

/* A journal or a state read back: its header and records. */
struct txn_file {
  int is_state;
  char run[64];         /* the run that wrote it */
  char payload[16];     /* the payload it was written by (txn_payload_stamp) */
  char libraries[1024]; /* state: the optional libraries, comma-separated */
  int count;
  txn_record records[TXN_MAX_RECORDS];
};

/* Parses the text of a journal (is_state 0) or a state (1) into out. 0, or
** -1 when it is truncated, damaged, of another format or names a path that
** is not a plain relative path below the Arduino folder (out->count then
** tells how far it got). Never writes error_text; pure, for fuzzing. */
int txn_parse(const char *text, size_t size, int is_state, txn_file *out);
/* Writes f in the format txn_parse reads, into a new buffer (freed by the
** caller) of *size bytes; null when memory runs out. */
char *txn_format(const txn_file *f, size_t *size);

/* The payload's identity: a CRC over every entry's name and size. */
const char *txn_payload_stamp(void);

/* What the last txn_recover found: "" when nothing, else a sentence for the
** user ("An unfinished installation was rolled back."). */
extern char txn_recovery_text[256];

/* Rolls back an unfinished run of base's journal, if there is one; a
** journal of a committed run is only removed. 1 when it rolled one back,
** 0 when there was none, -1 when it could not (a damaged journal, records
** or kept copies that are not ours, a folder of ours that is a link, a
** file it cannot restore, a record whose path leads through a link):
** nothing is touched on the strength of a record that is not believed.
** Sets txn_recovery_text. */
int txn_recover(const char *base);

/* Starts a run into base (recognised, libraries chosen): finishes an
** uninstall past its words and recovers first,
** plans the run from the routing's steps, keeps the old bytes of every
** file the run will replace or delete, writes and syncs the journal, and
** opens the run's log. user_log, when not null, gets a copy of the log (it
** stays open: the caller closes it). */
int txn_begin(const char *base, FILE *user_log);
/* The checks txn_begin makes of our folder before it writes there: 0, or
** -1 with the message (a dry run's verdict on the installer's record). */
int txn_check_folder(const char *base);
/* Logs a step of the run just taken (its result r). */
void txn_log_step(const install_step *step, int r);
/* After the last entry: syncs what the run wrote, records it in the state
** (keeping the oldest originals), removes the journal. */
int txn_commit(const char *base);
/* Undoes the run begun last: old bytes back, new files and folders gone,
** the journal removed. Keeps error_text as the failure left it when it
** succeeds; -1 with its own message when something could not be put back
** (the journal then stays for the next start). */
int txn_rollback(const char *base);
/* 1 while a run is begun and neither committed nor rolled back. */
int txn_active(void);

/* Set by SIGINT and SIGTERM once txn_catch_signals has run: the run stops
** after the entry in progress and is rolled back. Holds the signal. */
extern volatile int txn_stop_signal;
void txn_catch_signals(void);

/* ---- uninstall and verify ---- */

/* A line of what uninstall kept or verify found, appended by them. */
typedef void (*txn_report_fn)(const char *line);

/* Gives base back as it was before the first installation: originals
** restored, our files and folders removed, ".tavrinkit/" removed. A file
** the user changed after installing is kept and reported; when it had an
** original, that stays beside it as "<file>.before-tavrinkit" (or, with
** that name taken, "-2" to "-99" after it) and the line names both. A file
** the user removed gets its original back. A folder that is not empty
** then is kept and reported. An uninstall interrupted after it set our
** folder aside is finished first, its lines reported again. -1 when there
** is no record of an installation nor the rest of an uninstall, when the
** records or originals are not ours (nothing is then changed), or when an
** original can be kept nowhere beside its file (the record then stays). */
int txn_uninstall(const char *base, txn_report_fn report, int *kept);
/* For a line of txn_uninstall's: 1 when it names a kept file and its
** original beside it, their paths then in file and original (cap bytes
** each); else 0. */
int txn_kept_original(const char *line, char *file, char *original, size_t cap);
/* The optional libraries the state of base records ("" when none or no
** state); for --verify and --repair. Static buffer. */
const char *txn_installed_libraries(const char *base);
/* Compares base (recognised, libraries chosen) with the payload: every
** file the routing writes, every member it patches, the boards lines, the
** files it deletes. Reports each difference; *differences counts them. */
int txn_verify(const char *base, txn_report_fn report, int *differences);

#endif /* TAVRINKIT_JOURNAL_H */
