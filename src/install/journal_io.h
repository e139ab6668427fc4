/*
** The file work under the journal and the uninstaller: our folder and what
** is in it, never followed through a link; keeping old bytes by hard link
** or copy; synced writes; the rollback itself. Used by journal.cpp and
** uninstall.cpp only.
*/
#ifndef TAVRINKIT_JOURNAL_IO_H
#define TAVRINKIT_JOURNAL_IO_H

#include <stdint.h>
#include <stdio.h>

#include "install/install.h"
#include "install/journal.h"

/* The whole regular file at path in a new buffer (freed by the caller), or
** null (absent, not a regular file, unreadable). */
unsigned char *txn_read_file(const char *path, size_t *size);
/* Size and CRC-32 of the file at path; size -1 (crc 0) when absent. */
void txn_file_sum(const char *path, long long *size, uint32_t *crc);

/* 0 when the existing path resolves (links followed) inside base; its real
** path goes to real. -1 otherwise or when it cannot be resolved. */
int txn_inside(const char *base, const char *path, char *real, size_t cap);
/* The real path of the base last given to txn_inside, ending in "/". */
const char *txn_real_base(void);
/* 0 when the folder that would hold path stays inside base, links (and on
** Windows junctions) followed (target_within_folder of that folder). May
** leave that function's message in error_text. */
int txn_parent_inside(const char *base, const char *path);

/* Takes the folder's lock (".tavrinkit/lock", made with our folder when
** missing) for this process: 0, also when it holds it already; -1 with a
** message when another process holds it (an installation running there
** now) or it cannot be made. txn_unlock lets it go. */
int txn_lock(const char *base);
void txn_unlock(void);
/* 1 while this process holds a folder's lock. */
int txn_locked(void);
/* Locks the lock file at path apart from the folder's own lock (for the
** folder an uninstall set aside): the file is never made and never opened
** through a link. Its descriptor, which lets the lock go when closed; -1
** when there is no such file, -2 when another process holds it. Not for a
** file this process has locked already (POSIX would let both go at once). */
int txn_lock_other(const char *path);

/* Makes ".tavrinkit/" and its "run/" (real folders, never links). */
int txn_make_folder(const char *base);
/* Keeps the bytes of the regular file src at dst (in our folder): a hard
** link, or a synced copy with the same permission bits. */
int txn_keep_file(const char *src, const char *dst);
/* Keeps run/N as originals/M for uninstall. */
int txn_keep_original(const char *base, int run_n, int original_m);

/* Reads ".tavrinkit/journal" (is_state 0) or ".tavrinkit/state" (1) into
** out: 1 read, 0 there is none, -1 with a message (damaged, or a link or
** something else in the place of our folder or file). */
int txn_load(const char *base, int is_state, txn_file *out);
/* Writes f as our journal or state: a temporary file, synced, renamed over
** the old one, the folder synced. */
int txn_store(const char *base, const txn_file *f);
/* Puts the state of before a failed commit back: old, or none at all. */
int txn_put_back_state(const char *base, const txn_file *old);
/* Syncs our folder's sub-folder sub ("" for the folder itself): 0, or -1
** with the system's reason. */
int txn_sync_folder(const char *base, const char *sub);
/* Removes the journal and syncs the folder (0, or -1 with a message), and
** everything in run/. */
int txn_remove_journal(const char *base);
void txn_clear_run(const char *base);
/* Removes ".tavrinkit/" with everything in it (never through a link). */
void txn_remove_folder(const char *base);
/* Removes path with everything below it; a link is removed, never followed. */
void txn_remove_tree(const char *path);
/* Makes what the run f journals durable: the file system that holds base
** is synced (Linux), or every file the run wrote is flushed (Windows). */
int txn_sync_all(const char *base, const txn_file *run);
/* 1 when our folder holds what a run cut short leaves (a temporary record,
** kept copies with no journal, originals no state names, or a folder with
** no state at all); reads only. */
int txn_untidy(const char *base);
/* Removes those leftovers (never while a journal is there), and with
** drop_folder our whole folder when no installation is recorded (the lock
** file too: only when the run that holds it ends). Call it holding the
** lock. */
void txn_tidy(const char *base, int drop_folder);
/* Opens a log file in our folder, never through a link; null on failure. */
FILE *txn_open_log(const char *path);

/* Decides every payload entry's step in order (nothing is written) and
** calls each(step, ctx) for each. 0, or -1 with the routing's message, or
** each's -1. */
int txn_each_step(const char *base, int (*each)(const install_step *step, void *ctx),
                  void *ctx);

/* Removes what an uninstall left of our folder after setting it aside
** (uninstall.cpp), unless that uninstall is still running; for the start
** of a run. Leaves error_text as it was. */
void txn_remove_set_aside(const char *base);

/* Undoes the run that f journals, last record first. 0, or -1 with a
** message; the journal is removed only after a complete undo is on disk. */
int txn_undo(const char *base, const txn_file *f);

#endif /* TAVRINKIT_JOURNAL_IO_H */
