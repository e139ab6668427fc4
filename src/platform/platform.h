/*
** The boundary to the operating system's services.
**
** Every call the installer makes to the Windows shell, kernel, security,
** setup and device-installation services goes through this header, under
** the services' own names. A Windows build includes the system headers; on
** other systems the declarations below are provided by our own small layer
** (src/platform/linux/), which implements just what the installer expects
** of each call.
*/
#ifndef TAVRINKIT_PLATFORM_H
#define TAVRINKIT_PLATFORM_H

#ifdef _WIN32

#include <windows.h>

#include <cfgmgr32.h>
#include <newdev.h>
#include <regstr.h>
#include <setupapi.h>
#include <shlobj.h>

#include "platform/windows/utf8_services.h"

/* ntdll's version call, which only the driver kit's headers declare: unlike
** GetVersionExA it gives the real version whatever the manifest says. */
extern "C" LONG WINAPI RtlGetVersion(OSVERSIONINFOW *info);

/* The services' A names mean their UTF-8 forms (windows/utf8_services.h)
** here: the modules' text is UTF-8, which the A services would read in
** the system's code page. The TCHAR names are taken away, so that no call
** reaches a form that reads text otherwise. A peer test of the services'
** own narrow behaviour defines TK_SYSTEM_A_SERVICES and gets none of it. */
#ifndef TK_SYSTEM_A_SERVICES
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
#endif /* TK_SYSTEM_A_SERVICES */

#else /* our own layer */

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef uint32_t ULONG;
typedef uintptr_t ULONG_PTR;
typedef size_t SIZE_T;
typedef DWORD ACCESS_MASK;
typedef DWORD *PDWORD, *LPDWORD;
typedef UINT *PUINT;
typedef ULONG *PULONG;
typedef BOOL *PBOOL, *LPBOOL;
typedef BYTE *PBYTE, *LPBYTE;
typedef char *LPSTR, *PSTR;
typedef const char *LPCSTR, *PCSTR;
typedef void *PVOID, *LPVOID, *HANDLE, *HWND, *HLOCAL;
typedef const void *LPCVOID;
typedef HANDLE *PHANDLE;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#define WINAPI
#define MAX_PATH 260
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

/* ---- shell ---- */
#define CSIDL_PERSONAL 0x0005
#define CSIDL_PROFILE 0x0028
/* A folder of the user's into path (PATH_BYTES bytes, platform/path_size.h):
** CSIDL_PERSONAL the Documents folder, $XDG_DOCUMENTS_DIR (or the user-dirs
** file) when set, else $HOME/Documents; CSIDL_PROFILE the home folder.
** FALSE when nothing is there, as Windows answers without create (which is
** not modelled); a file of that name passes, as it does there. */
BOOL SHGetSpecialFolderPathA(HWND owner, LPSTR path, int csidl, BOOL create);

/* ---- kernel ---- */
#define ERROR_SUCCESS 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_INVALID_PARAMETER 87
#define ERROR_INSUFFICIENT_BUFFER 122
#define ERROR_NO_MORE_ITEMS 259
#define ERROR_NO_TOKEN 1008
#define ERROR_LINE_NOT_FOUND 0xE0000102u
#define ERROR_NO_SUCH_DEVINST 0xE000020Bu
#define ERROR_NO_SUCH_DEVICE 433
#define ERROR_INVALID_DATA 13
#define ERROR_NO_CATALOG_FOR_OEM_INF 0xE000022Fu
#define ERROR_IN_WOW64 0xE0000235u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040

DWORD GetLastError(void);
void SetLastError(DWORD code);
/* A folder that only the current user can write, ending in "/". */
DWORD GetTempPathA(DWORD size, LPSTR buffer);
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD message_id, DWORD language_id,
                     LPSTR buffer, DWORD size, va_list *arguments);
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL LocalFree(HLOCAL mem);
HANDLE GetCurrentThread(void);
HANDLE GetCurrentProcess(void);
BOOL CloseHandle(HANDLE handle);

/* ---- version and bitness ---- */
/* The layer plays the Windows that $TAVRINKIT_WINDOWS names, read afresh on
** every call: "MAJOR.MINOR[.BUILD] [x86|x64|wow64]", for example "6.1 wow64"
** (a 32-bit program on 64-bit Windows 7) or "10.0.19045 x64". Unset or not
** understood: "5.1.2600 x86", 32-bit Windows XP. */
#define VER_PLATFORM_WIN32_NT 2
typedef int32_t NTSTATUS;
typedef struct _OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  uint16_t szCSDVersion[128];
} OSVERSIONINFOW, RTL_OSVERSIONINFOW, *PRTL_OSVERSIONINFOW;
/* Fills the version numbers of the played Windows; 0 (success), or
** 0xC000000D when info is null or its size field is wrong. */
NTSTATUS RtlGetVersion(PRTL_OSVERSIONINFOW info);
/* *wow64 is TRUE when the played caller is a 32-bit program on 64-bit
** Windows. */
BOOL IsWow64Process(HANDLE process, PBOOL wow64);

