/*
** The small Arduino-like folder that the recognition fuzz targets test rule
** texts against, and an independent model of what each rule line should
** give for it.
**
** The folder holds a few plain files, a few folders and lib/pde.jar, a real
** zip archive with two members of known bytes. The model answers each rule
** line from what the fixture is known to hold (file types by stat, archive
** identity by inode, member checksums by a bitwise CRC), without sharing
** code with the recognition module, so a fuzz target can compare the two.
*/
#ifndef TK_RECOGNITION_FIXTURE_H
#define TK_RECOGNITION_FIXTURE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

/* The fixture's members: name, size and POSIX cksum value. */
struct fuzz_member {
  const char *name;
  uint32_t size;
  uint32_t cksum;
};
/* Member i (0: processing/app/Base.class, 1: processing/app/Editor.class). */
fuzz_member fixture_member_info(int i);

/* Builds the folder once per process below the scratch folder and returns
** its path (ending in "/"). */
const std::string &recognition_fixture(void);

/* The bytes of fixture member i (0 or 1). */
std::string fixture_member_bytes(int i);

/* POSIX cksum of bytes, computed bit by bit. */
uint32_t reference_cksum(const std::string &bytes);

/* What check_criteria should return for rule text over folder (the
** fixture), by the rules of the format; the archive tests hold only for
** the fixture's own lib/pde.jar. Inputs holding ".." are not modelled. */
int expected_criteria(const std::string &folder, const uint8_t *text, size_t size);

#endif
