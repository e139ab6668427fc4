/*
** What this Windows lets the driver step do, from its real version and
** bitness. Since Windows 10 the system's own USB serial driver serves
** every CDC ACM device, so there is nothing to install; a 32-bit program
** on 64-bit Windows is refused every driver installation, which only a
** 64-bit program may do.
*/
#include <string.h>

#include "driver/admin.h"
#include "driver/driver.h"

int driver_route(void) {
  OSVERSIONINFOW version;
  memset(&version, 0, sizeof version);
  version.dwOSVersionInfoSize = sizeof version;
  if (RtlGetVersion(&version) == 0 && version.dwMajorVersion >= 10)
    return DRIVER_ROUTE_SYSTEM;
  BOOL wow64 = FALSE;
  if (IsWow64Process(GetCurrentProcess(), &wow64) && wow64)
    return DRIVER_ROUTE_64BIT;
  return DRIVER_ROUTE_INSTALL;
}

int driver_state(bool *checked, bool *installed) {
  int route = driver_route();
  if (!*installed && !*checked) {
    stage_inf_files();
    /* Served by the system's own driver: the slow installed check would
    ** decide nothing. */
    if (route != DRIVER_ROUTE_SYSTEM && mark_installed_infs() == 0)
      *installed = true;
    *checked = true;
  }
  if (*installed)
    return DRIVER_STATE_INSTALLED;
  if (route == DRIVER_ROUTE_SYSTEM)
    return DRIVER_STATE_SYSTEM;
  if (route == DRIVER_ROUTE_64BIT)
    return DRIVER_STATE_NEEDS_64BIT;
  return is_admin() ? DRIVER_STATE_CAN_INSTALL : DRIVER_STATE_NEEDS_ADMIN;
}
