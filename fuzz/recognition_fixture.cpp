/*
** The recognition fixture folder and the model of the rule format (see
** recognition_fixture.h). The model follows the rule grammar as written:
** a joined path is the folder plus the rest of the line, cut at 770
** characters and ended at the first NUL; "zipcksum:" fields are separated
** by runs of spaces and its numbers are runs of decimal digits that fit in
** 32 bits.
*/
#include "recognition_fixture.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <zip.h>

#include "fuzz_support.h"

namespace {

const char *const kMemberNames[2] = {"processing/app/Base.class",
                                     "processing/app/Editor.class"};
// Entry i belongs to kMemberNames[i] and is also the length that fixture_member_bytes(i)
// generates, so changing a size changes the member's contents and checksum too.
const uint32_t kMemberSizes[2] = {1500, 800};

// An empty folder means the fixture is not built yet. jar_stat is filled at the end of build(),
// and is_jar() gives no useful answer before that.
std::string folder;
struct stat jar_stat;

const char *const kPlainFiles[] = {"arduino.exe",
                                   "rxtxSerial.dll",
                                   "cygwin1.dll",
                                   "lib/core.jar",
                                   "lib/RXTXcomm.jar",
                                   "lib/keywords.txt",
                                   "hardware/arduino/boards.txt",
                                   "name with spaces.txt"};
const char *const kFolders[] = {"hardware/arduino/cores/", "libraries/",
                                "hardware/tools/avr/bin/", "reference/", "examples/"};

void build(void) {
  folder = fuzz_scratch_dir() + "arduino/";
  for (const char *f : kPlainFiles) {
    /* Not empty and not a zip archive: only lib/pde.jar opens as one. */
    std::string text = std::string("MZ fixture file ") + f + "\n";
    fuzz_write(folder + f, (const uint8_t *)text.data(), text.size());
  }
  for (const char *d : kFolders) {
    std::string keep = folder + d + "keep";
    fuzz_write(keep, (const uint8_t *)"", 0);
  }
  std::string jar = folder + "lib/pde.jar";
  int err = 0;
  zip_t *za = zip_open(jar.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za)
    fuzz_fail("cannot create %s", jar.c_str());
  // libzip does not copy these buffers and reads them only in zip_close(), so both strings must
  // stay alive until then.
  std::string bytes[2] = {fixture_member_bytes(0), fixture_member_bytes(1)};
  for (int i = 0; i < 2; i++) {
    zip_source_t *src = zip_source_buffer(za, bytes[i].data(), bytes[i].size(), 0);
    if (!src || zip_file_add(za, kMemberNames[i], src, 0) < 0)
      fuzz_fail("cannot add %s", kMemberNames[i]);
  }
  if (zip_close(za) != 0)
    fuzz_fail("cannot write %s", jar.c_str());
  // Taken after zip_close(), because the archive reaches its final path only there; an earlier
  // stat could record another inode.
  if (stat(jar.c_str(), &jar_stat) != 0)
    fuzz_fail("no %s", jar.c_str());
}

// Comparing device and inode instead of text lets other spellings of the path, such as
// "lib//pde.jar", count as the same archive.
bool is_jar(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && st.st_dev == jar_stat.st_dev &&
         st.st_ino == jar_stat.st_ino;
}

/* A run of decimal digits at s[*i] that fits in 32 bits. */
bool number(const std::string &s, size_t *i, uint32_t *out) {
  size_t j = *i;
  uint64_t v = 0;
  while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
    v = v * 10 + (uint64_t)(s[j] - '0');
    // Tested after each digit, so v never exceeds 4294967295 before the next multiplication and
    // the 64-bit sum cannot wrap: 4294967295 is accepted, 4294967296 is refused.
    if (v > 0xFFFFFFFFu)
      return false;
    j++;
  }
  if (j == *i)
    return false;
  *out = (uint32_t)v;
  *i = j;
  return true;
}

/* From position i: past the next space and the run of spaces after it. */
bool next_field(const std::string &s, size_t *i) {
  // The search skips whatever follows the digits: in "12ab 34" number() stops at "a", and this
  // moves on to "34".
  size_t sp = s.find(' ', *i);
  if (sp == std::string::npos)
    return false;
  while (sp < s.size() && s[sp] == ' ')
    sp++;
  *i = sp;
  return true;
}

