/*
** The unattended installer: the same installation as the wizard, driven
** from a command line for classrooms and labs. It recognises the folder,
** routes every payload entry, runs the driver steps and explains a folder
** it does not recognise, all through the modules the wizard uses; the only
** code of its own is the argument handling and the output.
*/
#ifndef TAVRINKIT_CLI_H
#define TAVRINKIT_CLI_H

#include <stdio.h>

/* Exit statuses of the program (the --help text and the README explain
** each; 128 + N: stopped by signal N, the run undone). */
#define CLI_EXIT_OK 0
#define CLI_EXIT_FAILED                                                                  \
  1 /* the installation failed and was undone, a dry run                                 \
    ** found a target it cannot write, --verify differs                                  \
    ** or finds no installation, --uninstall finds none,                                 \
    ** another run holds the folder, the log failed */
#define CLI_EXIT_USAGE                                                                   \
  2 /* bad arguments, a log that cannot be opened, or a                                  \
    ** folder missing, unreadable or not recognised */
#define CLI_EXIT_DRIVER                                                                  \
  3 /* the driver step failed, or a dry run found the real                               \
    ** run would refuse it; no file was installed */

/* What --driver asks for. */
enum cli_driver_mode { CLI_DRIVER_SKIP, CLI_DRIVER_INSTALL, CLI_DRIVER_UPDATE };

/* Turns a folder argument into the folder page's path form: on Windows
** backslashes become "/" (elsewhere a backslash is a letter of a name), and
** a "/" is added when the text does not end in one. Writes
** at most size - 1 characters and a NUL into out. Returns 0, or -1 (out
** empty) when in is empty or the result would not fit. */
int cli_normalise_folder(const char *in, char *out, int size);

/* Writes text to out with every control character shown as "\xNN", so that
** piped output stays free of them, and its paths as the user reads them
** (platform/shown_path.h). */
void cli_put_visible(const char *text, FILE *out);

/* Writes text to out as a JSON string, quotes included ("null" for a null
** text): '"' and '\\' escaped, control characters and DEL as \uXXXX, valid
** UTF-8 as it is, and every other byte B as the lone surrogate \uDCBB, so
** that a name that is not UTF-8 keeps its bytes (Python:
** json.loads(...).encode("utf-8", "surrogateescape")). */
void cli_put_json_string(const char *text, FILE *out);

/* The whole program: parses argv, prints to stdout and stderr, and returns
** the exit status (one of CLI_EXIT_*). With --json, stdout gets exactly one
** JSON object whatever the status. Fills the library selection on first
** use; links no window. Meant to be called once per process. */
int cli_main(int argc, char **argv);

#endif /* TAVRINKIT_CLI_H */
