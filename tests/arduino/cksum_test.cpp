/*
** The archive-member checksum against the real cksum utility: for each
** input of a table the test writes the bytes to a file, runs coreutils
** cksum on it and compares with cksum_update/cksum_final, fed both at once
** and in the 772-byte pieces that recognition reads.
*/
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <random>
#include <string>

#include "arduino/arduino.h"
#include "support/temp_dir.h"

namespace {

uint32_t ours_whole(const std::string &bytes) {
  uint32_t crc =
      cksum_update(0, (const unsigned char *)bytes.data(), (uint32_t)bytes.size());
  return cksum_final(crc, (uint32_t)bytes.size());
}

uint32_t ours_in_pieces(const std::string &bytes, size_t piece) {
  uint32_t crc = 0;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    size_t n = bytes.size() - at < piece ? bytes.size() - at : piece;
    crc = cksum_update(crc, (const unsigned char *)bytes.data() + at, (uint32_t)n);
  }
  return cksum_final(crc, (uint32_t)bytes.size());
}

/* What coreutils prints: "<checksum> <size> <name>". */
bool theirs(const std::string &path, uint32_t *sum, unsigned long *size) {
  std::string out;
  if (run_command("cksum '" + path + "'", &out) != 0)
    return false;
  unsigned long s = 0;
  if (sscanf(out.c_str(), "%lu %lu", &s, size) != 2)
    return false;
  *sum = (uint32_t)s;
  return true;
}

std::string pattern(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++)
    s[i] = (char)(gen() & 0xFF);
  return s;
}

} // namespace

TEST(Cksum, AgreesWithCoreutils) {
  TempDir tmp;
  const struct {
    const char *what;
    size_t size;
  } cases[] = {
      {"empty", 0},
      {"one byte", 1},
      {"254 bytes", 254},
      {"255 bytes", 255},
      {"256 bytes", 256},
      {"257 bytes", 257},
      {"65535 bytes", 65535},
      {"65536 bytes", 65536},
      {"65537 bytes", 65537},
      {"2^24 - 1 bytes", (1u << 24) - 1},
      {"2^24 bytes", 1u << 24},
      {"3 MB of random bytes", 3u * 1000 * 1000 + 17},
  };
  unsigned seed = 1;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = pattern(c.size, seed++);
    std::string path = tmp / "input.bin";
    write_file(path, bytes);
    uint32_t sum = 0;
    unsigned long size = 0;
    ASSERT_TRUE(theirs(path, &sum, &size)) << "cksum did not run";
    ASSERT_EQ(size, c.size);
    EXPECT_EQ(ours_whole(bytes), sum);
    EXPECT_EQ(ours_in_pieces(bytes, 772), sum);
    EXPECT_EQ(ours_in_pieces(bytes, 1), sum) << "byte by byte";
  }
}

TEST(Cksum, KnownValues) {
  /* The classic check value of this CRC, and a single zero byte. */
  EXPECT_EQ(ours_whole("123456789"), 930766865u);
  EXPECT_EQ(ours_whole(std::string(1, '\0')), 4215202376u);
  EXPECT_EQ(cksum_final(0, 0), 0xFFFFFFFFu) << "empty input, no length bytes";
  const unsigned char one = 1;
  EXPECT_EQ(cksum_update(0, &one, 1), 0x04C11DB7u) << "T[1] is the generator";
}
