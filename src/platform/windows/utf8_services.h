/*
** UTF-8 text at the Windows boundary, for the Windows build.
**
** Strings inside the installer are UTF-8, as FLTK's and libzip's are. The
** Windows "A" services read a name in the code page of the system instead,
** which cannot hold most letters: a user named in Cyrillic letters would
** have a Documents folder that no narrow call can open. This header gives
** the conversions the Windows halves of the platform use, and the UTF-8
** forms tk_NAME of the shell, registry, setup and device services: each
** keeps the contract of the A service NAME, converts the text to UTF-16,
** calls the wide ("W") service and converts what comes back to UTF-8.
** Sizes passed and returned stay in bytes of the UTF-8 text. Text that is
** not valid UTF-8 is refused (ERROR_NO_UNICODE_TRANSLATION, errno EILSEQ),
** never guessed at.
**
** platform/platform.h maps the services' A names to these forms for the
** modules; the file and console calls are platform/files.h's and
** platform/console.h's.
*/
#ifndef TAVRINKIT_UTF8_SERVICES_H
#define TAVRINKIT_UTF8_SERVICES_H

#if defined(_WIN32) && defined(__cplusplus)
#include <windows.h>

#include <cfgmgr32.h>
#include <setupapi.h>
#include <stdarg.h>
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

/* Whether two open handles are one file: the same volume and file index,
** as Windows has no device and inode numbers. */
bool tk_same_handle(HANDLE a, HANDLE b);

/* Units of a converted name: any path our buffers hold fits. */
#define TK_WIDE_NAME PATH_BYTES

/* text converted into out (TK_WIDE_NAME units), or null (errno set) when
** text is null or cannot be a name. */
const wchar_t *tk_wide_name(const char *text, wchar_t *out);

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

#endif /* _WIN32 && __cplusplus */

#endif /* TAVRINKIT_UTF8_SERVICES_H */
