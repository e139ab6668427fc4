/*
** Naming the local time zone once at program start. libzip converts the
** time of every archive member it reads or writes to local time, and with
** TZ unset the C library looks at /etc/localtime again on every such call:
** tens of thousands of stat calls per install, a third of its time.
*/
#include <stdlib.h>

#include "arduino/arduino.h"

void settle_time_zone(void) {
#ifndef _WIN32
  /* The same zone file the C library would read, named once. */
  if (!getenv("TZ"))
    setenv("TZ", ":/etc/localtime", 0);
#endif
}