// The search for the first space starts at flen, the length of the folder path, so a space in the
// folder's own name does not end the archive path.
int zipcksum(const std::string &joined, size_t flen) {
  size_t sp = joined.find(' ', flen);
  if (sp == std::string::npos)
    return 0;
  std::string archive = joined.substr(0, sp);
  size_t i = sp;
  while (i < joined.size() && joined[i] == ' ')
    i++;
  uint32_t v[4];
  if (!number(joined, &i, &v[0]))
    return 0;
  for (int k = 1; k < 4; k++)
    if (!next_field(joined, &i) || !number(joined, &i, &v[k]))
      return 0;
  if (!next_field(joined, &i))
    return 0;
  // The member name is the whole rest of the line, so inner or trailing spaces belong to it and
  // must match.
  std::string member = joined.substr(i);
  if (!is_jar(archive))
    return 0;
  for (int m = 0; m < 2; m++) {
    if (member != kMemberNames[m])
      continue;
    fuzz_member info = fixture_member_info(m);
    // Sizes and checksums are matched independently: for the 1500-byte member, sum A may be right
    // while only size B is 1500, and the line still passes.
    if (info.size != v[1] && info.size != v[3])
      return 0;
    return info.cksum == v[0] || info.cksum == v[2];
  }
  return 0;
}

} // namespace

fuzz_member fixture_member_info(int i) {
  static uint32_t sums[2];
  static bool known[2];
  if (!known[i]) {
    sums[i] = reference_cksum(fixture_member_bytes(i));
    known[i] = true;
  }
  return fuzz_member{kMemberNames[i], kMemberSizes[i], sums[i]};
}

std::string fixture_member_bytes(int i) {
  std::string s;
  // A fixed seed per member makes the bytes the same in every run, which keeps sizes and checksums
  // reproducible. The xorshift state must not be zero, or it would stay zero.
  uint32_t x = 0x2545F491u + (uint32_t)i;
  for (uint32_t k = 0; k < kMemberSizes[i]; k++) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    /* Half text-like, half noise, so the deflated member has some body. */
    s += (char)(k % 3 ? 'a' + (x % 7) : (x >> 8) & 0xFF);
  }
  return s;
}

uint32_t reference_cksum(const std::string &bytes) {
  uint32_t crc = 0;
  auto feed = [&crc](unsigned char b) {
    crc ^= (uint32_t)b << 24;
    for (int k = 0; k < 8; k++)
      crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  };
  for (unsigned char b : bytes)
    feed(b);
  // The length follows the data, low byte first and without leading zeros: 1500 (0x5DC) feeds
  // 0xDC, then 0x05. Empty input feeds nothing and gives 0xFFFFFFFF.
  for (uint64_t n = bytes.size(); n; n >>= 8)
    feed((unsigned char)(n & 0xFF));
  return ~crc;
}

const std::string &recognition_fixture(void) {
  if (folder.empty())
    build();
  return folder;
}

// Lines are joined by AND: the first failing one gives 0. Lines without a known keyword are
// skipped, so an empty text gives 1.
int expected_criteria(const std::string &dir, const uint8_t *text, size_t size) {
  static const char *const keywords[] = {"dir:", "file:", "zipfile:", "zipcksum:"};
  size_t pos = 0;
  while (pos < size) {
    const uint8_t *nl = (const uint8_t *)memchr(text + pos, '\n', size - pos);
    size_t len = nl ? (size_t)(nl - (text + pos)) : size - pos;
    std::string line((const char *)text + pos, len);
    // Steps over the newline too; after a last line without one, pos is size + 1 and the loop
    // ends.
    pos += len + 1;
    int kind = -1;
    for (int k = 0; k < 4 && kind < 0; k++)
      if (line.compare(0, strlen(keywords[k]), keywords[k]) == 0)
        kind = k;
    if (kind < 0)
      continue;
    std::string rest = line.substr(strlen(keywords[kind]));
    if (rest.size() > 770 - dir.size())
      rest.resize(770 - dir.size());
    std::string joined = dir + rest;
    // Drops everything from the first NUL on, so that zipcksum(), which works on the whole string,
    // sees what a C string reader would.
    joined = joined.substr(0, strlen(joined.c_str()));
    struct stat st;
    int pass;
    if (kind == 0) {
      DIR *d = opendir(joined.c_str());
      pass = d != nullptr;
      if (d)
        closedir(d);
    } else if (kind == 1) {
      pass = stat(joined.c_str(), &st) == 0;
    } else if (kind == 2) {
      pass = is_jar(joined);
    } else {
      pass = zipcksum(joined, dir.size());
    }
    if (!pass)
      return 0;
  }
  return 1;
}
