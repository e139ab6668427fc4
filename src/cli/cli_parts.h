/*
** The parts of the command-line installer and what they share. Each part
** has a file of its own under src/cli/: the options, the library names,
** the explanation of a folder no version accepts, the driver step, the
** progress line, the JSON object, the user's log, the install loop, the
** uninstall and verify reports, and the mode table that routes a command
** line to one of them. None of them decides about files, folders, rules or
** drivers: they ask the wizard's modules and report.
**
** One run of the program fills one cli_report. The text goes out as the
** run goes; the JSON object and the log's last line read the report.
*/
#ifndef TAVRINKIT_CLI_PARTS_H
#define TAVRINKIT_CLI_PARTS_H

#include <stdio.h>

#include "cli/cli.h"
#include "install/install.h"
#include "platform/path_size.h"

/* The program's name in messages and the version it reports. */
extern const char cli_program_name[];
extern const char cli_program_version[];

/* ---- options (options.cpp) ---- */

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

/* Parses argv into opt with getopt_long (GNU conventions: "--name=value" or
** "--name value", unique abbreviations, "--" ends the options). Reads every
** word, also after a bad one, so that --json is known whatever else is
** wrong. 0, or -1 with the first problem in cli_usage_problem (printed by
** cli_usage_error). Prints nothing. */
int cli_parse(int argc, char **argv, cli_options *opt);

/* The first problem cli_parse found: a sentence, and the word it is about
** (shown quoted after it) or "". */
struct cli_problem {
  char text[320];
  char detail[1024];
};
extern cli_problem cli_usage_problem;

/* The usage lines; the whole --help text into out (cap bytes). */
extern const char cli_usage_text[];
void cli_help_text(char *out, size_t cap);

/* ---- messages and the run's report (report.cpp) ---- */

/* What goes to standard output: the usual text, errors only (stdout stays
** empty), a line for every entry, or one JSON object instead of the text. */
enum cli_output_kind { OUTPUT_NORMAL, OUTPUT_QUIET, OUTPUT_VERBOSE, OUTPUT_JSON };
extern int cli_output;

/* 1 when the usual text (not quiet, not JSON) goes to standard output. */
int cli_text(void);

/* What happened to an install run that had begun. */
enum cli_rollback { ROLLBACK_NONE = -1, ROLLBACK_DONE = 0, ROLLBACK_INCOMPLETE = 1 };

/* What the run found and did. Strings are "" until known. */
struct cli_report {
  int mode;                /* row of the mode table */
  char folder[PATH_BYTES]; /* the folder as used, ending in "/" */
  char arduino[64];        /* the Arduino version recognised */
  int status;
  char error[1024];  /* what went wrong */
  char advice[1536]; /* what to do next */
  /* install, dry run, repair */
  int driver;             /* cli_driver_mode */
  char driver_note[1024]; /* the last of the driver page's texts the run showed */
  int record;             /* our own folder writable: 1, 0, -1 not checked */
  install_counts_info counts;
  int unwritable; /* targets a dry run found it cannot write */
  double seconds;
  const char *failed_stage;       /* null, or where a real run stopped: "start",
                                  ** "entry", "commit", "signal" */
  int failed_entry;               /* the entry it stopped at or that the failure
                                  ** names, or -1 */
  char failed_target[PATH_BYTES]; /* the file of that entry */
  int rollback;                   /* cli_rollback */
  /* uninstall and verify */
  int kept;        /* files an uninstall kept */
  char *originals; /* uninstall: "file\0original\0" for each original kept beside
                   ** its file; null when none (or memory ran out: lost set) */
  size_t originals_size;
  int originals_lost;
  int installed;   /* verify: an installation is recorded: 1, 0, -1 not known */
  int differences; /* verify */
};
extern cli_report cli_run_report;

/* Starts one of the program's own messages on standard error: its name,
** so that a script's log tells whose message it is. */
void cli_begin_message(void);
/* Prints text on a line of its own (a "\n" added when it lacks one), its
** paths as shown (platform/shown_path.h). */
void cli_put_message(const char *text, FILE *out);
/* As cli_put_visible, for a text that names no path (a library's
** description): its "/" stay. */
void cli_put_words(const char *text, FILE *out);
/* text on standard error as a message of the program's own. */
void cli_complain(const char *text);

/* Keeps the failure for the report (the JSON object's error and advice;
** either may be null) without printing it; text is cut at a closing "\n".
** Returns status. */
int cli_record_failure(int status, const char *error, const char *advice);
/* Records the failure and says it on standard error: the message, then
** the advice on the lines after it. Returns status. */
int cli_fail(int status, const char *error, const char *advice);
/* The usage error in cli_usage_problem, said with the usage text after it,
** and recorded. Returns CLI_EXIT_USAGE. */
int cli_usage_error(void);
/* Sets cli_usage_problem to problem and detail (null for none) and says it
** as cli_usage_error does. */
int cli_refuse(const char *problem, const char *detail);

