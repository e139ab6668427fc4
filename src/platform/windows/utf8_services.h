/*
** UTF-8 names at the Windows boundary, for the Windows build.
**
** Strings inside the installer are UTF-8, as FLTK's and libzip's are. The
** Windows "A" services and the runtime's narrow file calls read a name in
** the code page of the system instead, which cannot hold most letters: a
** user named in Cyrillic letters would have a Documents folder that no
** narrow call can open. Every file, folder, shell, setup and device call
** that the modules make under its usual name is therefore routed here to a
** function of the same contract that converts the UTF-8 text to UTF-16,
** calls the wide ("W") service and converts what comes back to UTF-8.
** Sizes passed and returned stay in bytes of the UTF-8 text, so the call
** sites do not change. Text that is not valid UTF-8 is refused
** (ERROR_NO_UNICODE_TRANSLATION, errno EILSEQ), never guessed at.
**
** Console output goes the same way: on a console the text is written with
** WriteConsoleW, so any letter shows; into a pipe or a file it stays UTF-8
** bytes.
**
** This header is read after the system headers and posix_compat.h, ahead
** of every source that uses the boundary. A program that must see the
** services' own narrow behaviour (a peer test of the A calls) defines
** TK_SYSTEM_A_SERVICES and gets none of the redirections.
*/
#ifndef TAVRINKIT_UTF8_SERVICES_H
#define TAVRINKIT_UTF8_SERVICES_H

#if defined(_WIN32) && defined(__cplusplus)
#include <windows.h>

#include <cfgmgr32.h>
#include <dirent.h>
#include <errno.h>
#include <setupapi.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <wchar.h>

#include "platform/path_size.h"

/* ---- conversions ---- */

/* UTF-8 text to UTF-16 in out (cap units with the NUL). 0, or -1 when the
** text is not valid UTF-8 or does not fit (errno and the last error say
** which). */
int tk_widen(const char *text, wchar_t *out, int cap);

/* UTF-16 text of length units (-1: up to its NUL) to UTF-8 in out (cap
** bytes). The byte length written, NUL included when the input had it, or
** the length needed when out is null; -1 when it does not fit. */
int tk_narrow(const wchar_t *text, int length, char *out, int cap);

/* The program's arguments as UTF-8, from the wide command line: replaces
** *argc and *argv (the strings live until the process ends). Leaves both
** alone when the command line cannot be read. */
void tk_utf8_arguments(int *argc, char ***argv);

/* ---- runtime file calls: the POSIX contract, UTF-8 names ---- */
FILE *tk_fopen(const char *path, const char *mode);
int tk_open(const char *path, int flags, ...);
int tk_mkdir(const char *path);
int tk_rmdir(const char *path);
int tk_unlink(const char *path);
/* The runtime's access check (only the read-only bit exists; a folder is
** always writable to it); a folder's name may end in "/". */
int tk_access(const char *path, int mode);
int tk_rename_replacing(const char *from, const char *to);
/* A second name for a file (NTFS hard link); -1 where the disk has none. */
int tk_link(const char *existing, const char *new_name);
/* The full path of an existing file or folder, with "/" between names and
** none at its end (a root keeps its own); null (errno ENOENT) when it does
** not exist. Junctions and links are not resolved. resolved holds
** PATH_BYTES bytes (platform/path_size.h). */
char *tk_realpath(const char *path, char *resolved);
/* 1 when two open descriptors of the C runtime are one file (the same
** volume and file number, as the runtime's stat gives none), else 0. */
int tk_same_open_file(int a, int b);
/* A folder listing in UTF-8 names. A name longer than a dirent holds
** (259 bytes) is left out of it. */
DIR *tk_opendir(const char *path);
struct dirent *tk_readdir(DIR *dir);
int tk_closedir(DIR *dir);

/* The runtime's plain struct stat, in every source. */
#undef stat
#undef fstat

/* File status into the runtime's plain struct stat, whatever the file
** offset size of the source (the runtime renames stat for 64-bit offsets):
** inline, so that each source fills its own struct. Sizes beyond 31 bits
** read as 2^31 - 1. */
static inline void tk_stat_copy(const struct _stat64 *s, struct stat *st) {
  memset(st, 0, sizeof *st);
  st->st_dev = s->st_dev;
  st->st_ino = s->st_ino;
  st->st_mode = s->st_mode;
  st->st_nlink = s->st_nlink;
  st->st_uid = s->st_uid;
  st->st_gid = s->st_gid;
  st->st_rdev = s->st_rdev;
  st->st_size = s->st_size > 0x7fffffff ? 0x7fffffff : (_off_t)s->st_size;
  st->st_atime = s->st_atime;
  st->st_mtime = s->st_mtime;
  st->st_ctime = s->st_ctime;
}

