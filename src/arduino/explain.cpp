/*
** What recognition found, in words a person understands. The folder page
** shows it as one line under its list and the command-line installer prints
** it for a folder it refuses, so both say the same thing in the same words:
** the version found, a folder that already carries this package, a folder
** that cannot be looked at, or the first rule that failed, named by the
** file it tests rather than by the rule's syntax.
*/
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "arduino/arduino.h"
#include "errors/error_text.h"
#include "payload/payload.h"
#include "platform/files.h"
#include "platform/path_size.h"

static const char kCriteriaName[] = "/WINDOWS/directory_criteria.txt";

/* The tested path of a rule line: after the keyword, up to the first space
** for a "zipcksum:" line (whose member name is the text after its fifth
** field, put into member). */
static void rule_paths(const char *text, char *path, size_t path_size, char *member,
                       size_t member_size) {
  path[0] = 0;
  member[0] = 0;
  const char *colon = strchr(text, ':');
  if (!colon)
    return;
  const char *p = colon + 1;
  if (strncmp(text, "zipcksum:", 9) != 0) {
    snprintf(path, path_size, "%s", p);
    return;
  }
  size_t len = strcspn(p, " ");
  snprintf(path, path_size, "%.*s", (int)len, p);
  for (int field = 0; field < 5 && *p; field++) {
    p += strcspn(p, " ");
    p += strspn(p, " ");
  }
  snprintf(member, member_size, "%s", p);
}

/* "(access is denied)" and the like for an open that failed with code;
** nothing for a plain "not there". */
static void add_system_reason(char *out, size_t size, int code) {
  if (code == 0 || code == ENOENT)
    return;
  const char *reason = system_reason(code);
  size_t n = strlen(reason);
  if (n == 0)
    return;
  if (reason[n - 1] == '.')
    n--; /* a sentence of its own, here inside brackets */
  size_t used = strlen(out);
  snprintf(out + used, size - used, " (%c%.*s)", tolower((unsigned char)reason[0]),
           (int)n - 1, reason + 1);
}

const char *criteria_failure_words(void) {
  static char words[900];
  words[0] = 0;
  if (criteria_failure.line == 0)
    return words;
  /* Enough for any name a person reads on one line; longer ones are cut. */
  char path[380], member[380];
  rule_paths(criteria_failure.text, path, sizeof path, member, sizeof member);
  const char *reason = criteria_failure.reason ? criteria_failure.reason : "";
  int code = criteria_failure.error;
  if (strcmp(reason, "file missing") == 0) {
    if (code == 0 || code == ENOENT || code == ENOTDIR)
      snprintf(words, sizeof words, "%s is missing", path);
    else
      snprintf(words, sizeof words, "%s cannot be read", path);
    add_system_reason(words, sizeof words, code == ENOTDIR ? 0 : code);
  } else if (strcmp(reason, "not a directory") == 0) {
    if (code == ENOTDIR)
      snprintf(words, sizeof words, "%s is a file, not a folder", path);
    else if (code == 0 || code == ENOENT)
      snprintf(words, sizeof words, "the folder %s is missing", path);
    else
      snprintf(words, sizeof words, "the folder %s cannot be read", path);
    add_system_reason(words, sizeof words, code == ENOTDIR ? 0 : code);
  } else if (strcmp(reason, "archive unreadable") == 0) {
    snprintf(words, sizeof words, "%s is missing or not a readable archive", path);
  } else if (strcmp(reason, "member missing") == 0) {
    snprintf(words, sizeof words, "%s holds no %s", path, member);
  } else if (strcmp(reason, "size differs") == 0 ||
             strcmp(reason, "checksum differs") == 0) {
    snprintf(words, sizeof words, "%s in %s is from another Arduino release (%s)", member,
             path, reason);
  } else if (strcmp(reason, "malformed line") == 0) {
    snprintf(words, sizeof words, "rule line %d of this version is malformed",
             criteria_failure.line);
  } else {
    /* Reasons with a text of their own (a damaged or a signed archive). */
    snprintf(words, sizeof words, "%s: %s", path, reason);
  }
  return words;
}

const char *folder_problem(const char *folder) {
  if (!folder[0])
    return nullptr;
  DIR *d = os_opendir(folder);
  if (d) {
    os_closedir(d);
    return nullptr;
  }
  int code = errno;
  char bare[PATH_BYTES];
  snprintf(bare, sizeof bare, "%s", folder);
  size_t len = strlen(bare);
  while (len > 1 && bare[len - 1] == '/')
    bare[--len] = 0;
  struct stat st;
  if (os_stat(bare, &st) == 0 && !S_ISDIR(st.st_mode))
    return "This is a file, not a folder.";
  if (code == ENOENT || code == ENOTDIR)
    return "The folder does not exist.";
  static char text[200];
  const char *reason = system_reason(code);
  snprintf(text, sizeof text, "The folder cannot be read.%s%s", reason[0] ? " " : "",
           reason);
  return text;
}

/* The number of the first line of criteria entry i that is a rule. */
static int first_rule(int i) {
  static const char *const keywords[] = {"dir:", "file:", "zipfile:", "zipcksum:"};
  const char *data = (const char *)payload_data[i];
  uint32_t n = payload_sizes[i], at = 0;
  for (int no = 1; at < n; no++) {
    const char *lf = (const char *)memchr(data + at, '\n', n - at);
    uint32_t len = lf ? (uint32_t)(lf - (data + at)) : n - at;
    for (const char *k : keywords)
      if (len >= strlen(k) && memcmp(data + at, k, strlen(k)) == 0)
        return no;
    at += len + 1;
  }
  return 0;
}

int recognise_folder(const char *folder, char *line, int size) {
  if (detect_version(folder) == 1) {
    if (criteria_patched_members > 0)
      snprintf(line, (size_t)size, "Arduino %s: it already has Tavrinkit (a reinstall).",
               version_prefix);
    else
      snprintf(line, (size_t)size, "Arduino %s.", version_prefix);
    return 1;
  }
  const char *problem = folder_problem(folder);
  if (problem) {
    snprintf(line, (size_t)size, "%s", problem);
    return 0;
  }
  /* The version whose rules came furthest tells the most about the folder:
  ** the first line of each is a plain existence test of the program. */
  int best = -1, best_line = 0, first_rule_line = 0;
  char words[900] = "";
  for (int i = 0; i < PAYLOAD_COUNT; i++) {
    if (!strstr(payload_names[i], kCriteriaName))
      continue;
    check_criteria(folder, i);
    if (criteria_failure.line > best_line) {
      best = i;
      best_line = criteria_failure.line;
      snprintf(words, sizeof words, "%s", criteria_failure_words());
      first_rule_line = first_rule(i);
    }
  }
  if (best < 0)
    snprintf(line, (size_t)size, "Not a supported Arduino folder.");
  else if (best_line == first_rule_line)
    snprintf(line, (size_t)size, "Not an Arduino folder: %s.", words);
  else if (strstr(words, "from another Arduino release"))
    snprintf(line, (size_t)size,
             "An Arduino version this installer does not support: %s.", words);
  else
    snprintf(line, (size_t)size, "Not a supported Arduino folder: %s.", words);
  return 0;
}
