/*
** Uninstall and verify. Uninstall works from the state that committed runs
** leave, in steps of which each survives a kill or a power cut:
**
**   1. Under the folder's lock, every file that still holds what we
**      installed gets its original back (or goes, when there was none).
**      The originals stay in ".tavrinkit/originals/": a file that holds its
**      original already is one an interrupted uninstall put back, and any
**      other file is the user's now and is kept and reported.
**   2. Our folders go where they are empty.
**   3. What the uninstall said (its "kept" lines) is written to
**      ".tavrinkit/uninstalled", the disk is synced, and ".tavrinkit/" is
**      renamed to ".tavrinkit.removing/" and the Arduino folder synced. This
**      rename is the moment the uninstall is done.
**   4. The set-aside folder is removed. Its record of the words moves out
**      beside it as ".tavrinkit.uninstalled" first and goes last.
**
** Started again after a kill in steps 1 to 3 it repeats 1 and 2, which
** give the same lines, since the state and the originals are all still
** there; after 3 it finishes 4 and says again what the record holds. An
** installation that starts after 3 finds no ".tavrinkit/" and begins
** afresh, and the lock the uninstall holds moved with the folder it is
** removing, so the new run's records are never removed with it.
**
** Verify asks the routing for every entry's step and compares the folder
** with the payload: every file written, every archive member patched, the
** boards lines, the files deleted.
*/
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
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

#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif

static txn_file recorded;

static void say(txn_report_fn report, const char *format, const char *a, const char *b) {
  char line[1024];
  snprintf(line, sizeof line, format, a, b);
  if (report)
    report(line);
}

/* ---- the words of an uninstall ---- */

/* Beside ".tavrinkit/" in the Arduino folder: our folder once an uninstall
** has set it aside, and the record of that uninstall's words at its end. */
#define SET_ASIDE ".tavrinkit.removing"
#define WORDS_LEFT ".tavrinkit.uninstalled"
/* The record's name inside our folder. */
#define WORDS_NAME "uninstalled"
/* The record's first line; the second counts the files kept, the lines
** follow, and "end" closes it. */
static const char words_head[] = "tavrinkit uninstall 1\n";

/* What this uninstall said: its lines, each ended by "\n", and how many of
** them name a file kept (the others name folders). lost: memory ran out
** for a line, so no record can be written. */
struct uninstall_words {
  char *text;
  size_t size, cap;
  int kept, lost;
};
static uninstall_words words;
static txn_report_fn reporter;

static void forget_words(void) {
  free(words.text);
  memset(&words, 0, sizeof words);
}

static void add_line(const char *line, size_t n) {
  if (words.size + n + 2 > words.cap) {
    size_t cap = words.cap ? words.cap : 4096;
    while (cap < words.size + n + 2)
      cap *= 2;
    char *grown = static_cast<char *>(realloc(words.text, cap));
    if (!grown) {
      words.lost = 1;
      return;
    }
    words.text = grown;
    words.cap = cap;
  }
  memcpy(words.text + words.size, line, n);
  words.size += n;
  words.text[words.size++] = '\n';
  words.text[words.size] = 0;
}

/* A line of what uninstall kept: to the caller and into the words; file
** is 1 when it names a file. */
static void tell(const char *format, const char *a, int file) {
  char line[1024];
  snprintf(line, sizeof line, format, a);
  add_line(line, strlen(line));
  words.kept += file;
  if (reporter)
    reporter(line);
}

static int write_all(int fd, const char *bytes, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n <= 0)
      return -1;
    bytes += n;
    size -= (size_t)n;
  }
  return 0;
}

/* Writes the words as ".tavrinkit/uninstalled": a temporary file, synced,
** renamed into place (the sync of the whole disk that follows makes the
** name durable). */
static int write_words(const char *base) {
  char path[TXN_PATH], tmp[TXN_PATH + 8], head[64];
  snprintf(path, sizeof path, "%s%s%s", base, TXN_FOLDER, WORDS_NAME);
  snprintf(tmp, sizeof tmp, "%s.tmp", path);
  int n = snprintf(head, sizeof head, "%skept %d\n", words_head, words.kept);
  int fd = -1;
  if (!words.lost && (unlink(tmp) == 0 || errno == ENOENT))
    fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  int ok = fd >= 0 && write_all(fd, head, (size_t)n) == 0 &&
           write_all(fd, words.text, words.size) == 0 && write_all(fd, "end\n", 4) == 0 &&
           fsync(fd) == 0;
  if (fd >= 0)
    ok = close(fd) == 0 && ok;
  ok = ok && rename(tmp, path) == 0;
  if (!ok) {
    unlink(tmp);
    report_error(
        "Unable to write \"%s%s\", the record that lets an interrupted uninstall "
        "finish.",
        TXN_FOLDER, WORDS_NAME);
    return -1;
  }
  return 0;
}

