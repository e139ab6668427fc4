/*
** The run as a transaction: the plan from the routing's steps, the
** journal made durable before the first change, the commit into the
** state, and the rollback that a failure, a signal or the next start after
** a kill performs. The folder's layout, the invariants (numbered I1-I7)
** and the states are at the head of install/journal.h; the comments below
** name the invariant each step keeps.
*/
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include "arduino/arduino.h"
#include "install/blocked_files.h"
#include "install/file_ops.h"
#include "install/install.h"
#include "install/journal.h"
#include "install/journal_io.h"
#include "libraries/libraries.h"
#include "payload/payload.h"
#include "platform/console.h"
#include "platform/folder_tree.h"
#include "platform/shown_path.h"

char txn_recovery_text[256];
volatile int txn_stop_signal;

/* The run in progress, from txn_begin to its commit or rollback. */
struct txn_run {
  int active;
  txn_file journal;
  txn_file state;    /* read at the start, written at the commit */
  txn_file recorded; /* the state as it was, for a commit that fails */
  /* The files the run changes, relative to the Arduino folder, in order. */
  char targets[TXN_MAX_RECORDS][PATH_BYTES];
  int target_count;
  FILE *run_log, *user_log;
};
static txn_run run;

int txn_active(void) { return run.active; }

const char *txn_payload_stamp(void) {
  static char stamp[16];
  if (!stamp[0]) {
    uLong crc = crc32(0L, Z_NULL, 0);
    for (int i = 0; i < PAYLOAD_COUNT; i++) {
      crc = crc32(crc, reinterpret_cast<const Bytef *>(payload_names[i]),
                  (uInt)strlen(payload_names[i]) + 1);
      unsigned char size[4] = {(unsigned char)(payload_sizes[i] >> 24),
                               (unsigned char)(payload_sizes[i] >> 16),
                               (unsigned char)(payload_sizes[i] >> 8),
                               (unsigned char)payload_sizes[i]};
      crc = crc32(crc, size, 4);
    }
    snprintf(stamp, sizeof stamp, "%08lx", (unsigned long)crc);
  }
  return stamp;
}

/* During a run the signal only asks the run to stop, so that it is undone;
** at any other time it ends the program as it would have. */
static void on_signal(int sig) {
  if (!run.active) {
    signal(sig, SIG_DFL);
    raise(sig);
    return;
  }
  txn_stop_signal = sig;
}

void txn_catch_signals(void) {
  signal(SIGINT, on_signal);
  signal(SIGTERM, on_signal);
}

/* ---- the plan ---- */

static int find_target(const char *rel) {
  for (int i = 0; i < run.target_count; i++)
    if (strcmp(run.targets[i], rel) == 0)
      return i;
  return -1;
}

static int add_record(txn_file *f, char kind, int saved, const char *rel) {
  if (f->count >= TXN_MAX_RECORDS) {
    report_error("Unable to record the installation, it changes more than %d files.",
                 TXN_MAX_RECORDS);
    return -1;
  }
  txn_record &r = f->records[f->count++];
  memset(&r, 0, sizeof r);
  r.kind = kind;
  r.saved = saved;
  /* rel may be a record of another file of the run: copied, not formatted. */
  size_t n = strnlen(rel, sizeof r.rel - 1);
  memmove(r.rel, rel, n);
  r.rel[n] = 0;
  return 0;
}

static const txn_record *find_record(const txn_file *f, char kind, const char *rel) {
  for (int i = 0; i < f->count; i++)
    if (f->records[i].kind == kind && strcmp(f->records[i].rel, rel) == 0)
      return &f->records[i];
  return nullptr;
}

int txn_each_step(const char *base, int (*each)(const install_step *step, void *ctx),
                  void *ctx) {
  static install_step step;
  int r = 0;
  for (int i = 0; i < PAYLOAD_COUNT && r == 0; i++)
    r = route_entry(base, i, &step) != 0 ? -1 : each(&step, ctx);
  return r;
}

/* Keeps the file a step changes, once, in order. */
static int add_target(const install_step *step, void *) {
  if (step->action == INSTALL_SKIP || find_target(step->target) >= 0)
    return 0;
  size_t n = strlen(step->target);
  if (run.target_count >= TXN_MAX_RECORDS || n >= sizeof run.targets[0]) {
    report_error("Unable to record the installation of \"%s\".", step->target);
    return -1;
  }
  memcpy(run.targets[run.target_count++], step->target, n + 1);
  return 0;
}

