/*
** The device calls of our layer over the device registry of
** device_registry.h: device information sets (a snapshot of the registry),
** the hardware-id, compatible-id and config-flag properties, the node
** status of the configuration manager, and the driver update, which
** succeeds only when an attached device carries the id and then records the
** INF as that device's driver (a 32-bit caller on played 64-bit Windows
** gets ERROR_IN_WOW64, as from Windows).
*/
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "device_registry.h"
#include "handles.h"
#include "layer.h"

/* ---- the registry file ---- */

int tk_device_add_id(char *list, size_t *len, const char *item) {
  // An id list is a run of NUL-ended items closed by an empty one, and *len counts all its bytes.
  // "AB" put into an empty list gives 4 bytes; adding "C" then starts at offset 3, over the
  // closing NUL, and gives 6.
  size_t used = *len ? *len - 1 : 0; /* over the closing empty item */
  size_t n = strlen(item);
  // An empty item would read as the end of the list. The 2 is for the item's own NUL and the
  // closing one; on failure the list stays as it was.
  if (n == 0 || used + n + 2 > TK_DEVICE_LIST_MAX)
    return -1;
  memcpy(list + used, item, n + 1);
  list[used + n + 1] = 0;
  *len = used + n + 2;
  return 0;
}

// Reads the registry file into a new array that the caller frees. Returns -1 with errno set when
// the path is too long, the file cannot be opened or memory runs out.
int tk_devices_load(tk_device **devices, int *count) {
  *devices = nullptr;
  *count = 0;
  char path[4096];
  if (tk_device_registry_path(path, sizeof path) != 0) {
    errno = ENAMETOOLONG;
    return -1;
  }
  FILE *f = fopen(path, "re");
  // A registry file that does not exist yet counts as a registry without devices.
  if (!f)
    return errno == ENOENT ? 0 : -1;
  int cap = 0;
  tk_device *list = nullptr;
  tk_device *cur = nullptr;
  char line[TK_DEVICE_LIST_MAX + 64];
  while (fgets(line, sizeof line, f)) {
    size_t n = strlen(line);
    // No newline before the end of the file means the buffer was filled. The rest of the line is
    // read away, or its tail would be parsed as a line of its own.
    if (n && line[n - 1] != '\n' && !feof(f)) {
      int c; /* too long for any field: skipped */
      while ((c = fgetc(f)) != EOF && c != '\n') {
      }
      continue;
    }
    while (n && (line[n - 1] == '\n' || line[n - 1] == '\r'))
      line[--n] = 0;
    if (n == 0 || line[0] == '#')
      continue;
    // The key ends at the first space and the value is all that follows, so a driver path may hold
    // spaces itself.
    char *value = strchr(line, ' ');
    if (!value)
      continue;
    *value++ = 0;
    if (strcmp(line, "device") == 0) {
      // The array grows 16, 32, 64 and so on. realloc may move it, which is why cur is taken from
      // list again below.
      if (*count == cap) {
        int ncap = cap ? cap * 2 : 16;
        tk_device *p = static_cast<tk_device *>(realloc(list, (size_t)ncap * sizeof *p));
        if (!p) {
          free(list);
          fclose(f);
          errno = ENOMEM;
          return -1;
        }
        list = p;
        cap = ncap;
      }
      cur = &list[(*count)++];
      // Fields that the file does not mention stay zero: not present, empty id lists, no flags, no
      // driver.
      memset(cur, 0, sizeof *cur);
      snprintf(cur->instance, sizeof cur->instance, "%s", value);
    } else if (!cur) {
      // Property lines ahead of the first "device" line have no device to belong to.
      continue;
    } else if (strcmp(line, "present") == 0) {
      cur->present = atoi(value) != 0;
    } else if (strcmp(line, "hardware_id") == 0) {
      tk_device_add_id(cur->hardware_ids, &cur->hardware_len, value);
    } else if (strcmp(line, "compatible_id") == 0) {
      tk_device_add_id(cur->compatible_ids, &cur->compatible_len, value);
    } else if (strcmp(line, "config_flags") == 0) {
      // Hexadecimal without a prefix, as tk_devices_save writes it: "00000040" reads as 0x40.
      cur->config_flags = (DWORD)strtoul(value, nullptr, 16);
    } else if (strcmp(line, "driver") == 0) {
      snprintf(cur->driver, sizeof cur->driver, "%s", value);
    }
  }
  fclose(f);
  *devices = list;
  return 0;
}

