/* The command-line installer's entry: all of it lives in cli_main. On
** Windows the arguments are taken from the wide command line, as UTF-8. */
#include "cli/cli.h"

int main(int argc, char **argv) {
#ifdef _WIN32
  tk_utf8_arguments(&argc, &argv);
#endif
  return cli_main(argc, argv);
}
