/*
** The command-line installer's logic: argument parsing, the explanation of
** a folder that no version's rules accept, the driver steps, and the one
** loop over install_entry with its progress line and summary. Every
** decision about files, folders, rules and drivers is taken by the modules
** the wizard uses; this file only asks them and reports.
*/
#include "cli/cli.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/ioctl.h>
#endif
#include <time.h>
#include <unistd.h>

#include "arduino/arduino.h"
#include "driver/driver.h"
#include "install/install.h"
#include "install/install_run.h"
#include "install/journal.h"
#include "install/owner_run.h"
#include "libraries/libraries.h"
#include "payload/payload.h"
#include "platform/folder_tree.h"

#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0 /* no links to follow */
#endif

/* The program's name in messages and the version it reports. */
static const char program_name[] = "tavrinkit-install";
static const char program_version[] = "1.04";

/* The payload names of the recognition rules end in this text; the part
** before it is the version the rules stand for. */
static const char criteria_suffix[] = "/WINDOWS/directory_criteria.txt";

/* Width of the progress bar and of the file name shown beside it on a
** terminal of 80 columns; a narrower one shortens both. */
#define BAR_WIDTH 30
#define BAR_NAME_WIDTH 36

static const char usage_text[] =
    "Usage: tavrinkit-install --dir FOLDER [--libraries all|none|NAME[,NAME...]]\n"
    "                         [--driver install|skip|update] [--dry-run] [--log FILE]\n"
    "                         [--quiet | --verbose | --json]\n"
    "       tavrinkit-install --dir FOLDER --uninstall | --verify | --repair\n"
    "       tavrinkit-install --list-libraries | --help | --version\n";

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
    "  1    the installation failed, a dry run found a target it cannot\n"
    "       write, or --verify found a difference\n"
    "  2    bad arguments, or a folder that is missing, unreadable or not a\n"
    "       supported Arduino folder\n"
    "  3    the driver step failed (nothing was installed)\n"
    "  130, 143  stopped by Ctrl+C or a termination signal\n";

/* What the command line asked for. */
struct cli_options {
  const char *dir;       /* as given; null when absent */
  const char *libraries; /* as given; null means "none" */
  const char *log;       /* --log FILE, or null */
  int uninstall, verify, repair;
  int driver; /* cli_driver_mode */
  int dry_run;
  int quiet, verbose, json;
  int list_libraries;
  int help;
  int version;
};

/* Set once the library selection has been filled. */
static int libraries_ready = 0;

/* What goes to standard output: the usual text, errors only (stdout stays
** empty), a line for every entry, or one JSON object instead of the text. */
enum output_kind { OUTPUT_NORMAL, OUTPUT_QUIET, OUTPUT_VERBOSE, OUTPUT_JSON };
static int output = OUTPUT_NORMAL;

/* ---- small helpers ---- */

int cli_normalise_folder(const char *in, char *out, int size) {
  out[0] = 0;
  int n = (int)strlen(in);
  if (n == 0)
    return -1;
  int need = n + (in[n - 1] == '/' || in[n - 1] == '\\' ? 0 : 1);
  if (need > size - 1)
    return -1;
  for (int i = 0; i < n; i++)
    out[i] = in[i] == '\\' ? '/' : in[i];
  if (need > n)
    out[n++] = '/';
  out[n] = 0;
  return 0;
}

void cli_put_visible(const char *text, FILE *out) {
  for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
    if (*p < 0x20 || *p == 0x7f)
      fprintf(out, "\\x%02X", *p);
    else
      fputc(*p, out);
  }
}

/* Starts one of the program's own messages on standard error: its name,
** so that a script's log tells whose message it is. */
static void begin_message(void) { fprintf(stderr, "%s: ", program_name); }

/* Prints a usage error: the problem, then the usage text. */
static int usage_error(const char *problem, const char *detail) {
  fprintf(stderr, "%s: %s", program_name, problem);
  if (detail) {
    fputs(" \"", stderr);
    cli_put_visible(detail, stderr);
    fputc('"', stderr);
  }
  fputs("\n", stderr);
  fputs(usage_text, stderr);
  return CLI_EXIT_USAGE;
}

/* ---- the option table ---- */

/* What one option does with its value (null for an option without one):
** 0, or -1 after printing a usage error. */
typedef int (*option_action)(cli_options *opt, const char *value);

