/*
** The routing of payload entries: the single place that decides, from an
** entry's name alone (and for deletion markers its bytes), whether the
** entry belongs to this installation, where below the Arduino folder it
** goes and which writer handles it. Destinations come from the recognised
** version's location keys, never from folder names written here ("src/"
** aside). The rules are one ordered table, read top to bottom: the first
** whose pattern matches the name decides. Also the dry run and the counts
** of the command-line installer.
*/
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "arduino/arduino.h"
#include "install/install.h"
#include "libraries/libraries.h"
#include "payload/payload.h"

int antivirus_hint;
install_counts_info install_counts;
int install_dry_run;
char install_plan[1024];
int install_action;
char install_target[520];

/* What the entry does to which file, for the journal and the checks. */
static void target(int action, const char *subdir, const char *name) {
  install_action = action;
  snprintf(install_target, sizeof install_target, "%s%s", subdir, name);
}

/* P + a fixed suffix, for the tests that involve the version. */
static char scratch[4096];

static const char kMarker[] = "// this file no longer used";

const char *after_prefix(const char *text, const char *prefix) {
  size_t n = strlen(prefix);
  return strncmp(text, prefix, n) == 0 ? text + n : nullptr;
}

int ends_with(const char *text, const char *suffix) {
  size_t t = strlen(text), s = strlen(suffix);
  return t >= s && memcmp(text + t - s, suffix, s) == 0;
}

static const char *versioned(const char *suffix) {
  snprintf(scratch, sizeof scratch, "%.*s%s", version_prefix_len, version_prefix, suffix);
  return scratch;
}

static int skip(const char *why) {
  snprintf(install_plan, sizeof install_plan, "skip: %s", why);
  install_action = INSTALL_SKIP;
  install_counts.skipped++;
  return 0;
}

static int write_to(const char *base, const char *subdir, const char *name, int index) {
  snprintf(install_plan, sizeof install_plan, "write %s%s", subdir, name);
  target(INSTALL_WRITE, subdir, name);
  int r = install_dry_run ? 0 : write_entry(base, subdir, name, index);
  if (r == 0)
    install_counts.written++;
  return r;
}

static int write_at(const char *base, const char *key, const char *name, int index) {
  char subdir[256];
  if (require_location(key, subdir) != 0)
    return -1;
  return write_to(base, subdir, name, index);
}

static int is_deletion_marker(int index) {
  return payload_sizes[index] == sizeof kMarker &&
         memcmp(payload_data[index], kMarker, sizeof kMarker - 1) == 0;
}

static int is_tool(const char *n) {
  return after_prefix(n, "tavrin_reboot") || after_prefix(n, "tavrin_restart") ||
         after_prefix(n, "tavrin_post_compile") || after_prefix(n, "tavrin_gateway") ||
         after_prefix(n, "mkdiskimg") || strcmp(n, "tavrin") == 0 ||
         strcmp(n, "tavrin.exe") == 0 || after_prefix(n, "tavrin.app/");
}

/* ---- what a name matches: the part after the pattern, or null ---- */

/* A name of a version that was not recognised (it begins with a digit). */
static const char *other_version(const char *n, const char *) {
  return isdigit((unsigned char)n[0]) && !has_version_prefix(n) ? n : nullptr;
}
static const char *name_suffix(const char *n, const char *suffix) {
  return ends_with(n, suffix) ? n : nullptr;
}
/* Exactly P + pattern; the rest is the pattern without its "/". */
static const char *versioned_exact(const char *n, const char *pattern) {
  return strcmp(n, versioned(pattern)) == 0 ? n + version_prefix_len + 1 : nullptr;
}
static const char *versioned_prefix(const char *n, const char *pattern) {
  return after_prefix(n, versioned(pattern));
}
/* An editor source of the recognised version. */
static const char *versioned_java(const char *n, const char *pattern) {
  const char *rest = after_prefix(n, versioned(pattern));
  return rest && ends_with(n, ".java") ? rest : nullptr;
}
static const char *tool_program(const char *n, const char *) {
  return is_tool(n) ? n : nullptr;
}
static const char *plain_prefix(const char *n, const char *prefix) {
  return after_prefix(n, prefix);
}
static const char *any_name(const char *n, const char *) { return n; }

/* ---- what is done with a matching entry; `where` is the row's ---- */

static int skip_entry(const char *, const char *why, const char *, int) {
  return skip(why);
}

static int merge_entry(const char *base, const char *key, const char *, int index) {
  char boards[256];
  if (require_location(key, boards) != 0)
    return -1;
  snprintf(install_plan, sizeof install_plan, "merge %sboards.txt", boards);
  target(INSTALL_MERGE, boards, "boards.txt");
  int r = install_dry_run ? 0 : merge_boards(base, index);
  if (r == 0)
    install_counts.merged++;
  return r;
}

/* A helper program: a kind of file that anti-virus programs stop. */
static int write_tool(const char *base, const char *key, const char *rest, int index) {
  antivirus_hint = 1;
  return write_at(base, key, rest, index);
}

static int write_below(const char *base, const char *key, const char *rest, int index) {
  return write_at(base, key, rest, index);
}

/* Into a folder that no location key names. */
static int write_fixed(const char *base, const char *subdir, const char *rest,
                       int index) {
  return write_to(base, subdir, rest, index);
}

