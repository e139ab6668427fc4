/*
** The file work under the journal and the uninstaller: our folder and what
** is in it, keeping old bytes by hard link or copy, synced writes, the
** rollback itself. Used by journal.cpp and uninstall.cpp only.
**
** Every call is made through the folder-tree handles (platform/
** folder_tree.h) with a path relative to the Arduino folder (base): no
** link is followed at any name, so a record whose path leads through one
** fails (ELOOP) instead of acting elsewhere, and nothing is checked by its
** path first and acted on later.
**
** Our records are believed only when they are ours: ".tavrinkit/", its
** "run/" and "originals/", the journal, the state and the record of an
** uninstall must be of their kind (a folder, a regular file), belong to
** this user or the administrator and be writable by nobody else, as the
** handle that is read says (txn_open_ours). A kept copy is a second name
** of a file of the Arduino folder and keeps that file's owner, so it is
** believed on its own terms (txn_check_kept).
*/
#ifndef TAVRINKIT_JOURNAL_IO_H
#define TAVRINKIT_JOURNAL_IO_H

#include <stdint.h>
#include <stdio.h>

#include "install/install.h"
#include "install/journal.h"

/* The whole regular file rel below base in a new buffer (freed by the
** caller), or null (absent, not a regular file, reached through a link,
** unreadable). */
unsigned char *txn_read_file(const char *base, const char *rel, size_t *size);
/* The rest of the regular file open at fd in a new buffer, or null. */
unsigned char *txn_read_handle(int fd, size_t *size);
/* Size and CRC-32 of the file rel below base; size -1 (crc 0) when there
** is no regular file at that name (a link there is none). 0, or -1 with
** errno ELOOP when a link stands on the way to the name. */
int txn_file_sum(const char *base, const char *rel, long long *size, uint32_t *crc);

/* How a file or folder of ours was found. */
enum txn_found {
  TXN_TRUSTED,   /* opened, and ours */
  TXN_ABSENT,    /* no such name */
  TXN_NOT_OURS,  /* a link at a name on the way or at the name itself, or
                    something else than a folder (rel ends in "/") or a
                    regular file */
  TXN_UNTRUSTED, /* another user's, or writable by others */
  TXN_FAILED     /* the system refused to open it: errno */
};
/* Opens rel below base for reading: a folder of ours when rel ends in
** "/", else a record. TXN_TRUSTED leaves its descriptor in *fd (closed by
** the caller); any other answer leaves nothing open (*fd is -1). */
txn_found txn_open_ours(const char *base, const char *rel, int *fd);
/* The message for what txn_open_ours (or a check of a kept copy) found at
** rel when it is neither TXN_TRUSTED nor TXN_ABSENT; TXN_FAILED takes the
** system's reason from errno. */
void txn_report_found(const char *rel, txn_found found);

/* Takes the folder's lock (".tavrinkit/lock", made with our folder when
** missing) for this process: 0, also when it holds it already; -1 with a
** message when another process holds it (an installation running there
** now), our folder is not ours or it cannot be made. txn_unlock lets it
** go. */
int txn_lock(const char *base);
void txn_unlock(void);
/* 1 while this process holds a folder's lock. */
int txn_locked(void);
/* Locks the lock file rel below base apart from the folder's own lock
** (for the folder an uninstall set aside): the file is never made and
** never opened through a link. Its descriptor, which lets the lock go
** when closed; -1 when there is no such file, -2 when another process
** holds it. Not for a file this process has locked already (POSIX would
** let both go at once). */
int txn_lock_other(const char *base, const char *rel);

/* Makes ".tavrinkit/" and its "run/" (real folders of ours, never links). */
int txn_make_folder(const char *base);
/* Keeps the bytes of the regular file src at dst (both below base, dst in
** our folder): a hard link, or a synced copy with the same permission
** bits and owner. 0, or -1 with errno. */
int txn_keep_file(const char *base, const char *src, const char *dst);
/* Keeps run/N as originals/M for uninstall. */
int txn_keep_original(const char *base, int run_n, int original_m);
/* Gives the file rel the bytes of the kept copy ours (".tavrinkit/run/N"
** or ".tavrinkit/originals/N"), which stays: a second name of it is made
** in our folder and renamed over rel. 0, or -1 with errno (ELOOP: rel
** leads through a link). */
int txn_put_back(const char *base, const char *ours, const char *rel);
/* Gives the kept copy ours a second name rel, the file that uninstall
** leaves beside one the user changed; nothing at rel is ever replaced. A
** hard link (the original's own bytes, permissions, owner and times), or
** where the disk has none a synced copy renamed into place while rel is
** still free. 0, or -1 with errno (EEXIST: the name is taken; ELOOP: rel
** leads through a link). */
int txn_put_beside(const char *base, const char *ours, const char *rel);
/* Before an undo (a journal, f->is_state 0) or an uninstall (a state)
** changes anything: the folder of its kept copies is ours, and so is each
** kept copy it names that is there (one that is missing is the undo's own
** error). A kept copy is believed when it is trusted as our records are,
** or when it belongs to the owner of the file at its record's name now or
** of the folder that holds that name, who could put any file there anyway.
** 0, or -1 with the message. */
int txn_check_kept(const char *base, const txn_file *f);

