/*
** The running program's own file: the copy of it that an installation
** keeps as its uninstaller, and how that copy gets out of the way of the
** folder it removes.
**
** On Windows a folder that holds the file of a running program can be
** neither renamed nor removed, and the file itself cannot be removed, but
** it can be renamed within its volume. So an uninstall started from the
** kept copy first renames the running file into the temporary folder and
** puts a fresh copy back in its place (an uninstall that fails or is cut
** short still finds its uninstaller); the renamed file is removed by the
** next uninstall's start, once it no longer runs, or with the temporary
** folder. Where the temporary folder is on another volume the program
** starts a copy of itself from there instead, which waits until this
** process has ended. On Linux a running file may be removed, and none of
** this is needed.
*/
#ifndef TAVRINKIT_PLATFORM_OWN_PROGRAM_H
#define TAVRINKIT_PLATFORM_OWN_PROGRAM_H

#include <stddef.h>

/* A path that opens the running program's file, into out (cap bytes,
** UTF-8): on Linux "/proc/self/exe", which opens the very file that runs
** whatever its name has become; on Windows the module's full path. 0, or
** -1 when it does not fit. */
int own_program_file(char *out, size_t cap);

/* Before the program removes the folder dir (a full path, with or without
** a closing "/") from which it may have been started: makes sure that
** neither its file nor its current folder is below dir. 0 done (or nothing
** to do); 1 when its file could not be moved out (another volume): the
** caller then hands the work to own_program_relaunch. */
int own_program_leave(const char *dir);

/* Starts a copy of the program from the temporary folder with the
** arguments in arguments (one UTF-8 command line, quoted as the system's
** parser reads it) and then "--after" and a handle of this process, which
** the copy gives to own_program_wait before its work. 0 when it was
** started (this process then ends), -1 when not. Windows only; elsewhere
** -1. */
int own_program_relaunch(const char *arguments);

/* The copy's side: waits until the process named by the value that
** followed "--after" has ended. */
void own_program_wait(const char *value);

/* 1 when the program's console was made for it alone and closes with it
** (a console program started from the list of programs), so that a last
** message needs a key press to be read; 0 otherwise (and on Linux). */
int own_program_console_closes(void);

/* Removes what earlier uninstalls left of the program in the temporary
** folder (a file that still runs stays). */
void own_program_tidy(void);

#endif /* TAVRINKIT_PLATFORM_OWN_PROGRAM_H */
