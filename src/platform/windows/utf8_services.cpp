/*
** The UTF-8 forms of the Windows services that platform.h maps the
** services' A names to (declared in utf8_services.h): each converts its
** names to UTF-16, calls the wide service and gives text back as UTF-8,
** keeping the contract of the call it stands for (sizes in bytes, the same
** results and error codes). The setup, device and configuration services
** are loaded late, from the system folder. The conversions are here too.
*/
#include "platform/windows/utf8_services.h"

#include <cfgmgr32.h>
#include <newdev.h>
#include <setupapi.h>
#include <shlobj.h>
#include <windows.h>

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "platform/path_size.h"

namespace {

/* ---- setup, device and configuration services, loaded late ----
** These DLLs are not KnownDLLs everywhere: imported, they would be looked
** for in the program's folder first. Each is loaded on first use by its
** full path in the system folder, and where the system offers it, with
** its own dependencies looked for there only. */

HMODULE load_system_dll(const wchar_t *name) {
  wchar_t path[MAX_PATH];
  UINT n = GetSystemDirectoryW(path, MAX_PATH);
  // Refuses a path with no room for the separator and the closing NUL. "C:\Windows\System32" is 19
  // units and "setupapi.dll" 12, so 19 + 1 + 12 = 32 passes. When the folder itself does not fit,
  // the service returns the size it needs, which this test refuses too.
  if (n == 0 || n + 1 + wcslen(name) >= MAX_PATH)
    return nullptr;
  path[n++] = L'\\';
  wcscpy(path + n, name);
  /* LOAD_LIBRARY_SEARCH_SYSTEM32 is known where SetDefaultDllDirectories
  ** is; elsewhere the altered search starts in the DLL's own folder. */
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  // Only the presence of the export is asked; it is never called. A system without it would not
  // know the search flag passed below.
  bool search_flags = kernel && GetProcAddress(kernel, "SetDefaultDllDirectories");
  return LoadLibraryExW(path, nullptr,
                        search_flags ? 0x00000800 /* SYSTEM32 */
                                     : LOAD_WITH_ALTERED_SEARCH_PATH);
}

// The module handle is dropped on purpose: its reference keeps the DLL loaded, so the addresses
// the callers keep in statics stay valid until the process ends.
void *system_proc(const wchar_t *dll, const char *name) {
  HMODULE module = load_system_dll(dll);
  return module ? reinterpret_cast<void *>(GetProcAddress(module, name)) : nullptr;
}

/* late_NAME(...): NAME from dll, or fail (the error code
** ERROR_PROC_NOT_FOUND) when it cannot be had. */
#define TK_LATE(dll, type, name, fail, params, args)                                     \
  type late_##name params {                                                              \
    typedef type(WINAPI *fn) params;                                                     \
    static fn call = reinterpret_cast<fn>(system_proc(dll, #name));                      \
    if (!call) {                                                                         \
      SetLastError(ERROR_PROC_NOT_FOUND);                                                \
      return fail;                                                                       \
    }                                                                                    \
    return call args;                                                                    \
  }

// Each line makes one late_ function whose address is looked up at its first call and kept, a
// failed lookup included: it is not tried again. The name is also the export looked for, so the W
// must be spelled out. The types must match the real service exactly, as the cast hides a mismatch
// from the compiler. The fail value is the one that service itself reports failure with:
// INVALID_HANDLE_VALUE for handles, CR_FAILURE where zero would mean success.
TK_LATE(L"setupapi.dll", HINF, SetupOpenInfFileW, INVALID_HANDLE_VALUE,
        (PCWSTR a, PCWSTR b, DWORD c, PUINT d), (a, b, c, d))
TK_LATE(L"setupapi.dll", BOOL, SetupFindFirstLineW, FALSE,
        (HINF a, PCWSTR b, PCWSTR c, PINFCONTEXT d), (a, b, c, d))
TK_LATE(L"setupapi.dll", BOOL, SetupFindNextLine, FALSE, (PINFCONTEXT a, PINFCONTEXT b),
        (a, b))
TK_LATE(L"setupapi.dll", BOOL, SetupGetLineTextW, FALSE,
        (PINFCONTEXT a, HINF b, PCWSTR c, PCWSTR d, PWSTR e, DWORD f, PDWORD g),
        (a, b, c, d, e, f, g))
TK_LATE(L"setupapi.dll", BOOL, SetupGetInfFileListW, FALSE,
        (PCWSTR a, DWORD b, PWSTR c, DWORD d, PDWORD e), (a, b, c, d, e))
TK_LATE(L"setupapi.dll", BOOL, SetupCopyOEMInfW, FALSE,
        (PCWSTR a, PCWSTR b, DWORD c, DWORD d, PWSTR e, DWORD f, PDWORD g, PWSTR *h),
        (a, b, c, d, e, f, g, h))
TK_LATE(L"setupapi.dll", HDEVINFO, SetupDiGetClassDevsW, INVALID_HANDLE_VALUE,
        (const GUID *a, PCWSTR b, HWND c, DWORD d), (a, b, c, d))
TK_LATE(L"setupapi.dll", BOOL, SetupDiEnumDeviceInfo, FALSE,
        (HDEVINFO a, DWORD b, PSP_DEVINFO_DATA c), (a, b, c))
TK_LATE(L"setupapi.dll", BOOL, SetupDiGetDeviceRegistryPropertyW, FALSE,
        (HDEVINFO a, PSP_DEVINFO_DATA b, DWORD c, PDWORD d, PBYTE e, DWORD f, PDWORD g),
        (a, b, c, d, e, f, g))
TK_LATE(L"setupapi.dll", BOOL, SetupDiSetDeviceRegistryPropertyW, FALSE,
        (HDEVINFO a, PSP_DEVINFO_DATA b, DWORD c, const BYTE *d, DWORD e),
        (a, b, c, d, e))
TK_LATE(L"setupapi.dll", BOOL, SetupDiDestroyDeviceInfoList, FALSE, (HDEVINFO a), (a))
TK_LATE(L"newdev.dll", BOOL, UpdateDriverForPlugAndPlayDevicesW, FALSE,
        (HWND a, LPCWSTR b, LPCWSTR c, DWORD d, PBOOL e), (a, b, c, d, e))
TK_LATE(L"cfgmgr32.dll", CONFIGRET, CM_Get_DevNode_Status, CR_FAILURE,
        (PULONG a, PULONG b, DEVINST c, ULONG d), (a, b, c, d))

/* SetupCloseInfFile gives nothing back. */
void late_SetupCloseInfFile(HINF inf) {
  typedef void(WINAPI * fn)(HINF);
  static fn f = reinterpret_cast<fn>(system_proc(L"setupapi.dll", "SetupCloseInfFile"));
  // Without the export there is nothing to close: an INF handle comes from the same DLL.
  if (f)
    f(inf);
}

} // namespace

namespace {

/* Units of a converted name: any path our buffers hold fits. */
const int kWideName = TK_WIDE_NAME;

/* Copies the UTF-8 form of wide text (NUL-terminated, or a list ending in
** two NULs when units is given) into buffer under the size protocol of the
** setup services: *required (when given) is the size in bytes; FALSE with
** ERROR_INSUFFICIENT_BUFFER when buffer is given and too small. */
BOOL give_text(const wchar_t *wide, int units, PSTR buffer, DWORD size, PDWORD required) {
  // Measures first with no buffer. The count includes the NULs, through the -1 or because the
  // caller counted them in units.
  int need = tk_narrow(wide, units, nullptr, 0);
  if (need < 0) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return FALSE;
  }
  // Set before the buffer is looked at, so a caller can ask with a null buffer or learn the size
  // from a refusal. For "é" and its NUL, 2 units, it becomes 3, and a size of 2 is then refused.
  if (required)
    *required = (DWORD)need;
  if (!buffer)
    return TRUE;
  if ((DWORD)need > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  tk_narrow(wide, units, buffer, (int)size);
  return TRUE;
}

} // namespace

/* ---- conversions ---- */

int tk_widen(const char *text, wchar_t *out, int cap) {
  // The length -1 takes the NUL along, so text that fits is always terminated and even "" gives 1.
  // Malformed UTF-8 is refused instead of being replaced, so a damaged name cannot turn into a
  // different one.
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out, cap);
  if (n <= 0) {
    DWORD code = GetLastError();
    // Failure is told twice, in errno for the POSIX-like callers and in the last error for the
    // service wrappers. wide_name reads the errno to tell too long from malformed.
    errno = code == ERROR_INSUFFICIENT_BUFFER ? ENAMETOOLONG : EILSEQ;
    if (code != ERROR_INSUFFICIENT_BUFFER)
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return -1;
  }
  return 0;
}

