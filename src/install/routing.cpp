/*
** The routing of payload entries: the single place that decides, from an
** entry's name alone (and for deletion markers its bytes), whether the
** entry belongs to this installation, where below the Arduino folder it
** goes and which writer handles it. Destinations come from the recognised
** version's location keys, never from folder names written here ("src/"
** aside). Also the dry run and the counts of the command-line installer.
*/
#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "arduino/arduino.h"
#include "install/file_ops.h"
#include "install/install.h"
#include "libraries/libraries.h"
#include "payload/payload.h"

int antivirus_hint;
install_counts_info install_counts;
int install_dry_run;
char install_plan[1024];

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

int install_location(const char *key, char *out) {
  const char *v = lookup_location(key);
  if (!v) {
    report_error("Location \"%s\" is not defined for this Arduino version.", key);
    return -1;
  }
  snprintf(out, 256, "%s", v);
  return 0;
}

static int skip(const char *why) {
  snprintf(install_plan, sizeof install_plan, "skip: %s", why);
  install_counts.skipped++;
  return 0;
}

static int write_to(const char *base, const char *subdir, const char *name, int index) {
  snprintf(install_plan, sizeof install_plan, "write %s%s", subdir, name);
  int r = install_dry_run ? 0 : write_entry(base, subdir, name, index);
  if (r == 0)
    install_counts.written++;
  return r;
}

static int write_at(const char *base, const char *key, const char *name, int index) {
  char subdir[256];
  if (install_location(key, subdir) != 0)
    return -1;
  return write_to(base, subdir, name, index);
}

static int is_deletion_marker(int index) {
  return payload_sizes[index] == sizeof kMarker &&
         memcmp(payload_data[index], kMarker, sizeof kMarker - 1) == 0;
}

/* Rule 8: a core file, or the removal of one that is no longer used. */
static int route_core(const char *base, const char *rest, int index) {
  char cores[256];
  if (install_location("CORES_SUBDIR", cores) != 0)
    return -1;
  if (is_deletion_marker(index)) {
    char path[260];
    int n = snprintf(path, sizeof path, "%s%s%s", base, cores, rest);
    /* A cut path would name some other file; no file of ours lies there. */
    if (n < 0 || n >= (int)sizeof path)
      return skip("nothing to delete");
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
    if (!install_dry_run && unlink(path) != 0) {
      report_error("Unable to delete \"%s%s\".", cores, rest);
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
  char subdir[260];
  int n = snprintf(subdir, sizeof subdir, "%s%.*s", cores, (int)(last - rest) + 1, rest);
  if (n < 0 || n >= (int)sizeof subdir) {
    report_error("Unable to write file \"%s%s\", its path is too long.", cores, rest);
    return -1;
  }
  return write_to(base, subdir, last + 1, index);
}

/* Rule 12: a file of an optional library, installed when it is checked. */
static int route_library(const char *base, const char *rest, int index) {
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
  return write_at(base, "LIBRARY_SUBDIR", rest, index);
}

static int is_tool(const char *n) {
  return after_prefix(n, "tavrin_reboot") || after_prefix(n, "tavrin_restart") ||
         after_prefix(n, "tavrin_post_compile") || after_prefix(n, "tavrin_gateway") ||
         after_prefix(n, "mkdiskimg") || strcmp(n, "tavrin") == 0 ||
         strcmp(n, "tavrin.exe") == 0 || after_prefix(n, "tavrin.app/");
}

int install_entry(const char *base, int index) {
  antivirus_hint = 0;
  install_plan[0] = '\0';
  if (index > PAYLOAD_COUNT - 1 || index < 0) {
    report_error("Unable to find payload entry %d.", index);
    return -1;
  }
  const char *n = payload_names[index];
  const char *rest;

  if (isdigit((unsigned char)n[0]) && !has_version_prefix(n))
    return skip("file of another Arduino version");
  if (ends_with(n, ".inf"))
    return skip("driver file");
  if (strcmp(n, versioned("/boards.txt")) == 0) {
    char boards[256];
    if (install_location("BOARDS_SUBDIR", boards) != 0)
      return -1;
    snprintf(install_plan, sizeof install_plan, "merge %sboards.txt", boards);
    int r = install_dry_run ? 0 : merge_boards(base, index);
    if (r == 0)
      install_counts.merged++;
    return r;
  }
  if (is_tool(n)) {
    antivirus_hint = 1;
    return write_at(base, "TOOL_SUBDIR", n, index);
  }
  if ((rest = after_prefix(n, versioned("/"))) && ends_with(n, ".java"))
    return write_to(base, "src/", rest, index);
  if (strcmp(n, versioned("/keywords.txt")) == 0)
    return write_at(base, "KEYWORDS_SUBDIR", "keywords.txt", index);
  if ((rest = after_prefix(n, versioned("/WINDOWS/")))) {
    if (!ends_with(n, ".class"))
      return skip("installer's own file");
    antivirus_hint = 1;
    char jar[256];
    if (install_location("ARDUINO_JAR_FILE", jar) != 0)
      return -1;
    snprintf(install_plan, sizeof install_plan, "patch %s member %s", jar, rest);
    int r = install_dry_run ? 0 : patch_archive(base, index, rest);
    if (r == 0)
      install_counts.patched++;
    return r;
  }
  if ((rest = after_prefix(n, "cores/")))
    return route_core(base, rest, index);
  if ((rest = after_prefix(n, versioned("/libraries/"))))
    return write_at(base, "LIBRARY_SUBDIR", rest, index);
  if ((rest = after_prefix(n, "examples/")))
    return write_at(base, "EXAMPLES_SUBDIR", rest, index);
  if ((rest = after_prefix(n, versioned("/examples/"))))
    return write_at(base, "EXAMPLES_SUBDIR", rest, index);
  if ((rest = after_prefix(n, "libraries/")))
    return route_library(base, rest, index);
  return skip("not installed");
}
