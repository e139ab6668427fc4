/* TODO stub */
#include "arduino/arduino.h"
char version_prefix[64];
int version_prefix_len;
int detect_version(const char *) { return 0; }
const char *supported_versions_text(void) { return ""; }