namespace {

/* Appends text to a growing buffer; false without memory. */
bool append(char **buf, size_t *len, size_t *cap, const char *text) {
  // The NUL is copied but not counted in *len, so the next call writes over it. When realloc
  // fails, *buf is still the old block and remains the caller's to free.
  size_t n = strlen(text);
  if (*len + n + 1 > *cap) {
    size_t ncap = *cap ? *cap : 4096;
    // With 4000 bytes used and 200 to add, 4201 are needed, so 4096 doubles to 8192.
    while (ncap < *len + n + 1)
      ncap *= 2;
    char *p = static_cast<char *>(realloc(*buf, ncap));
    if (!p)
      return false;
    *buf = p;
    *cap = ncap;
  }
  memcpy(*buf + *len, text, n + 1);
  *len += n;
  return true;
}

// Writes one "key item" line for each item of the list, the form tk_devices_load reads back. A
// null list writes nothing.
bool append_list(char **buf, size_t *len, size_t *cap, const char *key,
                 const char *list) {
  for (const char *p = list; p && *p; p += strlen(p) + 1)
    if (!append(buf, len, cap, key) || !append(buf, len, cap, " ") ||
        !append(buf, len, cap, p) || !append(buf, len, cap, "\n"))
      return false;
  return true;
}

} // namespace

// Builds the whole file in memory before writing, so running out of memory leaves the old file
// alone. Only the fields of the records are written: comments and unknown keys in the old file are
// not carried over.
int tk_devices_save(const tk_device *devices, int count) {
  char path[4096], dir[4096];
  if (tk_device_registry_path(path, sizeof path) != 0 ||
      tk_system_dir(dir, sizeof dir) != 0) {
    errno = ENAMETOOLONG;
    return -1;
  }
  if (tk_make_dirs(dir) != 0)
    return -1;
  char *buf = nullptr;
  size_t len = 0, cap = 0;
  bool ok = append(&buf, &len, &cap, "# devices known to the system\n");
  for (int k = 0; ok && k < count; k++) {
    const tk_device *d = &devices[k];
    char head[TK_DEVICE_ID_MAX + 64], flags[32];
    // The "device" line must lead its block, because the loader gives each property line to the
    // last device it saw.
    snprintf(head, sizeof head, "\ndevice %s\npresent %d\n", d->instance, d->present);
    snprintf(flags, sizeof flags, "config_flags %08X\n", (unsigned)d->config_flags);
    ok = append(&buf, &len, &cap, head) &&
         append_list(&buf, &len, &cap, "hardware_id",
                     d->hardware_len ? d->hardware_ids : nullptr) &&
         append_list(&buf, &len, &cap, "compatible_id",
                     d->compatible_len ? d->compatible_ids : nullptr) &&
         append(&buf, &len, &cap, flags);
    if (ok && d->driver[0])
      ok = append(&buf, &len, &cap, "driver ") && append(&buf, &len, &cap, d->driver) &&
           append(&buf, &len, &cap, "\n");
  }
  int r = -1;
  if (!ok)
    errno = ENOMEM;
  else
    r = tk_write_file_atomic(path, buf, len);
  free(buf);
  return r;
}

/* ---- device instance handles ---- */