/* The files the run will change, from the routing's steps. -1 with the
** routing's message when an entry cannot be decided. */
static int plan_targets(const char *base) {
  run.target_count = 0;
  return txn_each_step(base, add_target, nullptr);
}

/* Journals one planned target: its missing folders, then the file itself
** as new or as saved under run/N. The writer acts on the path the target
** resolves to (links among its names followed while they stay inside),
** and the undo follows no link, so that resolved path is what is
** journaled. A target that leads outside is refused by the writer itself:
** nothing of it is journaled. */
static int journal_target(const char *base, int t, int *next_saved) {
  char rel[PATH_BYTES];
  if (tree_resolve(base, run.targets[t], rel, sizeof rel) != 0 || !rel[0])
    return 0;
  /* The deepest folder of the last target that is there: targets come in
  ** the payload's order, and most share their first folders. Below a
  ** folder that is missing nothing is there either. */
  static char present[PATH_BYTES];
  if (t == 0)
    present[0] = 0;
  size_t known = strlen(present), deepest = 0;
  int missing = 0;
  struct stat st;
  for (const char *s = strchr(rel, '/'); s; s = strchr(s + 1, '/')) {
    size_t n = (size_t)(s - rel) + 1;
    if (n <= known && strncmp(present, rel, n) == 0) {
      deepest = n;
      continue;
    }
    char dir[PATH_BYTES];
    snprintf(dir, sizeof dir, "%.*s", (int)n, rel);
    if (find_record(&run.journal, 'D', dir)) {
      missing = 1; /* an earlier target's folder that the run makes */
      continue;
    }
    if (!missing && tree_lstat(base, dir, &st) == 0) {
      deepest = n;
      continue;
    }
    missing = 1;
    if (add_record(&run.journal, 'D', 0, dir) != 0)
      return -1;
  }
  snprintf(present, sizeof present, "%.*s", (int)deepest, rel);
  if (tree_lstat(base, rel, &st) != 0)
    return find_record(&run.journal, 'N', rel) ? 0
                                               : add_record(&run.journal, 'N', 0, rel);
  if (!S_ISREG(st.st_mode))
    return 0; /* a folder or a device in the way: the writer stops there */
  if (find_record(&run.journal, 'S', rel))
    return 0;
  /* A second name of a file another program holds, sharing no deletion,
  ** could not be removed until it is let go: such a file is refused
  ** before the name is made, so that a run that cannot start leaves
  ** nothing (I7). The run's own check said so already, unless the program
  ** took the file since. */
  if (TREE_HAS_BLOCKERS) {
    static blocked_files held;
    memset(&held, 0, sizeof held);
    blocked_note(&held, base, rel, 0);
    if (blocked_refuse(&held, "the installation") != 0)
      return -1;
  }
  int n = ++*next_saved;
  char saved[64];
  snprintf(saved, sizeof saved, "%srun/%d", TXN_FOLDER, n);
  if (txn_keep_file(base, rel, saved) != 0) {
    report_error("Unable to keep a copy of \"%s\" for undoing the installation.", rel);
    return -1;
  }
  return add_record(&run.journal, 'S', n, rel);
}

/* Opens the log of this run (and the user's copy). Both are for the user
** to read, so their paths are as shown (platform/shown_path.h); nothing
** reads them back. */
static void open_logs(const char *base, FILE *user_log) {
  run.run_log = txn_open_log(base, TXN_FOLDER "last-run.log");
  run.user_log = user_log;
  time_t now = time(nullptr);
  char when[64];
  strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", localtime(&now));
  FILE *logs[] = {run.run_log, run.user_log};
  for (FILE *f : logs)
    if (f) {
      os_fprintf(f, "tavrinkit 1.04: installing Arduino %s into \"", version_prefix);
      shown_fputs(base, f);
      os_fprintf(f, "\" at %s\n", when);
    }
}

static void log_line(const char *text) {
  FILE *logs[] = {run.run_log, run.user_log};
  for (FILE *f : logs)
    if (f) {
      shown_fputs(text, f);
      os_fputc('\n', f);
    }
}