/* POSIX's stat takes a folder's name with a closing "/", the runtime's
** refuses it: the closing separators go (a root's stays), and the name
** must then be a folder. */
static inline int tk_stat(const char *path, struct stat *st) {
  wchar_t name[PATH_BYTES];
  struct _stat64 s;
  if (tk_widen(path, name, PATH_BYTES) != 0)
    return -1;
  size_t n = wcslen(name);
  int folder = 0;
  while (n > 1 && (name[n - 1] == L'/' || name[n - 1] == L'\\') && name[n - 2] != L':') {
    name[--n] = 0;
    folder = 1;
  }
  if (_wstat64(name, &s) != 0)
    return -1;
  if (folder && !S_ISDIR(s.st_mode)) {
    errno = ENOTDIR;
    return -1;
  }
  tk_stat_copy(&s, st);
  return 0;
}

static inline int tk_fstat(int fd, struct stat *st) {
  struct _stat64 s;
  if (_fstat64(fd, &s) != 0)
    return -1;
  tk_stat_copy(&s, st);
  return 0;
}

#define stat(path, st) tk_stat(path, st)
#define fstat(fd, st) tk_fstat(fd, st)

/* ---- console output: the stdio contract ---- */
int tk_fputs(const char *text, FILE *f);
int tk_fputc(int c, FILE *f);
int tk_fprintf(FILE *f, const char *format, ...)
    __attribute__((format(gnu_printf, 2, 3)));
int tk_vfprintf(FILE *f, const char *format, va_list args)
    __attribute__((format(gnu_printf, 2, 0)));
int tk_printf(const char *format, ...) __attribute__((format(gnu_printf, 1, 2)));
int tk_fflush(FILE *f);
/* For a window program's --help: when standard output or error leads
** nowhere (started from a command prompt without redirection), attaches
** to the console of the process that started it (AttachConsole, XP and
** later) and points those handles at it, so that the text above goes to
** that console through WriteConsoleW. Handles that lead somewhere (a pipe,
** a file) stay. 0, or -1 when there is no such console (nothing changes). */
int tk_use_parent_console(void);

/* ---- shell and kernel: the services' contracts, UTF-8 text ---- */
/* path holds PATH_BYTES bytes (platform/path_size.h). */
BOOL tk_SHGetSpecialFolderPathA(HWND owner, LPSTR path, int csidl, BOOL create);
DWORD tk_GetTempPathA(DWORD size, LPSTR buffer);
DWORD tk_FormatMessageA(DWORD flags, LPCVOID source, DWORD message_id, DWORD language_id,
                        LPSTR buffer, DWORD size, va_list *arguments);

/* ---- registry: the A calls' contracts, UTF-8 names and text ----
** Text values (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) are stored as UTF-16
** and read back as UTF-8; sizes given and returned are the UTF-8 bytes.
** Other types pass through. */
LONG tk_RegCreateKeyExA(HKEY key, LPCSTR subkey, DWORD reserved, LPSTR key_class,
                        DWORD options, REGSAM access,
                        const LPSECURITY_ATTRIBUTES security, PHKEY result,
                        LPDWORD disposition);
LONG tk_RegOpenKeyExA(HKEY key, LPCSTR subkey, DWORD options, REGSAM access,
                      PHKEY result);
LONG tk_RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type,
                       const BYTE *data, DWORD size);
LONG tk_RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type,
                         LPBYTE data, LPDWORD size);
LONG tk_RegDeleteKeyA(HKEY key, LPCSTR subkey);
LONG tk_RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD name_size,
                      LPDWORD reserved, LPSTR key_class, LPDWORD class_size,
                      PFILETIME last_write);

/* ---- setup and device services ---- */
HINF tk_SetupOpenInfFileA(PCSTR file_name, PCSTR inf_class, DWORD inf_style,
                          PUINT error_line);
BOOL tk_SetupFindFirstLineA(HINF inf, PCSTR section, PCSTR key, PINFCONTEXT context);
BOOL tk_SetupGetLineTextA(PINFCONTEXT context, HINF inf, PCSTR section, PCSTR key,
                          PSTR buffer, DWORD size, PDWORD required_size);
BOOL tk_SetupGetInfFileListA(PCSTR directory, DWORD inf_style, PSTR buffer, DWORD size,
                             PDWORD required_size);
