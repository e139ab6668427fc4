/*
** The run as a transaction: the plan from the routing's dry run, the
** journal written and synced before the first change, the commit into the
** state, and the rollback that a failure, a signal or the next start after
** a kill performs. See install/journal.h for the folder's layout.
**
** Durability, in order: the old bytes of every file the run replaces are
** kept first (a hard link to the old file costs no copy and no space, and
** the writer's rename leaves that file untouched); run/ is synced; then the
** journal is written to a temporary name, synced, renamed and the folder
** synced. Only then does the first file change. At the commit the file
** system (on Windows each file of the run) is synced before the state is
** written (synced the same way) and
** only then is the journal removed. A power cut therefore loses at most the
** run in progress, which the next start rolls back; it never leaves a
** journal that does not describe the disk.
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
#include "install/file_ops.h"
#include "install/install.h"
#include "install/journal.h"
#include "install/journal_io.h"
#include "libraries/libraries.h"
#include "payload/payload.h"

char txn_recovery_text[256];
volatile int txn_stop_signal;

/* The run in progress: its journal, what the plan touches, its log. */
static txn_file journal;
static int active;
/* The files the run changes, relative to the Arduino folder. */
static char targets[TXN_MAX_RECORDS][PATH_BYTES];
static int target_count;
static FILE *run_log, *user_log;

/* The state read at the start of the run and written at its commit. */
static txn_file state;

int txn_active(void) { return active; }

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
  if (!active) {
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
  for (int i = 0; i < target_count; i++)
    if (strcmp(targets[i], rel) == 0)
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
  snprintf(r.rel, sizeof r.rel, "%s", rel);
  return 0;
}

static const txn_record *find_record(const txn_file *f, char kind, const char *rel) {
  for (int i = 0; i < f->count; i++)
    if (f->records[i].kind == kind && strcmp(f->records[i].rel, rel) == 0)
      return &f->records[i];
  return nullptr;
}

int txn_each_planned(const char *base, int (*each)(int index, void *ctx), void *ctx) {
  install_counts_info counts = install_counts;
  int dry = install_dry_run;
  install_dry_run = 1;
  int r = 0;
  for (int i = 0; i < PAYLOAD_COUNT && r == 0; i++)
    r = install_entry(base, i) < 0 ? -1 : each(i, ctx);
  install_dry_run = dry;
  install_counts = counts;
  return r;
}

/* Keeps the file the entry just planned would change, once, in order. */
static int add_target(int, void *) {
  if (install_action == INSTALL_SKIP || find_target(install_target) >= 0)
    return 0;
  if (target_count >= TXN_MAX_RECORDS || strlen(install_target) >= sizeof targets[0]) {
    report_error("Unable to record the installation of \"%s\".", install_target);
    return -1;
  }
  /* The length was checked just above. */
  memcpy(targets[target_count], install_target, strlen(install_target) + 1);
  target_count++;
  return 0;
}

/* The files the run will change, from the routing's dry run. -1 with the
** routing's message when an entry fails. */
static int plan_targets(const char *base) {
  target_count = 0;
  return txn_each_planned(base, add_target, nullptr);
}

/* Journals one planned target: its missing folders, then the file itself
** as new or as saved under run/N. */
static int journal_target(const char *base, int t, int *next_saved) {
  const char *rel = targets[t];
  char path[TXN_PATH];
  for (const char *s = strchr(rel, '/'); s; s = strchr(s + 1, '/')) {
    char dir[PATH_BYTES];
    snprintf(dir, sizeof dir, "%.*s", (int)(s - rel) + 1, rel);
    snprintf(path, sizeof path, "%s%s", base, dir);
    struct stat st;
    if (lstat(path, &st) != 0 && !find_record(&journal, 'D', dir) &&
        add_record(&journal, 'D', 0, dir) != 0)
      return -1;
  }
  snprintf(path, sizeof path, "%s%s", base, rel);
  struct stat st;
  if (lstat(path, &st) != 0)
    return find_record(&journal, 'N', rel) ? 0 : add_record(&journal, 'N', 0, rel);
  /* The writer replaces the file a link inside the folder names: keep that
  ** one. A link that leads outside is refused by the writer itself. */
  char real[TXN_PATH];
  if (txn_inside(base, path, real, sizeof real) != 0)
    return 0;
  const char *real_rel = real + strlen(txn_real_base());
  if (stat(real, &st) != 0 || !S_ISREG(st.st_mode))
    return 0; /* a folder or a device in the way: the writer stops there */
  if (find_record(&journal, 'S', real_rel))
    return 0;
  int n = ++*next_saved;
  char saved[TXN_PATH];
  snprintf(saved, sizeof saved, "%s%srun/%d", base, TXN_FOLDER, n);
  if (txn_keep_file(real, saved) != 0) {
    report_error("Unable to keep a copy of \"%s\" for undoing the installation.",
                 real_rel);
    return -1;
  }
  return add_record(&journal, 'S', n, real_rel);
}

/* Opens the log of this run (and the user's copy). */
static void open_logs(const char *base, const char *log_path) {
  char path[TXN_PATH];
  snprintf(path, sizeof path, "%s%slast-run.log", base, TXN_FOLDER);
  run_log = txn_open_log(path);
  user_log = log_path ? fopen(log_path, "w") : nullptr;
  time_t now = time(nullptr);
  char when[64];
  strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", localtime(&now));
  FILE *logs[] = {run_log, user_log};
  for (FILE *f : logs)
    if (f)
      fprintf(f, "tavrinkit 1.04: installing Arduino %s into \"%s\" at %s\n",
              version_prefix, base, when);
}

