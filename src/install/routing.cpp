/*
** The routing of payload entries: the single place that decides, from an
** entry's name alone (and for deletion markers its bytes), whether the
** entry belongs to this installation, where below the Arduino folder it
** goes and which writer handles it. Destinations come from the recognised
** version's location keys, never from folder names written here ("src/"
** aside). The rules are one ordered table, read top to bottom: the first
** whose pattern matches the name decides. Deciding reads the name (and for a
** deletion marker whether its file is there) and changes nothing; applying
** a decided step is a handler per action.
*/
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "arduino/arduino.h"
#include "install/blocked_files.h"
#include "install/install.h"
#include "libraries/libraries.h"
#include "payload/payload.h"
#include "platform/folder_tree.h"

int antivirus_hint;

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

static int skip(install_step *s, const char *why) {
  s->action = INSTALL_SKIP;
  s->reason = why;
  return 0;
}

/* A step on subdir + name; a path that does not fit is refused, as a cut
** one would name another file. */
static int aim(install_step *s, int action, const char *subdir, const char *name) {
  int a = snprintf(s->subdir, sizeof s->subdir, "%s", subdir);
  int b = snprintf(s->name, sizeof s->name, "%s", name);
  int c = snprintf(s->target, sizeof s->target, "%s%s", subdir, name);
  if (a < 0 || b < 0 || c < 0 || c >= (int)sizeof s->target) {
    report_error("Unable to write file \"%s%s\", its path is too long.", subdir, name);
    return -1;
  }
  s->action = action;
  return 0;
}

