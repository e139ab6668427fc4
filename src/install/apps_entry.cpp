/*
** The entry in the list of programs and the kept uninstaller (see
** install/apps_entry.h): the key's name and values, the copy of the
** running program that the commit keeps, the uninstall that the entry's
** command starts, and the command line that starts it.
*/
#include "install/apps_entry.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "install/install.h"
#include "install/journal_io.h"
#include "install/owner_run.h"
#include "platform/files.h"
#include "platform/folder_tree.h"
#include "platform/own_program.h"
#include "platform/platform.h"

static int enabled;

void apps_enable(void) { enabled = 1; }

/* What the entry says of the program. */
static const char kProduct[] = "Tavrinkit";
static const char kVersion[] = "1.04";
static const char kPublisher[] = "Tavrinkit";
static const char kKeyPrefix[] = "Tavrinkit-";

/* The kept copy, and the name it is written under first. */
static const char kUninstaller[] = TXN_FOLDER APPS_UNINSTALLER;
static const char kRunFolder[] = TXN_FOLDER "run";
static const char kUninstallerNew[] = TXN_FOLDER "run/" APPS_UNINSTALLER;

#ifdef _WIN32
static const char kSeparator = '\\';
static const char kSeparatorText[] = "\\";
static bool separator(char c) { return c == '/' || c == '\\'; }
#else
static const char kSeparator = '/';
static const char kSeparatorText[] = "/";
static bool separator(char c) { return c == '/'; }
#endif

/* ---- names and paths ---- */

/* The folder's full path as the system writes it: links resolved, the
** system's separator, none at the end. 0 or -1. */
static int folder_path(const char *base, char *out, size_t cap) {
#ifdef _WIN32
  char room[PATH_BYTES];
  char *real = os_realpath(base, room);
#else
  char *real = os_realpath(base, nullptr); /* as long as the system's paths are */
#endif
  if (!real)
    return -1;
  size_t n = strlen(real);
  while (n > 1 && separator(real[n - 1]) && !(n == 3 && real[1] == ':'))
    real[--n] = 0;
  int fits = n + 1 <= cap;
  for (size_t i = 0; fits && i <= n; i++)
    out[i] = separator(real[i]) ? kSeparator : real[i];
#ifndef _WIN32
  free(real);
#endif
  return fits ? 0 : -1;
}

/* The kept copy's full path for a folder path. */
static int uninstaller_path(const char *folder, char *out, size_t cap) {
  size_t len = strlen(folder);
  int n = snprintf(out, cap, "%s%s.tavrinkit%s%s", folder,
                   len && separator(folder[len - 1]) ? "" : kSeparatorText,
                   kSeparatorText, APPS_UNINSTALLER);
  return n > 0 && (size_t)n < cap ? 0 : -1;
}

/* Folds the letter case of path where the system's names do not tell it
** apart: on Windows, as its own upper-case mapping does; Linux keeps
** "Arduino" and "arduino" two folders. */
static void fold_case(char *path, size_t cap) {
#ifdef _WIN32
  wchar_t wide[PATH_BYTES], folded[PATH_BYTES];
  if (tk_widen(path, wide, PATH_BYTES) == 0 &&
      LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, wide, -1, folded, PATH_BYTES) > 0)
    tk_narrow(folded, -1, path, (int)cap);
#else
  (void)path;
  (void)cap;
#endif
}

/* The key's name for the folder path folder (folder_path's form). */
static int key_name_of(const char *path, char *out, size_t cap) {
  char folder[PATH_BYTES];
  snprintf(folder, sizeof folder, "%s", path);
  fold_case(folder, sizeof folder);
  uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(folder),
                    (uInt)strlen(folder));
  int n = snprintf(out, cap, "%s%08lX", kKeyPrefix, (unsigned long)crc);
  return n > 0 && (size_t)n < cap ? 0 : -1;
}

int apps_key_name(const char *base, char *out, size_t cap) {
  char folder[PATH_BYTES];
  if (folder_path(base, folder, sizeof folder) != 0)
    return -1;
  return key_name_of(folder, out, cap);
}

/* Appends text to out (at *n of cap). */
static bool append(char *out, size_t cap, size_t *n, const char *text) {
  size_t len = strlen(text);
  if (*n + len + 1 > cap)
    return false;
  memcpy(out + *n, text, len + 1);
  *n += len;
  return true;
}