/* ---- security ---- */
#define TOKEN_DUPLICATE 0x0002
#define TOKEN_QUERY 0x0008
#define SECURITY_DESCRIPTOR_REVISION 1
#define ACL_REVISION 2
#define SECURITY_BUILTIN_DOMAIN_RID 0x00000020
#define DOMAIN_ALIAS_RID_ADMINS 0x00000220
#define SECURITY_NT_AUTHORITY                                                            \
  { 0, 0, 0, 0, 0, 5 }
#define ACCESS_ALLOWED_ACE_TYPE 0

typedef enum _SECURITY_IMPERSONATION_LEVEL {
  SecurityAnonymous,
  SecurityIdentification,
  SecurityImpersonation,
  SecurityDelegation
} SECURITY_IMPERSONATION_LEVEL;

typedef struct _SID_IDENTIFIER_AUTHORITY {
  BYTE Value[6];
} SID_IDENTIFIER_AUTHORITY, *PSID_IDENTIFIER_AUTHORITY;

typedef struct _SID {
  BYTE Revision;
  BYTE SubAuthorityCount;
  SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
  DWORD SubAuthority[1];
} SID;
typedef void *PSID;

typedef struct _ACL {
  BYTE AclRevision;
  BYTE Sbz1;
  WORD AclSize;
  WORD AceCount;
  WORD Sbz2;
} ACL, *PACL;

typedef struct _ACE_HEADER {
  BYTE AceType;
  BYTE AceFlags;
  WORD AceSize;
} ACE_HEADER;

typedef struct _ACCESS_ALLOWED_ACE {
  ACE_HEADER Header;
  ACCESS_MASK Mask;
  DWORD SidStart;
} ACCESS_ALLOWED_ACE;

typedef struct _SECURITY_DESCRIPTOR {
  BYTE Revision;
  BYTE Sbz1;
  WORD Control;
  PSID Owner;
  PSID Group;
  PACL Sacl;
  PACL Dacl;
} SECURITY_DESCRIPTOR;
typedef void *PSECURITY_DESCRIPTOR;
#define SECURITY_DESCRIPTOR_MIN_LENGTH (sizeof(SECURITY_DESCRIPTOR))

typedef struct _GENERIC_MAPPING {
  ACCESS_MASK GenericRead;
  ACCESS_MASK GenericWrite;
  ACCESS_MASK GenericExecute;
  ACCESS_MASK GenericAll;
} GENERIC_MAPPING, *PGENERIC_MAPPING;

typedef struct _LUID {
  DWORD LowPart;
  int32_t HighPart;
} LUID;
typedef struct _LUID_AND_ATTRIBUTES {
  LUID Luid;
  DWORD Attributes;
} LUID_AND_ATTRIBUTES;
typedef struct _PRIVILEGE_SET {
  DWORD PrivilegeCount;
  DWORD Control;
  LUID_AND_ATTRIBUTES Privilege[1];
} PRIVILEGE_SET, *PPRIVILEGE_SET;

BOOL OpenThreadToken(HANDLE thread, DWORD access, BOOL open_as_self, PHANDLE token);
BOOL OpenProcessToken(HANDLE process, DWORD access, PHANDLE token);
BOOL DuplicateToken(HANDLE token, SECURITY_IMPERSONATION_LEVEL level, PHANDLE duplicate);
BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD s0,
                              DWORD s1, DWORD s2, DWORD s3, DWORD s4, DWORD s5, DWORD s6,
                              DWORD s7, PSID *sid);
PVOID FreeSid(PSID sid);
DWORD GetLengthSid(PSID sid);
BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR sd, DWORD revision);
BOOL InitializeAcl(PACL acl, DWORD length, DWORD revision);
BOOL AddAccessAllowedAce(PACL acl, DWORD revision, DWORD mask, PSID sid);
BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR sd, BOOL present, PACL acl,
                               BOOL defaulted);
BOOL SetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR sd, PSID group, BOOL defaulted);
BOOL SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR sd, PSID owner, BOOL defaulted);
BOOL IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR sd);
BOOL AccessCheck(PSECURITY_DESCRIPTOR sd, HANDLE client_token, DWORD desired_access,
                 PGENERIC_MAPPING mapping, PPRIVILEGE_SET privileges,
                 LPDWORD privileges_length, LPDWORD granted_access, LPBOOL access_status);

/* ---- setup services: INF files ---- */
#define INF_STYLE_OLDNT 0x00000001
#define INF_STYLE_WIN4 0x00000002
#define SPOST_NONE 0

typedef PVOID HINF;
typedef struct _INFCONTEXT {
  PVOID Inf;
  PVOID CurrentInf;
  UINT Section;
  UINT Line;
} INFCONTEXT, *PINFCONTEXT;

HINF SetupOpenInfFileA(PCSTR file_name, PCSTR inf_class, DWORD inf_style,
                       PUINT error_line);
