/*
** One installation run, the one the wizard's copy page steps once per
** timer tick and the command-line installer loops over: begun (recovery,
** plan, journal), one step per payload entry in table order (decided by
** the routing, then applied, or in a dry run only checked), and finished
** (the archive's commit, the state) or abandoned (rolled back).
*/
#ifndef TAVRINKIT_INSTALL_RUN_H
#define TAVRINKIT_INSTALL_RUN_H

#include <stdio.h>

#include "install/install.h"

struct install_run {
  char base[PATH_BYTES]; /* the Arduino folder, ending in "/" */
  int dry;               /* decide and check each step, write nothing */
  /* What a real run does with a decided step: apply_step, unless a test
  ** puts a recording wrapper in its place. */
  int (*take)(const char *base, const install_step *step);
  int begun;         /* a transaction is open (never in a dry run) */
  int next;          /* the entry stepped next */
  install_step step; /* the step last decided */
  int result;        /* 0, or -1: the last step failed or (dry) its
                     ** target cannot be written */
  int fresh;         /* dry: the last target was not checked before */
  int unwritable;    /* dry: targets that cannot be written */
  int refused;       /* begin refused the folder up front (too deep, a file
                     ** read-only or in use): its message says what to do,
                     ** and no general advice belongs after it */
  install_counts_info counts;
  char last_checked[PATH_BYTES]; /* dry: the target checked last */
};

/* Starts a run into base (recognised, libraries chosen). A real run
** begins its transaction (install/journal.h) and puts the editor's archive
** on disk per class (ARCHIVE_COMMIT_EACH, the wizard) or once at the end
** (AT_END); user_log, when not null, gets a copy of the run's log. 0, or
** -1 with the message: nothing was changed (also for a folder too deep for
** its longest target, check_folder_depth, and for a file it would change
** that is read-only or in use, check_replaced_files). */
int install_run_begin(install_run *run, const char *base, int dry,
                      archive_commit_policy commit, FILE *user_log);
/* Steps the next entry: 1 when one was stepped, 0 when none is left, -1
** when it failed (error_text; a real run must then be abandoned). In a dry
** run a target that cannot be written is no failure: result is -1, fresh
** tells whether it is news, and the run goes on. */
int install_run_step(install_run *run);
/* After the last step: the archive's commit and the transaction's. -1 with
** the message when either fails (then abandon the run). */
int install_run_finish(install_run *run);
/* Undoes a run that ends early (a failure, Cancel, a signal): 0 when the
** folder is as it was (error_text kept as the failure left it), -1 when
** something could not be put back yet (the next start tries again). */
int install_run_abandon(install_run *run);

/* A whole run without pauses between steps: every step, then the finish;
** abandoned at the first failure. 0, or -1 with the failure's message. */
int install_run_all(install_run *run);

#endif /* TAVRINKIT_INSTALL_RUN_H */