static int set_driver(cli_options *opt, const char *value) {
  if (strcmp(value, "install") == 0)
    opt->driver = CLI_DRIVER_INSTALL;
  else if (strcmp(value, "skip") == 0)
    opt->driver = CLI_DRIVER_SKIP;
  else if (strcmp(value, "update") == 0)
    opt->driver = CLI_DRIVER_UPDATE;
  else {
    usage_error("--driver takes install, skip or update, not", value);
    return -1;
  }
  return 0;
}

static int set_log(cli_options *opt, const char *value) {
  if (!value[0]) {
    usage_error("--log needs a file", nullptr);
    return -1;
  }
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
     "print what would happen to every file; change nothing", nullptr,
     &cli_options::dry_run, nullptr},
    {"quiet", 'q', nullptr, nullptr, "print only errors", nullptr, &cli_options::quiet,
     nullptr},
    {"verbose", 'v', nullptr, nullptr,
     "print what was done with every file, one line each,\nas --dry-run does", nullptr,
     &cli_options::verbose, nullptr},
    {"json", 0, nullptr, nullptr,
     "print the plan or the result as one JSON object\n(see the README)", nullptr,
     &cli_options::json, nullptr},
    {"log", 0, "FILE", "--log needs a file",
     "also write what was done with every file to FILE", nullptr, nullptr, set_log},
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

/* The option list of --help, from the table. */
static void print_option_help(FILE *out) {
  for (int k = 0; k < OPTION_COUNT; k++) {
    const option_row &row = option_rows[k];
    char head[64];
    char letter[8] = "";
    if (row.letter)
      snprintf(letter, sizeof letter, "-%c, ", row.letter);
    snprintf(head, sizeof head, "  %s--%s%s%s", letter, row.name,
             row.value_name ? " " : "", row.value_name ? row.value_name : "");
    fprintf(out, "%-*s", HELP_COLUMN, head);
    for (const char *p = row.help; *p;) {
      const char *end = strchr(p, '\n');
      int len = end ? (int)(end - p) : (int)strlen(p);
      fprintf(out, "%.*s\n", len, p);
      if (!end)
        break;
      p = end + 1;
      fprintf(out, "%*s", HELP_COLUMN, "");
    }
  }
}

/* Explains an option that getopt refused: arg is the command-line word. */
static void refused_option(const char *arg, int value) {
  int k = row_of_value(value);
  if (k >= 0 && strncmp(arg, "--", 2) == 0 && !option_rows[k].value_name) {
    char problem[64];
    snprintf(problem, sizeof problem, "--%s takes no value:", option_rows[k].name);
    usage_error(problem, arg);
    return;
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
      char problem[300];
      snprintf(problem, sizeof problem, "ambiguous option (%s):", names);
      usage_error(problem, arg);
      return;
    }
  } else if (value > 0 && value < 256) {
    char shown[3] = {'-', (char)value, 0};
    usage_error("unknown option", shown);
    return;
  }
  usage_error("unknown option", arg);
}

/* Parses argv into opt with getopt_long (GNU conventions: "--name=value" or
** "--name value", unique abbreviations, "--" ends the options); on a usage
** error prints it and returns -1. */
static int parse_arguments(int argc, char **argv, cli_options *opt) {
  memset(opt, 0, sizeof *opt);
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
    if (c == ':') {
      int k = row_of_value(optopt);
      usage_error(k >= 0 ? option_rows[k].missing : "an option needs a value", nullptr);
      return -1;
    }
    if (c == '?') {
      refused_option(arg, optopt);
      return -1;
    }
    int k = row_of_value(c);
    if (k < 0)
      return -1;
    const option_row &row = option_rows[k];
    if (row.text)
      opt->*row.text = optarg;
    else if (row.flag)
      opt->*row.flag = 1;
    else if (row.action(opt, optarg) != 0)
      return -1;
  }
  if (optind < argc) {
    usage_error("unexpected argument", argv[optind]);
    return -1;
  }
  return 0;
}

/* ---- libraries ---- */

