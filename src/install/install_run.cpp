/*
** The install run: the loop that both programs share, so that the wizard
** and the command line begin, step, log, commit and undo alike.
*/
#include <stdio.h>
#include <string.h>

#include "install/apps_entry.h"
#include "install/install_run.h"
#include "install/journal.h"
#include "payload/payload.h"
#include "platform/folder_tree.h"

int install_run_begin(install_run *run, const char *base, int dry,
                      archive_commit_policy commit, FILE *user_log) {
  memset(run, 0, sizeof *run);
  snprintf(run->base, sizeof run->base, "%s", base);
  /* Every file call of the run is made below one handle of the folder,
  ** whatever is renamed or linked at its name meanwhile: the one the
  ** program opened at its start, or else opened here. A folder that cannot
  ** be opened is the first call's to report. */
  (void)tree_open_root(base);
  run->dry = dry;
  run->take = apply_step;
  /* Refused before anything is written: a folder too deep for the longest
  ** target (the write would fail near the run's end), and a file that
  ** Windows would not let the writer replace, read-only or held by another
  ** program (the rename would fail midway, and a kept copy of a held file
  ** could not be removed until it is let go). */
  if (check_folder_depth(base) != 0 || check_replaced_files(base) != 0) {
    run->refused = 1;
    return -1;
  }
  archive_commit = commit;
  if (dry)
    return 0;
  if (txn_begin(base, user_log) != 0) {
    archive_commit = ARCHIVE_COMMIT_EACH;
    return -1;
  }
  run->begun = 1;
  return 0;
}

/* A dry run's check of the step's target; an archive's many members are
** checked and named once. */
static void check(install_run *run) {
  const install_step &s = run->step;
  run->fresh = s.action != INSTALL_SKIP && strcmp(s.target, run->last_checked) != 0;
  if (!run->fresh)
    return; /* result stays the last target's */
  snprintf(run->last_checked, sizeof run->last_checked, "%s", s.target);
  run->result = check_step(run->base, &s);
  run->unwritable += run->result != 0;
}

int install_run_step(install_run *run) {
  if (run->next >= PAYLOAD_COUNT)
    return 0;
  int index = run->next++;
  if (route_entry(run->base, index, &run->step) != 0) {
    antivirus_hint = run->step.antivirus;
    run->result = -1;
    if (run->begun)
      txn_log_step(&run->step, -1);
    return -1;
  }
  if (run->dry) {
    if (run->step.action == INSTALL_SKIP)
      run->fresh = 0;
    else
      check(run);
    count_step(&run->step, &run->counts);
    return 1;
  }
  run->result = run->take(run->base, &run->step);
  txn_log_step(&run->step, run->result);
  if (run->result != 0)
    return -1;
  count_step(&run->step, &run->counts);
  return 1;
}

int install_run_finish(install_run *run) {
  int r = 0;
  if (!run->dry) {
    /* The classes' commit: a failure gets the advice of a failed class. */
    antivirus_hint = 1;
    r = commit_archive();
    if (r == 0) {
      antivirus_hint = 0;
      r = txn_commit(run->base);
    }
    /* The commit stands whatever becomes of the copy of the program that
    ** the entry in the list of programs runs: without it the installation
    ** only gets no entry (apps_register says so). */
    if (r == 0)
      apps_keep_uninstaller(run->base);
  }
  if (r == 0) {
    archive_commit = ARCHIVE_COMMIT_EACH;
    run->begun = 0;
  }
  return r;
}

int install_run_abandon(install_run *run) {
  discard_archive(); /* what it held never reached the disk */
  archive_commit = ARCHIVE_COMMIT_EACH;
  if (!run->begun)
    return 0;
  run->begun = 0;
  return txn_rollback(run->base);
}

int install_run_all(install_run *run) {
  int r;
  while ((r = install_run_step(run)) > 0) {
  }
  if (r == 0 && install_run_finish(run) == 0)
    return 0;
  kept_error kept;
  keep_error(&kept);
  install_run_abandon(run);
  restore_error(&kept);
  return -1;
}