// Returns the bytes written, or the bytes needed when out is null. With length -1 the NUL is
// counted and written; with an explicit length nothing is added, and the caller must include or
// append the NUL.
int tk_narrow(const wchar_t *text, int length, char *out, int cap) {
  int n =
      WideCharToMultiByte(CP_UTF8, 0, text, length, out, out ? cap : 0, nullptr, nullptr);
  // The service gives 0 both for failure and for a length of 0; only the first becomes -1, so
  // empty text is no error.
  return n > 0 || length == 0 ? n : -1;
}

// Null comes back for a null text and for a failed conversion alike, so callers with an optional
// name test their own argument first. out must hold TK_WIDE_NAME units.
const wchar_t *tk_wide_name(const char *text, wchar_t *out) {
  if (!text)
    return nullptr;
  return tk_widen(text, out, TK_WIDE_NAME) == 0 ? out : nullptr;
}

// Counts UTF-16 units, not bytes, without the NUL: "é" is two bytes but gives 1. Malformed text
// gives the largest size_t, which exceeds any length limit it is compared with.
size_t path_chars(const char *path) {
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  return n > 0 ? (size_t)(n - 1) : (size_t)-1;
}

/* ---- shell and kernel ---- */

BOOL tk_SHGetSpecialFolderPathA(HWND owner, LPSTR path, int csidl, BOOL create) {
  wchar_t wide[MAX_PATH];
  if (!SHGetSpecialFolderPathW(owner, wide, csidl, create))
    return FALSE;
  // The call has no size parameter, so path must have room for PATH_BYTES bytes, more than the
  // MAX_PATH the A service asks for.
  return tk_narrow(wide, -1, path, PATH_BYTES) > 0;
}