/* Reads ".tavrinkit/journal" (is_state 0) or ".tavrinkit/state" (1) into
** out: 1 read, 0 there is none, -1 with a message (damaged, not ours, or
** a link or something else in the place of our folder or file). */
int txn_load(const char *base, int is_state, txn_file *out);
/* Writes f as our journal or state: a temporary file, synced, renamed over
** the old one, the folder synced. */
int txn_store(const char *base, const txn_file *f);
/* Writes size bytes as our file ".tavrinkit/<name>": "<name>.tmp" made
** afresh, written, synced and renamed over it; with sync_folder our
** folder synced then. 0, or -1 with errno (the temporary file removed). */
int txn_write_ours(const char *base, const char *name, const void *bytes, size_t size,
                   int sync_folder);
/* Puts the state of before a failed commit back: old, or none at all. */
int txn_put_back_state(const char *base, const txn_file *old);
/* Syncs our folder's sub-folder sub ("" for the folder itself): 0, or -1
** with the system's reason. */
int txn_sync_folder(const char *base, const char *sub);
/* fsync of the folder rel below base ("" the Arduino folder) through
** install_file_ops.sync: 0, or -1 with errno. Windows: 0 (NTFS keeps its
** folders' names itself). */
int txn_sync_names(const char *base, const char *rel);
/* The file system that holds base synced (install_file_ops.sync_fs) on
** Linux; elsewhere 0, the callers flush what they wrote themselves. 0, or
** -1 with errno. */
int txn_sync_disk(const char *base);
/* Removes the journal and syncs the folder (0, or -1 with a message), and
** everything in run/. */
int txn_remove_journal(const char *base);
void txn_clear_run(const char *base);
/* Removes ".tavrinkit/" with everything in it (never through a link). */
void txn_remove_folder(const char *base);
/* Removes rel below base with everything below it; a link is removed,
** never followed. */
void txn_remove_tree(const char *base, const char *rel);
/* Makes what the run f journals durable: the file system that holds base
** is synced (Linux), or every file the run wrote is flushed (Windows). */
int txn_sync_all(const char *base, const txn_file *run);
/* 1 when our folder holds what a run cut short leaves (a temporary record,
** kept copies with no journal, originals no state names, or a folder with
** no state at all); reads only. */
int txn_untidy(const char *base);
/* Removes those leftovers (never while a journal is there, nor in a
** folder that is not ours), and with drop_folder our whole folder when no
** installation is recorded (the lock file too: only when the run that
** holds it ends). Call it holding the lock. */
void txn_tidy(const char *base, int drop_folder);
/* Opens our log file rel below base afresh, never through a link; null on
** failure. */
FILE *txn_open_log(const char *base, const char *rel);

/* Decides every payload entry's step in order (nothing is written) and
** calls each(step, ctx) for each. 0, or -1 with the routing's message, or
** each's -1. */
int txn_each_step(const char *base, int (*each)(const install_step *step, void *ctx),
                  void *ctx);

/* Removes what an uninstall left of our folder after setting it aside
** (uninstall.cpp), unless that uninstall is still running; for the start
** of a run. Leaves error_text as it was. */
void txn_remove_set_aside(const char *base);
/* For the start of a run, holding the lock: when our folder holds the
** record of an uninstall's words, that uninstall gave every file back and
** only its last steps are missing; it is finished first (its steps
** repeated as the uninstall itself repeats them), so that the run never
** builds on a state whose files were given back. 1 when it finished one
** (the lock is then let go), 0 when there was none, -1 with a message. */
int txn_finish_uninstall(const char *base);

/* Undoes the run that f journals, last record first. 0, or -1 with a
** message; the journal is removed only after a complete undo is on disk.
** Kept copies that are not ours stop it before anything changes. */
int txn_undo(const char *base, const txn_file *f);

#endif /* TAVRINKIT_JOURNAL_IO_H */
