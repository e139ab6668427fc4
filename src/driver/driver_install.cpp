/*
** Driver installation and device refresh. Each staged INF that the system
** lacks is copied into the system INF store; after each copy, and from the
** driver page's "Update Driver", the hardware ids of the INF's [DeviceList]
** are offered to the device installer for attached devices, and known
** devices with those ids that are not attached are marked to get their
** driver reinstalled when they next appear. Where Windows serves the
** device itself, or refuses this program the installer, only the marks are
** made.
*/
#include <stdio.h>
#include <string.h>

#include "driver/driver.h"
#include "install/install.h"

namespace {

const int kLineTextSize = 8192;
const int kIdListSize = 32768;
const int kSystemTextSize = 800;
const int kFailureSize = 2048;

const char kDriverInstallPrefix[] = "DriverInstall,";
const char kNoText[] = "Windows gives no text for this code";

/* Hardware ids are ASCII: compared letter by letter without case. */
bool same_without_case(const char *a, const char *b) {
  for (; *a && *b; a++, b++) {
    char x = *a >= 'A' && *a <= 'Z' ? (char)(*a - 'A' + 'a') : *a;
    char y = *b >= 'A' && *b <= 'Z' ? (char)(*b - 'A' + 'a') : *b;
    if (x != y)
      return false;
  }
  return *a == *b;
}

} // namespace

HWND main_window_handle;

void set_driver_owner_window(HWND window) { main_window_handle = window; }

int install_drivers(void) {
  for (int k = 0; k < inf_list.count; k++) {
    if (inf_list.installed[k])
      continue;
    const char *path = inf_list.path[k];
    if (SetupCopyOEMInfA(path, nullptr, SPOST_NONE, 0, nullptr, 0, nullptr, nullptr)) {
      inf_list.installed[k] = 1;
      update_devices_for_inf(path);
      continue;
    }
    DWORD code = GetLastError();
    if (code == ERROR_NO_CATALOG_FOR_OEM_INF) {
      /* Not a fault of the file: say what the user can do about it. */
      report_error("%s", driver_catalog_text);
      return -1;
    }
    char system_text[kSystemTextSize];
    const char *ours = setup_error_text(code);
    if (ours)
      snprintf(system_text, sizeof system_text, "%s", ours);
    else if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0, system_text,
                            sizeof system_text, nullptr) == 0)
      snprintf(system_text, sizeof system_text, "%s", kNoText);
    char message[kFailureSize];
    snprintf(message, sizeof message,
             "Driver Installation Failed.\nAn error occurred while installing an INF "
             "file:\n%s\nWindows error: %08X = \"%s\"",
             path, (unsigned)code, system_text);
    /* As plain text: a "%" in the path or the system text stays as it is. */
    report_error("%s", message);
    return -1;
  }
  return 0;
}

namespace {

/* Calls step(path, id) for each "DriverInstall," line (exact case,
** something after the comma) of the INF's [DeviceList], id being the rest
** of the line; the sum of the results, 0 when the INF cannot be opened. */
int for_each_device_id(const char *path, int (*step)(const char *, const char *)) {
  HINF inf = SetupOpenInfFileA(path, nullptr, INF_STYLE_WIN4, nullptr);
  if (inf == INVALID_HANDLE_VALUE)
    return 0;
  static char text[kLineTextSize];
  const size_t prefix_len = sizeof kDriverInstallPrefix - 1;
  int total = 0;
  INFCONTEXT line;
  BOOL found = SetupFindFirstLineA(inf, "DeviceList", nullptr, &line);
  while (found) {
    if (SetupGetLineTextA(&line, inf, "DeviceList", nullptr, text, sizeof text,
                          nullptr) &&
        strncmp(text, kDriverInstallPrefix, prefix_len) == 0 && text[prefix_len])
      total += step(path, text + prefix_len);
    found = SetupFindNextLine(&line, &line);
  }
  SetupCloseInfFile(inf);
  return total;
}

int mark_step(const char *, const char *id) { return mark_devices_for_id(id); }

} // namespace

int update_devices_for_inf(const char *path) {
  return for_each_device_id(path, update_devices_for_id);
}

int update_devices_for_id(const char *path, const char *id) {
  int total = UpdateDriverForPlugAndPlayDevicesA(main_window_handle, id, path, 0, nullptr)
                  ? 1
                  : 0;
  return total + mark_devices_for_id(id);
}

int mark_devices_for_id(const char *id) {
  HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES);
  if (set == INVALID_HANDLE_VALUE)
    return 0;
  static char ids[kIdListSize];
  static const DWORD properties[] = {SPDRP_HARDWAREID, SPDRP_COMPATIBLEIDS};
  int total = 0;
  SP_DEVINFO_DATA device;
  for (DWORD index = 0;; index++) {
    device.cbSize = sizeof device;
    if (!SetupDiEnumDeviceInfo(set, index, &device))
      break;
    for (DWORD property : properties) {
      DWORD type = 0;
      if (SetupDiGetDeviceRegistryPropertyA(set, &device, property, &type,
                                            reinterpret_cast<PBYTE>(ids), sizeof ids - 2,
                                            nullptr) &&
          type == REG_MULTI_SZ) {
        /* Two NULs after the data, so a list that lacks its closing empty
        ** item still ends. */
        ids[sizeof ids - 2] = ids[sizeof ids - 1] = 0;
        if (multi_sz_contains(ids, id))
          total += mark_for_reinstall(set, &device);
      }
    }
  }
  SetupDiDestroyDeviceInfoList(set);
  return total;
}

int mark_for_reinstall(HDEVINFO set, PSP_DEVINFO_DATA device) {
  ULONG status = 0, problem = 0;
  if (CM_Get_DevNode_Status(&status, &problem, device->DevInst, 0) != CR_NO_SUCH_DEVINST)
    return 0;
  DWORD flags = 0;
  if (!SetupDiGetDeviceRegistryPropertyA(set, device, SPDRP_CONFIGFLAGS, nullptr,
                                         reinterpret_cast<PBYTE>(&flags), sizeof flags,
                                         nullptr))
    return 0;
  flags |= CONFIGFLAG_REINSTALL;
  return SetupDiSetDeviceRegistryPropertyA(set, device, SPDRP_CONFIGFLAGS,
                                           reinterpret_cast<const BYTE *>(&flags),
                                           sizeof flags)
             ? 1
             : 0;
}

int multi_sz_contains(const char *list, const char *id) {
  for (const char *item = list; *item; item += strlen(item) + 1)
    if (same_without_case(item, id))
      return 1;
  return 0;
}

int update_all_installed(void) {
  int total = 0;
  for (int k = 0; k < inf_list.count; k++)
    if (inf_list.installed[k])
      total += update_devices_for_inf(inf_list.path[k]);
  return total;
}

int refresh_devices(void) {
  int route = driver_route();
  if (route == DRIVER_ROUTE_INSTALL)
    return update_all_installed();
  int total = 0;
  for (int k = 0; k < inf_list.count; k++)
    if (route == DRIVER_ROUTE_SYSTEM || inf_list.installed[k])
      total += for_each_device_id(inf_list.path[k], mark_step);
  return total;
}
