/* The command-line installer's entry: all of it lives in cli_main. On
** Windows the arguments are taken from the wide command line, as UTF-8.
** Started by the entry in the list of programs ("--maintain FOLDER", with
** "--quiet" in its quiet form), it is the kept copy of an installation and
** runs "--dir FOLDER --uninstall" once it is out of the folder's way; a
** console that was made for it alone waits for Enter before it closes. */
#include <stdio.h>

#include "cli/cli.h"
#include "errors/error_text.h"
#include "install/apps_entry.h"
#include "platform/console.h"
#include "platform/own_program.h"
#include "platform/shown_path.h"

int main(int argc, char **argv) {
#ifdef _WIN32
  os_utf8_arguments(&argc, &argv);
#endif
  apps_enable();
  static apps_maintain_args m;
  int maintain = apps_maintain_arguments(argc, argv, &m);
  if (maintain == 0)
    return cli_main(argc, argv);
  if (maintain < 0) {
    os_fputs("tavrinkit-install: ", stderr);
    shown_fputs(error_text, stderr);
    os_fputc('\n', stderr);
    return CLI_EXIT_USAGE;
  }
  if (apps_maintain_begin(argc, argv, &m))
    return CLI_EXIT_OK; /* a copy from the temporary folder goes on */
  static char dir_option[] = "--dir", uninstall[] = "--uninstall", quiet[] = "--quiet";
  char *args[] = {argv[0], dir_option, m.dir, uninstall, m.quiet ? quiet : nullptr,
                  nullptr};
  int status = cli_main(m.quiet ? 5 : 4, args);
  if (!m.quiet && own_program_console_closes()) {
    os_fputs("\nPress Enter to close this window.", stdout);
    os_fflush(stdout);
    getchar();
  }
  return status;
}