/* The user's log is the caller's to close. */
static void close_logs(const char *last) {
  log_line(last);
  if (run.run_log)
    fclose(run.run_log);
  if (run.user_log)
    os_fflush(run.user_log);
  run.run_log = run.user_log = nullptr;
}

void txn_log_step(const install_step *step, int r) {
  if (!run.run_log && !run.user_log)
    return;
  char line[2048], words[1024];
  const char *name =
      step->index >= 0 && step->index < PAYLOAD_COUNT ? payload_names[step->index] : "?";
  if (r < 0) {
    snprintf(line, sizeof line, "%s: failed: %s", name, error_text);
  } else {
    describe_step(step, words, sizeof words);
    snprintf(line, sizeof line, "%s: %s", name, words);
  }
  log_line(line);
}

/* The chosen optional libraries, comma-separated, into out. */
static void chosen_libraries(char *out, size_t cap) {
  out[0] = 0;
  size_t n = 0;
  for (int k = 0; k < library_count && n < cap; k++)
    if (library_chosen[k])
      n += (size_t)snprintf(out + n, cap - n, "%s%s", n ? "," : "", library_names[k]);
  if (n >= cap)
    out[cap - 1] = 0;
}

/* A run that cannot start leaves nothing of its own (I7) and lets the
** folder's lock go again. */
static int not_begun(const char *base) {
  kept_error kept;
  keep_error(&kept);
  txn_tidy(base, 1);
  txn_unlock();
  restore_error(&kept);
  return -1;
}

int txn_begin(const char *base, FILE *user_log) {
  run.active = 0;
  /* The lock is held from here to the commit or the rollback: a second
  ** program on the folder must not take this run for an unfinished one. */
  if (txn_lock(base) != 0)
    return -1;
  txn_remove_set_aside(base);
  /* An uninstall past its words is finished before anything else: the
  ** run then finds either the whole state of an installation or none.
  ** Finishing it lets the lock go, which is taken again. */
  int finished = txn_finish_uninstall(base);
  if (finished < 0) {
    txn_unlock();
    return -1;
  }
  if (finished == 1 && txn_lock(base) != 0)
    return -1;
  if (txn_recover(base) < 0 || txn_load(base, 1, &run.state) < 0 ||
      plan_targets(base) != 0 || txn_make_folder(base) != 0)
    return not_begun(base);
  txn_file &journal = run.journal;
  memset(&journal, 0, sizeof journal);
  snprintf(journal.run, sizeof journal.run, "%ld-%ld", (long)time(nullptr),
           (long)getpid());
  snprintf(journal.payload, sizeof journal.payload, "%s", txn_payload_stamp());
  int next_saved = 0;
  for (int t = 0; t < run.target_count; t++)
    if (journal_target(base, t, &next_saved) != 0)
      return not_begun(base);
  /* I1: the kept copies' names are on disk before the journal that names
  ** them, and the journal before the first change. */
  if (txn_sync_folder(base, "run/") != 0 || txn_store(base, &journal) != 0)
    return not_begun(base);
  open_logs(base, user_log);
  run.active = 1;
  return 0;
}

/* Adds to the state what this run changed, keeping the oldest originals. */
static int merge_into_state(const char *base) {
  txn_file &state = run.state;
  const txn_file &journal = run.journal;
  if (!state.run[0]) {
    state.is_state = 1;
    state.count = 0;
  }
  snprintf(state.run, sizeof state.run, "%s", journal.run);
  snprintf(state.payload, sizeof state.payload, "%s", txn_payload_stamp());
  chosen_libraries(state.libraries, sizeof state.libraries);
  int next_original = 0;
  for (int i = 0; i < state.count; i++)
    if (state.records[i].saved > next_original)
      next_original = state.records[i].saved;
  for (int i = 0; i < journal.count; i++) {
    const txn_record &r = journal.records[i];
    if (r.kind == 'D' && !find_record(&state, 'D', r.rel) &&
        add_record(&state, 'D', 0, r.rel) != 0)
      return -1;
  }
  int kept_any = 0;
  for (int i = 0; i < journal.count; i++) {
    const txn_record &r = journal.records[i];
    if (r.kind == 'D' || find_record(&state, 'F', r.rel))
      continue;
    int saved = 0;
    if (r.kind == 'S') {
      saved = ++next_original;
      if (txn_keep_original(base, r.saved, saved) != 0) {
        report_system_error(
            errno, "Unable to keep the original of \"%s\" for uninstalling.", r.rel);
        return -1;
      }
      kept_any = 1;
    }
    if (add_record(&state, 'F', saved, r.rel) != 0)
      return -1;
  }
  /* I3: the originals' names are on disk before the state that names
  ** them. */
  if (kept_any && txn_sync_folder(base, "originals/") != 0)
    return -1;
  /* Every file this run wrote gets the size and CRC of what it holds now,
  ** so that uninstall can tell the user's changes from ours. A file of an
  ** earlier run that this one did not touch keeps its sum: the user may
  ** have changed it since. */
  for (int i = 0; i < state.count; i++) {
    txn_record &r = state.records[i];
    if (r.kind != 'F' ||
        !(find_record(&journal, 'S', r.rel) || find_record(&journal, 'N', r.rel)))
      continue;
    if (!written_sum(base, r.rel, &r.size, &r.crc))
      txn_file_sum(base, r.rel, &r.size, &r.crc);
  }
  return 0;
}

