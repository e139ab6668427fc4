/*
** The programs' own names, as they call themselves in --help, --version
** and their messages. A 64-bit Windows build is shipped beside the 32-bit
** one in the same folder, so its programs carry a "64" (see
** res/windows/CMakeLists.txt, which names the files alike); the padding
** is as wide as the command-line installer's name, for the lines of its
** usage text that go on below the first.
*/
#ifndef TAVRINKIT_PROGRAM_NAMES_H
#define TAVRINKIT_PROGRAM_NAMES_H

#ifdef _WIN64
#define TK_WIZARD_NAME "tavrinkit64"
#define TK_CLI_NAME "tavrinkit-install64"
#define TK_CLI_NAME_PAD "                   "
#else
#define TK_WIZARD_NAME "tavrinkit"
#define TK_CLI_NAME "tavrinkit-install"
#define TK_CLI_NAME_PAD "                 "
#endif

#endif /* TAVRINKIT_PROGRAM_NAMES_H */
