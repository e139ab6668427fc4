/*
** The command line's options: one table that the getopt parser and the
** --help text are both made from, and the folder argument's normal form.
** Parsing prints nothing: the first problem is kept, and the mode table
** decides how to say it (as text, or in the JSON object when --json is
** anywhere on the line).
*/
#include <getopt.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "cli/cli_parts.h"
#include "platform/program_names.h"

const char cli_program_name[] = TK_CLI_NAME;
const char cli_program_version[] = "1.04";

cli_problem cli_usage_problem;

const char cli_usage_text[] =
    "Usage: " TK_CLI_NAME " --dir FOLDER [--libraries all|none|NAME[,NAME...]]\n"
    "       " TK_CLI_NAME_PAD " [--driver install|skip|update] [--dry-run] [--log FILE]\n"
    "       " TK_CLI_NAME_PAD " [--quiet | --verbose | --json]\n"
    "       " TK_CLI_NAME " --dir FOLDER --uninstall | --verify | --repair\n"
    "       " TK_CLI_NAME " --list-libraries | --help | --version\n";

static const char help_intro[] =
    "\n"
    "Installs the Tavrinkit board package into an unpacked Arduino folder,\n"
    "without the wizard's window.\n"
    "\n";

static const char help_outro[] =
    "\n"
    "Every installation is undone when it fails or is stopped (Ctrl+C), and at\n"
    "the next start when it was killed; .tavrinkit/ in the folder keeps what\n"
    "that and --uninstall need, and the log of the last run.\n"
    "\n"
    "Exit status:\n"
    "  0    done\n"
    "  1    the installation failed (and was undone), a dry run found a target\n"
    "       it cannot write, --verify found a difference or no installation,\n"
    "       --uninstall found no installation, another run holds the folder\n"
    "       (try again once it has finished), or the log could not be written\n"
    "  2    bad arguments, a --log FILE that cannot be opened, or a folder\n"
    "       that is missing, unreadable or not a supported Arduino folder\n"
    "  3    the driver step failed, or a dry run found that it would be\n"
    "       refused (nothing was installed)\n"
    "  130, 143  stopped by Ctrl+C or a termination signal (the run was undone)\n";

int cli_normalise_folder(const char *in, char *out, int size) {
  out[0] = 0;
  int n = (int)strlen(in);
  if (n == 0)
    return -1;
#ifdef _WIN32
  /* Only Windows takes "\\" for a separator; elsewhere it is a letter. */
  const char windows_separator = '\\';
#else
  const char windows_separator = '/';
#endif
  int need = n + (in[n - 1] == '/' || in[n - 1] == windows_separator ? 0 : 1);
  if (need > size - 1)
    return -1;
  for (int i = 0; i < n; i++)
    out[i] = in[i] == windows_separator ? '/' : in[i];
  if (need > n)
    out[n++] = '/';
  out[n] = 0;
  return 0;
}

/* Keeps the first problem the parse finds: 0 (later ones are dropped). */
static int problem(const char *text, const char *detail) {
  if (cli_usage_problem.text[0])
    return -1;
  snprintf(cli_usage_problem.text, sizeof cli_usage_problem.text, "%s", text);
  snprintf(cli_usage_problem.detail, sizeof cli_usage_problem.detail, "%s",
           detail ? detail : "");
  return -1;
}

/* ---- the option table ---- */

/* What one option does with its value (null for an option without one):
** 0, or -1 after keeping the problem. */
typedef int (*option_action)(cli_options *opt, const char *value);

static int set_driver(cli_options *opt, const char *value) {
  static const struct {
    const char *name;
    int mode;
  } modes[] = {
      {"install", CLI_DRIVER_INSTALL},
      {"skip", CLI_DRIVER_SKIP},
      {"update", CLI_DRIVER_UPDATE},
  };
  for (const auto &m : modes)
    if (strcmp(value, m.name) == 0) {
      opt->driver = m.mode;
      return 0;
    }
  return problem("--driver takes install, skip or update, not", value);
}

static int set_log(cli_options *opt, const char *value) {
  if (!value[0])
    return problem("--log needs a file", nullptr);
  opt->log = value;
  return 0;
}

