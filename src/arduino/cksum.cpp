/*
** The checksum of the POSIX cksum utility, used to compare archive members
** with the states that the recognition rules accept. It is a CRC with the
** generator 0x04C11DB7, fed most significant bit first from a zero start,
** followed by the length and a final complement.
**
** Recognition checksums two class files of about 40 KB per version on every
** click, so the bytes go eight at a time through eight tables (table k
** advances a byte by k further zero bytes); the tables are built by the
** compiler. The single-byte steps use the first table alone.
*/
#include "arduino/arduino.h"

namespace {

struct CksumTables {
  uint32_t t[8][256];
  constexpr CksumTables() : t() {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i << 24;
      for (int bit = 0; bit < 8; bit++)
        c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : (c << 1);
      t[0][i] = c;
    }
    for (int k = 1; k < 8; k++)
      for (uint32_t i = 0; i < 256; i++)
        t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
  }
};

constexpr CksumTables kTables;

inline uint32_t step(uint32_t crc, unsigned char b) {
  return (crc << 8) ^ kTables.t[0][(crc >> 24) ^ b];
}

} // namespace

uint32_t cksum_update(uint32_t crc, const unsigned char *bytes, uint32_t count) {
  const uint32_t(&t)[8][256] = kTables.t;
  while (count >= 8) {
    uint32_t hi = crc ^ ((uint32_t)bytes[0] << 24 | (uint32_t)bytes[1] << 16 |
                         (uint32_t)bytes[2] << 8 | (uint32_t)bytes[3]);
    crc = t[7][hi >> 24] ^ t[6][(hi >> 16) & 0xFF] ^ t[5][(hi >> 8) & 0xFF] ^
          t[4][hi & 0xFF] ^ t[3][bytes[4]] ^ t[2][bytes[5]] ^ t[1][bytes[6]] ^
          t[0][bytes[7]];
    bytes += 8;
    count -= 8;
  }
  while (count-- > 0)
    crc = step(crc, *bytes++);
  return crc;
}

uint32_t cksum_final(uint32_t crc, uint32_t length) {
  while (length != 0) {
    crc = step(crc, (unsigned char)(length & 0xFF));
    length >>= 8;
  }
  return ~crc;
}