static int write_at(const char *key, const char *name, install_step *s) {
  char subdir[256];
  if (require_location(key, subdir) != 0)
    return -1;
  return aim(s, INSTALL_WRITE, subdir, name);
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

/* ---- what is decided for a matching entry; `where` is the row's ---- */

static int skip_entry(const char *, const char *why, const char *, install_step *s) {
  return skip(s, why);
}

static int merge_entry(const char *, const char *key, const char *, install_step *s) {
  char boards[256];
  if (require_location(key, boards) != 0)
    return -1;
  return aim(s, INSTALL_MERGE, boards, "boards.txt");
}

/* A helper program: a kind of file that anti-virus programs stop. */
static int write_tool(const char *, const char *key, const char *rest, install_step *s) {
  s->antivirus = 1;
  return write_at(key, rest, s);
}

static int write_below(const char *, const char *key, const char *rest, install_step *s) {
  return write_at(key, rest, s);
}

/* Into a folder that no location key names. */
static int write_fixed(const char *, const char *subdir, const char *rest,
                       install_step *s) {
  return aim(s, INSTALL_WRITE, subdir, rest);
}

/* An editor class goes into the editor's archive; the installer's own files
** beside the classes (the rules, the locations) are not installed. */
static int patch_class(const char *, const char *key, const char *rest, install_step *s) {
  if (!ends_with(rest, ".class"))
    return skip(s, "installer's own file");
  s->antivirus = 1;
  char jar[256];
  if (require_location(key, jar) != 0 || aim(s, INSTALL_PATCH, jar, "") != 0)
    return -1;
  snprintf(s->member, sizeof s->member, "%s", rest);
  return 0;
}

/* 1 when base + rel is a regular file (a folder of that name is none), as
** far as the folder tree can tell: a path that leads outside counts as one,
** so that the deletion refuses it in its own words rather than skip it. */
static int regular_file_at(const char *base, const char *rel) {
  char real[PATH_BYTES];
  struct stat st;
  kept_error kept;
  keep_error(&kept);
  int inside = resolve_within(base, rel, real, sizeof real) == 0;
  restore_error(&kept);
  return !inside || (tree_lstat(base, real, &st) == 0 && S_ISREG(st.st_mode));
}

/* A core file, or the removal of one that is no longer used. */
static int route_core(const char *base, const char *key, const char *rest,
                      install_step *s) {
  char cores[256];
  if (require_location(key, cores) != 0)
    return -1;
  if (is_deletion_marker(s->index)) {
    char path[PATH_BYTES];
    int n = snprintf(path, sizeof path, "%s%s%s", base, cores, rest);
    /* A cut path would name some other file; no file of ours lies there. */
    if (n < 0 || n >= (int)sizeof path)
      return skip(s, "nothing to delete");
    char rel[PATH_BYTES];
    snprintf(rel, sizeof rel, "%s%s", cores, rest);
    if (!regular_file_at(base, rel))
      return skip(s, "nothing to delete");
    return aim(s, INSTALL_DELETE, cores, rest);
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
  return aim(s, INSTALL_WRITE, subdir, last + 1);
}

/* A file of an optional library, installed when it is chosen. */
static int route_library(const char *, const char *key, const char *rest,
                         install_step *s) {
  const char *slash = strchr(rest, '/');
  if (!slash)
    return skip(s, "picture or text of the library page");
  size_t n = (size_t)(slash - rest);
  if (n > 255)
    return skip(s, "library name too long");
  char name[256];
  snprintf(name, sizeof name, "%.*s", (int)n, rest);
  if (!library_checked(name))
    return skip(s, "library not chosen");
  return write_at(key, rest, s);
}

struct route_rule {
  const char *(*match)(const char *name, const char *pattern);
  const char *pattern;
  int (*decide)(const char *base, const char *where, const char *rest, install_step *s);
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

int route_entry(const char *base, int index, install_step *s) {
  memset(s, 0, sizeof *s);
  s->index = index;
  s->action = INSTALL_SKIP;
  if (check_payload_index(index) != 0)
    return -1;
  const char *n = payload_names[index];
  for (const route_rule &rule : kRules) {
    const char *rest = rule.match(n, rule.pattern);
    if (rest)
      return rule.decide(base, rule.where, rest, s);
  }
  return skip(s, "not installed");
}

/* Calls visit for every step the run would take below base: skips and
** entries the routing refuses are left out (the run reports those), and
** error_text stays as it was. */
static void each_planned_step(const char *base,
                              void (*visit)(const install_step *s, void *ctx),
                              void *ctx) {
  /* Static: a step holds four paths, too much for the caller's stack. */
  static install_step step;
  kept_error kept;
  keep_error(&kept);
  for (int i = 0; i < PAYLOAD_COUNT; i++)
    if (route_entry(base, i, &step) == 0 && step.action != INSTALL_SKIP)
      visit(&step, ctx);
  restore_error(&kept);
}

struct deepest_target {
  size_t chars;
  char target[PATH_BYTES];
};

static void find_deepest(const install_step *s, void *ctx) {
  deepest_target *d = (deepest_target *)ctx;
  size_t chars = path_chars(s->target);
  if (chars > d->chars) {
    d->chars = chars;
    snprintf(d->target, sizeof d->target, "%s", s->target);
  }
}

int check_folder_depth(const char *base) {
  static deepest_target deepest;
  deepest.chars = 0;
  each_planned_step(base, find_deepest, &deepest);
  size_t most = deepest.chars;
  size_t folder = path_chars(base);
  if (most == 0 || folder + most <= PATH_CHARS)
    return 0;
  int over = (int)(folder + most - PATH_CHARS);
  report_error("The Arduino folder is too deep by %d character%s: with it, the path of "
               "\"%s\" would have %d characters, and a path may have at most %d. Move "
               "the Arduino folder nearer the top of the drive and choose it there.",
               over, over == 1 ? "" : "s", deepest.target, (int)(folder + most),
               PATH_CHARS);
  return -1;
}

/* The writer's file of each planned step: an archive's members share
** one, which is looked at once. */
struct planned_blockers {
  const char *base;
  char last[PATH_BYTES];
  blocked_files found;
};

static void find_blocked(const install_step *s, void *ctx) {
  planned_blockers *b = (planned_blockers *)ctx;
  if (strcmp(s->target, b->last) == 0)
    return;
  snprintf(b->last, sizeof b->last, "%s", s->target);
  /* The file the writer acts on; one that cannot be resolved is the
  ** writer's to refuse. */
  char rel[PATH_BYTES];
  if (tree_resolve(b->base, s->target, rel, sizeof rel) != 0)
    return;
  blocked_note(&b->found, b->base, rel, 1);
}

int check_replaced_files(const char *base) {
  if (!TREE_HAS_BLOCKERS)
    return 0;
  static planned_blockers blocked;
  memset(&blocked, 0, sizeof blocked);
  blocked.base = base;
  each_planned_step(base, find_blocked, &blocked);
  return blocked_refuse(&blocked.found, "the installation");
}

/* ---- applying a step: one handler per action ---- */

static int apply_write(const char *base, const install_step *s) {
  return write_entry(base, s->subdir, s->name, s->index);
}

static int apply_merge(const char *base, const install_step *s) {
  return merge_boards(base, s->index);
}

static int apply_patch(const char *base, const install_step *s) {
  return patch_archive(base, s->index, s->member);
}

static int apply_delete(const char *base, const install_step *s) {
  /* Deleting removes the name from its folder, so that folder must lie
  ** inside base; a link at the name itself is removed, not followed. */
  char real[PATH_BYTES];
  if (check_delete_target(base, s->target, real, sizeof real) != 0)
    return -1;
  if (tree_unlink(base, real) != 0) {
    report_system_error(errno, "Unable to delete \"%s\".", s->target);
    return -1;
  }
  return 0;
}

struct step_handler {
  int (*apply)(const char *base, const install_step *s);
  const char *verb; /* in the step's words */
};

/* Indexed by install_action_kind. */
static const step_handler kHandlers[] = {
    {nullptr, "skip"},      {apply_write, "write"},   {apply_merge, "merge"},
    {apply_patch, "patch"}, {apply_delete, "delete"},
};

int apply_step(const char *base, const install_step *s) {
  antivirus_hint = s->antivirus;
  const step_handler &h = kHandlers[s->action];
  return h.apply ? h.apply(base, s) : 0;
}

void describe_step(const install_step *s, char *out, size_t cap) {
  const char *verb = kHandlers[s->action].verb;
  if (s->action == INSTALL_SKIP)
    snprintf(out, cap, "%s: %s", verb, s->reason ? s->reason : "");
  else if (s->action == INSTALL_PATCH)
    snprintf(out, cap, "%s %s member %s", verb, s->target, s->member);
  else
    snprintf(out, cap, "%s %s", verb, s->target);
}

void count_step(const install_step *s, install_counts_info *c) {
  int *counters[] = {&c->skipped, &c->written, &c->merged, &c->patched, &c->deleted};
  ++*counters[s->action];
}

int install_entry(const char *base, int index) {
  static install_step step;
  antivirus_hint = 0;
  if (route_entry(base, index, &step) != 0) {
    antivirus_hint = step.antivirus;
    return -1;
  }
  return apply_step(base, &step);
}
