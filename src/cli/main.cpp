/* The command-line installer's entry: all of it lives in cli_main. */
#include "cli/cli.h"

int main(int argc, char **argv) { return cli_main(argc, argv); }