/* Appends arg as one argument, quoted as Windows' command-line parser
** reads it back: backslashes before a quote (or the closing one) doubled,
** a quote escaped. */
static bool append_quoted(char *out, size_t cap, size_t *n, const char *arg) {
  if (!append(out, cap, n, "\""))
    return false;
  for (const char *p = arg;; p++) {
    size_t slashes = 0;
    while (*p == '\\') {
      p++;
      slashes++;
    }
    size_t times = *p == '"' || *p == 0 ? 2 * slashes : slashes;
    for (size_t k = 0; k < times; k++)
      if (!append(out, cap, n, "\\"))
        return false;
    if (*p == 0)
      break;
    const char one[2] = {*p, 0};
    if ((*p == '"' && !append(out, cap, n, "\\")) || !append(out, cap, n, one))
      return false;
  }
  return append(out, cap, n, "\"");
}

/* The command that runs the kept copy exe on the folder path folder. */
static int command_of(const char *exe, const char *folder, int quiet, char *out,
                      size_t cap) {
  size_t n = 0;
  out[0] = 0;
  return append_quoted(out, cap, &n, exe) && append(out, cap, &n, " --maintain ") &&
                 append_quoted(out, cap, &n, folder) &&
                 (!quiet || append(out, cap, &n, " --quiet"))
             ? 0
             : -1;
}

int apps_uninstall_command(const char *base, int quiet, char *out, size_t cap) {
  char folder[PATH_BYTES], exe[PATH_BYTES + 32];
  out[0] = 0;
  if (folder_path(base, folder, sizeof folder) != 0 ||
      uninstaller_path(folder, exe, sizeof exe) != 0)
    return -1;
  return command_of(exe, folder, quiet, out, cap);
}

/* ---- the kept copy ---- */

/* Copies the open file in to the new file rel below base, synced. */
static int copy_into(int in, const char *base, const char *rel) {
  int out =
      tree_open(base, rel, O_WRONLY | O_CREAT | O_TRUNC | O_BINARY | O_CLOEXEC, 0755);
  if (out < 0)
    return -1;
  static char buffer[1 << 16];
  int ok = 1;
  for (;;) {
    ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < got;) {
      ssize_t put = write(out, buffer + done, (size_t)(got - done));
      if (put < 0 && errno == EINTR)
        continue;
      ok = put > 0;
      done += put > 0 ? put : 0;
    }
    if (!ok)
      break;
  }
  int err = errno;
  ok = ok && os_fsync(out) == 0;
  err = ok ? 0 : (err ? err : errno);
  if (close(out) != 0 && ok) {
    ok = 0;
    err = errno;
  }
  errno = err;
  return ok ? 0 : -1;
}

int apps_keep_uninstaller(const char *base) {
  if (!enabled)
    return 0;
  char self[PATH_BYTES];
  int in = own_program_file(self, sizeof self) == 0
               ? os_open(self, O_RDONLY | O_BINARY | O_CLOEXEC)
               : -1;
  if (in < 0) {
    report_system_error(errno, "Unable to read the program to keep it as \"%s\".",
                        kUninstaller);
    return -1;
  }
  /* "run/" holds what a run has not finished: a copy cut short there goes
  ** with the next start's tidy-up. */
  int made = tree_mkdir(base, kRunFolder, 0700) == 0;
  int ok = (made || errno == EEXIST) && copy_into(in, base, kUninstallerNew) == 0 &&
           tree_rename(base, kUninstallerNew, kUninstaller) == 0 &&
           tree_sync(base, TXN_FOLDER) == 0;
  int err = errno;
  close(in);
  if (!ok)
    tree_unlink(base, kUninstallerNew);
  if (made)
    tree_rmdir(base, kRunFolder);
  if (!ok) {
    report_system_error(err, "Unable to keep a copy of the program as \"%s\".",
                        kUninstaller);
    return -1;
  }
  return 0;
}

/* ---- the entry ---- */

/* The registry's words for code. */
static const char *registry_reason(LONG code) {
  static char text[256];
  if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, (DWORD)code, 0, text,
                     sizeof text, nullptr) == 0)
    snprintf(text, sizeof text, "error %ld", (long)code);
  size_t n = strlen(text);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' '))
    text[--n] = 0;
  return text;
}