DWORD tk_GetTempPathA(DWORD size, LPSTR buffer) {
  wchar_t wide[MAX_PATH + 1];
  DWORD units = GetTempPathW(MAX_PATH + 1, wide);
  // On success the count leaves out the NUL, so MAX_PATH still fits the array; anything larger is
  // the size the service would have needed.
  if (units == 0 || units > MAX_PATH)
    return 0;
  int need = tk_narrow(wide, -1, nullptr, 0);
  if (need <= 0)
    return 0;
  // The caller tells the two results apart by comparing with size. A folder of 20 ASCII characters
  // needs 21 bytes: size 21 returns 20, size 20 returns 21 and leaves the buffer untouched.
  if ((DWORD)need > size)
    return (DWORD)need; /* the size needed, NUL included, as the service says */
  tk_narrow(wide, -1, buffer, (int)size);
  return (DWORD)need - 1;
}

DWORD tk_FormatMessageA(DWORD flags, LPCVOID source, DWORD message_id, DWORD language_id,
                        LPSTR buffer, DWORD size, va_list *arguments) {
  // With the allocate flag, buffer would be the address of a pointer to fill, which the conversion
  // below cannot serve.
  if (size == 0 || (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // As many units as the caller has bytes are enough: each UTF-16 unit takes at least one byte in
  // UTF-8, so a message too long for this buffer could not fit the caller's either.
  wchar_t *wide = static_cast<wchar_t *>(malloc(size * sizeof(wchar_t)));
  if (!wide)
    return 0;
  DWORD units =
      FormatMessageW(flags, source, message_id, language_id, wide, size, arguments);
  int need = units ? tk_narrow(wide, (int)units, nullptr, 0) : -1;
  // units leaves out the NUL, and so does need; equality is refused to keep a byte for it. With
  // size 10, at most 9 bytes of text pass.
  if (need < 0 || (DWORD)need >= size) {
    free(wide);
    // When the service itself failed, its own error code is left for the caller.
    if (units)
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  tk_narrow(wide, (int)units, buffer, (int)size);
  buffer[need] = 0;
  free(wide);
  return (DWORD)need;
}

/* ---- registry ---- */

namespace {

/* Key and value names: the registry's longest key name is 255 units. */
const int kWideKeyName = 512;

// The registry's wide calls hold these types as UTF-16, so only they are converted; values of
// other types pass through as plain bytes.
bool text_type(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

/* A name for the wide calls: null stays null; "" when it cannot be one
** (the call then fails as for a name it does not know). */
LONG wide_name(const char *text, wchar_t *out, const wchar_t **name) {
  *name = nullptr;
  // Success with *name still null: the caller decides what a missing name means. Otherwise *name
  // points into out, which must therefore live as long as the name is used.
  if (!text)
    return ERROR_SUCCESS;
  if (tk_widen(text, out, kWideKeyName) != 0)
    return errno == ENAMETOOLONG ? ERROR_INVALID_PARAMETER : ERROR_NO_UNICODE_TRANSLATION;
  *name = out;
  return ERROR_SUCCESS;
}

} // namespace

// The class argument has no name here because it is dropped: the wide call gets null for it.
LONG tk_RegCreateKeyExA(HKEY key, LPCSTR subkey, DWORD reserved, LPSTR, DWORD options,
                        REGSAM access, const LPSECURITY_ATTRIBUTES security, PHKEY result,
                        LPDWORD disposition) {
  wchar_t wide[kWideKeyName];
  const wchar_t *name;
  LONG r = wide_name(subkey, wide, &name);
  if (r != ERROR_SUCCESS)
    return r;
  return RegCreateKeyExW(key, name, reserved, nullptr, options, access, security, result,
                         disposition);
}

LONG tk_RegOpenKeyExA(HKEY key, LPCSTR subkey, DWORD options, REGSAM access,
                      PHKEY result) {
  wchar_t wide[kWideKeyName];
  const wchar_t *name;
  LONG r = wide_name(subkey, wide, &name);
  return r != ERROR_SUCCESS ? r : RegOpenKeyExW(key, name, options, access, result);
}

LONG tk_RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type,
                       const BYTE *data, DWORD size) {
  wchar_t wide[kWideKeyName];
  const wchar_t *value;
  LONG r = wide_name(name, wide, &value);
  if (r != ERROR_SUCCESS)
    return r;
  // Empty data goes straight on, because the conversion reports a length of 0 as an error.
  if (!text_type(type) || size == 0)
    return RegSetValueExW(key, value, reserved, type, data, size);
  /* The text with its NULs (a list has several), as UTF-16. */
  const char *text = reinterpret_cast<const char *>(data);
  // The explicit size carries embedded NULs along and adds none: the value is stored with just the
  // NULs the caller counted. "COM" with size 4 becomes 4 units, stored as 8 bytes.
  int units =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, (int)size, nullptr, 0);
  // Malformed text is refused before anything is written, so the old value stays.
  if (units <= 0)
    return ERROR_NO_UNICODE_TRANSLATION;
  wchar_t *converted = static_cast<wchar_t *>(malloc((size_t)units * sizeof(wchar_t)));
  if (!converted)
    return ERROR_NOT_ENOUGH_MEMORY;
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, (int)size, converted, units);
  r = RegSetValueExW(key, value, reserved, type,
                     reinterpret_cast<const BYTE *>(converted),
                     (DWORD)units * sizeof(wchar_t));
  free(converted);
  return r;
}

LONG tk_RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type,
                         LPBYTE data, LPDWORD size) {
  wchar_t wide[kWideKeyName];
  const wchar_t *value;
  LONG r = wide_name(name, wide, &value);
  if (r != ERROR_SUCCESS)
    return r;
  if (reserved || (data && !size))
    return ERROR_INVALID_PARAMETER;
  DWORD kind = 0, bytes = 0;
  // Asks for type and size only. The type decides whether the caller's buffer can be filled
  // directly or the text must be converted first.
  r = RegQueryValueExW(key, value, nullptr, &kind, nullptr, &bytes);
  if (r != ERROR_SUCCESS)
    return r;
  if (type)
    *type = kind;
  if (!text_type(kind))
    return RegQueryValueExW(key, value, nullptr, nullptr, data, size);
  /* Read whole as UTF-16 (it may change meanwhile: read again when it
  ** grew), then given as UTF-8. */
  BYTE *raw = nullptr;
  // On ERROR_MORE_DATA the service puts the new size in got, and the next round allocates that
  // much. After four rounds the error goes to the caller, so a value that keeps growing cannot
  // hold the loop forever.
  for (int tries = 0; tries < 4; tries++) {
    free(raw);
    // The extra unit also keeps the request above zero for an empty value, so a null result really
    // means no memory.
    raw = static_cast<BYTE *>(malloc(bytes + sizeof(wchar_t)));
    if (!raw)
      return ERROR_NOT_ENOUGH_MEMORY;
    DWORD got = bytes;
    r = RegQueryValueExW(key, value, nullptr, &kind, raw, &got);
    bytes = got;
    if (r != ERROR_MORE_DATA)
      break;
  }
  if (r != ERROR_SUCCESS) {
    free(raw);
    return r;
  }
  // The stored length is used as it is, since a registry string need not end in a NUL. None is
  // added, so the caller must not count on one either.
  int units = (int)(bytes / sizeof(wchar_t));
  const wchar_t *text = reinterpret_cast<const wchar_t *>(raw);
  int need = units ? tk_narrow(text, units, nullptr, 0) : 0;
  if (need < 0) {
    free(raw);
    return ERROR_NO_UNICODE_TRANSLATION;
  }
  // *size is still the caller's capacity here and is replaced only afterwards. It then holds the
  // UTF-8 size in each outcome: copied, too small, or only asked for with null data.
  if (data && *size < (DWORD)need)
    r = ERROR_MORE_DATA;
  else if (data && need)
    tk_narrow(text, units, reinterpret_cast<char *>(data), (int)*size);
  if (size)
    *size = (DWORD)need;
  free(raw);
  return r;
}

