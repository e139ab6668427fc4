/*
** A folder that no supported version's rules accept, explained: for each
** version the first thing that did not match, in the words of the folder
** page, versions with the same reason on one line; with --verbose each
** version on its own line with the rule line itself. When an Arduino
** folder sits one level below the one given (the folder it was unpacked
** into was named), that one is offered.
*/
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "arduino/arduino.h"
#include "cli/cli_parts.h"
#include "payload/payload.h"
#include "platform/console.h"
#include "platform/folder_tree.h"

cli_miss_reason cli_miss_reasons[CLI_MAX_VERSIONS];
int cli_miss_count = -1;

/* The payload names of the recognition rules end in this text; the part
** before it is the version the rules stand for. */
static const char criteria_suffix[] = "/WINDOWS/directory_criteria.txt";

/* Sub-folders looked at for an Arduino folder below, and offered at most:
** the look stays quick in a folder of many. */
#define BELOW_LOOKED_AT 64
#define BELOW_OFFERED 4

struct below_search {
  const char *dir;
  int looked_at;
  int found;
  char names[BELOW_OFFERED][256];
  char versions[BELOW_OFFERED][64];
};

/* One entry of dir: a real folder (not a link) that a version accepts is
** kept. */
static int look_below(const char *name, void *ctx) {
  below_search *s = static_cast<below_search *>(ctx);
  struct stat st;
  if (name[0] == '.' || strlen(name) >= sizeof s->names[0] ||
      tree_lstat(s->dir, name, &st) != 0 || !S_ISDIR(st.st_mode))
    return 0;
  if (++s->looked_at > BELOW_LOOKED_AT)
    return 1;
  char sub[PATH_BYTES];
  if (snprintf(sub, sizeof sub, "%s%s/", s->dir, name) >= (int)sizeof sub)
    return 0;
  if (detect_version(sub)) {
    snprintf(s->names[s->found], sizeof s->names[0], "%s", name);
    snprintf(s->versions[s->found], sizeof s->versions[0], "%s", version_prefix);
    s->found++;
  }
  return s->found == BELOW_OFFERED;
}

/* What to do next: the folder below that a version accepts, or what --dir
** must name. */
static void next_step(const char *dir, char *advice, size_t cap) {
  below_search s;
  memset(&s, 0, sizeof s);
  s.dir = dir;
  tree_list(dir, "", look_below, &s);
  forget_version(); /* a folder below may have set it: dir itself is a miss */
  advice[0] = 0;
  size_t used = 0;
  for (int k = 0; k < s.found && used < cap; k++)
    used +=
        (size_t)snprintf(advice + used, cap - used,
                         "%sThe folder \"%s/\" in it is Arduino %s: use --dir \"%s%s/\".",
                         k ? "\n" : "", s.names[k], s.versions[k], dir, s.names[k]);
  if (!s.found)
    snprintf(advice, cap,
             "Give --dir the folder that holds arduino.exe, unpacked from one of these "
             "Arduino releases.");
}

int cli_explain_miss(const char *dir) {
  int verbose = cli_output == OUTPUT_VERBOSE;
  char rules[CLI_MAX_VERSIONS][820];
  cli_miss_count = 0;
  for (int i = 0; i < PAYLOAD_COUNT && cli_miss_count < CLI_MAX_VERSIONS; i++) {
    const char *at = strstr(payload_names[i], criteria_suffix);
    if (!at)
      continue;
    cli_miss_reason &m = cli_miss_reasons[cli_miss_count];
    int passed = check_criteria(dir, i);
    snprintf(m.version, sizeof m.version, "%.*s", (int)(at - payload_names[i]),
             payload_names[i]);
    int failed = !passed && criteria_failure.line != 0;
    snprintf(m.why, sizeof m.why, "%s",
             failed ? criteria_failure_words() : "all rules pass");
    if (failed)
      snprintf(rules[cli_miss_count], sizeof rules[0], "line %d \"%s\"",
               criteria_failure.line, criteria_failure.text);
    else
      rules[cli_miss_count][0] = 0;
    cli_miss_count++;
  }
  const char *supported = supported_versions_text(); /* once: it appends */
  char error[PATH_BYTES + 128], advice[1024];
  snprintf(error, sizeof error, "Not a supported Arduino folder: \"%s\" (supported: %s).",
           dir, supported);
  next_step(dir, advice, sizeof advice);

  cli_begin_message();
  os_fputs("Not a supported Arduino folder: \"", stderr);
  cli_put_visible(dir, stderr);
  os_fprintf(stderr, "\" (supported: %s).\n", supported);
  int said[CLI_MAX_VERSIONS] = {0};
  for (int v = 0; v < cli_miss_count; v++) {
    if (said[v])
      continue;
    os_fprintf(stderr, "  %s", cli_miss_reasons[v].version);
    /* The versions after it with the same reason share its line. */
    for (int w = v + 1; w < cli_miss_count && !verbose; w++)
      if (strcmp(cli_miss_reasons[w].why, cli_miss_reasons[v].why) == 0) {
        os_fprintf(stderr, ", %s", cli_miss_reasons[w].version);
        said[w] = 1;
      }
    os_fputs(": ", stderr);
    cli_put_visible(cli_miss_reasons[v].why, stderr);
    if (verbose && rules[v][0]) {
      os_fputs(" (rule ", stderr);
      cli_put_visible(rules[v], stderr);
      os_fputc(')', stderr);
    }
    os_fputc('\n', stderr);
  }
  for (const char *p = advice; *p;) {
    const char *end = strchr(p, '\n');
    int len = end ? (int)(end - p) : (int)strlen(p);
    char line[1024];
    snprintf(line, sizeof line, "%.*s", len, p);
    cli_put_visible(line, stderr);
    os_fputc('\n', stderr);
    p = end ? end + 1 : p + len;
  }
  return cli_record_failure(CLI_EXIT_USAGE, error, advice);
}