BOOL tk_SetupCopyOEMInfA(PCSTR source, PCSTR media_location, DWORD media_type,
                         DWORD copy_style, PSTR destination, DWORD destination_size,
                         PDWORD required_size, PSTR *destination_component);
BOOL tk_UpdateDriverForPlugAndPlayDevicesA(HWND parent, LPCSTR hardware_id,
                                           LPCSTR inf_path, DWORD flags,
                                           PBOOL reboot_required);
HDEVINFO tk_SetupDiGetClassDevsA(const GUID *class_guid, PCSTR enumerator, HWND parent,
                                 DWORD flags);
BOOL tk_SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA device,
                                          DWORD property, PDWORD data_type, PBYTE buffer,
                                          DWORD size, PDWORD required_size);
BOOL tk_SetupDiSetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA device,
                                          DWORD property, const BYTE *buffer, DWORD size);
/* Calls without text: the services' own, loaded late from the system
** folder like the others (their DLLs are not KnownDLLs everywhere). */
BOOL tk_SetupFindNextLine(PINFCONTEXT in, PINFCONTEXT out);
void tk_SetupCloseInfFile(HINF inf);
BOOL tk_SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA device);
BOOL tk_SetupDiDestroyDeviceInfoList(HDEVINFO set);
CONFIGRET tk_CM_Get_DevNode_Status(PULONG status, PULONG problem, DEVINST device,
                                   ULONG flags);

#if !defined(TK_UTF8_SERVICES_IMPL) && !defined(TK_SYSTEM_A_SERVICES)
/* Function-like, so that a name used as a value (a table of file calls)
** or as a type (struct stat) is left alone. */
#define fopen(path, mode) tk_fopen(path, mode)
#define open(...) tk_open(__VA_ARGS__)
#define unlink(path) tk_unlink(path)
#define rmdir(path) tk_rmdir(path)
#define access(path, mode) tk_access(path, mode)
#define link(existing, new_name) tk_link(existing, new_name)
#undef rename
#define rename tk_rename_replacing
#define realpath(path, resolved) tk_realpath(path, resolved)
#define opendir(path) tk_opendir(path)
#define closedir(dir) tk_closedir(dir)
#define readdir(dir) tk_readdir(dir)
#define fputs(text, f) tk_fputs(text, f)
#define fputc(c, f) tk_fputc(c, f)
#define fprintf(...) tk_fprintf(__VA_ARGS__)
#define vfprintf(f, format, args) tk_vfprintf(f, format, args)
#define printf(...) tk_printf(__VA_ARGS__)
#define fflush(f) tk_fflush(f)

#define SHGetSpecialFolderPathA tk_SHGetSpecialFolderPathA
#define GetTempPathA tk_GetTempPathA
#define FormatMessageA tk_FormatMessageA
#undef RegCreateKeyEx
#undef RegOpenKeyEx
#undef RegSetValueEx
#undef RegQueryValueEx
#undef RegDeleteKey
#undef RegEnumKeyEx
#define RegCreateKeyExA tk_RegCreateKeyExA
#define RegOpenKeyExA tk_RegOpenKeyExA
#define RegSetValueExA tk_RegSetValueExA
#define RegQueryValueExA tk_RegQueryValueExA
#define RegDeleteKeyA tk_RegDeleteKeyA
#define RegEnumKeyExA tk_RegEnumKeyExA
#define SetupOpenInfFileA tk_SetupOpenInfFileA
#define SetupFindFirstLineA tk_SetupFindFirstLineA
#define SetupGetLineTextA tk_SetupGetLineTextA
#define SetupGetInfFileListA tk_SetupGetInfFileListA
#define SetupCopyOEMInfA tk_SetupCopyOEMInfA
#define UpdateDriverForPlugAndPlayDevicesA tk_UpdateDriverForPlugAndPlayDevicesA
#define SetupDiGetClassDevsA tk_SetupDiGetClassDevsA
#define SetupDiGetDeviceRegistryPropertyA tk_SetupDiGetDeviceRegistryPropertyA
#define SetupDiSetDeviceRegistryPropertyA tk_SetupDiSetDeviceRegistryPropertyA
#define SetupFindNextLine tk_SetupFindNextLine
#define SetupCloseInfFile tk_SetupCloseInfFile
#define SetupDiEnumDeviceInfo tk_SetupDiEnumDeviceInfo
#define SetupDiDestroyDeviceInfoList tk_SetupDiDestroyDeviceInfoList
#define CM_Get_DevNode_Status tk_CM_Get_DevNode_Status
#endif

#endif /* _WIN32 && __cplusplus */

#endif /* TAVRINKIT_UTF8_SERVICES_H */