LONG tk_RegDeleteKeyA(HKEY key, LPCSTR subkey) {
  wchar_t wide[kWideKeyName];
  const wchar_t *name;
  LONG r = wide_name(subkey, wide, &name);
  if (r != ERROR_SUCCESS)
    return r;
  // A null subkey is answered here and never reaches the service.
  return name ? RegDeleteKeyW(key, name) : ERROR_INVALID_PARAMETER;
}

LONG tk_RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD name_size,
                      LPDWORD reserved, LPSTR key_class, LPDWORD class_size,
                      PFILETIME last_write) {
  if (!name || !name_size || reserved)
    return ERROR_INVALID_PARAMETER;
  wchar_t wide[kWideKeyName];
  // In, the room including the NUL; out, the length without it. For the key "Ports" units becomes
  // 5, 6 units are converted, need is 6 and the caller gets 5 back.
  DWORD units = kWideKeyName;
  LONG r = RegEnumKeyExW(key, index, wide, &units, nullptr, nullptr, nullptr, last_write);
  if (r != ERROR_SUCCESS)
    return r;
  int need = tk_narrow(wide, (int)units + 1, nullptr, 0);
  if (need <= 0)
    return ERROR_NO_UNICODE_TRANSLATION;
  // *name_size keeps the caller's value on this path, so the size needed is not reported.
  if ((DWORD)need > *name_size)
    return ERROR_MORE_DATA;
  tk_narrow(wide, (int)units + 1, name, (int)*name_size);
  *name_size = (DWORD)need - 1;
  // The class is never asked for; callers that pass a buffer get an empty string and a length of
  // 0.
  if (key_class && class_size && *class_size)
    key_class[0] = 0;
  if (class_size)
    *class_size = 0;
  return ERROR_SUCCESS;
}