namespace {

/* DEVINST numbers: index + 1 into the instance ids seen by this process,
** so that a number keeps naming the same device across sets. */
char (*devinst_names)[TK_DEVICE_ID_MAX];
// Names are only ever added, and keep their index; CM_Get_DevNode_Status relies on this to turn a
// number back into an instance id.
int devinst_count, devinst_cap;

// Returns the number of instance, adding it when new. The first id seen gets 1, and gets 1 again
// when spelled in another case. 0 means no memory, so it is never a valid number.
DEVINST devinst_for(const char *instance) {
  for (int k = 0; k < devinst_count; k++)
    if (strcasecmp(devinst_names[k], instance) == 0)
      return (DEVINST)k + 1;
  if (devinst_count == devinst_cap) {
    int ncap = devinst_cap ? devinst_cap * 2 : 32;
    void *p = realloc(devinst_names, (size_t)ncap * TK_DEVICE_ID_MAX);
    if (!p)
      return 0;
    devinst_names = static_cast<char(*)[TK_DEVICE_ID_MAX]>(p);
    devinst_cap = ncap;
  }
  snprintf(devinst_names[devinst_count], TK_DEVICE_ID_MAX, "%s", instance);
  return (DEVINST)++devinst_count;
}

// The header must stay the first member, since set_from and destroy_set cast between the two
// pointers. devices[k] and numbers[k] describe the same device, and the set owns both arrays.
struct devinfo_set {
  tk_handle header;
  tk_device *devices;
  DEVINST *numbers;
  int count;
};

void destroy_set(tk_handle *h) {
  devinfo_set *s = reinterpret_cast<devinfo_set *>(h);
  free(s->devices);
  free(s->numbers);
  free(s);
}

/* The open device set of handle set, or null with ERROR_INVALID_HANDLE. */
devinfo_set *set_from(HDEVINFO set) {
  devinfo_set *s = reinterpret_cast<devinfo_set *>(tk_handle_get(set, TK_HANDLE_DEVINFO));
  if (!s)
    SetLastError(ERROR_INVALID_HANDLE);
  return s;
}

/* Whether the caller's device record is one of ours to fill or read; sets
** the last error when not. */
bool device_record_ok(PSP_DEVINFO_DATA device) {
  // The caller must fill in cbSize before the call, as with the Windows functions.
  if (device && device->cbSize == sizeof(SP_DEVINFO_DATA))
    return true;
  SetLastError(TK_ERROR_INVALID_USER_BUFFER);
  return false;
}

/* The member of set that device names, or null (last error set). */
tk_device *member(HDEVINFO set, PSP_DEVINFO_DATA device) {
  devinfo_set *s = set_from(set);
  if (!s || !device_record_ok(device))
    return nullptr;
  // Reserved is the index plus 1 that SetupDiEnumDeviceInfo stored, so a zeroed record is refused.
  // Comparing DevInst as well refuses a record from another set whose device at that position
  // differs.
  ULONG_PTR k = device->Reserved;
  if (k < 1 || k > (ULONG_PTR)s->count || s->numbers[k - 1] != device->DevInst) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return &s->devices[k - 1];
}

bool list_has(const char *list, size_t len, const char *id) {
  if (!len)
    return false;
  for (const char *p = list; *p; p += strlen(p) + 1)
    if (strcasecmp(p, id) == 0)
      return true;
  return false;
}

/* True when the instance id's enumerator (its text before the first "\")
** is enumerator, case ignored. */
bool from_enumerator(const char *instance, const char *enumerator) {
  size_t n = strlen(enumerator);
  // Equal first n characters prove that instance[n] can be read. The character there must end the
  // enumerator: "USB" takes "USB\X" but not "USBSTOR\X".
  return strncasecmp(instance, enumerator, n) == 0 &&
         (instance[n] == '\\' || instance[n] == 0);
}

} // namespace

