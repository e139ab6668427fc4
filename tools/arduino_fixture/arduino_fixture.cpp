/*
** Making stand-in Arduino folders. The layout follows an unpacked Windows
** release (the editor's program, its libraries and folders), completed by
** whatever the version's rule lines in the linked payload name. The numbers
** of the archive members come from those same rule lines, so a payload with
** new rules needs no change here. A member's bytes are forged: the checksum
** is a CRC, a linear function, so four chosen bytes at the end reach any
** value for any length.
*/
#include "arduino_fixture.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <zip.h>

#include "arduino/arduino.h"
#include "payload/payload.h"
#include "platform/files.h"

char fixture_error_text[512];

namespace {

// Always returns -1, so a caller can record the reason and fail in one return statement. A message
// longer than the buffer is cut, still with its terminator.
__attribute__((format(printf, 1, 2))) int fixture_fail(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  vsnprintf(fixture_error_text, sizeof fixture_error_text, format, ap);
  va_end(ap);
  return -1;
}

/* ---- forging ---- */

uint32_t kTable[256];
// Invertible because the 256 table entries all have different low bytes; step_back depends on
// that.
uint8_t kLowByteIndex[256]; /* i with kTable[i] & 0xFF == b */

// Fills both tables on the first call only. Must run before step_back, which would otherwise read
// zeros.
void build_tables(void) {
  static bool built = false;
  if (built)
    return;
  for (uint32_t i = 0; i < 256; i++) {
    // The register works from its top bit down, so the index enters at the top. For i = 1, seven
    // shifts reach 0x80000000 and the eighth leaves 0x04C11DB7, so kLowByteIndex[0xB7] becomes 1.
    uint32_t c = i << 24;
    for (int bit = 0; bit < 8; bit++)
      c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : (c << 1);
    kTable[i] = c;
    kLowByteIndex[c & 0xFF] = (uint8_t)i;
  }
  built = true;
}

/* The register before one step that fed byte b and left crc. */
uint32_t step_back(uint32_t crc, uint8_t b) {
  // A forward step is (old << 8) ^ kTable[(old >> 24) ^ b]. The shifted part has a zero low byte,
  // so the low byte of crc comes from the table entry alone and identifies it.
  uint32_t idx = kLowByteIndex[crc & 0xFF];
  uint32_t shifted = crc ^ kTable[idx]; /* the old register shifted left by 8 */
  // The shift lost the old top byte, but idx is that byte xor b, so xor with b brings it back.
  // Feeding 1 to register 0 gives 0x04C11DB7; undoing it finds idx 1, shifted 0 and top byte 1 ^ 1
  // = 0, which is register 0 again.
  return (shifted >> 8) | ((idx ^ b) << 24);
}

/* ---- files ---- */

/* A folder separator: on Windows a backslash as well. */
bool is_sep(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

/* Length of the root that path starts with, which is never made: "/", or
** on Windows a drive ("C:" or "C:/"). */
size_t root_length(const char *path) {
#ifdef _WIN32
  // "C:/x" gives 3 and "C:x" gives 2. Each character is read only after the one before it has
  // matched, so a short path is not read past its terminator.
  if (((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
      path[1] == ':')
    return is_sep(path[2]) ? 3 : 2;
#endif
  return is_sep(path[0]) ? 1 : 0;
}

// Makes path and each missing folder above it by cutting a copy at one separator after another:
// "/a/b" makes "/a", then "/a/b". Folders that exist already are accepted, and a closing separator
// is allowed.
int make_dirs(const char *path) {
  char work[1024];
  int n = snprintf(work, sizeof work, "%s", path);
  if (n < 0 || (size_t)n >= sizeof work)
    return fixture_fail("path too long: %s", path);
  size_t root = root_length(work);
  if (work[root] == 0)
    return 0; /* the root itself */
  // Starts one past the root's end, because the character there belongs to the first name and a
  // cut at that point would leave only the root.
  for (char *p = work + root + 1;; p++) {
    if (!is_sep(*p) && *p != 0)
      continue;
    char saved = *p;
    *p = 0;
    // The result is not judged yet, since failure is normal for a folder that exists. os_stat
    // below decides, and errno is saved first because that call may change it.
    int made = os_mkdir(work, 0755);
    int error = errno;
    struct stat st;
    if (os_stat(work, &st) != 0 || !S_ISDIR(st.st_mode)) {
      // EEXIST here means that something other than a folder has the name, which gets the other
      // message.
      if (made != 0 && error != EEXIST)
        return fixture_fail("cannot make folder %s: %s", work, strerror(error));
      return fixture_fail("%s is not a folder", work);
    }
    *p = saved;
    // saved is tested first: when it is 0, p stands on the terminator and p[1] lies beyond the
    // string.
    if (saved == 0 || p[1] == 0)
      return 0;
  }
}

/* Makes the folders above path. */
int make_parent_dirs(const char *path) {
  char work[1024];
  int n = snprintf(work, sizeof work, "%s", path);
  if (n < 0 || (size_t)n >= sizeof work)
    return fixture_fail("path too long: %s", path);
  char *slash = nullptr;
  // The search starts after the root, so "/file" finds no separator and nothing is made, while
  // "/a/b.txt" is cut to "/a".
  for (char *p = work + root_length(work); *p; p++)
    if (is_sep(*p))
      slash = p;
  if (!slash)
    return 0;
  *slash = 0;
  return make_dirs(work);
}

// Replaces a file that exists and makes the folders above it as needed.
int write_bytes(const char *path, const void *bytes, size_t size) {
  if (make_parent_dirs(path) != 0)
    return -1;
  FILE *f = os_fopen(path, "wb");
  if (!f)
    return fixture_fail("cannot write %s: %s", path, strerror(errno));
  bool ok = fwrite(bytes, 1, size, f) == size;
  // fclose comes first in the expression so that the file is closed even after a short write. Its
  // result counts too, because buffered bytes may reach the disk only then.
  ok = fclose(f) == 0 && ok;
  if (!ok)
    return fixture_fail("cannot write %s", path);
  return 0;
}

// Adds a "/" only when dir does not end in a separator. An empty dir would turn rel into a path
// from the root; make_arduino_fixture refuses one before any call gets here.
int join(char *out, size_t size, const char *dir, const char *rel) {
  size_t len = strlen(dir);
  const char *sep = (len > 0 && is_sep(dir[len - 1])) ? "" : "/";
  int n = snprintf(out, size, "%s%s%s", dir, sep, rel);
  if (n < 0 || (size_t)n >= size)
    return fixture_fail("path too long: %s%s%s", dir, sep, rel);
  return 0;
}

/* ---- what a release holds ---- */

const char kBoards[] = "# Boards of the stand-in Arduino folder.\n"
                       "\n"
                       "uno.name=Arduino Uno\n"
                       "uno.upload.protocol=stk500\n"
                       "uno.upload.maximum_size=32256\n"
                       "uno.upload.speed=115200\n"
                       "uno.bootloader.path=optiboot\n"
                       "uno.build.mcu=atmega328p\n"
                       "uno.build.f_cpu=16000000L\n"
                       "uno.build.core=arduino\n"
                       "\n"
                       "diecimila.name=Arduino Diecimila or Duemilanove w/ ATmega168\n"
                       "diecimila.upload.protocol=stk500\n"
                       "diecimila.upload.maximum_size=14336\n"
                       "diecimila.upload.speed=19200\n"
                       "diecimila.build.mcu=atmega168\n"
                       "diecimila.build.f_cpu=16000000L\n"
                       "diecimila.build.core=arduino\n";

const char kKeywords[] = "# Keywords of the stand-in editor.\n"
                         "setup\tKEYWORD3\n"
                         "loop\tKEYWORD3\n"
                         "digitalWrite\tKEYWORD2\n"
                         "HIGH\tLITERAL1\n";

const char kManifest[] = "Manifest-Version: 1.0\r\n"
                         "Created-By: make-arduino-fixture\r\n"
                         "Main-Class: processing.app.Base\r\n"
                         "\r\n";

/* The files of an unpacked release that the wizard looks at or writes
** beside; the version's rules may name more. */
const char *const kReleaseFiles[] = {"arduino.exe",
                                     "rxtxSerial.dll",
                                     "cygwin1.dll",
                                     "lib/core.jar",
                                     "lib/RXTXcomm.jar",
                                     "lib/keywords.txt",
                                     "lib/preferences.txt",
                                     "hardware/arduino/boards.txt",
                                     "hardware/arduino/cores/arduino/main.cpp",
                                     "hardware/tools/avr/bin/avr-gcc.exe",
                                     "libraries/EEPROM/EEPROM.h",
                                     "reference/index.html",
                                     "examples/1.Basics/Blink/Blink.pde"};

// Gives boards.txt and keywords.txt real contents and every other name one line of text, even a
// .jar or .exe. A .jar that the rules name as an archive is replaced later by build_archive.
int write_release_file(const char *dir, const char *rel, const char *version) {
  char path[1024];
  if (join(path, sizeof path, dir, rel) != 0)
    return -1;
  if (strcmp(rel, "hardware/arduino/boards.txt") == 0)
    return write_bytes(path, kBoards, sizeof kBoards - 1);
  if (strcmp(rel, "lib/keywords.txt") == 0)
    return write_bytes(path, kKeywords, sizeof kKeywords - 1);
  char text[512];
  int n = snprintf(text, sizeof text,
                   "Stand-in for %s of an Arduino %s folder (make-arduino-fixture).\n",
                   rel, version);
  if (n < 0)
    return fixture_fail("cannot format the text of %s", rel);
  // The length is taken from the text itself, since n would be larger than what the buffer holds
  // if the line had been cut.
  return write_bytes(path, text, strlen(text));
}

/* ---- the rules of the version ---- */

struct MemberRule {
  char archive[260];
  char member[260];
  // Checksum and size of the member as shipped (a) and after installation (b); build_archive picks
  // one pair by its installed argument.
  uint32_t sum_a, size_a, sum_b, size_b;
};

const int kMaxRules = 32;
// Only the first rule_count entries are valid, and they belong to the version being built.
MemberRule rules[kMaxRules];
int rule_count;

const int kMaxArchives = 8;
char archives[kMaxArchives][260];
int archive_count;

// Keeps each archive once, in order of first mention, so that several rules about one archive lead
// to a single build.
void note_archive(const char *rel) {
  for (int i = 0; i < archive_count; i++)
    if (strcmp(archives[i], rel) == 0)
      return;
  if (archive_count < kMaxArchives)
    snprintf(archives[archive_count++], sizeof archives[0], "%s", rel);
}

/* Walks the rule lines: makes what "file:" and "dir:" name, collects the
** archives and the "zipcksum:" members. */
int follow_rules(const char *dir, const char *version, int entry) {
  const char *data = (const char *)payload_data[entry];
  size_t n = payload_sizes[entry];
  size_t pos = 0;
  while (pos < n) {
    // The payload entry is counted bytes, not a C string, so the search is bounded and the line is
    // copied out to get a terminator.
    const char *lf = (const char *)memchr(data + pos, '\n', n - pos);
    size_t len = lf ? (size_t)(lf - (data + pos)) : n - pos;
    char line[1024];
    if (len >= sizeof line)
      return fixture_fail("rule line too long in %s", payload_names[entry]);
    memcpy(line, data + pos, len);
    line[len] = 0;
    // Steps over the newline too. After a last line without one, pos becomes n + 1, which still
    // ends the loop.
    pos += len + 1;

    char path[1024];
    if (strncmp(line, "file:", 5) == 0) {
      if (write_release_file(dir, line + 5, version) != 0)
        return -1;
    } else if (strncmp(line, "dir:", 4) == 0) {
      if (join(path, sizeof path, dir, line + 4) != 0 || make_dirs(path) != 0)
        return -1;
    } else if (strncmp(line, "zipfile:", 8) == 0) {
      note_archive(line + 8);
    } else if (strncmp(line, "zipcksum:", 9) == 0) {
      if (rule_count == kMaxRules)
        return fixture_fail("too many archive members in %s", payload_names[entry]);
      MemberRule &r = rules[rule_count];
      char archive[260];
      int used = 0;
      // Reads archive, two checksum and size pairs, then the member. In "lib/pde.jar 11 2000 22
      // 2100 a/B.class" used becomes 28, the offset of "a/B.class". Taking the rest of the line
      // from there lets a member name hold spaces. %n is not counted in the result, hence 5, and a
      // line that ends after the numbers is refused.
      if (sscanf(line + 9, "%259s %u %u %u %u %n", archive, &r.sum_a, &r.size_a, &r.sum_b,
                 &r.size_b, &used) != 5 ||
          used == 0 || line[9 + used] == 0)
        return fixture_fail("cannot read the rule line \"%s\"", line);
      snprintf(r.archive, sizeof r.archive, "%s", archive);
      snprintf(r.member, sizeof r.member, "%s", line + 9 + used);
      note_archive(r.archive);
      rule_count++;
    }
  }
  return 0;
}

/* Ordinary members of an editor archive, beside the checked ones. */
const char kPreferences[] =
    "\xCA\xFE\xBA\xBE stand-in processing/app/Preferences.class\n";
const char kSketch[] = "\xCA\xFE\xBA\xBE stand-in processing/app/Sketch.class\n";
const char kTheme[] = "# theme of the stand-in editor\neditor.fgcolor=#000000\n";

/* Builds one archive of the folder. Forged member bytes live until the
** archive is written. */
int build_archive(const char *dir, const char *version, const char *rel, int installed) {
  char path[1024];
  if (join(path, sizeof path, dir, rel) != 0)
    return -1;
  const int kMax = 512;
  // Static, so the array is shared by all calls; count starts again at 0 and only the first count
  // entries are used.
  static fixture_member members[kMax];
  // One slot per rule is enough, because each pass of the rule loop allocates at most one buffer.
  unsigned char *owned[kMaxRules];
  int owned_count = 0;
  int count = 0;
  members[count++] = {"META-INF/MANIFEST.MF", (const unsigned char *)kManifest,
                      (uint32_t)(sizeof kManifest - 1)};
  members[count++] = {"processing/app/Preferences.class",
                      (const unsigned char *)kPreferences,
                      (uint32_t)(sizeof kPreferences - 1)};
  members[count++] = {"processing/app/Sketch.class", (const unsigned char *)kSketch,
                      (uint32_t)(sizeof kSketch - 1)};
  members[count++] = {"lib/theme/theme.txt", (const unsigned char *)kTheme,
                      (uint32_t)(sizeof kTheme - 1)};

  /* Installed: every class that the archive patch puts in, at its name
  ** below the version's WINDOWS/ folder. */
  char classes[80];
  snprintf(classes, sizeof classes, "%s/WINDOWS/", version);
  size_t classes_len = strlen(classes);
  if (installed && strcmp(rel, "lib/pde.jar") == 0) {
    for (int i = 0; i < PAYLOAD_COUNT && count < kMax; i++) {
      const char *name = payload_names[i];
      size_t len = strlen(name);
      // The length test keeps name + len - 6 inside the name. For version 0022,
      // "0022/WINDOWS/a/B.class" enters the archive as "a/B.class".
      if (strncmp(name, classes, classes_len) == 0 && len > 6 &&
          strcmp(name + len - 6, ".class") == 0)
        members[count++] = {name + classes_len, payload_data[i], payload_sizes[i]};
    }
  }

  int result = 0;
  for (int r = 0; r < rule_count && result == 0; r++) {
    if (strcmp(rules[r].archive, rel) != 0)
      continue;
    char payload_name[600];
    snprintf(payload_name, sizeof payload_name, "%s%s", classes, rules[r].member);
    // In an installed folder a member that the payload carries is taken from it byte for byte;
    // only the others are forged to the rule's second checksum and size.
    int own = installed ? payload_find(payload_name) : -1;
    if (own >= 0) {
      // The class loop above may have added this member already.
      bool present = false;
      for (int m = 0; m < count; m++)
        present = present || strcmp(members[m].name, rules[r].member) == 0;
      if (!present && count < kMax)
        members[count++] = {rules[r].member, payload_data[own], payload_sizes[own]};
      continue;
    }
    uint32_t size = installed ? rules[r].size_b : rules[r].size_a;
    uint32_t sum = installed ? rules[r].sum_b : rules[r].sum_a;
    if (size > (64u << 20)) {
      result =
          fixture_fail("member %s: size %u is too large to forge", rules[r].member, size);
      break;
    }
    // malloc(0) may return null, which would be reported as lack of memory. With one byte, a size
    // of 0 reaches forge_cksum_bytes and is refused there with the true reason.
    unsigned char *bytes = (unsigned char *)malloc(size ? size : 1);
    if (!bytes) {
      result = fixture_fail("out of memory for %s", rules[r].member);
      break;
    }
    // Recorded before forging, so the loop at the end frees the buffer on failure as well.
    owned[owned_count++] = bytes;
    char label[400];
    snprintf(label, sizeof label, "%s of Arduino %s", rules[r].member, version);
    result = forge_cksum_bytes(bytes, size, sum, label);
    if (result == 0 && count < kMax)
      members[count++] = {rules[r].member, bytes, size};
  }
  if (result == 0)
    result = write_fixture_zip(path, members, count);
  // Must follow write_fixture_zip: libzip does not copy these buffers and reads them only when the
  // archive is closed.
  for (int i = 0; i < owned_count; i++)
    free(owned[i]);
  return result;
}

} // namespace

// Fills out with size bytes whose checksum is sum: filler first, then four bytes worked out to
// steer the register to the wanted value. Below four bytes there is no room for them.
int forge_cksum_bytes(unsigned char *out, uint32_t size, uint32_t sum,
                      const char *label) {
  if (size < 4)
    return fixture_fail("cannot forge %u bytes: at least 4 are needed", size);
  build_tables();
  /* Filler: a class file's magic, then the label over and over. */
  char text[512];
  // The two corrections below keep tn between 1 and 511, so the remainder in the filler loop never
  // divides by zero or indexes past text.
  int tn = snprintf(text, sizeof text, " test stand-in for %s\n", label ? label : "");
  if (tn <= 0)
    tn = 1;
  if ((size_t)tn >= sizeof text)
    tn = (int)sizeof text - 1;
  static const unsigned char kMagic[4] = {0xCA, 0xFE, 0xBA, 0xBE};
  uint32_t body = size - 4;
  // For size 10 the body is the four magic bytes and the first two characters of text; for size 4
  // it is empty.
  for (uint32_t i = 0; i < body; i++)
    out[i] = i < 4 ? kMagic[i] : (unsigned char)text[(i - 4) % (uint32_t)tn];

  /* The register that must hold after all the data, found by undoing the
  ** final complement and the length bytes. */
  uint8_t length_bytes[4];
  int nlen = 0;
  // The checksum also takes in the length, lowest byte first and without leading zeros: 300 is
  // 0x012C and gives 2C, 01. Undoing runs backwards, 01 before 2C.
  for (uint32_t l = size; l != 0; l >>= 8)
    length_bytes[nlen++] = (uint8_t)(l & 0xFF);
  uint32_t reg = ~sum;
  for (int i = nlen - 1; i >= 0; i--)
    reg = step_back(reg, length_bytes[i]);
  /* Four steps fed with bytes w from register r0 end where four zero
  ** bytes from r0 ^ w (big-endian) end, so undo four zero steps. */
  for (int i = 0; i < 4; i++)
    reg = step_back(reg, 0);
  // reg is now the register wanted before the last four bytes, if those were zero. Its xor with
  // the register that the body really leaves is the word to append, highest byte first.
  uint32_t w = reg ^ cksum_update(0, out, body);
  out[body] = (unsigned char)(w >> 24);
  out[body + 1] = (unsigned char)(w >> 16);
  out[body + 2] = (unsigned char)(w >> 8);
  out[body + 3] = (unsigned char)w;
  // Computes the checksum again forwards over the finished bytes, so an error in the backward
  // steps is reported and does not end up in a fixture.
  if (cksum_final(cksum_update(0, out, size), size) != sum)
    return fixture_fail("forging %u bytes with checksum %u failed", size, sum);
  return 0;
}

// The members' bytes must stay valid until this returns, since zip_close is what reads and writes
// them.
int write_fixture_zip(const char *path, const fixture_member *members, int count) {
  if (make_parent_dirs(path) != 0)
    return -1;
  int err = 0;
  // ZIP_TRUNCATE ignores what the file held, which may be the plain text that write_release_file
  // put under the same name.
  zip_t *za = zip_open(path, ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    // The message is formatted before zip_error_fini, because the error object owns the string.
    fixture_fail("cannot make archive %s: %s", path, zip_error_strerror(&ze));
    zip_error_fini(&ze);
    return -1;
  }
  for (int i = 0; i < count; i++) {
    zip_source_t *src = zip_source_buffer(za, members[i].bytes, members[i].size, 0);
    // ZIP_FL_OVERWRITE lets a later member replace an earlier one of the same name, so a forged
    // member wins over an ordinary one. The archive owns src once the add succeeds; only after a
    // failed add is it freed here.
    if (!src ||
        zip_file_add(za, members[i].name, src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
      if (src)
        zip_source_free(src);
      fixture_fail("cannot add %s to %s: %s", members[i].name, path, zip_strerror(za));
      zip_discard(za);
      return -1;
    }
  }
  if (zip_close(za) != 0) {
    // A failed zip_close leaves the archive open, so its error text can still be read and
    // zip_discard must release it.
    fixture_fail("cannot write archive %s: %s", path, zip_strerror(za));
    zip_discard(za);
    return -1;
  }
  return 0;
}

int make_arduino_fixture(const char *dir, const char *version, int installed) {
  fixture_error_text[0] = 0;
  if (!dir || !dir[0] || !version || !version[0])
    return fixture_fail("a folder and a version are needed");
  char name[128];
  int n = snprintf(name, sizeof name, "%s/WINDOWS/directory_criteria.txt", version);
  // A name that did not fit is treated like an unknown version. This is settled before anything is
  // written, so a wrong version leaves no folder behind.
  int entry = (n > 0 && (size_t)n < sizeof name) ? payload_find(name) : -1;
  if (entry < 0)
    return fixture_fail("the payload has no recognition rules for version \"%s\"",
                        version);
  if (make_dirs(dir) != 0)
    return -1;
  for (const char *rel : kReleaseFiles)
    if (write_release_file(dir, rel, version) != 0)
      return -1;
  // Clears what an earlier call gathered; otherwise its archives and members would appear in this
  // folder too.
  rule_count = 0;
  archive_count = 0;
  // The editor's archive is built even when no rule names it.
  note_archive("lib/pde.jar");
  if (follow_rules(dir, version, entry) != 0)
    return -1;
  // Runs only after all rules are read, since the members of one archive may be spread over many
  // lines.
  for (int i = 0; i < archive_count; i++)
    if (build_archive(dir, version, archives[i], installed) != 0)
      return -1;
  return 0;
}