/* ---- setup and device services ---- */

HINF tk_SetupOpenInfFileA(PCSTR file_name, PCSTR inf_class, DWORD inf_style,
                          PUINT error_line) {
  wchar_t name[kWideName], cls[kWideName];
  // The file name is required, so null fails here; the class is optional and is converted only
  // when given.
  if (!tk_wide_name(file_name, name) || (inf_class && !tk_wide_name(inf_class, cls)))
    return INVALID_HANDLE_VALUE;
  return late_SetupOpenInfFileW(name, inf_class ? cls : nullptr, inf_style, error_line);
}

BOOL tk_SetupFindFirstLineA(HINF inf, PCSTR section, PCSTR key, PINFCONTEXT context) {
  wchar_t sec[kWideName], k[kWideName];
  if (!tk_wide_name(section, sec) || (key && !tk_wide_name(key, k)))
    return FALSE;
  // The null must be passed on as null, because k is not filled without a key.
  return late_SetupFindFirstLineW(inf, sec, key ? k : nullptr, context);
}

BOOL tk_SetupGetLineTextA(PINFCONTEXT context, HINF inf, PCSTR section, PCSTR key,
                          PSTR buffer, DWORD size, PDWORD required_size) {
  wchar_t sec[kWideName], k[kWideName];
  if ((section && !tk_wide_name(section, sec)) || (key && !tk_wide_name(key, k)))
    return FALSE;
  // section and key may both be absent when context names the line; the arrays are then unset and
  // must not be passed.
  const wchar_t *ws = section ? sec : nullptr;
  const wchar_t *wk = key ? k : nullptr;
  DWORD units = 0;
  // The first call only measures, in UTF-16 units. The caller's size counts UTF-8 bytes and cannot
  // be compared with that, so the text is fetched whole and give_text applies the caller's size.
  if (!late_SetupGetLineTextW(context, inf, ws, wk, nullptr, 0, &units))
    return FALSE;
  wchar_t *wide = static_cast<wchar_t *>(malloc((units + 1) * sizeof(wchar_t)));
  if (!wide) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  BOOL ok = late_SetupGetLineTextW(context, inf, ws, wk, wide, units + 1, nullptr) &&
            give_text(wide, -1, buffer, size, required_size);
  // free may change the last error, and callers read it to tell ERROR_INSUFFICIENT_BUFFER from a
  // real failure.
  DWORD code = GetLastError();
  free(wide);
  SetLastError(code);
  return ok;
}

