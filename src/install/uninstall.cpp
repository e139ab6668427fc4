/*
** Uninstall and verify. Uninstall works from the state that committed runs
** leave, in steps of which each survives a kill or a power cut:
**
**   1. Under the folder's lock, every file that still holds what we
**      installed gets its original back (or goes, when there was none).
**      The originals stay in ".tavrinkit/originals/": a file that holds its
**      original already is one an interrupted uninstall put back, and any
**      other file is the user's now and is kept and reported. Its original,
**      when it had one, gets a second name beside it (".before-tavrinkit"
**      after the file's name, numbered when that is taken), which the sync
**      of step 3 makes durable; a file the user removed gets it back.
**   2. Our folders go where they are empty.
**   3. What the uninstall said (its "kept" lines) is written to
**      ".tavrinkit/uninstalled", the disk is synced, and ".tavrinkit/" is
**      renamed to ".tavrinkit.removing/" and the Arduino folder synced. This
**      rename is the moment the uninstall is done.
**   4. The set-aside folder is removed. Its record of the words moves out
**      beside it as ".tavrinkit.uninstalled" first and goes last.
**
** Started again after a kill in steps 1 to 3 it repeats 1 and 2, which
** give the same lines and files, since the state and the originals are
** all still there and the name beside a changed file that already holds
** its original is the one chosen again; after 3 it finishes 4 and says
** again what the record holds. An
** installation that starts after 3 finds no ".tavrinkit/" and begins
** afresh, and the lock the uninstall holds moved with the folder it is
** removing, so the new run's records are never removed with it.
**
** Verify asks the routing for every entry's step and compares the folder
** with the payload: every file written, every archive member patched, the
** boards lines, the files deleted.
*/
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "arduino/arduino.h"
#include "install/blocked_files.h"
#include "install/install.h"
#include "install/journal.h"
#include "install/journal_io.h"
#include "payload/payload.h"
#include "platform/files.h"
#include "platform/folder_tree.h"

static txn_file recorded;

/* The original of a file the user changed is kept beside it under the
** file's name and BESIDE_SUFFIX, or when that is taken the suffix and
** "-2" up to "-" BESIDE_MOST. */
#define BESIDE_SUFFIX ".before-tavrinkit"
#define BESIDE_MOST 99
/* The lines of a changed file, without and with its original. */
#define CHANGED "kept \"%s\": changed after installing"
#define ORIGINAL_IS "; its original is \"%s\""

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

/* Room for a line of what uninstall kept: two paths and the words around. */
#define LINE_BYTES (2 * PATH_BYTES + 128)

/* A line of what uninstall kept: to the caller and into the words; file
** is 1 when it names a file. */
static void tell(int file, const char *format, ...) TK_PRINTF(2, 3);
static void tell(int file, const char *format, ...) {
  char line[LINE_BYTES];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  add_line(line, strlen(line));
  words.kept += file;
  if (reporter)
    reporter(line);
}

/* Writes the words as ".tavrinkit/uninstalled": a temporary file, synced,
** renamed into place (the sync of the whole disk that follows makes the
** name durable). */
static int write_words(const char *base) {
  char head[64];
  int n = snprintf(head, sizeof head, "%skept %d\n", words_head, words.kept);
  size_t size = (size_t)n + words.size + 4;
  char *text = words.lost ? nullptr : static_cast<char *>(malloc(size));
  if (text) {
    memcpy(text, head, (size_t)n);
    if (words.size)
      memcpy(text + n, words.text, words.size);
    memcpy(text + n + words.size, "end\n", 4);
  }
  int ok = text && txn_write_ours(base, WORDS_NAME, text, size, 0) == 0;
  free(text);
  if (!ok) {
    report_error(
        "Unable to write \"%s%s\", the record that lets an interrupted uninstall "
        "finish.",
        TXN_FOLDER, WORDS_NAME);
    return -1;
  }
  return 0;
}