/* One option: its long name, a one-letter form or 0, the value's name in
** the help (null: the option takes no value), what to say when the value
** is missing, the help text (each "\n" starts a new line of it), and what
** it does: keep its value as text, set a switch to 1, or run an action on
** the value. The getopt table and the help are made from these rows. */
struct option_row {
  const char *name;
  char letter;
  const char *value_name;
  const char *missing;
  const char *help;
  const char *cli_options::*text;
  int cli_options::*flag;
  option_action action;
};

static const option_row option_rows[] = {
    {"dir", 0, "FOLDER", "--dir needs a folder",
     "the Arduino folder (required to install)", &cli_options::dir, nullptr, nullptr},
    {"libraries", 0, "LIST", "--libraries needs all, none or a list of names",
     "optional libraries: all, none (the default), or\nnames separated by commas",
     &cli_options::libraries, nullptr, nullptr},
    {"list-libraries", 0, nullptr, nullptr, "print the optional libraries and stop",
     nullptr, &cli_options::list_libraries, nullptr},
    {"driver", 0, "MODE", "--driver needs install, skip or update",
     "USB serial driver: skip (the default), install,\nor update the devices of an "
     "installed driver",
     nullptr, nullptr, set_driver},
    {"dry-run", 0, nullptr, nullptr,
     "print what would happen to every file and to the\n"
     "driver; change nothing",
     nullptr, &cli_options::dry_run, nullptr},
    {"quiet", 'q', nullptr, nullptr, "print only errors", nullptr, &cli_options::quiet,
     nullptr},
    {"verbose", 'v', nullptr, nullptr,
     "print what was done with every file, one line each,\nas --dry-run does; the "
     "rule lines of a folder not\nrecognised",
     nullptr, &cli_options::verbose, nullptr},
    {"json", 0, nullptr, nullptr,
     "print one JSON object on standard output instead\nof the text, whatever the exit "
     "status (see the README)",
     nullptr, &cli_options::json, nullptr},
    {"log", 0, "FILE", "--log needs a file",
     "also write what the run does or finds to FILE", nullptr, nullptr, set_log},
    {"uninstall", 0, nullptr, nullptr,
     "give the folder back as it was before the first\ninstallation; files changed "
     "since are kept and listed",
     nullptr, &cli_options::uninstall, nullptr},
    {"verify", 0, nullptr, nullptr,
     "compare the installed files with this installer's;\nexit 1 when any differs",
     nullptr, &cli_options::verify, nullptr},
    {"repair", 0, nullptr, nullptr, "install again, with the libraries installed before",
     nullptr, &cli_options::repair, nullptr},
    {"help", 'h', nullptr, nullptr, "print this text", nullptr, &cli_options::help,
     nullptr},
    {"version", 0, nullptr, nullptr, "print the version", nullptr, &cli_options::version,
     nullptr},
};

#define OPTION_COUNT (int)(sizeof option_rows / sizeof option_rows[0])

/* The getopt value of row k: its letter, or a number above every character. */
static int row_value(int k) {
  return option_rows[k].letter ? option_rows[k].letter : 256 + k;
}

/* The row whose getopt value is value, or -1. */
static int row_of_value(int value) {
  for (int k = 0; k < OPTION_COUNT; k++)
    if (row_value(k) == value)
      return k;
  return -1;
}

/* Column where the help text of an option begins. */
#define HELP_COLUMN 22

/* Appends to out (cap bytes, used so far in *used), cut at its end. */
static void append(char *out, size_t cap, size_t *used, const char *format, ...)
    TK_PRINTF(4, 5);
static void append(char *out, size_t cap, size_t *used, const char *format, ...) {
  if (*used >= cap)
    return;
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(out + *used, cap - *used, format, ap);
  va_end(ap);
  *used = n < 0 ? cap : *used + (size_t)n;
}

