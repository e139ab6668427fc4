/*
** The optional libraries on the command line: --libraries (names without
** regard to letter case, a "did you mean" for a slip), the choice the last
** installation recorded (--verify, --repair) and --list-libraries. The
** selection itself is the library page's (libraries/libraries.h).
*/
#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "cli/cli_parts.h"
#include "install/journal.h"
#include "libraries/libraries.h"
#include "payload/payload.h"
#include "platform/console.h"

/* Fills the library selection that the routing asks, as the wizard's
** library page does; once per process. */
static void cli_prepare_libraries(void) {
  static int ready = 0;
  if (ready)
    return;
  fill_library_selection();
  ready = 1;
}

/* The edit distance of a and b, letter case not counting (both at most 255
** characters). */
static int name_distance(const char *a, const char *b) {
  int la = (int)strlen(a), lb = (int)strlen(b);
  if (la > 255 || lb > 255)
    return 256;
  int row[256];
  for (int j = 0; j <= lb; j++)
    row[j] = j;
  for (int i = 1; i <= la; i++) {
    int diagonal = row[0];
    row[0] = i;
    for (int j = 1; j <= lb; j++) {
      int above = row[j];
      int change = diagonal +
                   (tolower((unsigned char)a[i - 1]) != tolower((unsigned char)b[j - 1]));
      int best = above + 1 < row[j - 1] + 1 ? above + 1 : row[j - 1] + 1;
      row[j] = change < best ? change : best;
      diagonal = above;
    }
  }
  return row[lb];
}

/* Says that name is no library: the valid names, comma-separated, with the
** nearest one when it is close enough to be a slip. */
static int unknown_library(const char *name) {
  int nearest = -1, distance = 3; /* two slips at most */
  for (int k = 0; k < library_count; k++) {
    int d = name_distance(name, library_names[k]);
    if (d < distance) {
      distance = d;
      nearest = k;
    }
  }
  char list[2048] = "";
  size_t used = 0;
  for (int k = 0; k < library_count && used < sizeof list; k++)
    used += (size_t)snprintf(list + used, sizeof list - used, "%s %s", k > 0 ? "," : "",
                             library_names[k]);
  if (library_count == 0)
    snprintf(list, sizeof list, " (none)");
  char advice[sizeof list + 320];
  if (nearest >= 0)
    snprintf(advice, sizeof advice, "did you mean \"%s\"? The libraries are:%s",
             library_names[nearest], list);
  else
    snprintf(advice, sizeof advice, "the libraries are:%s", list);

  cli_begin_message();
  os_fputs("unknown library \"", stderr);
  cli_put_words(name, stderr);
  os_fprintf(stderr, "\"; %s\n", advice);
  os_fputs(cli_usage_text, stderr);
  char error[300];
  snprintf(error, sizeof error, "unknown library \"%s\"", name);
  advice[0] = (char)toupper((unsigned char)advice[0]);
  return cli_record_failure(CLI_EXIT_USAGE, error, advice);
}

/* The library item named name, letter case not counting; 0 when none. */
static int find_library_any_case(const char *name) {
  int item = find_library(name);
  if (item > 0)
    return item;
  for (int k = 0; k < library_count; k++)
    if (strcasecmp(library_names[k], name) == 0)
      return k + 1;
  return 0;
}

int cli_choose_libraries(const char *choice) {
  cli_prepare_libraries();
  if (!choice || strcasecmp(choice, "none") == 0)
    return 0;
  if (strcasecmp(choice, "all") == 0) {
    choose_all_libraries(true);
    return 0;
  }
  char name[256];
  const char *p = choice;
  for (;;) {
    const char *comma = strchr(p, ',');
    size_t len = comma ? (size_t)(comma - p) : strlen(p);
    while (len > 0 && (*p == ' ' || *p == '\t')) {
      p++;
      len--;
    }
    while (len > 0 && (p[len - 1] == ' ' || p[len - 1] == '\t'))
      len--;
    if (len >= sizeof name) {
      char shown[sizeof name];
      snprintf(shown, sizeof shown, "%.*s", (int)(sizeof shown - 1), p);
      return unknown_library(shown);
    }
    snprintf(name, sizeof name, "%.*s", (int)len, p);
    int item = find_library_any_case(name);
    if (item <= 0)
      return unknown_library(name);
    library_chosen[item - 1] = true;
    if (!comma)
      return 0;
    p = comma + 1;
  }
}

void cli_choose_recorded_libraries(const char *dir) {
  cli_prepare_libraries();
  char names[1024];
  snprintf(names, sizeof names, "%s", txn_installed_libraries(dir));
  for (char *p = names; *p;) {
    char *comma = strchr(p, ',');
    if (comma)
      *comma = 0;
    int item = find_library(p);
    if (item > 0)
      library_chosen[item - 1] = true;
    if (!comma)
      break;
    p = comma + 1;
  }
}

/* The description of library k: the first line of its text, or "". */
static void library_description(int k, char *line, size_t cap) {
  line[0] = 0;
  char entry[300];
  snprintf(entry, sizeof entry, "libraries/%.255s.txt", library_names[k]);
  int index = payload_find(entry);
  if (index < 0 || cap == 0)
    return;
  uint32_t n = 0;
  const unsigned char *data = payload_data[index];
  while (n < payload_sizes[index] && n < cap - 1 && data[n] != '\n' && data[n] != '\r' &&
         data[n] != 0) {
    line[n] = data[n] < 0x20 ? ' ' : (char)data[n];
    n++;
  }
  line[n] = 0;
}

int cli_list_libraries(void) {
  cli_prepare_libraries();
  for (int k = 0; k < library_count; k++) {
    const char *name = library_names[k];
    char line[256];
    library_description(k, line, sizeof line);
    if (cli_output == OUTPUT_JSON) {
      json_next_item();
      os_fputs("{\"name\": ", stdout);
      cli_put_json_string(name, stdout);
      os_fputs(", \"description\": ", stdout);
      cli_put_json_string(line[0] ? line : nullptr, stdout);
      os_fputc('}', stdout);
      continue;
    }
    cli_put_words(name, stdout);
    if (line[0]) {
      for (int pad = (int)strlen(name); pad < 16; pad++)
        os_fputc(' ', stdout);
      os_fputs("  ", stdout);
      cli_put_words(line, stdout);
    }
    os_fputc('\n', stdout);
  }
  return CLI_EXIT_OK;
}