BOOL SetupFindFirstLineA(HINF inf, PCSTR section, PCSTR key, PINFCONTEXT context);
BOOL SetupFindNextLine(PINFCONTEXT context_in, PINFCONTEXT context_out);
BOOL SetupGetLineTextA(PINFCONTEXT context, HINF inf, PCSTR section, PCSTR key,
                       PSTR buffer, DWORD size, PDWORD required_size);
void SetupCloseInfFile(HINF inf);
BOOL SetupGetInfFileListA(PCSTR directory, DWORD inf_style, PSTR buffer, DWORD size,
                          PDWORD required_size);
BOOL SetupCopyOEMInfA(PCSTR source, PCSTR media_location, DWORD media_type,
                      DWORD copy_style, PSTR destination, DWORD destination_size,
                      PDWORD required_size, PSTR *destination_component);

/* ---- setup services: devices ---- */
#define DIGCF_DEFAULT 0x00000001
#define DIGCF_PRESENT 0x00000002
#define DIGCF_ALLCLASSES 0x00000004
#define SPDRP_HARDWAREID 0x00000001
#define SPDRP_COMPATIBLEIDS 0x00000002
#define SPDRP_CONFIGFLAGS 0x0000000A
#define REG_SZ 1
#define REG_DWORD 4
#define REG_MULTI_SZ 7
#define CONFIGFLAG_REINSTALL 0x00000020
#define CR_SUCCESS 0x00000000
#define CR_NO_SUCH_DEVINST 0x0000000D

typedef PVOID HDEVINFO;
typedef DWORD DEVINST;
typedef DWORD CONFIGRET;
typedef struct _GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;
typedef struct _SP_DEVINFO_DATA {
  DWORD cbSize;
  GUID ClassGuid;
  DWORD DevInst;
  ULONG_PTR Reserved;
} SP_DEVINFO_DATA, *PSP_DEVINFO_DATA;

BOOL UpdateDriverForPlugAndPlayDevicesA(HWND parent, LPCSTR hardware_id, LPCSTR inf_path,
                                        DWORD flags, PBOOL reboot_required);
HDEVINFO SetupDiGetClassDevsA(const GUID *class_guid, PCSTR enumerator, HWND parent,
                              DWORD flags);
BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA device);
BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA device,
                                       DWORD property, PDWORD data_type, PBYTE buffer,
                                       DWORD size, PDWORD required_size);
BOOL SetupDiSetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA device,
                                       DWORD property, const BYTE *buffer, DWORD size);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);
CONFIGRET CM_Get_DevNode_Status(PULONG status, PULONG problem, DEVINST device,
                                ULONG flags);

/* ---- registry ----
** The per-user hive only (HKEY_CURRENT_USER), kept by our layer in one
** file: $TAVRINKIT_REGISTRY_DIR/user.hive, else registry/user.hive in the
** system folder. Key and value names compare without regard to ASCII
** letter case, as Windows compares them. The calls return their error
** code, as the registry's calls do, and leave GetLastError alone. */
typedef int32_t LONG;
typedef void *HKEY;
typedef HKEY *PHKEY;
typedef DWORD REGSAM;
typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;
typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *PFILETIME;

#define HKEY_CURRENT_USER ((HKEY)(uintptr_t)0x80000001u)
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F
#define REG_OPTION_NON_VOLATILE 0x00000000
#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002
#define REG_NONE 0
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define ERROR_BAD_PATHNAME 161
#define ERROR_MORE_DATA 234
#define ERROR_BADDB 1009
#define ERROR_CANTWRITE 1013
#define ERROR_KEY_DELETED 1018
#define ERROR_REGISTRY_QUOTA_LIMIT 613

/* Opens subkey of key, making it and every missing key above it;
** *disposition (when given) says whether it was made. */
LONG RegCreateKeyExA(HKEY key, LPCSTR subkey, DWORD reserved, LPSTR key_class,
                     DWORD options, REGSAM access, const LPSECURITY_ATTRIBUTES security,
                     PHKEY result, LPDWORD disposition);
/* Opens subkey of key (null or "": key itself again); ERROR_FILE_NOT_FOUND
** when it does not exist. */
LONG RegOpenKeyExA(HKEY key, LPCSTR subkey, DWORD options, REGSAM access, PHKEY result);
LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE *data,
                    DWORD size);
/* The value's type and bytes; data null asks only the size. ERROR_MORE_DATA
** (with the size needed in *size) when the buffer is too small. */
LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD size);
/* Removes subkey with its values; ERROR_ACCESS_DENIED when it has subkeys
** of its own (Windows XP removes no tree either). */
LONG RegDeleteKeyA(HKEY key, LPCSTR subkey);
/* The name of key's subkey number index (in the order of their names),
** ERROR_NO_MORE_ITEMS past the last; *name_size counts its characters. */
LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD reserved,
                   LPSTR key_class, LPDWORD class_size, PFILETIME last_write);
LONG RegCloseKey(HKEY key);

#endif /* _WIN32 */

#include "platform/path_size.h"

#endif /* TAVRINKIT_PLATFORM_H */
