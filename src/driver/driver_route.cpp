/*
** What this Windows lets the driver step do, from its real version and
** bitness. Since Windows 10 the system's own USB serial driver serves
** every CDC ACM device, so there is nothing to install; a 32-bit program
** on 64-bit Windows is refused every driver installation, which only a
** 64-bit program may do.
*/
#include <string.h>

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