/* A line of what the run did: on standard output unless the run is quiet
** or JSON (escaped so that it holds no control character), and in the
** user's log; its paths as shown in both. */
void cli_say(const char *line);

/* Ends the run with status: the report's status, the JSON object (once per
** process, whatever printed before), the log's last line. Returns status. */
int cli_end(int status);

/* The seconds of a monotonic clock. */
double cli_seconds(void);

/* ---- the user's log (user_log.cpp) ---- */

/* Opens --log FILE before anything is changed, as the user who started the
** program: never through a link, only a regular file, emptied once it is
** known to be one. Null after saying why. */
FILE *cli_log_open(const char *path);
/* The log the run writes, or null. */
extern FILE *cli_log_file;
/* Set once an install's transaction writes the log itself (its heading,
** each entry, its end): the program's own lines then stay out of it. */
extern int cli_log_taken;
/* Writes a line to the log, its paths as shown: its heading first, the
** first time. */
void cli_log_line(const char *line);
/* 1 when line is the last line the program wrote to the log. */
int cli_log_said(const char *line);
/* 0 when everything written to the log reached it, else -1 after saying
** so (path: the name given). */
int cli_log_flush(const char *path);

/* ---- library names (library_choice.cpp) ---- */

/* Chooses what --libraries names (null: none): separated by commas,
** blanks around a name and letter case not counting. 0, or the exit status
** of a usage error it has said. */
int cli_choose_libraries(const char *choice);
/* Chooses what the last installation into dir chose (--verify, --repair). */
void cli_choose_recorded_libraries(const char *dir);
/* --list-libraries: each name with the first line of its description, or
** the JSON object's list. */
int cli_list_libraries(void);

/* ---- a folder no version accepts (miss.cpp) ---- */

/* Explains why dir is not recognised: one reason per supported version in
** words (the rule line too when verbose), and an Arduino folder one level
** below when dir holds one. Records the failure; returns CLI_EXIT_USAGE. */
int cli_explain_miss(const char *dir);
/* The reasons the last explanation gave, per version. */
#define CLI_MAX_VERSIONS 16
struct cli_miss_reason {
  char version[64];
  char why[512];
};
extern cli_miss_reason cli_miss_reasons[CLI_MAX_VERSIONS];
extern int cli_miss_count; /* -1 while there was no miss */

/* ---- the driver step (driver_step.cpp) ---- */

/* The driver mode the privileged side runs, from its own arguments. */
extern int cli_driver_mode_asked;
/* The privileged side's service (owner_run): runs the driver step, or for
** a dry run says what it would do, once. */
int cli_driver_service(int request, const char *text, char *reply, size_t cap);
/* Asks the privileged side for the driver step (dry: what it would do, as
** a "driver: ..." line, or the refusal the real step would give): 0, or
** CLI_EXIT_DRIVER with the failure recorded (the privileged side has said
** it). Nothing to do for --driver skip. */
int cli_ask_driver(int dry);

/* ---- the progress line (progress.cpp) ---- */

/* Rewrites the progress line in place on standard error: bar, done/total,
** the current file, all within one line of the terminal. */
void cli_show_progress(int done, int total, const char *name);

/* ---- the JSON object (json_out.cpp) ---- */

/* The keys a mode's object has between its head and its tail. */
struct json_body;
extern const json_body json_install_body, json_uninstall_body, json_verify_body,
    json_list_body, json_help_body, json_version_body;

/* Before the next element of the body's list (entries, lines, differences,
** libraries): writes what comes before the list once, opens it, and the
** separator. The element follows on stdout. */
void json_next_item(void);
/* One element of "entries": the step the run has just taken. writable: 1
** or 0 as a dry run checked it, -1 unchecked; failed: the run stopped at
** it. */
void json_put_entry(const install_step *step, int writable, int failed);
/* One string element. */
void json_put_item(const char *text);
/* Writes the whole object, or what of it is not written yet, for the
** mode's body. Once per process. */
void json_finish(const json_body *body);

/* ---- the modes (install_loop.cpp, records.cpp) ---- */

/* The summary's counts in words, each noun as its count wants it ("1 file
** written, 2 classes patched, 1 boards file merged, ..."), into out (cap
** bytes, cut at a whole count). */
void cli_summary_text(const install_counts_info &counts, char *out, size_t cap);
/* Installs into dir (recognised, libraries chosen), a dry run when dry:
** the loop over the install run with the progress line and summary. */
int cli_run_install(const char *dir, int dry);
int cli_run_uninstall(const char *dir);
int cli_run_verify(const char *dir);

/* The mode table's JSON body and name for the run's mode (modes.cpp). */
const json_body *cli_mode_body(void);
const char *cli_mode_name(void);

#endif /* TAVRINKIT_CLI_PARTS_H */
