/*
** The entry of an installation in Windows' list of programs ("Apps &
** features"; "Add or Remove Programs" on XP), and the copy of the program
** that the entry runs to take the installation out again.
**
** One key per Arduino folder under the current user's
** Software\Microsoft\Windows\CurrentVersion\Uninstall, named "Tavrinkit-"
** and eight hex digits of the CRC-32 of the folder's full path (its letter
** case folded on Windows, whose file names do not tell case apart): a
** second folder gets an entry of its own, an installation made again keeps
** its one. The entry's command runs the copy that each commit keeps in our
** folder, ".tavrinkit/uninstall.exe" (".tavrinkit/uninstall" on Linux), so
** it works after the folder the program was downloaded into is gone:
**
**   "<folder>\.tavrinkit\uninstall.exe" --maintain "<folder>" [--quiet]
**
** The two halves run where the folder's work runs (install/owner_run.h):
** the copy is made by the process that works in the folder, as its owner,
** right after the commit; the entry is written by the program itself, in
** its user's hive, and only for a copy this process may believe
** (tree_trusted): an administrator's entry must not run a program that the
** folder's owner could have replaced. A failed or undone installation
** writes no entry, so the registry stays as it was; an uninstall removes
** the entry.
**
** Nothing here happens in a program that did not call apps_enable: the
** modules' own tests install without a copy or an entry.
*/
#ifndef TAVRINKIT_APPS_ENTRY_H
#define TAVRINKIT_APPS_ENTRY_H

#include <stddef.h>

#include "install/journal.h"
#include "platform/path_size.h"

#ifdef _WIN32
#define APPS_UNINSTALLER "uninstall.exe"
#else
#define APPS_UNINSTALLER "uninstall"
#endif

/* The key that holds the entries, below HKEY_CURRENT_USER. */
#define APPS_UNINSTALL_KEY "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"

/* Called by a program's entry before it does anything else: its commits
** keep a copy of it and it writes and removes entries. */
void apps_enable(void);

/* The key's name for the folder base ("Tavrinkit-" and 8 hex digits) into
** out (cap bytes). 0, or -1 when base cannot be resolved to a full path. */
int apps_key_name(const char *base, char *out, size_t cap);

/* The entry's command for base: the kept copy with "--maintain" and the
** folder, and "--quiet" when quiet. 0, or -1 when it does not fit. */
int apps_uninstall_command(const char *base, int quiet, char *out, size_t cap);

/* After txn_commit, in the process that works in the folder: keeps a copy
** of the running program as ".tavrinkit/" APPS_UNINSTALLER (written in
** "run/", synced, renamed into place, the folder synced). 0 (also when
** not enabled), or -1 with a message: the installation stands, only
** without an entry. */
int apps_keep_uninstaller(const char *base);

/* After a committed installation, in the program itself: writes the entry
** of base, and drops entries of ours whose uninstaller is gone with its
** folder. 0 written; 1 not written, and error_text says why (not enabled,
** or no copy this process may believe); -1 with a message when the
** registry refused it (a new key is then taken out again). */
int apps_register(const char *base);

/* After an uninstall: removes base's entry (none there is no failure). 0,
** or -1 with a message. */
int apps_unregister(const char *base);

/* What an uninstall of base will take out, for the maintenance page, into
** out (cap bytes). */
void apps_describe(const char *base, char *out, size_t cap);

/* The uninstall of base that the entry's command starts: opens the
** folder, recovers and uninstalls it as its owner (the kept files' lines
** to report, their count in *kept), then removes the entry. 0 done; -1
** failed (error_text); -2 when the folder cannot be opened. */
int apps_uninstall(const char *base, txn_report_fn report, int *kept);

/* A command line that starts the maintenance of an installation:
** "--maintain DIR", then "--quiet" (or "-q") from the entry's quiet
** command and "--after N" from a copy's start, in any order. */
struct apps_maintain_args {
  char dir[PATH_BYTES]; /* DIR with "/" between names and a closing "/" */
  int quiet;
  const char *after;
};
/* 1 when argv starts a maintenance (out filled), 0 when it does not, -1
** when it does but is not understood (a message in error_text). */
int apps_maintain_arguments(int argc, char **argv, apps_maintain_args *out);
/* Gets the running program out of the way of the folder's removal
** (platform/own_program.h). 1 when a copy from the temporary folder has
** taken the work over (this process ends at once, status 0); else 0. */
int apps_maintain_begin(int argc, char **argv, const apps_maintain_args *m);

#endif /* TAVRINKIT_APPS_ENTRY_H */
