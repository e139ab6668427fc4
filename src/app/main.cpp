/* The Tavrinkit installer: one window, six pages. On Windows the
** arguments (the toolkit's options) are taken from the wide command line,
** as UTF-8. --help and --version are answered without a window (on
** Windows in the console the program was started from); every other
** option is the toolkit's, but for "--maintain FOLDER", with which the
** entry in the list of programs starts the copy an installation kept: the
** maintenance page alone, or with "--quiet" no window at all and the exit
** status of the command line's --uninstall. */
#include <FL/Fl.H>
#include <stdio.h>
#include <string.h>

#include "app/app.h"
#include "arduino/arduino.h"
#include "errors/error_text.h"
#include "install/apps_entry.h"
#include "install/maintain_page.h"
#include "platform/console.h"
#include "platform/program_names.h"

static const char usage_text[] =
    "Usage: " TK_WIZARD_NAME " [TOOLKIT OPTIONS]\n"
    "       " TK_WIZARD_NAME " --maintain FOLDER [--quiet]\n"
    "       " TK_WIZARD_NAME " --help | --version\n"
    "\n"
    "Opens the Tavrinkit 1.04 installer window, which adds the Tavrinkit board\n"
    "package to an unpacked Arduino folder. For installs without a window, "
    "see\n" TK_CLI_NAME " --help.\n"
    "\n"
    "Toolkit options (each may be abbreviated):\n";

/* Answers --help and --version (1, with the exit status in *status), or
** refuses what is neither ours nor the toolkit's (1, status 2); 0 when the
** window is to open. The toolkit's options are read here once, so the
** window's show takes them from this pass. */
static int own_options(int argc, char **argv, int *status) {
  for (int i = 1; i < argc;) {
    const char *arg = argv[i];
    bool ours = strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0 ||
                strcmp(arg, "--version") == 0;
    if (!ours && Fl::arg(argc, argv, i))
      continue;
#ifdef _WIN32
    /* From here on it prints; a window program has no console of its own,
    ** so the text goes to the one it was started from. */
    os_use_parent_console();
#endif
    if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
      os_fputs(usage_text, stdout);
      os_fputs(Fl::help, stdout);
      os_fputs("\n", stdout);
      *status = 0;
      return 1;
    }
    if (strcmp(arg, "--version") == 0) {
      os_fputs(TK_WIZARD_NAME " 1.04\n", stdout);
      *status = 0;
      return 1;
    }
    os_fprintf(stderr, TK_WIZARD_NAME ": unknown option \"%s\"\n", arg);
    os_fputs(usage_text, stderr);
    os_fputs(Fl::help, stderr);
    os_fputs("\n", stderr);
    *status = 2;
    return 1;
  }
  return 0;
}

/* The quiet uninstall: the command line's exit statuses (0 done, 1
** failed, 2 a folder that is missing or cannot be opened). */
static int uninstall_quietly(const char *dir) {
  if (folder_problem(dir))
    return 2;
  int kept = 0;
  int r = apps_uninstall(dir, nullptr, &kept);
  return r == 0 ? 0 : r == -2 ? 2 : 1;
}

static int maintain(int argc, char **argv) {
  static apps_maintain_args m;
  if (apps_maintain_arguments(argc, argv, &m) < 0) {
    os_fprintf(stderr, "tavrinkit: %s\n", error_text);
    os_fputs(usage_text, stderr);
    return 2;
  }
  if (apps_maintain_begin(argc, argv, &m))
    return 0; /* a copy from the temporary folder goes on */
  settle_time_zone();
  if (m.quiet)
    return uninstall_quietly(m.dir);
  build_maintenance_window(m.dir);
  static char arg0[] = "tavrinkit";
  static char *no_options[] = {arg0, nullptr};
  show_window(1, no_options);
  Fl::run();
  return maintain_status;
}

int main(int argc, char **argv) {
#ifdef _WIN32
  os_utf8_arguments(&argc, &argv);
#endif
  apps_enable();
  if (argc > 1 && strcmp(argv[1], "--maintain") == 0)
    return maintain(argc, argv);
  int status = 0;
  if (own_options(argc, argv, &status))
    return status;
  settle_time_zone();
  build_window();
  show_window(argc, argv);
  return Fl::run();
}