/* Reads the record at path (a regular file, never through a link) into
** the words; 0 when it is absent or damaged (the words are then unknown). */
static int read_words(const char *path) {
  forget_words();
  struct stat st;
  if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode))
    return 0;
  size_t size = 0;
  unsigned char *bytes = txn_read_file(path, &size);
  const char *text = reinterpret_cast<const char *>(bytes);
  size_t head = strlen(words_head);
  /* "kept N\n" after the first line, the lines, "end\n" at the very end. */
  const char *at = text + head, *end = text + size - 4;
  int ok = bytes && size >= head + 4 && memcmp(text, words_head, head) == 0 &&
           memcmp(end, "end\n", 4) == 0 && memchr(text, 0, size) == nullptr &&
           end - at > 6 && memcmp(at, "kept ", 5) == 0;
  long kept = 0;
  if (ok) {
    at += 5;
    const char *digits = at;
    while (at < end && *at >= '0' && *at <= '9' && at - digits < 6)
      kept = kept * 10 + (*at++ - '0');
    ok = at > digits && at < end && *at++ == '\n';
  }
  ok = ok && (at == end || end[-1] == '\n');
  while (ok && at < end) {
    const char *nl = static_cast<const char *>(memchr(at, '\n', (size_t)(end - at)));
    add_line(at, (size_t)(nl - at));
    at = nl + 1;
  }
  free(bytes);
  if (!ok || words.lost) {
    forget_words();
    return 0;
  }
  words.kept = (int)kept;
  return 1;
}

/* ---- syncs and the set-aside folder ---- */

/* Makes the names in the folder at path durable. A folder cannot be opened
** on Windows, whose file system keeps its folders' records whole itself. */
static int sync_folder(const char *path) {
#ifdef _WIN32
  (void)path;
  return 0;
#else
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return -1;
  int r = fsync(fd);
  return close(fd) == 0 && r == 0 ? 0 : -1;
#endif
}

/* Makes every restore and removal durable before the state may go: the
** file system that holds base is synced (Linux). Windows keeps the bytes
** of a restored original already (a link to it, or a synced copy). */
static int sync_disk(const char *base) {
#ifdef __linux__
  int fd = open(base, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return -1;
  int r = syncfs(fd);
  return close(fd) == 0 && r == 0 ? 0 : -1;
#else
  return sync_folder(base);
#endif
}

/* Removes every entry of the folder path but the record of the words and
** the lock. */
static void remove_all_but_words(const char *path) {
  DIR *d = opendir(path);
  if (!d)
    return;
  while (struct dirent *e = readdir(d)) {
    const char *name = e->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0 ||
        strcmp(name, WORDS_NAME) == 0 || strcmp(name, "lock") == 0)
      continue;
    char child[TXN_PATH + sizeof e->d_name];
    snprintf(child, sizeof child, "%s/%s", path, name);
    txn_remove_tree(child);
  }
  closedir(d);
}

static int could_not_finish(void) {
  report_error("Unable to remove \"%s/\", the folder of an uninstall; run the uninstall "
               "again to finish it.",
               SET_ASIDE);
  return -1;
}

/* Finishes what an uninstall left of our folder after setting it aside:
** its words are read back (when this process is not that uninstall,
** owner 0), then everything goes. 1 when there was something, 0 when not,
** -1 when the uninstall that set it aside is still running (or something
** could not be removed). */
static int finish_set_aside(const char *base, int owner) {
  char aside[TXN_PATH], inner[TXN_PATH + 16], left[TXN_PATH], lock[TXN_PATH + 16];
  snprintf(aside, sizeof aside, "%s%s", base, SET_ASIDE);
  snprintf(inner, sizeof inner, "%s/%s", aside, WORDS_NAME);
  snprintf(lock, sizeof lock, "%s/lock", aside);
  snprintf(left, sizeof left, "%s%s", base, WORDS_LEFT);
  struct stat st;
  int folder = lstat(aside, &st) == 0 ? (S_ISDIR(st.st_mode) ? 1 : -1) : 0;
  int record = lstat(left, &st) == 0;
  if (!folder && !record)
    return 0;
  int fd = -1;
  if (folder == 1 && !owner) {
    fd = txn_lock_other(lock);
    if (fd == -2) {
      report_error("Another installation is running in this folder right now; wait until "
                   "it has finished.");
      return -1;
    }
  }
  if (!owner && !read_words(folder == 1 ? inner : left) && folder == 1)
    read_words(left); /* moved out already, by a removal that got no further */
  if (folder == 1) {
    remove_all_but_words(aside);
    if (lstat(left, &st) == 0 && !S_ISREG(st.st_mode))
      txn_remove_tree(left); /* not a record of ours: in the way of the one inside */
    if (lstat(inner, &st) == 0 && (rename(inner, left) != 0 || sync_folder(base) != 0)) {
      if (fd >= 0)
        close(fd);
      return could_not_finish();
    }
    /* Windows removes no file that is open: the lock goes first. The words
    ** are out of the folder already, so nothing needs it any more. */
    if (fd >= 0)
      close(fd);
    if ((unlink(lock) != 0 && errno != ENOENT) || (rmdir(aside) != 0 && errno != ENOENT))
      return could_not_finish();
  } else if (folder == -1) {
    txn_remove_tree(aside); /* not a folder of ours: only the name goes */
  }
  txn_remove_tree(left);
  return lstat(left, &st) == 0 ? could_not_finish() : 1;
}