/* An editor class goes into the editor's archive; the installer's own files
** beside the classes (the rules, the locations) are not installed. */
static int patch_class(const char *base, const char *key, const char *rest, int index) {
  if (!ends_with(rest, ".class"))
    return skip("installer's own file");
  antivirus_hint = 1;
  char jar[256];
  if (require_location(key, jar) != 0)
    return -1;
  snprintf(install_plan, sizeof install_plan, "patch %s member %s", jar, rest);
  target(INSTALL_PATCH, jar, "");
  int r = install_dry_run ? 0 : patch_archive(base, index, rest);
  if (r == 0)
    install_counts.patched++;
  return r;
}

/* A core file, or the removal of one that is no longer used. */
static int route_core(const char *base, const char *key, const char *rest, int index) {
  char cores[256];
  if (require_location(key, cores) != 0)
    return -1;
  if (is_deletion_marker(index)) {
    char path[PATH_BYTES];
    int n = snprintf(path, sizeof path, "%s%s%s", base, cores, rest);
    /* A cut path would name some other file; no file of ours lies there. */
    if (n < 0 || n >= (int)sizeof path)
      return skip("nothing to delete");
    /* Deleting removes the name from its folder, so that folder must lie
    ** inside base; a link at the name itself is removed, not followed. */
    const char *slash = strrchr(path, '/');
    char folder[260];
    snprintf(folder, sizeof folder, "%.*s", (int)(slash - path) + 1, path);
    if (!install_dry_run && target_within_folder(base, folder) != 0)
      return -1;
    FILE *f = fopen(path, "rb");
    if (!f)
      return skip("nothing to delete");
    /* A folder opens for reading here too, but it is no file to delete. */
    struct stat st;
    int is_file = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
    fclose(f);
    if (!is_file)
      return skip("nothing to delete");
    snprintf(install_plan, sizeof install_plan, "delete %s%s", cores, rest);
    target(INSTALL_DELETE, cores, rest);
    if (!install_dry_run && unlink(path) != 0) {
      report_system_error(errno, "Unable to delete \"%s%s\".", cores, rest);
      return -1;
    }
    install_counts.deleted++;
    return 0;
  }
  const char *last = strrchr(rest, '/');
  if (!last) {
    report_error("Unable to install \"cores/%s\", it names no folder below \"cores/\".",
                 rest);
    return -1;
  }
  char subdir[PATH_BYTES];
  int n = snprintf(subdir, sizeof subdir, "%s%.*s", cores, (int)(last - rest) + 1, rest);
  if (n < 0 || n >= (int)sizeof subdir) {
    report_error("Unable to write file \"%s%s\", its path is too long.", cores, rest);
    return -1;
  }
  return write_to(base, subdir, last + 1, index);
}

/* A file of an optional library, installed when it is chosen. */
static int route_library(const char *base, const char *key, const char *rest, int index) {
  const char *slash = strchr(rest, '/');
  if (!slash)
    return skip("picture or text of the library page");
  size_t n = (size_t)(slash - rest);
  if (n > 255)
    return skip("library name too long");
  char name[256];
  snprintf(name, sizeof name, "%.*s", (int)n, rest);
  if (!library_checked(name))
    return skip("library not chosen");
  return write_at(base, key, rest, index);
}

struct route_rule {
  const char *(*match)(const char *name, const char *pattern);
  const char *pattern;
  int (*handle)(const char *base, const char *where, const char *rest, int index);
  /* A location key, a fixed folder for write_fixed, or skip's reason. */
  const char *where;
};

/* P below stands for the recognised version's prefix. */
static const route_rule kRules[] = {
    /* Files of the versions that were not recognised. */
    {other_version, "", skip_entry, "file of another Arduino version"},
    /* The driver's INF files: staged by the driver step, not installed. */
    {name_suffix, ".inf", skip_entry, "driver file"},
    /* P/boards.txt is merged into the user's board definitions. */
    {versioned_exact, "/boards.txt", merge_entry, "BOARDS_SUBDIR"},
    /* The editor's helper programs. */
    {tool_program, "", write_tool, "TOOL_SUBDIR"},
    /* P/...java: the editor sources, below src/. */
    {versioned_java, "/", write_fixed, "src/"},
    {versioned_exact, "/keywords.txt", write_below, "KEYWORDS_SUBDIR"},
    /* P/WINDOWS/...: classes for the editor's archive, and our own files. */
    {versioned_prefix, "/WINDOWS/", patch_class, "ARDUINO_JAR_FILE"},
    /* cores/...: core files, and deletion markers of retired ones. */
    {plain_prefix, "cores/", route_core, "CORES_SUBDIR"},
    /* P/libraries/...: the version's own libraries, always installed. */
    {versioned_prefix, "/libraries/", write_below, "LIBRARY_SUBDIR"},
    /* The shared examples, then the version's own. */
    {plain_prefix, "examples/", write_below, "EXAMPLES_SUBDIR"},
    {versioned_prefix, "/examples/", write_below, "EXAMPLES_SUBDIR"},
    /* libraries/NAME/...: the optional libraries, when chosen. */
    {plain_prefix, "libraries/", route_library, "LIBRARY_SUBDIR"},
    {any_name, "", skip_entry, "not installed"},
};

int install_entry(const char *base, int index) {
  antivirus_hint = 0;
  install_plan[0] = '\0';
  install_action = INSTALL_SKIP;
  install_target[0] = '\0';
  if (check_payload_index(index) != 0)
    return -1;
  const char *n = payload_names[index];
  for (const route_rule &rule : kRules) {
    const char *rest = rule.match(n, rule.pattern);
    if (rest)
      return rule.handle(base, rule.where, rest, index);
  }
  return skip("not installed");
}