BOOL tk_SetupGetInfFileListA(PCSTR directory, DWORD inf_style, PSTR buffer, DWORD size,
                             PDWORD required_size) {
  wchar_t dir[kWideName];
  if (directory && !tk_wide_name(directory, dir))
    return FALSE;
  const wchar_t *wd = directory ? dir : nullptr;
  DWORD units = 0;
  if (!late_SetupGetInfFileListW(wd, inf_style, nullptr, 0, &units))
    return FALSE;
  // Zeroed, with two units to spare, so the walk below finds an empty name inside the buffer even
  // when the list is empty.
  wchar_t *wide = static_cast<wchar_t *>(calloc(units + 2, sizeof(wchar_t)));
  if (!wide) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  BOOL ok = late_SetupGetInfFileListW(wd, inf_style, wide, units + 2, nullptr);
  if (ok) {
    /* The list: names each ending in a NUL, and an empty name at the end. */
    int length = 0;
    // Each step skips a name and its NUL. For "a.inf" and "b.inf" length goes 0, 6, 12 and stops
    // at the empty name; 13 units are then converted, closing NUL included.
    while (wide[length])
      length += (int)wcslen(wide + length) + 1;
    ok = give_text(wide, length + 1, buffer, size, required_size);
  }
  DWORD code = GetLastError();
  free(wide);
  SetLastError(code);
  return ok;
}

BOOL tk_SetupCopyOEMInfA(PCSTR source, PCSTR media_location, DWORD media_type,
                         DWORD copy_style, PSTR destination, DWORD destination_size,
                         PDWORD required_size, PSTR *destination_component) {
  wchar_t src[kWideName], media[kWideName], dest[MAX_PATH];
  if (!tk_wide_name(source, src) ||
      (media_location && !tk_wide_name(media_location, media)))
    return FALSE;
  // Nobody wants the resulting name, so the service is called without a buffer and nothing has to
  // be converted back.
  if (!destination && !required_size)
    return late_SetupCopyOEMInfW(src, media_location ? media : nullptr, media_type,
                                 copy_style, nullptr, 0, nullptr, nullptr);
  // The component pointer is not asked for: it would point into dest, which is wide and gone on
  // return. It is found again below in the caller's own text.
  if (!late_SetupCopyOEMInfW(src, media_location ? media : nullptr, media_type,
                             copy_style, dest, MAX_PATH, nullptr, nullptr))
    return FALSE;
  if (!give_text(dest, -1, destination, destination_size, required_size))
    return FALSE;
  if (destination && destination_component) {
    // Searching bytes is sound in UTF-8, where a backslash never occurs inside a longer character.
    // The result points into destination and lives as long as that buffer.
    char *last = strrchr(destination, '\\');
    *destination_component = last ? last + 1 : destination;
  }
  return TRUE;
}

BOOL tk_UpdateDriverForPlugAndPlayDevicesA(HWND parent, LPCSTR hardware_id,
                                           LPCSTR inf_path, DWORD flags,
                                           PBOOL reboot_required) {
  wchar_t id[kWideName], inf[kWideName];
  if (!tk_wide_name(hardware_id, id) || !tk_wide_name(inf_path, inf))
    return FALSE;
  return late_UpdateDriverForPlugAndPlayDevicesW(parent, id, inf, flags, reboot_required);
}

HDEVINFO tk_SetupDiGetClassDevsA(const GUID *class_guid, PCSTR enumerator, HWND parent,
                                 DWORD flags) {
  wchar_t e[kWideName];
  // A null enumerator means no filter and is passed on as null; only one that cannot be converted
  // fails.
  if (enumerator && !tk_wide_name(enumerator, e))
    return INVALID_HANDLE_VALUE;
  return late_SetupDiGetClassDevsW(class_guid, enumerator ? e : nullptr, parent, flags);
}

