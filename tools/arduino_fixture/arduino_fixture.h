/*
** Arduino folders for tests, benchmarks and trying the wizard: the real
** releases are not ours to ship, so this makes a stand-in that passes one
** version's recognition rules as the linked payload carries them. Files
** are small placeholders; lib/pde.jar is a real zip archive whose checked
** members have exactly the size and checksum that the rules accept.
*/
#ifndef TAVRINKIT_ARDUINO_FIXTURE_H
#define TAVRINKIT_ARDUINO_FIXTURE_H

#include <stdint.h>

/* The message of the last failure of make_arduino_fixture. */
extern char fixture_error_text[512];

/* Makes in dir (created with its parents when missing; with or without a
** trailing "/"; on Windows also a drive path such as "C:/x" or "C:\x",
** with either separator) an Arduino folder of version (a version prefix of the
** linked payload, such as "0022"): the usual files and folders of a
** release, every file and folder that the version's rule lines name, and
** every archive they name, lib/pde.jar always. Each "zipcksum:" member
** gets size A and checksum A (a fresh release) or, when installed is
** non-zero, the payload's own class of that name (the state this installer
** leaves; forged to size B and checksum B when the payload lacks it); an
** installed archive also holds every class under the version's WINDOWS/.
** Existing files are replaced. 0 on success; -1 with a message in
** fixture_error_text (unknown version, a file that cannot be written). */
int make_arduino_fixture(const char *dir, const char *version, int installed);

/* Fills out[0 .. size) with filler text that names label and chooses the
** last four bytes so that the cksum checksum of the whole is sum. size must
** be at least 4. 0, or -1 with a message. */
int forge_cksum_bytes(unsigned char *out, uint32_t size, uint32_t sum, const char *label);

/* One member of an archive to write: its name and bytes (not copied). */
struct fixture_member {
  const char *name;
  const unsigned char *bytes;
  uint32_t size;
};

/* Writes a zip archive at path (replacing what is there, making missing
** folders) that holds the members in order, compressed. 0, or -1 with a
** message. */
int write_fixture_zip(const char *path, const fixture_member *members, int count);

#endif