int txn_commit(const char *base) {
  if (!run.active)
    return 0;
  /* I3: everything the run changed is on disk before the state says so;
  ** I4: the state before the journal goes. */
  memcpy(&run.recorded, &run.state, sizeof run.state);
  if (txn_sync_all(base, &run.journal) != 0 || merge_into_state(base) != 0) {
    close_logs("not recorded; rolling back");
    return -1;
  }
  if (txn_store(base, &run.state) != 0) {
    /* The new state may stand at its name though it is not on disk: the
    ** rollback that follows must not leave it naming undone files. */
    kept_error kept;
    keep_error(&kept);
    txn_put_back_state(base, run.recorded.run[0] ? &run.recorded : nullptr);
    restore_error(&kept);
    close_logs("not recorded; rolling back");
    return -1;
  }
  /* The state is on disk: a journal that cannot be removed now is one of
  ** a committed run, which the next start only removes, with run/. */
  if (txn_remove_journal(base) == 0)
    txn_clear_run(base);
  run.active = 0;
  close_logs("committed");
  txn_unlock();
  return 0;
}

int txn_rollback(const char *base) {
  if (!run.active)
    return 0;
  run.active = 0;
  kept_error kept;
  keep_error(&kept);
  int r = txn_undo(base, &run.journal);
  close_logs(r == 0 ? "rolled back" : "rollback incomplete");
  if (r == 0)
    txn_tidy(base, 1);
  txn_unlock();
  if (r == 0)
    restore_error(&kept);
  return r;
}

int txn_recover(const char *base) {
  txn_recovery_text[0] = 0;
  static txn_file found;
  int r = txn_load(base, 0, &found);
  if (r < 0)
    return r; /* a damaged journal or a link in its place */
  if (r == 0) {
    /* No journal: at most what a run cut short before its journal was on
    ** disk, or a commit cut short after its state was (I7). */
    if (!txn_untidy(base))
      return 0;
  }
  /* A journal whose run is still going on in another process is not ours
  ** to undo; the lock says which. */
  int held = txn_locked();
  if (!held && txn_lock(base) != 0)
    return r == 0 ? 0 : -1;      /* leftovers stay for a start that can lock */
  r = txn_load(base, 0, &found); /* read again under the lock */
  static txn_file recorded;
  int undone = -2;
  if (r == 1 && txn_load(base, 1, &recorded) == 1 &&
      strcmp(recorded.run, found.run) == 0) {
    /* Committed: the power went before the journal was removed. */
    undone = txn_remove_journal(base) == 0 ? 0 : -1;
    if (undone == 0)
      txn_clear_run(base);
    r = 0;
  } else if (r == 1) {
    undone = txn_undo(base, &found);
  }
  /* Inside a run that holds the lock already, its folder stays. */
  if (r >= 0 && undone != -1)
    txn_tidy(base, !held);
  if (!held)
    txn_unlock();
  if (undone == -2)
    return r; /* gone (finished meanwhile), damaged, or only tidied */
  if (undone != 0)
    return -1;
  if (r == 0)
    return 0;
  snprintf(txn_recovery_text, sizeof txn_recovery_text,
           "An unfinished installation in this folder was rolled back%s.",
           strcmp(found.payload, txn_payload_stamp()) == 0
               ? ""
               : " (it was of another version)");
  return 1;
}
