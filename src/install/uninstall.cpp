/*
** Uninstall and verify. Uninstall works from the state that committed runs
** leave: a file that still holds what we installed gets its original back
** (or goes, when there was none); one that holds its original already is
** left alone, so an interrupted uninstall can simply be run again; any
** other file is the user's now and is kept and reported. Verify asks the
** routing for every entry's step and compares the folder with
** the payload: every file written, every archive member patched, the
** boards lines, the files deleted.
*/
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "arduino/arduino.h"
#include "install/install.h"
#include "install/journal.h"
#include "install/journal_io.h"
#include "payload/payload.h"

static txn_file recorded;

static void say(txn_report_fn report, const char *format, const char *a, const char *b) {
  char line[1024];
  snprintf(line, sizeof line, format, a, b);
  if (report)
    report(line);
}

/* 1 when the file at path has the given size and CRC (size -1: absent). */
static int matches(const char *path, long long size, uint32_t crc) {
  long long s;
  uint32_t c;
  txn_file_sum(path, &s, &c);
  return s == size && (s < 0 || c == crc);
}

/* Puts original N back at path (a second name first, so originals/N stays
** for a run that is interrupted and started again). */
static int restore_original(const char *base, int n, const char *path) {
  char from[TXN_PATH], tmp[TXN_PATH];
  snprintf(from, sizeof from, "%s%soriginals/%d", base, TXN_FOLDER, n);
  snprintf(tmp, sizeof tmp, "%s%srestore", base, TXN_FOLDER);
  if (txn_keep_file(from, tmp) != 0)
    return -1;
  if (rename(tmp, path) != 0) {
    unlink(tmp);
    return -1;
  }
  return 0;
}

int txn_uninstall(const char *base, txn_report_fn report, int *kept) {
  *kept = 0;
  if (txn_recover(base) < 0)
    return -1;
  int r = txn_load(base, 1, &recorded);
  if (r < 0)
    return -1;
  if (r == 1 && txn_lock(base) != 0)
    return -1; /* an installation is running there now */
  if (r == 0) {
    report_error("No installation of Tavrinkit is recorded in this folder (\"%sstate\"), "
                 "so there is nothing to uninstall.",
                 TXN_FOLDER);
    return -1;
  }
  for (int i = recorded.count - 1; i >= 0; i--) {
    const txn_record &f = recorded.records[i];
    if (f.kind != 'F')
      continue;
    char path[TXN_PATH];
    snprintf(path, sizeof path, "%s%s", base, f.rel);
    if (txn_parent_inside(base, path) != 0) {
      say(report, "kept \"%s\": it leads outside the Arduino folder%s", f.rel, "");
      ++*kept;
      continue;
    }
    if (matches(path, f.size, f.crc)) {
      int ok = f.saved ? restore_original(base, f.saved, path)
                       : (unlink(path) == 0 || errno == ENOENT ? 0 : -1);
      if (ok != 0) {
        report_error("Unable to put back the original of \"%s\".", f.rel);
        txn_unlock();
        return -1;
      }
      continue;
    }
    /* Already the original (an uninstall that was interrupted)? */
    long long size = -1;
    uint32_t crc = 0;
    if (f.saved) {
      char original[TXN_PATH], name[32];
      snprintf(name, sizeof name, "originals/%d", f.saved);
      snprintf(original, sizeof original, "%s%s%s", base, TXN_FOLDER, name);
      txn_file_sum(original, &size, &crc);
    }
    if (matches(path, size, crc))
      continue;
    say(report, "kept \"%s\": changed after installing%s", f.rel, "");
    ++*kept;
  }
  for (int i = recorded.count - 1; i >= 0; i--) {
    const txn_record &d = recorded.records[i];
    if (d.kind != 'D')
      continue;
    char path[TXN_PATH];
    snprintf(path, sizeof path, "%s%s", base, d.rel);
    struct stat st;
    if (txn_parent_inside(base, path) != 0 || lstat(path, &st) != 0 ||
        !S_ISDIR(st.st_mode))
      continue;
    if (rmdir(path) != 0)
      say(report, "kept folder \"%s\": it holds files that are not ours%s", d.rel, "");
  }
  /* Unlocked first: Windows removes no file that is open. */
  txn_unlock();
  txn_remove_folder(base);
  return 0;
}

const char *txn_installed_libraries(const char *base) {
  static char libraries[1024];
  libraries[0] = 0;
  if (txn_load(base, 1, &recorded) == 1)
    snprintf(libraries, sizeof libraries, "%s", recorded.libraries);
  return libraries;
}

/* Compares one step with the folder; returns 1 when it differs (reported). */
static int verify_step(const char *base, const install_step *step, zip_t **jar,
                       txn_report_fn report) {
  char path[TXN_PATH];
  snprintf(path, sizeof path, "%s%s", base, step->target);
  const unsigned char *want = payload_data[step->index];
  size_t want_size = payload_sizes[step->index];
  switch (step->action) {
  case INSTALL_WRITE:
  case INSTALL_MERGE: {
    size_t size = 0;
    unsigned char *bytes = txn_read_file(path, &size);
    int same = false;
    if (bytes && step->action == INSTALL_WRITE)
      same = size == want_size && memcmp(bytes, want, size) == 0;
    else if (bytes) /* the merge appends the payload's lines last */
      same = size >= want_size && memcmp(bytes + size - want_size, want, want_size) == 0;
    free(bytes);
    if (same)
      return 0;
    say(report, bytes ? "differs: %s%s" : "missing: %s%s", step->target,
        step->action == INSTALL_MERGE ? " (the board lines)" : "");
    return 1;
  }
  case INSTALL_PATCH: {
    if (!*jar)
      *jar = zip_open(path, ZIP_RDONLY, nullptr);
    const char *member = step->member;
    zip_int64_t at = *jar ? zip_name_locate(*jar, member, 0) : -1;
    int same = 0;
    zip_stat_t st;
    if (at >= 0 && zip_stat_index(*jar, (zip_uint64_t)at, 0, &st) == 0 &&
        (st.valid & ZIP_STAT_SIZE) && st.size == want_size) {
      unsigned char *bytes =
          static_cast<unsigned char *>(malloc(want_size ? want_size : 1));
      zip_file_t *zf = zip_fopen_index(*jar, (zip_uint64_t)at, 0);
      same = bytes && zf && zip_fread(zf, bytes, want_size) == (zip_int64_t)want_size &&
             memcmp(bytes, want, want_size) == 0;
      if (zf)
        zip_fclose(zf);
      free(bytes);
    }
    if (same)
      return 0;
    say(report, at >= 0 ? "differs: %s member %s" : "missing: %s member %s", step->target,
        member);
    return 1;
  }
  case INSTALL_DELETE:
    say(report, "still present: %s%s", step->target, " (no longer used)");
    return 1;
  default:
    return 0;
  }
}

struct verify_run {
  const char *base;
  txn_report_fn report;
  zip_t *jar; /* opened by the first patched member */
  int differences;
};

static int verify_planned(const install_step *step, void *ctx) {
  verify_run *v = static_cast<verify_run *>(ctx);
  v->differences += verify_step(v->base, step, &v->jar, v->report);
  return 0;
}

int txn_verify(const char *base, txn_report_fn report, int *differences) {
  verify_run v = {base, report, nullptr, 0};
  int r = txn_each_step(base, verify_planned, &v);
  if (v.jar)
    zip_discard(v.jar);
  *differences = v.differences;
  return r;
}