/* Fills the library selection that the routing asks, as the wizard's
** library page does. */
static void prepare_libraries(void) {
  if (libraries_ready)
    return;
  fill_library_selection();
  libraries_ready = 1;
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

/* Prints the valid library names, comma-separated, after a problem, with
** the nearest name when it is close enough to be a slip. */
static int unknown_library(const char *name) {
  fprintf(stderr, "%s: unknown library \"", program_name);
  cli_put_visible(name, stderr);
  fputs("\"", stderr);
  int nearest = -1, distance = 3; /* two slips at most */
  for (int k = 0; k < library_count; k++) {
    int d = name_distance(name, library_names[k]);
    if (d < distance) {
      distance = d;
      nearest = k;
    }
  }
  if (nearest >= 0)
    fprintf(stderr, "; did you mean \"%s\"? The libraries are:", library_names[nearest]);
  else
    fputs("; the libraries are:", stderr);
  for (int k = 0; k < library_count; k++)
    fprintf(stderr, "%s %s", k > 0 ? "," : "", library_names[k]);
  if (library_count == 0)
    fputs(" (none)", stderr);
  fputs("\n", stderr);
  fputs(usage_text, stderr);
  return CLI_EXIT_USAGE;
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

/* Checks the items that --libraries names: separated by commas, blanks
** around a name not counting, nor letter case. Returns 0, or the exit
** status of a usage error it has printed. */
static int choose_libraries(const char *choice) {
  prepare_libraries();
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

/* --list-libraries: each name with the first line of its description. */
static int list_libraries(void) {
  prepare_libraries();
  for (int k = 0; k < library_count; k++) {
    const char *name = library_names[k];
    char entry[300];
    snprintf(entry, sizeof entry, "libraries/%.255s.txt", name);
    int index = payload_find(entry);
    char line[256] = "";
    if (index >= 0) {
      uint32_t n = 0;
      const unsigned char *data = payload_data[index];
      while (n < payload_sizes[index] && n < sizeof line - 1 && data[n] != '\n' &&
             data[n] != '\r' && data[n] != 0) {
        line[n] = data[n] < 0x20 ? ' ' : (char)data[n];
        n++;
      }
      line[n] = 0;
    }
    cli_put_visible(name, stdout);
    if (line[0]) {
      for (int pad = (int)strlen(name); pad < 16; pad++)
        fputc(' ', stdout);
      fputs("  ", stdout);
      cli_put_visible(line, stdout);
    }
    fputc('\n', stdout);
  }
  return CLI_EXIT_OK;
}

/* ---- recognition ---- */

/* Tells, for each supported version, the first rule line that the folder
** fails and why, in the words the folder page uses. */
static void explain_miss(const char *dir) {
  begin_message();
  fputs("Not a supported Arduino folder: \"", stderr);
  cli_put_visible(dir, stderr);
  fprintf(stderr, "\" (supported: %s).\n", supported_versions_text());
  for (int i = 0; i < PAYLOAD_COUNT; i++) {
    const char *at = strstr(payload_names[i], criteria_suffix);
    if (!at)
      continue;
    int passed = check_criteria(dir, i);
    fprintf(stderr, "  %.*s: ", (int)(at - payload_names[i]), payload_names[i]);
    if (passed || criteria_failure.line == 0) {
      fputs("all rules pass\n", stderr);
      continue;
    }
    fprintf(stderr, "line %d \"", criteria_failure.line);
    cli_put_visible(criteria_failure.text, stderr);
    fputs("\": ", stderr);
    cli_put_visible(criteria_failure_words(), stderr);
    fputc('\n', stderr);
  }
}

/* ---- driver ---- */

/* Prints one of the driver page's texts on a line of its own. */
static void put_message(const char *text, FILE *out) {
  fputs(text, out);
  size_t n = strlen(text);
  if (n == 0 || text[n - 1] != '\n')
    fputc('\n', out);
}

/* The last of the driver page's texts that the run showed, for --json. */
static char driver_note[1024];

/* A driver text that is news, not an error: on standard output, kept for
** the JSON object, or left out in a quiet run. */
static void note(const char *text) {
  snprintf(driver_note, sizeof driver_note, "%s", text);
  size_t n = strlen(driver_note);
  while (n > 0 && driver_note[n - 1] == '\n')
    driver_note[--n] = 0;
  if (output == OUTPUT_NORMAL || output == OUTPUT_VERBOSE)
    put_message(text, stdout);
}

/* One of the shared texts as a message of the program's own. */
static void complain(const char *text) {
  begin_message();
  put_message(text, stderr);
}

/* "--driver update": the refresh the page's "Update Driver" makes, for an
** administrator. 0, or -1 after printing why. */
static int update_driver(const char *state_text) {
  if (!is_admin()) {
    note(state_text);
    begin_message();
    fputs("Updating the driver needs administrator access.\n", stderr);
    return -1;
  }
  char message[1024];
  snprintf(message, sizeof message, driver_update_format, refresh_devices());
  note(message);
  return 0;
}

/* The driver page's steps: the installed check, then install or update in
** the states where the page offers them. 0, or -1 after printing why. */
static int run_driver(int mode) {
  if (mode == CLI_DRIVER_SKIP)
    return 0;
  bool checked = false, installed = false;
  int state = driver_state(&checked, &installed);
  if (state == DRIVER_STATE_SYSTEM || state == DRIVER_STATE_INSTALLED) {
    /* The system's own driver or ours serves the board: nothing to install. */
    const char *text =
        state == DRIVER_STATE_SYSTEM ? driver_system_text : driver_installed_text;
    if (mode == CLI_DRIVER_UPDATE)
      return update_driver(text);
    note(text);
    return 0;
  }
  if (state == DRIVER_STATE_NEEDS_64BIT) {
    char message[1024];
    snprintf(message, sizeof message, driver_needs64_format, "tavrinkit-install64.exe");
    complain(message);
    return -1;
  }
  if (state == DRIVER_STATE_NEEDS_ADMIN) {
    complain(driver_install_user_text);
    return -1;
  }
  if (mode == CLI_DRIVER_UPDATE) {
    begin_message();
    fputs("The USB Serial driver is not installed yet: use --driver install.\n", stderr);
    return -1;
  }
  if (install_drivers() != 0) {
    complain(error_message());
    return -1;
  }
  note(driver_installed_text);
  return 0;
}

/* The driver step is the one thing of a run that needs the program's
** rights; when the folder's work runs as its owner, the privileged side
** takes it, in the mode it parsed itself, once. */
enum { ASK_DRIVER = 1 };
static int driver_mode = CLI_DRIVER_SKIP;

static int driver_service(int request, const char *, char *reply, size_t cap) {
  static int asked = 0;
  if (request != ASK_DRIVER || asked++)
    return -1;
  int r = run_driver(driver_mode);
  snprintf(reply, cap, "%s", driver_note);
  return r;
}

static int ask_driver(void) {
  char reply[sizeof driver_note];
  int r = owner_ask(ASK_DRIVER, nullptr, reply, sizeof reply);
  snprintf(driver_note, sizeof driver_note, "%s", reply);
  return r;
}

/* ---- the user's log ---- */

/* Opens --log FILE before anything is changed, as the user who started the
** program: never through a link (one planted in a shared folder could aim
** it at any file), only a regular file, emptied once it is known to be
** one. Null after saying why. */
static FILE *open_user_log(const char *path) {
  int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  int code = errno;
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    code = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    close(fd);
    fd = -1;
  }
  if (fd >= 0 && ftruncate(fd, 0) != 0) {
    code = errno;
    close(fd);
    fd = -1;
  }
  FILE *f = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (f)
    return f;
  if (fd >= 0)
    close(fd);
  begin_message();
  fputs("Unable to open the log \"", stderr);
  cli_put_visible(path, stderr);
  fprintf(stderr, "\": %s; nothing was changed.\n",
          code == ELOOP    ? "it is a symbolic link"
          : code == EINVAL ? "it is not a regular file"
                           : strerror(code));
  return nullptr;
}

/* ---- the install loop ---- */

static double seconds_now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* The text after the last "/" of name, as the copy page shows it. */
static const char *base_name(const char *name) {
  const char *slash = strrchr(name, '/');
  return slash ? slash + 1 : name;
}

/* Length of the last progress line, so a shorter one can blank it out. */
static int progress_len = 0;

/* The columns of the terminal on standard error; 80 when it does not say. */
static int terminal_columns(void) {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
    int w = info.srWindow.Right - info.srWindow.Left + 1;
    if (w > 0)
      return w;
  }
#else
  struct winsize ws;
  if (ioctl(fileno(stderr), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
    return ws.ws_col;
#endif
  return 80;
}

/* Rewrites the progress line in place on standard error: bar, done/total,
** current file, all within one line of the terminal (a line that reached
** the last column would wrap on many terminals, so one column stays free). */
static void show_progress(int done, int total, const char *name) {
  int columns = terminal_columns();
  if (columns > 160)
    columns = 160;
  int room = columns - 1;
  char counts[32];
  int counts_len = snprintf(counts, sizeof counts, "%d/%d", done, total);
  /* "[" bar "] " counts " " name: the bar takes what the counts leave, up
  ** to its usual width, and the name the rest. */
  int bar_width = room - counts_len - 3;
  if (bar_width > BAR_WIDTH)
    bar_width = BAR_WIDTH;
  char line[161];
  int n = 0;
  if (bar_width >= 4) {
    char bar[BAR_WIDTH + 1];
    int filled = total > 0 ? (int)((long long)done * bar_width / total) : bar_width;
    for (int i = 0; i < bar_width; i++)
      bar[i] = i < filled ? '#' : '.';
    bar[bar_width] = 0;
    n = snprintf(line, sizeof line, "[%s] %s", bar, counts);
  } else {
    n = snprintf(line, sizeof line, "%.*s", room > 0 ? room : 0, counts);
  }
  int name_room = room - n - 1;
  if (name_room > BAR_NAME_WIDTH)
    name_room = BAR_NAME_WIDTH;
  if (name_room > 0 && name[0])
    n += snprintf(line + n, sizeof line - (size_t)n, " %.*s", name_room, name);
  if (n >= (int)sizeof line)
    n = (int)sizeof line - 1;
  for (int i = 0; i < n; i++)
    if ((unsigned char)line[i] < 0x20)
      line[i] = '?';
  int blank = progress_len > n ? progress_len - n : 0;
  fprintf(stderr, "\r%s%*s", line, blank, "");
  fflush(stderr);
  progress_len = n;
}

/* ---- can the targets be written ---- */

/* Says why rel cannot be written, in the writer's words' system reason. */
static void say_unwritable(const char *rel) {
  fprintf(stderr, "%s: cannot write \"", program_name);
  cli_put_visible(rel, stderr);
  const char *reason = system_reason(error_code);
  fputs("\": ", stderr);
  if (reason[0])
    fprintf(stderr, "%s\n", reason);
  else
    fprintf(stderr, "%s\n", error_text);
}

/* ---- what the run prints ---- */

static const char *const action_names[] = {"skip", "write", "merge", "patch", "delete"};

/* The JSON object's opening: what is installed where, and the driver step. */
static void json_open(const char *dir, int dry_run, int driver) {
  static const char *const modes[] = {"skip", "install", "update"};
  fputs("{\n  \"version\": ", stdout);
  cli_put_json_string(version_prefix, stdout);
  fputs(",\n  \"folder\": ", stdout);
  cli_put_json_string(dir, stdout);
  fprintf(stdout, ",\n  \"dry_run\": %s,\n  \"driver\": {\"mode\": \"%s\", \"message\": ",
          dry_run ? "true" : "false", modes[driver]);
  cli_put_json_string(driver_note[0] ? driver_note : nullptr, stdout);
  fputs("},\n", stdout);
}

/* One element of "entries": the step the run has just taken.
** writable: 1 or 0 as checked by a dry run, -1 when not checked. */
static void json_entry(const install_step *step, int writable, int first) {
  int skip = step->action == INSTALL_SKIP;
  fputs(first ? "\n    {\"name\": " : ",\n    {\"name\": ", stdout);
  cli_put_json_string(payload_names[step->index], stdout);
  fprintf(stdout, ", \"action\": \"%s\", \"target\": ", action_names[step->action]);
  cli_put_json_string(skip ? nullptr : step->target, stdout);
  fputs(", \"member\": ", stdout);
  cli_put_json_string(step->action == INSTALL_PATCH ? step->member : nullptr, stdout);
  fputs(", \"why\": ", stdout);
  cli_put_json_string(skip ? step->reason : nullptr, stdout);
  fprintf(stdout, ", \"writable\": %s}",
          writable < 0 ? "null"
          : writable   ? "true"
                       : "false");
}

/* The JSON object's end: the counts, the exit status and the error. */
static void json_close(int any_entry, const install_counts_info &counts, double seconds,
                       int unwritable, int status, const char *error) {
  fputs(any_entry ? "\n  ],\n" : "],\n", stdout);
  fprintf(stdout,
          "  \"summary\": {\"written\": %d, \"patched\": %d, \"merged\": %d, "
          "\"deleted\": %d, \"skipped\": %d, \"unwritable\": %d, \"seconds\": %.3f},\n",
          counts.written, counts.patched, counts.merged, counts.deleted, counts.skipped,
          unwritable, seconds);
  fprintf(stdout, "  \"status\": %d,\n  \"error\": ", status);
  char text[1024];
  snprintf(text, sizeof text, "%s", error ? error : "");
  size_t n = strlen(text);
  while (n > 0 && text[n - 1] == '\n')
    text[--n] = 0;
  cli_put_json_string(error ? text : nullptr, stdout);
  fputs("\n}\n", stdout);
  fflush(stdout);
}

/* The version's name for messages: the prefix the rules set. */
static void announce(const char *dir, int dry_run) {
  fprintf(stdout, "%s Arduino %s in \"", dry_run ? "Dry run for" : "Installing into",
          version_prefix);
  cli_put_visible(dir, stdout);
  fputs("\"\n", stdout);
}

static void print_summary(int dry_run, const install_counts_info &counts,
                          double seconds) {
  fprintf(stdout,
          "%s: %d files written, %d classes patched, %d boards merged, "
          "%d files deleted, %d entries skipped.\n",
          dry_run ? "Would do" : "Done", counts.written, counts.patched, counts.merged,
          counts.deleted, counts.skipped);
  fprintf(stdout, "Time taken: %.3f s\n", seconds);
}

/* What the command line keeps of one run besides the run itself. */
struct cli_run {
  install_run run;
  int tty;        /* the progress line is shown */
  int entries;    /* JSON entries written */
  int unwritable; /* targets a dry run found it cannot write, ours included */
  double start;
};

/* A run that ends early: undone, then said so. Returns the exit status. */
static int end_early(cli_run *c, int status, const char *why) {
  if (c->tty)
    fputc('\n', stderr);
  fflush(stdout);
  int undone = install_run_abandon(&c->run) == 0;
  begin_message();
  if (why)
    fputs(why, stderr);
  fputs(undone ? rollback_done_text : rollback_failed_text, stderr);
  if (!undone)
    put_message(error_message(), stderr);
  if (output == OUTPUT_JSON)
    json_close(c->entries > 0, c->run.counts, seconds_now() - c->start, c->unwritable,
               status, why);
  return status;
}

/* Loops the install run over every payload entry in table order, as the
** copy page steps it, without its timers. The editor's archive stays in
** memory for the whole run and goes to disk once, after the last entry:
** rewriting it per class made the cost grow with classes times archive
** size. A dry run checks every target with the writers' own checks: the
** installer's own record, then each step's target. Returns an exit
** status. */
static int run_install(const char *dir, int dry_run, int driver, FILE *log) {
  static cli_run c;
  memset(&c, 0, sizeof c);
  c.start = seconds_now();
  int lines = dry_run || output == OUTPUT_VERBOSE; /* a line for each entry */
  if (output == OUTPUT_JSON)
    json_open(dir, dry_run, driver);
  int record = -1;
  if (dry_run) {
    record = txn_check_folder(dir) == 0;
    if (!record)
      say_unwritable(TXN_FOLDER);
    c.unwritable += !record;
  }
  if (output == OUTPUT_JSON) {
    fputs("  \"record\": {\"target\": ", stdout);
    cli_put_json_string(TXN_FOLDER, stdout);
    fprintf(stdout, ", \"writable\": %s},\n  \"entries\": [",
            record < 0 ? "null"
            : record   ? "true"
                       : "false");
  }
  if (!dry_run)
    txn_catch_signals();
  if (install_run_begin(&c.run, dir, dry_run, ARCHIVE_COMMIT_AT_END, log) != 0)
    /* Nothing was changed; the advice holds as for any other failure. */
    return end_early(&c, CLI_EXIT_FAILED, compose_advice());
  c.tty = !dry_run && isatty(fileno(stderr)) &&
          (output == OUTPUT_NORMAL || output == OUTPUT_JSON);
  for (;;) {
    if (txn_stop_signal) {
      char why[128];
      snprintf(why, sizeof why, "Stopped by signal %d.\n", (int)txn_stop_signal);
      return end_early(&c, 128 + txn_stop_signal, why);
    }
    int i = c.run.next;
    if (i >= PAYLOAD_COUNT)
      break;
    if (c.tty)
      show_progress(i, PAYLOAD_COUNT, base_name(payload_names[i]));
    if (install_run_step(&c.run) < 0)
      return end_early(&c, CLI_EXIT_FAILED, compose_advice());
    const install_step &step = c.run.step;
    int writable = -1;
    if (dry_run && step.action != INSTALL_SKIP) {
      writable = c.run.result == 0;
      if (c.run.fresh && !writable) {
        say_unwritable(step.target);
        c.unwritable++;
      }
    }
    char words[1024];
    describe_step(&step, words, sizeof words);
    if (output == OUTPUT_JSON) {
      json_entry(&step, writable, c.entries == 0);
      c.entries++;
    } else if (lines && output != OUTPUT_QUIET) {
      cli_put_visible(payload_names[i], stdout);
      fputs(": ", stdout);
      cli_put_visible(words, stdout);
      fputc('\n', stdout);
    }
    if (dry_run && log) /* a real run's log is the transaction's */
      fprintf(log, "%s: %s\n", payload_names[i], words);
  }
  if (install_run_finish(&c.run) != 0)
    return end_early(&c, CLI_EXIT_FAILED,
                     antivirus_hint ? compose_advice() : error_message());
  double taken = seconds_now() - c.start;
  if (c.tty) {
    show_progress(PAYLOAD_COUNT, PAYLOAD_COUNT, "");
    fputc('\n', stderr);
  }
  if (output == OUTPUT_NORMAL || output == OUTPUT_VERBOSE)
    print_summary(dry_run, c.run.counts, taken);
  int status = c.unwritable ? CLI_EXIT_FAILED : CLI_EXIT_OK;
  char failure[160] = "";
  if (c.unwritable) {
    fflush(stdout);
    snprintf(failure, sizeof failure,
             "the installation would fail: %d %s cannot be written.", c.unwritable,
             c.unwritable == 1 ? "target" : "targets");
    fprintf(stderr, "%s: %s\n", program_name, failure);
  }
  if (output == OUTPUT_JSON)
    json_close(c.entries > 0, c.run.counts, taken, c.unwritable, status,
               c.unwritable ? failure : nullptr);
  return status;
}

/* ---- uninstall and verify ---- */

static FILE *report_log;

/* A line of what uninstall kept or verify found. */
static void report_line(const char *line) {
  if (output != OUTPUT_QUIET) {
    cli_put_visible(line, stdout);
    fputc('\n', stdout);
  }
  if (report_log)
    fprintf(report_log, "%s\n", line);
}

/* --verify and --repair look at what the last installation chose. */
static void choose_recorded_libraries(const char *dir) {
  prepare_libraries();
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

static int run_uninstall(const char *dir, FILE *log) {
  report_log = log;
  int kept = 0;
  int r = txn_uninstall(dir, report_line, &kept);
  if (r != 0) {
    complain(error_message());
  } else if (output != OUTPUT_QUIET) {
    fputs("Uninstalled: the folder is as it was before the first installation", stdout);
    if (kept)
      fprintf(stdout, ", except %d %s listed above", kept, kept == 1 ? "file" : "files");
    fputs(".\nThe USB Serial driver stays installed: other boards may use it.\n", stdout);
  }
  if (report_log) {
    fprintf(report_log, "%s\n", r == 0 ? "uninstalled" : error_text);
    report_log = nullptr;
  }
  return r == 0 ? CLI_EXIT_OK : CLI_EXIT_FAILED;
}

static int run_verify(const char *dir, FILE *log) {
  report_log = log;
  int differences = 0;
  if (txn_verify(dir, report_line, &differences) != 0) {
    complain(error_message());
    return CLI_EXIT_FAILED;
  }
  if (output == OUTPUT_QUIET)
    return differences == 0 ? CLI_EXIT_OK : CLI_EXIT_FAILED;
  if (differences == 0) {
    fprintf(stdout, "Verified: every installed file is as this installer installs it.\n");
    return CLI_EXIT_OK;
  }
  fprintf(stdout, "%d %s from what this installer installs.\n", differences,
          differences == 1 ? "file differs" : "files differ");
  return CLI_EXIT_FAILED;
}

/* ---- the program ---- */

/* Everything the run does in the folder, from the recovery on: as the
** folder's owner when the program has rights the owner lacks
** (install/owner_run.h). Returns the exit status. */
struct folder_work_args {
  const char *dir;
  const cli_options *opt;
  FILE *log;
};

static int folder_work(void *ctx) {
  const folder_work_args &a = *static_cast<folder_work_args *>(ctx);
  const char *dir = a.dir;
  const cli_options &opt = *a.opt;
  FILE *log = a.log;
  /* A run that a kill or a power cut interrupted is undone before anything
  ** else looks at the folder. */
  int recovered = txn_recover(dir);
  if (recovered < 0) {
    complain(error_message());
    return CLI_EXIT_FAILED;
  }
  if (recovered == 1)
    complain(txn_recovery_text);
  if (opt.uninstall)
    return run_uninstall(dir, log);
  if ((opt.verify || opt.repair) && !opt.libraries)
    choose_recorded_libraries(dir);
  if (!detect_version(dir)) {
    explain_miss(dir);
    return CLI_EXIT_USAGE;
  }
  if (opt.verify)
    return run_verify(dir, log);
  int text = output == OUTPUT_NORMAL || output == OUTPUT_VERBOSE;
  if (text)
    announce(dir, opt.dry_run);
  if (opt.dry_run) {
    if (opt.driver != CLI_DRIVER_SKIP && text)
      fprintf(stdout, "driver: %s (not run in a dry run)\n",
              opt.driver == CLI_DRIVER_INSTALL ? "install" : "update");
  } else if (ask_driver() != 0) {
    return CLI_EXIT_DRIVER;
  }
  return run_install(dir, opt.dry_run, opt.driver, log);
}

int cli_main(int argc, char **argv) {
  settle_time_zone();
  cli_options opt;
  if (parse_arguments(argc, argv, &opt) != 0)
    return CLI_EXIT_USAGE;
  if (opt.help) {
    fputs(usage_text, stdout);
    fputs(help_intro, stdout);
    print_option_help(stdout);
    fputs(help_outro, stdout);
    return CLI_EXIT_OK;
  }
  if (opt.version) {
    fprintf(stdout, "%s %s\n", program_name, program_version);
    return CLI_EXIT_OK;
  }
  if (opt.list_libraries)
    return list_libraries();
  if (!opt.dir)
    return usage_error("--dir FOLDER is required", nullptr);
  if (opt.quiet + opt.verbose + opt.json > 1)
    return usage_error("choose one of --quiet, --verbose and --json", nullptr);
  if (opt.json && (opt.uninstall || opt.verify))
    return usage_error("--json is for an installation or a dry run", nullptr);
  output = opt.quiet     ? OUTPUT_QUIET
           : opt.verbose ? OUTPUT_VERBOSE
           : opt.json    ? OUTPUT_JSON
                         : OUTPUT_NORMAL;

  /* Arguments that cannot go together are refused before the folder is
  ** touched at all (the recovery below may write to it). */
  if (opt.uninstall + opt.verify + opt.repair + opt.dry_run > 1)
    return usage_error("choose one of --uninstall, --verify, --repair and --dry-run",
                       nullptr);
  char dir[PATH_BYTES];
  if (cli_normalise_folder(opt.dir, dir, sizeof dir) != 0 || path_chars(dir) > PATH_CHARS)
    return usage_error(opt.dir[0] ? "the folder path is longer than 259 characters:"
                                  : "--dir needs a folder",
                       opt.dir[0] ? opt.dir : nullptr);
  int status = choose_libraries(opt.libraries);
  if (status != 0)
    return status;

  /* A folder that is not there, a file, or one that cannot be read: said
  ** so plainly, not as a rule of the recognition. */
  const char *problem = folder_problem(dir);
  if (problem) {
    begin_message();
    fputs("\"", stderr);
    cli_put_visible(dir, stderr);
    fprintf(stderr, "\": %s\n", problem);
    return CLI_EXIT_USAGE;
  }

  FILE *log = nullptr;
  if (opt.log && !(log = open_user_log(opt.log)))
    return CLI_EXIT_USAGE;
  if (tree_open_root(dir) != 0) {
    begin_message();
    fputs("\"", stderr);
    cli_put_visible(dir, stderr);
    fprintf(stderr, "\": %s\n", strerror(errno));
    if (log)
      fclose(log);
    return CLI_EXIT_USAGE;
  }
  folder_work_args args = {dir, &opt, log};
  driver_mode = opt.driver;
  status = owner_run(dir, folder_work, &args, driver_service);
  if (status < 0) {
    complain(error_message());
    status = CLI_EXIT_FAILED;
  }
  if (log && fclose(log) != 0) {
    begin_message();
    fprintf(stderr, "Unable to write the log \"%s\": %s\n", opt.log, strerror(errno));
    if (status == CLI_EXIT_OK)
      status = CLI_EXIT_FAILED;
  }
  tree_close_root();
  return status;
}