void cli_help_text(char *out, size_t cap) {
  size_t used = 0;
  out[0] = 0;
  append(out, cap, &used, "%s%s", cli_usage_text, help_intro);
  for (int k = 0; k < OPTION_COUNT; k++) {
    const option_row &row = option_rows[k];
    char head[64];
    char letter[8] = "";
    if (row.letter)
      snprintf(letter, sizeof letter, "-%c, ", row.letter);
    snprintf(head, sizeof head, "  %s--%s%s%s", letter, row.name,
             row.value_name ? " " : "", row.value_name ? row.value_name : "");
    append(out, cap, &used, "%-*s", HELP_COLUMN, head);
    for (const char *p = row.help; *p;) {
      const char *end = strchr(p, '\n');
      int len = end ? (int)(end - p) : (int)strlen(p);
      append(out, cap, &used, "%.*s\n", len, p);
      if (!end)
        break;
      p = end + 1;
      append(out, cap, &used, "%*s", HELP_COLUMN, "");
    }
  }
  append(out, cap, &used, "%s", help_outro);
}

/* Explains an option that getopt refused: arg is the command-line word. */
static int refused_option(const char *arg, int value) {
  int k = row_of_value(value);
  if (k >= 0 && strncmp(arg, "--", 2) == 0 && !option_rows[k].value_name) {
    char text[64];
    snprintf(text, sizeof text, "--%s takes no value:", option_rows[k].name);
    return problem(text, arg);
  }
  if (strncmp(arg, "--", 2) == 0 && arg[2]) {
    /* Several long names begin with what was typed: say which. */
    size_t len = strcspn(arg + 2, "=");
    char names[256] = "";
    int matches = 0;
    for (int j = 0; j < OPTION_COUNT; j++) {
      if (strncmp(option_rows[j].name, arg + 2, len) != 0)
        continue;
      size_t used = strlen(names);
      snprintf(names + used, sizeof names - used, "%s--%s", matches ? ", " : "",
               option_rows[j].name);
      matches++;
    }
    if (matches > 1) {
      char text[300];
      snprintf(text, sizeof text, "ambiguous option (%s):", names);
      return problem(text, arg);
    }
  } else if (value > 0 && value < 256) {
    char shown[3] = {'-', (char)value, 0};
    return problem("unknown option", shown);
  }
  return problem("unknown option", arg);
}

int cli_parse(int argc, char **argv, cli_options *opt) {
  memset(opt, 0, sizeof *opt);
  memset(&cli_usage_problem, 0, sizeof cli_usage_problem);
  opt->driver = CLI_DRIVER_SKIP;

  struct option longs[OPTION_COUNT + 1];
  char shorts[2 * OPTION_COUNT + 2];
  int used = 0;
  shorts[used++] = ':'; /* a missing value returns ':' */
  for (int k = 0; k < OPTION_COUNT; k++) {
    const option_row &row = option_rows[k];
    longs[k].name = row.name;
    longs[k].has_arg = row.value_name ? required_argument : no_argument;
    longs[k].flag = nullptr;
    longs[k].val = row_value(k);
    if (row.letter) {
      shorts[used++] = row.letter;
      if (row.value_name)
        shorts[used++] = ':';
    }
  }
  memset(&longs[OPTION_COUNT], 0, sizeof longs[OPTION_COUNT]);
  shorts[used] = 0;

  opterr = 0; /* our own messages */
  optind = 0; /* a fresh scan, also when called again */
  for (;;) {
    int c = getopt_long(argc, argv, shorts, longs, nullptr);
    if (c == -1)
      break;
    const char *arg = argv[optind - 1 > 0 ? optind - 1 : 1];
    int k = c == ':' || c == '?' ? -1 : row_of_value(c);
    if (c == ':') {
      int missing = row_of_value(optopt);
      problem(missing >= 0 ? option_rows[missing].missing : "an option needs a value",
              nullptr);
    } else if (c == '?') {
      refused_option(arg, optopt);
    } else if (k >= 0) {
      const option_row &row = option_rows[k];
      if (row.text)
        opt->*row.text = optarg;
      else if (row.flag)
        opt->*row.flag = 1;
      else
        row.action(opt, optarg);
    }
  }
  if (optind < argc)
    problem("unexpected argument", argv[optind]);
  return cli_usage_problem.text[0] ? -1 : 0;
}