void txn_remove_set_aside(const char *base) {
  kept_error kept;
  keep_error(&kept);
  finish_set_aside(base, 0); /* one still running is left to its uninstall */
  forget_words();
  restore_error(&kept);
}

/* ---- the steps ---- */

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

/* Step 1: every file of the state, last first. */
static int give_back_files(const char *base) {
  for (int i = recorded.count - 1; i >= 0; i--) {
    const txn_record &f = recorded.records[i];
    if (f.kind != 'F')
      continue;
    char path[TXN_PATH];
    snprintf(path, sizeof path, "%s%s", base, f.rel);
    if (txn_parent_inside(base, path) != 0) {
      tell("kept \"%s\": it leads outside the Arduino folder", f.rel, 1);
      continue;
    }
    if (matches(path, f.size, f.crc)) {
      int ok = f.saved ? restore_original(base, f.saved, path)
                       : (unlink(path) == 0 || errno == ENOENT ? 0 : -1);
      if (ok != 0) {
        report_error("Unable to put back the original of \"%s\".", f.rel);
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
    if (!matches(path, size, crc))
      tell("kept \"%s\": changed after installing", f.rel, 1);
  }
  return 0;
}

/* Step 2: every folder of ours that is empty now. */
static void remove_folders(const char *base) {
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
      tell("kept folder \"%s\": it holds files that are not ours", d.rel, 0);
  }
}

/* Step 3: the words recorded, everything synced, our folder set aside. */
static int set_aside(const char *base) {
  if (write_words(base) != 0)
    return -1;
  if (sync_disk(base) != 0) {
    report_error("Unable to flush the uninstall to the disk; the record of the "
                 "installation was kept, so it can be run again.");
    return -1;
  }
  char ours[TXN_PATH], aside[TXN_PATH];
  snprintf(ours, sizeof ours, "%s%s", base, TXN_FOLDER);
  ours[strlen(ours) - 1] = 0;
  snprintf(aside, sizeof aside, "%s%s", base, SET_ASIDE);
#ifdef _WIN32
  /* Windows renames no folder that holds an open file, so the lock goes
  ** first, as it always has here: an installation that starts in this
  ** moment makes the rename fail, and the state stays for it. */
  txn_unlock();
#endif
  if (rename(ours, aside) != 0) {
    report_error("Unable to set \"%s\" aside for removal; the record of the installation "
                 "was kept, so the uninstall can be run again.",
                 TXN_FOLDER);
    return -1;
  }
  if (sync_folder(base) != 0) {
    report_error("Unable to flush the uninstall to the disk; run it again to finish it.");
    return -1;
  }
  return 0;
}

/* Steps 1 to 4 for the installation recorded in our folder: 1 done, 0 when
** none is recorded, -1 failed (the lock is let go in every case). */
static int uninstall_recorded(const char *base) {
  if (txn_lock(base) != 0)
    return -1; /* an installation is running there now */
  int r = txn_recover(base) < 0 ? -1 : txn_load(base, 1, &recorded);
  if (r == 1 && give_back_files(base) != 0)
    r = -1;
  if (r == 1) {
    remove_folders(base);
    if (set_aside(base) != 0 || finish_set_aside(base, 1) < 0)
      r = -1;
  }
  txn_unlock();
  return r;
}

int txn_uninstall(const char *base, txn_report_fn report, int *kept) {
  *kept = 0;
  reporter = report;
  forget_words();
  /* The rest of an uninstall that was interrupted after setting our folder
  ** aside: its words are said again. */
  int left = finish_set_aside(base, 0);
  if (left < 0) {
    forget_words();
    return -1;
  }
  for (const char *at = words.text; at && *at; at = strchr(at, '\n') + 1) {
    char line[1024];
    snprintf(line, sizeof line, "%.*s", (int)(strchr(at, '\n') - at), at);
    if (report)
      report(line);
  }
  int done = left;
  struct stat st;
  char ours[TXN_PATH];
  snprintf(ours, sizeof ours, "%s%s", base, TXN_FOLDER);
  ours[strlen(ours) - 1] = 0;
  if (lstat(ours, &st) == 0 && !S_ISDIR(st.st_mode)) {
    txn_load(base, 1, &recorded); /* says that it is not ours */
    forget_words();
    return -1;
  }
  if (lstat(ours, &st) == 0) {
    /* An installation made after it (or the only one). */
    int was_kept = left ? words.kept : 0;
    forget_words();
    int r = uninstall_recorded(base);
    if (r < 0) {
      forget_words();
      return -1;
    }
    words.kept += was_kept;
    done |= r;
  }
  *kept = words.kept;
  forget_words();
  if (done)
    return 0;
  report_error("No installation of Tavrinkit is recorded in this folder (\"%sstate\"), "
               "so there is nothing to uninstall.",
               TXN_FOLDER);
  return -1;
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