/* Reads the record rel (a regular file of ours, never through a link)
** into the words; 0 when it is absent, damaged or not to be trusted (the
** words are then unknown). */
static int read_words(const char *base, const char *rel) {
  forget_words();
  int fd = -1;
  if (txn_open_ours(base, rel, &fd) != TXN_TRUSTED)
    return 0;
  size_t size = 0;
  unsigned char *bytes = txn_read_handle(fd, &size);
  close(fd);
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

/* ---- the set-aside folder ---- */

/* Removes every entry of the set-aside folder but the record of the words
** and the lock. */
static int remove_but_words(const char *name, void *ctx) {
  const char *base = static_cast<const char *>(ctx);
  if (strcmp(name, WORDS_NAME) == 0 || strcmp(name, "lock") == 0)
    return 0;
  char rel[TXN_PATH];
  snprintf(rel, sizeof rel, "%s/%s", SET_ASIDE, name);
  txn_remove_tree(base, rel);
  return 0;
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
  static const char inner[] = SET_ASIDE "/" WORDS_NAME, lock[] = SET_ASIDE "/lock";
  struct stat st;
  int folder = tree_lstat(base, SET_ASIDE, &st) == 0 ? (S_ISDIR(st.st_mode) ? 1 : -1) : 0;
  int record = tree_lstat(base, WORDS_LEFT, &st) == 0;
  if (!folder && !record)
    return 0;
  int fd = -1;
  if (folder == 1 && !owner) {
    fd = txn_lock_other(base, lock);
    if (fd == -2) {
      report_error("Another installation is running in this folder right now; wait until "
                   "it has finished.");
      return -1;
    }
  }
  /* The record inside may have moved out already, by a removal that got
  ** no further. */
  if (!owner && !read_words(base, folder == 1 ? inner : WORDS_LEFT) && folder == 1)
    read_words(base, WORDS_LEFT);
  if (folder == 1) {
    tree_list(base, SET_ASIDE, remove_but_words, const_cast<char *>(base));
    /* Something else than a record of ours is in the way of the one inside. */
    if (tree_lstat(base, WORDS_LEFT, &st) == 0 && !S_ISREG(st.st_mode))
      txn_remove_tree(base, WORDS_LEFT);
    if (tree_lstat(base, inner, &st) == 0 &&
        (tree_rename(base, inner, WORDS_LEFT) != 0 || txn_sync_names(base, "") != 0)) {
      if (fd >= 0)
        close(fd);
      return could_not_finish();
    }
    /* Windows removes no file that is open: the lock goes first. The words
    ** are out of the folder already, so nothing needs it any more. */
    if (fd >= 0)
      close(fd);
    if ((tree_unlink(base, lock) != 0 && errno != ENOENT) ||
        (tree_rmdir(base, SET_ASIDE) != 0 && errno != ENOENT))
      return could_not_finish();
  } else if (folder == -1) {
    txn_remove_tree(base, SET_ASIDE); /* not a folder of ours: only the name goes */
  }
  txn_remove_tree(base, WORDS_LEFT);
  return tree_lstat(base, WORDS_LEFT, &st) == 0 ? could_not_finish() : 1;
}

void txn_remove_set_aside(const char *base) {
  kept_error kept;
  keep_error(&kept);
  finish_set_aside(base, 0); /* one still running is left to its uninstall */
  forget_words();
  restore_error(&kept);
}

/* ---- the steps ---- */

/* 1 when the file rel has the given size and CRC (size -1: absent). */
static int matches(const char *base, const char *rel, long long size, uint32_t crc) {
  long long s;
  uint32_t c;
  txn_file_sum(base, rel, &s, &c);
  return s == size && (s < 0 || c == crc);
}

/* 1 when rel is the path of a file or folder the state names. */
static int recorded_name(const char *rel) {
  size_t n = strlen(rel);
  for (int i = 0; i < recorded.count; i++) {
    const char *r = recorded.records[i].rel;
    size_t m = strlen(r);
    if (m - (m && r[m - 1] == '/') == n && strncmp(r, rel, n) == 0)
      return 1;
  }
  return 0;
}

/* Keeps the original (its size and CRC given) of the file rel, which the
** user changed, beside it: at the first of rel + BESIDE_SUFFIX, then "-2"
** to "-" BESIDE_MOST after that, which is free or holds the original
** already (put there by an interrupted uninstall: a run started again
** chooses the same name). A name the state records is never free, since
** this step may remove it, nor one where anything stands, a link
** included. The name chosen in out. 0, or -1 with the message; nothing is
** replaced or followed. */
static int keep_beside(const char *base, const char *rel, const char *original,
                       long long size, uint32_t crc, char *out, size_t cap) {
  int code = 0; /* why no name would do; 0: every one is taken */
  for (int n = 1; n <= BESIDE_MOST; n++) {
    char number[16] = "";
    if (n > 1)
      snprintf(number, sizeof number, "-%d", n);
    if ((size_t)snprintf(out, cap, "%s%s%s", rel, BESIDE_SUFFIX, number) >= cap) {
      code = ENAMETOOLONG;
      break;
    }
    if (recorded_name(out))
      continue;
    struct stat st;
    if (tree_lstat(base, out, &st) == 0) {
      if (S_ISREG(st.st_mode) && matches(base, out, size, crc))
        return 0;
      continue;
    }
    if (errno != ENOENT) {
      code = errno;
      break;
    }
    if (txn_put_beside(base, original, out) == 0)
      return 0;
    if (errno != EEXIST) {
      code = errno;
      break;
    }
    /* Taken just now: the next one. */
  }
  if (!code)
    report_error("Unable to keep the original of \"%s\": every name from \"%s%s\" to "
                 "\"%s%s-%d\" beside it is taken. The record of the installation was "
                 "kept, so the uninstall can be run again.",
                 rel, rel, BESIDE_SUFFIX, rel, BESIDE_SUFFIX, BESIDE_MOST);
  else
    report_system_error(code,
                        "Unable to keep the original of \"%s\" beside it. The record of "
                        "the installation was kept, so the uninstall can be run again.",
                        rel);
  return -1;
}

/* Whether Windows would stop step 1 midway: an installed file that an
** original is put back over and is read-only (a rename does not replace
** such a file), or any installed file held by another program. A file new
** with the installation is removed however it is marked. Refused, with
** the names and what to do, before anything changes. */
static int check_given_back(const char *base) {
  if (!TREE_HAS_BLOCKERS)
    return 0;
  static blocked_files blocked;
  memset(&blocked, 0, sizeof blocked);
  for (int i = 0; i < recorded.count; i++) {
    const txn_record &f = recorded.records[i];
    /* The cheap look first: nearly every file is free, and only a
    ** blocked one is read for its sum. */
    if (f.kind == 'F' && tree_blocker(base, f.rel) != TREE_FREE &&
        matches(base, f.rel, f.size, f.crc))
      blocked_note(&blocked, base, f.rel, f.saved != 0);
  }
  return blocked_refuse(&blocked, "the uninstall");
}

/* Step 1: every file of the state, last first. */
static int give_back_files(const char *base) {
  /* Originals that are not ours stop it before anything changes. */
  if (txn_check_kept(base, &recorded) != 0)
    return -1;
  if (check_given_back(base) != 0)
    return -1;
  for (int i = recorded.count - 1; i >= 0; i--) {
    const txn_record &f = recorded.records[i];
    if (f.kind != 'F')
      continue;
    struct stat st;
    if (tree_lstat(base, f.rel, &st) != 0 && errno == ELOOP) {
      tell(1, "kept \"%s\": it leads outside the Arduino folder", f.rel);
      continue;
    }
    char original[64];
    snprintf(original, sizeof original, "%soriginals/%d", TXN_FOLDER, f.saved);
    if (matches(base, f.rel, f.size, f.crc)) {
      /* A second name of the original is put in place, so originals/N
      ** stays for a run that is interrupted and started again. */
      int ok = f.saved ? txn_put_back(base, original, f.rel)
                       : (tree_unlink(base, f.rel) == 0 || errno == ENOENT ? 0 : -1);
      if (ok != 0) {
        report_error("Unable to put back the original of \"%s\".", f.rel);
        return -1;
      }
      continue;
    }
    /* Already the original (an uninstall that was interrupted)? */
    long long size = -1;
    uint32_t crc = 0;
    if (f.saved)
      txn_file_sum(base, original, &size, &crc);
    if (matches(base, f.rel, size, crc))
      continue;
    if (size < 0) { /* new with the installation, or its original lost */
      tell(1, CHANGED, f.rel);
      continue;
    }
    /* Removed by the user: nothing of theirs is there, so the original
    ** goes back to its name (a second name again, as above). With the
    ** folder that held it gone too there is no place for it. */
    if (tree_lstat(base, f.rel, &st) != 0 && errno == ENOENT) {
      if (txn_put_back(base, original, f.rel) == 0)
        continue;
      if (errno != ENOENT) {
        report_error("Unable to put back the original of \"%s\".", f.rel);
        return -1;
      }
      tell(1, CHANGED, f.rel);
      continue;
    }
    char beside[PATH_BYTES];
    if (keep_beside(base, f.rel, original, size, crc, beside, sizeof beside) != 0)
      return -1;
    tell(1, CHANGED ORIGINAL_IS, f.rel, beside);
  }
  return 0;
}

int txn_kept_original(const char *line, char *file, char *original, size_t cap) {
  static const char format[] = CHANGED ORIGINAL_IS;
  /* The words before, between and after the two names. */
  const char *first = strstr(format, "%s"), *second = strstr(first + 2, "%s");
  const size_t head = (size_t)(first - format), tail = strlen(second + 2);
  const size_t size = strlen(line), suffix = strlen(BESIDE_SUFFIX);
  char middle[64];
  snprintf(middle, sizeof middle, "%.*s", (int)(second - first - 2), first + 2);
  if (size < head + tail || strncmp(line, format, head) != 0 ||
      strcmp(line + size - tail, second + 2) != 0)
    return 0;
  const char *name = line + head, *end = line + size - tail;
  /* A name may hold the words between the two itself: the place that
  ** splits the line into a file and its own name with the suffix is the
  ** one. */
  for (const char *m = strstr(name, middle); m && m + strlen(middle) <= end;
       m = strstr(m + 1, middle)) {
    const char *other = m + strlen(middle);
    size_t n = (size_t)(m - name), length = (size_t)(end - other);
    if (length < n + suffix || n >= cap || length >= cap ||
        strncmp(other, name, n) != 0 || strncmp(other + n, BESIDE_SUFFIX, suffix) != 0)
      continue;
    const char *number = other + n + suffix;
    size_t digits = length - n - suffix;
    if (digits &&
        (number[0] != '-' || digits < 2 || strspn(number + 1, "0123456789") < digits - 1))
      continue;
    snprintf(file, cap, "%.*s", (int)n, name);
    snprintf(original, cap, "%.*s", (int)length, other);
    return 1;
  }
  return 0;
}

/* Step 2: every folder of ours that is empty now. */
static void remove_folders(const char *base) {
  for (int i = recorded.count - 1; i >= 0; i--) {
    const txn_record &d = recorded.records[i];
    struct stat st;
    if (d.kind != 'D' || tree_lstat(base, d.rel, &st) != 0 || !S_ISDIR(st.st_mode))
      continue;
    if (tree_rmdir(base, d.rel) != 0)
      tell(0, "kept folder \"%s\": it holds files that are not ours", d.rel);
  }
}

/* Step 3: the words recorded, everything synced, our folder set aside. */
static int set_aside(const char *base) {
  if (write_words(base) != 0)
    return -1;
  if (txn_sync_disk(base) != 0) {
    report_error("Unable to flush the uninstall to the disk; the record of the "
                 "installation was kept, so it can be run again.");
    return -1;
  }
#ifdef _WIN32
  /* Windows renames no folder that holds an open file, so the lock goes
  ** first, as it always has here: an installation that starts in this
  ** moment makes the rename fail, and finds the record of these words
  ** beside the state: it finishes this uninstall before it begins
  ** (txn_finish_uninstall). */
  txn_unlock();
#endif
  if (tree_rename(base, TXN_FOLDER, SET_ASIDE) != 0) {
    report_error("Unable to set \"%s\" aside for removal; the record of the installation "
                 "was kept, so the uninstall can be run again.",
                 TXN_FOLDER);
    return -1;
  }
  if (txn_sync_names(base, "") != 0) {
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

int txn_finish_uninstall(const char *base) {
  static const char rel[] = TXN_FOLDER WORDS_NAME;
  int fd = -1;
  txn_found found = txn_open_ours(base, rel, &fd);
  if (found == TXN_ABSENT || found == TXN_NOT_OURS)
    return 0; /* a name in the way is no record: an uninstall replaces it */
  if (found != TXN_TRUSTED) {
    txn_report_found(rel, found);
    return -1;
  }
  close(fd);
  reporter = nullptr;
  forget_words();
  int r = uninstall_recorded(base);
  forget_words();
  /* On Windows the uninstall itself may have set our folder aside in the
  ** moment this one let the lock go for it: finished all the same. */
  struct stat st;
  if (r < 0 && tree_lstat(base, TXN_FOLDER, &st) != 0 && errno == ENOENT)
    r = 1;
  return r < 0 ? -1 : 1;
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
    char line[LINE_BYTES];
    snprintf(line, sizeof line, "%.*s", (int)(strchr(at, '\n') - at), at);
    if (report)
      report(line);
  }
  int done = left;
  struct stat st;
  int ours = tree_lstat(base, TXN_FOLDER, &st) == 0;
  if (!ours && errno != ENOENT && txn_load(base, 1, &recorded) < 0) {
    forget_words(); /* it said that our folder is not ours */
    return -1;
  }
  if (ours) {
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

/* The archive rel below base opened for reading, through its handle. */
static zip_t *open_jar(const char *base, const char *rel) {
  int fd = tree_open(base, rel, O_RDONLY | O_NONBLOCK, 0);
  if (fd < 0)
    return nullptr;
  zip_t *jar = zip_fdopen(fd, ZIP_RDONLY, nullptr); /* owns fd from here */
  if (!jar)
    close(fd);
  return jar;
}

/* Compares one step with the folder; returns 1 when it differs (reported). */
static int verify_step(const char *base, const install_step *step, zip_t **jar,
                       txn_report_fn report) {
  /* Where the writer put it: the target with the links on its way that
  ** stay inside followed, as the writer follows them. */
  char rel[PATH_BYTES];
  if (tree_resolve(base, step->target, rel, sizeof rel) != 0)
    rel[0] = 0;
  const unsigned char *want = payload_data[step->index];
  size_t want_size = payload_sizes[step->index];
  switch (step->action) {
  case INSTALL_WRITE:
  case INSTALL_MERGE: {
    size_t size = 0;
    unsigned char *bytes = rel[0] ? txn_read_file(base, rel, &size) : nullptr;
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
    if (!*jar && rel[0])
      *jar = open_jar(base, rel);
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
