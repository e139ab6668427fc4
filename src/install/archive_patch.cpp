/*
** Patching the editor's Java archive: one payload class entry becomes the
** member of the same name, replacing it when the archive holds that exact
** name and adding it otherwise. Every entry is committed on its own; libzip
** writes the changed archive to a temporary file and renames it over the
** old one, so a failed commit leaves the archive of the last good commit.
*/
#include <stdio.h>
#include <zip.h>

#include "arduino/arduino.h"
#include "install/install.h"
#include "payload/payload.h"

int patch_archive(const char *base, int index, const char *member) {
  if (index < 0 || index >= PAYLOAD_COUNT) {
    report_error("Unable to find payload entry %d.", index);
    return -1;
  }
  const char *value = lookup_location("ARDUINO_JAR_FILE");
  if (!value) {
    report_error("Location \"%s\" is not defined for this Arduino version.",
                 "ARDUINO_JAR_FILE");
    return -1;
  }
  char jar[256];
  snprintf(jar, sizeof jar, "%s", value);
  char path[260];
  int n = snprintf(path, sizeof path, "%s%s", base, jar);
  if (n < 0 || n >= (int)sizeof path) {
    report_error("Unable to open file \"%s\", its path is too long.", jar);
    return -1;
  }

  int err = 0;
  zip_t *za = zip_open(path, 0, &err);
  if (!za) {
    report_error("Unable to open file \"%s\".", jar);
    return -1;
  }
  /* freep 0: the payload is constant and never freed. */
  zip_source_t *src = zip_source_buffer(za, payload_data[index], payload_sizes[index], 0);
  if (!src) {
    zip_discard(za);
    report_error("Error decompression allocating buffer.");
    return -1;
  }
  zip_int64_t at = zip_name_locate(za, member, 0);
  const char *word = at >= 0 ? "replacing" : "adding";
  int ok = at >= 0 ? zip_file_replace(za, (zip_uint64_t)at, src, 0) == 0
                   : zip_file_add(za, member, src, 0) >= 0;
  if (!ok) {
    zip_source_free(src); /* still ours when the archive refused it */
    zip_discard(za);
    report_error("Unable to write to \"%s\", %s object \"%s\".", jar, word, member);
    return -1;
  }
  if (zip_close(za) != 0) {
    zip_discard(za);
    report_error("Unable to write changes to \"%s\", %s object \"%s\".", jar, word,
                 member);
    return -1;
  }
  return 0;
}
