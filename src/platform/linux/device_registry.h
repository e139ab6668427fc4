/*
** The device registry of our Linux layer: the devices the system knows,
** attached or not, kept in the system folder as devices.txt. The file is
** text, one block of "key value" lines per device, blocks apart by a blank
** line; "#" starts a comment line:
**
**   device USB\VID_1D50&PID_60AC\0001     (instance id: starts a block)
**   present 1                             (1 attached now, 0 not)
**   hardware_id USB\VID_1D50&PID_60AC     (one line per item, in order)
**   compatible_id USB\Class_02            (one line per item, in order)
**   config_flags 00000020                 (hexadecimal)
**   driver /path/of/the/inf               (set by a driver update)
**
** Unknown keys are ignored. The file is replaced atomically on each write.
*/
#ifndef TAVRINKIT_LINUX_DEVICE_REGISTRY_H
#define TAVRINKIT_LINUX_DEVICE_REGISTRY_H

#include <stddef.h>

#include "platform/platform.h"

#define TK_DEVICE_ID_MAX 256
#define TK_DEVICE_LIST_MAX 4096

struct tk_device {
  char instance[TK_DEVICE_ID_MAX];
  int present;
  char hardware_ids[TK_DEVICE_LIST_MAX]; /* NUL-terminated items, then "" */
  size_t hardware_len;                   /* bytes in use, closing NUL included */
  char compatible_ids[TK_DEVICE_LIST_MAX];
  size_t compatible_len;
  DWORD config_flags;
  char driver[1024];
};

/* Reads the registry: *devices (malloc'd, free() it) and *count. A missing
** file gives no devices. 0, or -1 with errno when it cannot be read. */
int tk_devices_load(tk_device **devices, int *count);

/* Writes count devices as the whole registry, atomically. 0 or -1 (errno). */
int tk_devices_save(const tk_device *devices, int count);

/* Appends item to a device's id list (buffer list, *len bytes in use, 0 for
** a new list). 0, or -1 when it does not fit. */
int tk_device_add_id(char *list, size_t *len, const char *item);

#endif