/* What the installation takes on the disk, in KB: the files of the state,
** the originals kept for uninstalling and the kept copy. */
static DWORD estimated_kb(const char *base) {
  static txn_file state;
  long long bytes = 0;
  struct stat st;
  kept_error kept;
  keep_error(&kept);
  if (txn_load(base, 1, &state) == 1)
    for (int i = 0; i < state.count; i++) {
      const txn_record &r = state.records[i];
      if (r.kind != 'F')
        continue;
      bytes += r.size > 0 ? r.size : 0;
      char original[64];
      snprintf(original, sizeof original, "%soriginals/%d", TXN_FOLDER, r.saved);
      if (r.saved && tree_lstat(base, original, &st) == 0)
        bytes += st.st_size;
    }
  restore_error(&kept);
  if (tree_lstat(base, kUninstaller, &st) == 0)
    bytes += st.st_size;
  return (DWORD)((bytes + 1023) / 1024);
}

/* Whether the entry name of list is one of ours whose kept copy is gone
** with its folder, on a volume that is there (an entry for a folder on a
** drive that is not plugged in stays). */
static bool stale_entry(HKEY list, const char *name) {
  HKEY key;
  if (RegOpenKeyExA(list, name, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  char where[PATH_BYTES];
  DWORD size = sizeof where - 1, type = 0;
  LONG r = RegQueryValueExA(key, "InstallLocation", nullptr, &type,
                            reinterpret_cast<LPBYTE>(where), &size);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS || type != REG_SZ || size == 0)
    return false;
  where[size] = 0;
  char root[4] = "/";
#ifdef _WIN32
  if (!isalpha((unsigned char)where[0]) || where[1] != ':' || where[2] != '\\')
    return false; /* a network share may only be away */
  snprintf(root, sizeof root, "%.3s", where);
#else
  if (where[0] != '/')
    return false;
#endif
  char exe[PATH_BYTES + 32];
  struct stat st;
  if (os_stat(root, &st) != 0 || uninstaller_path(where, exe, sizeof exe) != 0)
    return false;
  return os_stat(exe, &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

/* Drops the entries of ours, other than own, that stale_entry finds. */
static void drop_stale_entries(const char *own) {
  HKEY list;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, APPS_UNINSTALL_KEY, 0, KEY_READ, &list) !=
      ERROR_SUCCESS)
    return;
  enum { kAtOnce = 32 };
  char stale[kAtOnce][64];
  int count = 0;
  size_t prefix = strlen(kKeyPrefix);
  for (DWORD i = 0; count < kAtOnce; i++) {
    char name[256];
    DWORD len = sizeof name;
    LONG r = RegEnumKeyExA(list, i, name, &len, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS)
      break;
    if (r != ERROR_SUCCESS || strncasecmp(name, kKeyPrefix, prefix) != 0 ||
        len >= sizeof stale[0] || strcasecmp(name, own) == 0)
      continue;
    if (stale_entry(list, name))
      memcpy(stale[count++], name, len + 1);
  }
  for (int i = 0; i < count; i++)
    RegDeleteKeyA(list, stale[i]);
  RegCloseKey(list);
}

int apps_register(const char *base) {
  if (!enabled) {
    report_error("This program makes no entry in the list of programs.");
    return 1;
  }
  const char *why = nullptr;
  int trusted = tree_trusted(base, TXN_FOLDER, &why);
  if (trusted == 1)
    trusted = tree_trusted(base, kUninstaller, &why);
  if (trusted != 1) {
    report_error("No entry was made in the list of programs: \"%s\" %s.", kUninstaller,
                 trusted < 0 ? "is missing" : why);
    return 1;
  }
  char folder[PATH_BYTES], exe[PATH_BYTES + 32], name[64], key_path[256];
  char display[PATH_BYTES + 64], icon[PATH_BYTES + 40];
  static char command[3 * PATH_BYTES], quiet[3 * PATH_BYTES];
  if (folder_path(base, folder, sizeof folder) != 0 ||
      uninstaller_path(folder, exe, sizeof exe) != 0 ||
      key_name_of(folder, name, sizeof name) != 0 ||
      command_of(exe, folder, 0, command, sizeof command) != 0 ||
      command_of(exe, folder, 1, quiet, sizeof quiet) != 0) {
    report_error("No entry was made in the list of programs: the folder's path is too "
                 "long.");
    return 1;
  }
  snprintf(key_path, sizeof key_path, "%s\\%s", APPS_UNINSTALL_KEY, name);
  snprintf(display, sizeof display, "%s %s (%s)", kProduct, kVersion, folder);
  snprintf(icon, sizeof icon, "%s,0", exe);
  struct text_value {
    const char *name, *text;
  };
  const text_value texts[] = {
      {"DisplayName", display},        {"DisplayVersion", kVersion},
      {"Publisher", kPublisher},       {"InstallLocation", folder},
      {"DisplayIcon", icon},           {"UninstallString", command},
      {"QuietUninstallString", quiet},
  };
  struct number_value {
    const char *name;
    DWORD number;
  };
  const number_value numbers[] = {
      {"EstimatedSize", estimated_kb(base)},
      {"NoModify", 1},
      {"NoRepair", 1},
  };
  drop_stale_entries(name);
  HKEY key;
  DWORD made = 0;
  LONG r = RegCreateKeyExA(HKEY_CURRENT_USER, key_path, 0, nullptr,
                           REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, &made);
  int opened = r == ERROR_SUCCESS;
  for (const text_value &v : texts)
    if (r == ERROR_SUCCESS)
      r = RegSetValueExA(key, v.name, 0, REG_SZ, reinterpret_cast<const BYTE *>(v.text),
                         (DWORD)strlen(v.text) + 1);
  for (const number_value &v : numbers)
    if (r == ERROR_SUCCESS)
      r = RegSetValueExA(key, v.name, 0, REG_DWORD,
                         reinterpret_cast<const BYTE *>(&v.number), sizeof v.number);
  if (opened)
    RegCloseKey(key);
  if (r == ERROR_SUCCESS)
    return 0;
  if (made == REG_CREATED_NEW_KEY)
    RegDeleteKeyA(HKEY_CURRENT_USER, key_path); /* no half an entry */
  report_error("Unable to add the installation to the list of programs: %s",
               registry_reason(r));
  return -1;
}

int apps_unregister(const char *base) {
  if (!enabled)
    return 0;
  char name[64], key_path[256];
  if (apps_key_name(base, name, sizeof name) != 0) {
    report_system_error(
        errno, "Unable to find the entry of \"%s\" in the list of programs.", base);
    return -1;
  }
  snprintf(key_path, sizeof key_path, "%s\\%s", APPS_UNINSTALL_KEY, name);
  LONG r = RegDeleteKeyA(HKEY_CURRENT_USER, key_path);
  if (r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND)
    return 0;
  report_error("Unable to remove the entry \"%s\" from the list of programs: %s", name,
               registry_reason(r));
  return -1;
}

/* ---- the maintenance ---- */

void apps_describe(const char *base, char *out, size_t cap) {
  static txn_file state;
  char folder[PATH_BYTES];
  if (folder_path(base, folder, sizeof folder) != 0)
    snprintf(folder, sizeof folder, "%s", base);
  kept_error kept;
  keep_error(&kept);
  int loaded = txn_load(base, 1, &state);
  if (loaded < 0) /* a record this process may not believe, or a damaged one */
    snprintf(out, cap, "Arduino folder:\n%s\n\n%s", folder, error_message());
  restore_error(&kept);
  if (loaded < 0)
    return;
  if (loaded == 0) {
    snprintf(out, cap,
             "Arduino folder:\n%s\n\nNo installation of %s is recorded in this folder. "
             "Uninstall finishes what an interrupted uninstall left, if anything.",
             folder, kProduct);
    return;
  }
  int added = 0, replaced = 0, folders = 0;
  for (int i = 0; i < state.count; i++) {
    const txn_record &r = state.records[i];
    folders += r.kind == 'D';
    added += r.kind == 'F' && !r.saved;
    replaced += r.kind == 'F' && r.saved;
  }
  snprintf(out, cap,
           "Arduino folder:\n%s\n\nUninstall takes out the %d %s and %d %s that %s %s "
           "added, and gives the %d %s it replaced their original contents back. A file "
           "you changed since the installation is kept. The USB Serial driver stays "
           "installed: other boards may use it.",
           folder, added, added == 1 ? "file" : "files", folders,
           folders == 1 ? "folder" : "folders", kProduct, kVersion, replaced,
           replaced == 1 ? "file" : "files");
}

/* The uninstall's conversation between the folder's work and the program
** (install/owner_run.h): a line to report, the count of kept files, the
** failure's message. */
enum { ASK_LINE = 1, ASK_KEPT = 2, ASK_FAILED = 3 };

struct uninstall_run {
  const char *base;
  txn_report_fn report;
  int kept;
};
static uninstall_run current;

static void line_to_program(const char *line) { owner_ask(ASK_LINE, line, nullptr, 0); }

static int uninstall_work(void *) {
  const char *base = current.base;
  int kept = 0;
  int r = txn_recover(base);
  if (r == 1)
    line_to_program(txn_recovery_text);
  if (r >= 0)
    r = txn_uninstall(base, line_to_program, &kept);
  if (r != 0) {
    owner_ask(ASK_FAILED, error_message(), nullptr, 0);
    return 1;
  }
  char count[16];
  snprintf(count, sizeof count, "%d", kept);
  owner_ask(ASK_KEPT, count, nullptr, 0);
  return 0;
}

static int uninstall_service(int request, const char *text, char *, size_t) {
  if (request == ASK_LINE && current.report)
    current.report(text ? text : "");
  else if (request == ASK_KEPT)
    current.kept = atoi(text ? text : "0");
  else if (request == ASK_FAILED)
    report_error("%s", text ? text : "The uninstall failed.");
  else
    return -1;
  return 0;
}

int apps_uninstall(const char *base, txn_report_fn report, int *kept) {
  *kept = 0;
  if (tree_open_root(base) != 0) {
    report_system_error(errno, "Unable to open the Arduino folder \"%s\".", base);
    return -2;
  }
  current.base = base;
  current.report = report;
  current.kept = 0;
  error_text[0] = 0;
  int r = owner_run(base, uninstall_work, nullptr, uninstall_service);
  tree_close_root();
  *kept = current.kept;
  if (r != 0) {
    if (r > 0 && !error_text[0])
      report_error("The uninstall was stopped.");
    return -1;
  }
  if (apps_unregister(base) != 0 && report)
    report(error_text);
  return 0;
}

int apps_maintain_arguments(int argc, char **argv, apps_maintain_args *out) {
  memset(out, 0, sizeof *out);
  if (argc < 2 || strcmp(argv[1], "--maintain") != 0)
    return 0;
  const char *dir = nullptr;
  for (int i = 1; i < argc; i++) {
    const char *arg = argv[i];
    if (strcmp(arg, "--maintain") == 0 && i + 1 < argc && !dir)
      dir = argv[++i];
    else if (strcmp(arg, "--quiet") == 0 || strcmp(arg, "-q") == 0)
      out->quiet = 1;
    else if (strcmp(arg, "--after") == 0 && i + 1 < argc && !out->after)
      out->after = argv[++i];
    else {
      report_error("--maintain FOLDER takes only --quiet with it, not \"%s\".", arg);
      return -1;
    }
  }
  size_t n = dir ? strlen(dir) : 0;
  if (n == 0 || n + 2 > sizeof out->dir) {
    report_error("--maintain needs the Arduino folder.");
    return -1;
  }
  for (size_t i = 0; i < n; i++)
    out->dir[i] = separator(dir[i]) ? '/' : dir[i];
  if (out->dir[n - 1] != '/')
    out->dir[n++] = '/';
  out->dir[n] = 0;
  return 1;
}

int apps_maintain_begin(int argc, char **argv, const apps_maintain_args *m) {
  if (m->after)
    own_program_wait(m->after);
  own_program_tidy();
  if (own_program_leave(m->dir) != 1)
    return 0;
  /* The file runs on another volume than the temporary folder: a copy
  ** there takes the work over, with the same arguments. */
  static char arguments[4 * PATH_BYTES];
  size_t n = 0;
  int ok = 1;
  for (int i = 1; ok && i < argc; i++)
    ok = (i == 1 || append(arguments, sizeof arguments, &n, " ")) &&
         append_quoted(arguments, sizeof arguments, &n, argv[i]);
  return ok && own_program_relaunch(arguments) == 0 ? 1 : 0;
}