static void log_line(const char *text) {
  FILE *logs[] = {run_log, user_log};
  for (FILE *f : logs)
    if (f) {
      fputs(text, f);
      fputc('\n', f);
    }
}

static void close_logs(const char *last) {
  log_line(last);
  FILE **logs[] = {&run_log, &user_log};
  for (FILE **f : logs)
    if (*f) {
      fclose(*f);
      *f = nullptr;
    }
}

void txn_log_entry(int index, int r) {
  if (!run_log && !user_log)
    return;
  char line[2048];
  if (r < 0)
    snprintf(line, sizeof line, "%s: failed: %s", payload_names[index], error_text);
  else
    snprintf(line, sizeof line, "%s: %s", payload_names[index], install_plan);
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

/* A run that cannot start lets the folder's lock go again. */
static int not_begun(void) {
  txn_unlock();
  return -1;
}

int txn_begin(const char *base, const char *log_path) {
  active = 0;
  /* The lock is held from here to the commit or the rollback: a second
  ** program on the folder must not take this run for an unfinished one. */
  if (txn_lock(base) != 0)
    return -1;
  if (txn_recover(base) < 0 || txn_load(base, 1, &state) < 0 || plan_targets(base) != 0 ||
      txn_make_folder(base) != 0)
    return not_begun();
  memset(&journal, 0, sizeof journal);
  journal.count = 0;
  snprintf(journal.run, sizeof journal.run, "%ld-%ld", (long)time(nullptr),
           (long)getpid());
  snprintf(journal.payload, sizeof journal.payload, "%s", txn_payload_stamp());
  int next_saved = 0;
  for (int t = 0; t < target_count; t++)
    if (journal_target(base, t, &next_saved) != 0) {
      txn_clear_run(base);
      return not_begun();
    }
  if (txn_store(base, &journal) != 0) {
    txn_clear_run(base);
    return not_begun();
  }
  open_logs(base, log_path);
  active = 1;
  return 0;
}

/* Adds to the state what this run changed, keeping the oldest originals. */
static int merge_into_state(const char *base) {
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
  for (int i = 0; i < journal.count; i++) {
    const txn_record &r = journal.records[i];
    if (r.kind == 'D' || find_record(&state, 'F', r.rel))
      continue;
    int saved = 0;
    if (r.kind == 'S') {
      saved = ++next_original;
      if (txn_keep_original(base, r.saved, saved) != 0) {
        report_error("Unable to keep the original of \"%s\" for uninstalling.", r.rel);
        return -1;
      }
    }
    if (add_record(&state, 'F', saved, r.rel) != 0)
      return -1;
  }
  /* Every file this run wrote gets the size and CRC of what it holds now,
  ** so that uninstall can tell the user's changes from ours. A file of an
  ** earlier run that this one did not touch keeps its sum: the user may
  ** have changed it since. */
  for (int i = 0; i < state.count; i++) {
    txn_record &r = state.records[i];
    if (r.kind != 'F' ||
        !(find_record(&journal, 'S', r.rel) || find_record(&journal, 'N', r.rel)))
      continue;
    char path[TXN_PATH];
    snprintf(path, sizeof path, "%s%s", base, r.rel);
    if (!written_sum(path, &r.size, &r.crc))
      txn_file_sum(path, &r.size, &r.crc);
  }
  return 0;
}

int txn_commit(const char *base) {
  if (!active)
    return 0;
  txn_sync_all(base, &journal);
  if (merge_into_state(base) != 0 || txn_store(base, &state) != 0) {
    close_logs("not recorded; rolling back");
    return -1;
  }
  txn_remove_journal(base);
  txn_clear_run(base);
  active = 0;
  close_logs("committed");
  txn_unlock();
  return 0;
}

int txn_rollback(const char *base) {
  if (!active)
    return 0;
  active = 0;
  char kept[512];
  snprintf(kept, sizeof kept, "%s", error_text);
  int kept_code = error_code;
  int r = txn_undo(base, &journal);
  close_logs(r == 0 ? "rolled back" : "rollback incomplete");
  txn_unlock();
  if (r == 0) {
    snprintf(error_text, sizeof error_text, "%s", kept);
    error_code = kept_code;
  }
  return r;
}

int txn_recover(const char *base) {
  txn_recovery_text[0] = 0;
  static txn_file found;
  int r = txn_load(base, 0, &found);
  if (r <= 0)
    return r; /* no journal (0), or a damaged one or a link in its place (-1) */
  /* A journal whose run is still going on in another process is not ours
  ** to undo; the lock says which. */
  int held = txn_locked();
  if (!held && txn_lock(base) != 0)
    return -1;
  if (!held)
    r = txn_load(base, 0, &found); /* read again under the lock */
  static txn_file recorded;
  if (r == 1 && txn_load(base, 1, &recorded) == 1 &&
      strcmp(recorded.run, found.run) == 0) {
    /* Committed: the power went before the journal was removed. */
    txn_remove_journal(base);
    txn_clear_run(base);
    if (!held)
      txn_unlock();
    return 0;
  }
  int undone = r == 1 ? txn_undo(base, &found) : -2;
  if (!held)
    txn_unlock();
  if (undone == -2)
    return r; /* gone (finished meanwhile), or damaged */
  if (undone != 0)
    return -1;
  snprintf(txn_recovery_text, sizeof txn_recovery_text,
           "An unfinished installation in this folder was rolled back%s.",
           strcmp(found.payload, txn_payload_stamp()) == 0
               ? ""
               : " (it was of another version)");
  return 1;
}