// Takes a filtered snapshot of the registry. A set without devices is still a success; the first
// enumeration call then reports ERROR_NO_MORE_ITEMS.
HDEVINFO SetupDiGetClassDevsA(const GUID *class_guid, PCSTR enumerator, HWND,
                              DWORD flags) {
  if (!class_guid && !(flags & DIGCF_ALLCLASSES)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  tk_device *all = nullptr;
  int count = 0;
  if (tk_devices_load(&all, &count) != 0) {
    SetLastError(tk_error_from_errno(errno));
    return INVALID_HANDLE_VALUE;
  }
  devinfo_set *s = static_cast<devinfo_set *>(calloc(1, sizeof(devinfo_set)));
  // One entry more than needed, because calloc of zero entries may return null, which would look
  // like a lack of memory.
  DEVINST *numbers = static_cast<DEVINST *>(calloc((size_t)count + 1, sizeof(DEVINST)));
  if (!s || !numbers) {
    free(s);
    free(numbers);
    free(all);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  /* The registry keeps no setup classes: a set of one class is empty. */
  int kept = 0;
  // Kept devices move down in the same array. kept never passes k, so no entry is overwritten
  // before it is read: with device 1 of 0, 1, 2 left out, device 2 lands in slot 1.
  for (int k = 0; k < count; k++) {
    if (!(flags & DIGCF_ALLCLASSES))
      continue;
    if ((flags & DIGCF_PRESENT) && !all[k].present)
      continue;
    if (enumerator && !from_enumerator(all[k].instance, enumerator))
      continue;
    DEVINST number = devinst_for(all[k].instance);
    if (!number)
      continue;
    if (kept != k)
      all[kept] = all[k];
    numbers[kept++] = number;
  }
  s->header = {TK_HANDLE_MAGIC, TK_HANDLE_DEVINFO, destroy_set};
  // From here the set owns both arrays, and destroy_set frees them.
  s->devices = all;
  s->numbers = numbers;
  s->count = kept;
  return s;
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA device) {
  devinfo_set *s = set_from(set);
  if (!s || !device_record_ok(device))
    return FALSE;
  if (index >= (DWORD)s->count) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  // No setup class is known for the device, so the GUID is all zero.
  memset(&device->ClassGuid, 0, sizeof device->ClassGuid);
  device->DevInst = s->numbers[index];
  device->Reserved = (ULONG_PTR)index + 1;
  return TRUE;
}

// Answers from the set's snapshot. A caller can pass a null buffer to learn the size first;
// data_type is written only when the data is copied.
BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA device,
                                       DWORD property, PDWORD data_type, PBYTE buffer,
                                       DWORD size, PDWORD required_size) {
  tk_device *d = member(set, device);
  if (!d)
    return FALSE;
  const void *data;
  DWORD len, type;
  switch (property) {
  case SPDRP_HARDWAREID:
    data = d->hardware_ids;
    // The length takes in the closing empty item, so the bytes form a complete REG_MULTI_SZ.
    len = (DWORD)d->hardware_len;
    type = REG_MULTI_SZ;
    break;
  case SPDRP_COMPATIBLEIDS:
    data = d->compatible_ids;
    len = (DWORD)d->compatible_len;
    type = REG_MULTI_SZ;
    break;
  case SPDRP_CONFIGFLAGS:
    data = &d->config_flags;
    len = sizeof(DWORD);
    type = REG_DWORD;
    break;
  default:
    SetLastError(TK_ERROR_INVALID_REG_PROPERTY);
    return FALSE;
  }
  if (len == 0) {
    SetLastError(ERROR_INVALID_DATA); /* the device has no such list */
    return FALSE;
  }
  if (required_size)
    *required_size = len;
  if (!buffer || size < len) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  memcpy(buffer, data, len);
  if (data_type)
    *data_type = type;
  return TRUE;
}

BOOL SetupDiSetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA device,
                                       DWORD property, const BYTE *buffer, DWORD size) {
  tk_device *d = member(set, device);
  if (!d)
    return FALSE;
  if (property != SPDRP_CONFIGFLAGS) {
    SetLastError(TK_ERROR_INVALID_REG_PROPERTY);
    return FALSE;
  }
  if (!buffer || size != sizeof(DWORD)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD value;
  // Copied bytewise because a BYTE buffer need not be aligned for a DWORD.
  memcpy(&value, buffer, sizeof value);
  /* Written through to the registry as it is now, not as the snapshot was. */
  tk_device *all = nullptr;
  int count = 0;
  if (tk_devices_load(&all, &count) != 0) {
    SetLastError(tk_error_from_errno(errno));
    return FALSE;
  }
  int k = 0;
  // Searched by instance id, since positions in a filtered or older snapshot need not match those
  // in the file.
  while (k < count && strcasecmp(all[k].instance, d->instance) != 0)
    k++;
  if (k == count) {
    free(all);
    SetLastError(ERROR_NO_SUCH_DEVINST);
    return FALSE;
  }
  all[k].config_flags = value;
  int r = tk_devices_save(all, count);
  // Kept before free, which may change errno.
  int err = errno;
  free(all);
  if (r != 0) {
    SetLastError(tk_error_from_errno(err));
    return FALSE;
  }
  // The snapshot follows only after a successful save. Other open sets keep the value they were
  // made with.
  d->config_flags = value;
  return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) {
  devinfo_set *s = set_from(set);
  if (!s)
    return FALSE;
  // Ends in destroy_set, which frees s.
  tk_handle_close(&s->header);
  return TRUE;
}

// Reads the registry afresh and needs no open set, so a number still works after its set is
// destroyed.
CONFIGRET CM_Get_DevNode_Status(PULONG status, PULONG problem, DEVINST device, ULONG) {
  if (!status || !problem)
    return TK_CR_INVALID_POINTER;
  if (device < 1 || device > (DEVINST)devinst_count)
    return CR_NO_SUCH_DEVINST;
  tk_device *all = nullptr;
  int count = 0;
  if (tk_devices_load(&all, &count) != 0)
    return CR_NO_SUCH_DEVINST;
  // An unknown device and one that is not present give this same result, with *status and *problem
  // left untouched.
  CONFIGRET r = CR_NO_SUCH_DEVINST;
  for (int k = 0; k < count; k++) {
    if (strcasecmp(all[k].instance, devinst_names[device - 1]) != 0)
      continue;
    if (all[k].present) {
      *status = 0x0000000A; /* driver loaded, started */
      *problem = 0;
      r = CR_SUCCESS;
    }
    break;
  }
  free(all);
  return r;
}

BOOL UpdateDriverForPlugAndPlayDevicesA(HWND, LPCSTR hardware_id, LPCSTR inf_path, DWORD,
                                        PBOOL reboot_required) {
  // Cleared before the checks, so the caller finds FALSE after a failure too.
  if (reboot_required)
    *reboot_required = FALSE;
  if (!hardware_id || !hardware_id[0] || !inf_path || !inf_path[0]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (tk_played_wow64()) {
    SetLastError(ERROR_IN_WOW64);
    return FALSE;
  }
  // Opened only to see that it can be read as an INF; what gets recorded is the path.
  HINF inf = SetupOpenInfFileA(inf_path, nullptr, INF_STYLE_WIN4, nullptr);
  if (inf == INVALID_HANDLE_VALUE)
    return FALSE; /* its last error stands */
  SetupCloseInfFile(inf);
  tk_device *all = nullptr;
  int count = 0;
  if (tk_devices_load(&all, &count) != 0) {
    SetLastError(tk_error_from_errno(errno));
    return FALSE;
  }
  int matched = 0;
  for (int k = 0; k < count; k++) {
    tk_device *d = &all[k];
    // Hardware and compatible ids count alike, and devices that are not present are passed over.
    if (!d->present || !(list_has(d->hardware_ids, d->hardware_len, hardware_id) ||
                         list_has(d->compatible_ids, d->compatible_len, hardware_id)))
      continue;
    // Changes only the loaded copy; one save below stores the path for all matching devices
    // together.
    snprintf(d->driver, sizeof d->driver, "%s", inf_path);
    matched++;
  }
  if (!matched) {
    free(all);
    SetLastError(ERROR_NO_SUCH_DEVINST);
    return FALSE;
  }
  int r = tk_devices_save(all, count);
  int err = errno;
  free(all);
  if (r != 0) {
    SetLastError(tk_error_from_errno(err));
    return FALSE;
  }
  return TRUE;
}
