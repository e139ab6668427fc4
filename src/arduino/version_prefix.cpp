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

/* The first occurrence of the criteria name in name, or null. The marker
** begins with "/", so only the slashes need a look. */
static const char *criteria_mark(const char *name) {
  for (const char *p = strchr(name, '/'); p; p = strchr(p + 1, '/'))
    if (strncmp(p, kCriteriaName, sizeof kCriteriaName - 1) == 0)
      return p;
  return nullptr;
}

/* Recognition runs on every click, and walking all names each time would
** cost more than rejecting a folder does. The table never changes, so the
** criteria entries are found once; with more than fit here, every call
** walks the table as before. */
static int criteria_entries[64];
static int criteria_count = -1; /* -1: not looked yet; -2: too many */

static void find_criteria_entries(void) {
  criteria_count = 0;
  for (int i = 0; i < PAYLOAD_COUNT; i++) {
    if (!criteria_mark(payload_names[i]))
      continue;
    if (criteria_count == (int)(sizeof criteria_entries / sizeof criteria_entries[0])) {
      criteria_count = -2;
      return;
    }
    criteria_entries[criteria_count++] = i;
  }
}

char version_prefix[64];
int version_prefix_len;

/* 1 after setting the prefix from entry i, when its rules pass folder. */
static int try_entry(const char *folder, int i) {
  const char *name = payload_names[i];
  const char *mark = criteria_mark(name);
  if (!mark || check_criteria(folder, i) != 1)
    return 0;
  int n = (int)(mark - name);
  if (n > (int)sizeof version_prefix - 1)
    n = (int)sizeof version_prefix - 1;
  memcpy(version_prefix, name, (size_t)n);
  version_prefix[n] = 0;
  version_prefix_len = n;
  return 1;
}

int detect_version(const char *folder) {
  if (criteria_count == -1)
    find_criteria_entries();
  if (criteria_count >= 0) {
    for (int k = 0; k < criteria_count; k++)
      if (try_entry(folder, criteria_entries[k]))
        return 1;
  } else {
    for (int i = 0; i < PAYLOAD_COUNT; i++)
      if (try_entry(folder, i))
        return 1;
  }
  forget_version();
  return 0;
}

void forget_version(void) {
  version_prefix[0] = 0;
  version_prefix_len = 0;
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
    const char *mark = criteria_mark(name);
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
