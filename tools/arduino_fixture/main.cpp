/*
** make-arduino-fixture DIR VERSION [--installed]: makes a stand-in Arduino
** folder that the wizard recognises as VERSION (see arduino_fixture.h), for
** trying the installer without a real release.
*/
#include <stdio.h>
#include <string.h>

#include "arduino/arduino.h"
#include "arduino_fixture.h"
#include "platform/console.h"

int main(int argc, char **argv) {
  int installed = 0;
  const char *args[2];
  int count = 0;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--installed") == 0)
      installed = 1;
    else if (count < 2)
      args[count++] = argv[i];
    else
      count = 3;
  }
  if (count != 2) {
    os_fprintf(stderr,
               "usage: make-arduino-fixture DIR VERSION [--installed]\n"
               "  VERSION is one of: %s\n"
               "  --installed: the archive already holds this installer's classes\n",
               supported_versions_text());
    return 2;
  }
  if (make_arduino_fixture(args[0], args[1], installed) != 0) {
    os_fprintf(stderr, "make-arduino-fixture: %s\n", fixture_error_text);
    return 1;
  }
  os_printf("made an Arduino %s folder%s in %s\n", args[1],
            installed ? " (installed)" : "", args[0]);
  return 0;
}
