/*
** The version prefix of the recognised Arduino folder and the search that
** sets it. The supported versions are exactly the payload's criteria
** entries, tried in payload order; nothing else lists them. The same
** entries give the welcome page its line of supported versions.
*/
#include <string.h>

#include "arduino/arduino.h"
#include "payload/payload.h"

static const char kCriteriaName[] = "/WINDOWS/directory_criteria.txt";

char version_prefix[64];
int version_prefix_len;

int detect_version(const char *folder) {
  for (int i = 0; i < PAYLOAD_COUNT; i++) {
    const char *name = payload_names[i];
    const char *mark = strstr(name, kCriteriaName);
    if (!mark)
      continue;
    if (check_criteria(folder, i) != 1)
      continue;
    int n = (int)(mark - name);
    if (n > (int)sizeof version_prefix - 1)
      n = (int)sizeof version_prefix - 1;
    memcpy(version_prefix, name, (size_t)n);
    version_prefix[n] = 0;
    version_prefix_len = n;
    return 1;
  }
  version_prefix[0] = 0;
  version_prefix_len = 0;
  return 0;
}

bool has_version_prefix(const char *name) {
  if (version_prefix_len <= 0)
    return true;
  return strncmp(name, version_prefix, (size_t)version_prefix_len) == 0;
}

/* Appended to by every call: the welcome page builds it once. */
static char versions_text[256];
static int versions_len;

const char *supported_versions_text(void) {
  for (int i = 0; i < PAYLOAD_COUNT; i++) {
    const char *name = payload_names[i];
    const char *mark = strstr(name, kCriteriaName);
    if (!mark)
      continue;
    if (versions_len > 0) {
      if (versions_len > 252)
        return versions_text;
      versions_text[versions_len++] = ',';
      versions_text[versions_len++] = ' ';
    }
    for (const char *p = name; p < mark && versions_len < 255; p++)
      versions_text[versions_len++] = *p;
    versions_text[versions_len] = 0;
  }
  return versions_text;
}
