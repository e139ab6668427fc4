/*
** Binary file mode for every Windows program of this build.
**
** The Windows runtime translates line ends in files opened without
** O_BINARY, and the modules open files with POSIX flags, which have no
** such bit: every payload file must be written byte for byte. The startup
** code copies this variable into the runtime's default mode before main
** runs; this definition replaces the runtime library's text-mode default.
*/
#include <fcntl.h>

extern "C" {
int _fmode = _O_BINARY;
}
