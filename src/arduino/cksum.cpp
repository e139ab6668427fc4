/*
** The checksum of the POSIX cksum utility, used to compare archive members
** with the states that the recognition rules accept. It is a CRC with the
** generator 0x04C11DB7, fed most significant bit first from a zero start,
** followed by the length and a final complement. The 256-entry table is
** built by the compiler, so a member is checked one table look-up per byte.
*/
#include "arduino/arduino.h"

namespace {

struct CksumTable {
  uint32_t t[256];
  constexpr CksumTable() : t() {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i << 24;
      for (int bit = 0; bit < 8; bit++)
        c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : (c << 1);
      t[i] = c;
    }
  }
};

constexpr CksumTable kTable;

} // namespace

uint32_t cksum_update(uint32_t crc, const unsigned char *bytes, uint32_t count) {
  for (uint32_t i = 0; i < count; i++)
    crc = (crc << 8) ^ kTable.t[(crc >> 24) ^ bytes[i]];
  return crc;
}

uint32_t cksum_final(uint32_t crc, uint32_t length) {
  while (length != 0) {
    crc = (crc << 8) ^ kTable.t[((crc >> 24) ^ length) & 0xFFu];
    length >>= 8;
  }
  return ~crc;
}