namespace {
/* Whether a device property is text (given as UTF-16 by the wide call). */
bool text_property(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}
} // namespace

BOOL tk_SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA device,
                                          DWORD property, PDWORD data_type, PBYTE buffer,
                                          DWORD size, PDWORD required_size) {
  DWORD type = 0, bytes = 0;
  // Asking without a buffer normally fails with ERROR_INSUFFICIENT_BUFFER and sets bytes; only
  // another error, such as a property the device lacks, ends the call.
  if (!late_SetupDiGetDeviceRegistryPropertyW(set, device, property, &type, nullptr, 0,
                                              &bytes) &&
      GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return FALSE;
  // The extra bytes keep the request above zero for an empty property.
  BYTE *wide = static_cast<BYTE *>(calloc(bytes + 4, 1));
  if (!wide) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  BOOL ok = late_SetupDiGetDeviceRegistryPropertyW(set, device, property, &type, wide,
                                                   bytes, nullptr);
  // Set before the size is checked, so a caller whose buffer is too small still learns the type.
  if (ok && data_type)
    *data_type = type;
  if (ok && text_property(type)) {
    // The byte count is passed as units so that a list keeps its inner NULs; with -1 the
    // conversion would stop after the first id. Ids "AB" and "CD" take 14 bytes, 7 units, and give
    // 7 bytes of UTF-8.
    ok = give_text(reinterpret_cast<wchar_t *>(wide), (int)(bytes / sizeof(wchar_t)),
                   reinterpret_cast<PSTR>(buffer), size, required_size);
  } else if (ok) {
    // Other data follows the same size protocol in its own bytes, with no conversion.
    if (required_size)
      *required_size = bytes;
    if (bytes > size) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      ok = FALSE;
    } else if (buffer) {
      memcpy(buffer, wide, bytes);
    }
  }
  DWORD code = GetLastError();
  free(wide);
  SetLastError(code);
  return ok;
}

BOOL tk_SetupDiSetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA device,
                                          DWORD property, const BYTE *buffer,
                                          DWORD size) {
  // Any other property goes on byte for byte, so its buffer must already be in the form the wide
  // call expects.
  if (property != SPDRP_HARDWAREID && property != SPDRP_COMPATIBLEIDS)
    return late_SetupDiSetDeviceRegistryPropertyW(set, device, property, buffer, size);
  /* The id lists are text: UTF-16 for the wide call. */
  int units = MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char *>(buffer),
                                  (int)size, nullptr, 0);
  wchar_t *wide = static_cast<wchar_t *>(malloc(((size_t)units + 1) * sizeof(wchar_t)));
  // An empty list counts 0 units and is refused here, as is a failed allocation; both give
  // ERROR_INVALID_DATA.
  if (units <= 0 || !wide) {
    free(wide);
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char *>(buffer), (int)size, wide,
                      units);
  // The size is in bytes and covers the converted units only, not the spare one allocated. The
  // list's closing NULs must be part of the caller's size.
  BOOL ok = late_SetupDiSetDeviceRegistryPropertyW(set, device, property,
                                                   reinterpret_cast<const BYTE *>(wide),
                                                   (DWORD)units * sizeof(wchar_t));
  free(wide);
  return ok;
}

/* The calls of these services that take no text, loaded late as well. */
BOOL tk_SetupFindNextLine(PINFCONTEXT in, PINFCONTEXT out) {
  return late_SetupFindNextLine(in, out);
}
void tk_SetupCloseInfFile(HINF inf) { late_SetupCloseInfFile(inf); }
BOOL tk_SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA device) {
  return late_SetupDiEnumDeviceInfo(set, index, device);
}
// A set from tk_SetupDiGetClassDevsA belongs to the caller and is given back here.
BOOL tk_SetupDiDestroyDeviceInfoList(HDEVINFO set) {
  return late_SetupDiDestroyDeviceInfoList(set);
}
CONFIGRET tk_CM_Get_DevNode_Status(PULONG status, PULONG problem, DEVINST device,
                                   ULONG flags) {
  // The outcome is in the returned CONFIGRET. If the DLL cannot be had it is CR_FAILURE and status
  // and problem are not written.
  return late_CM_Get_DevNode_Status(status, problem, device, flags);
}
