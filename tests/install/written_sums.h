/*
** The sums the writers record for the commit, set beside a peer's: python's
** zlib over the file's bytes. For the writer's and the archive's tests.
*/
#ifndef TK_TEST_WRITTEN_SUMS_H
#define TK_TEST_WRITTEN_SUMS_H

#include <stdint.h>

#include <string>

#include "install/file_ops.h"
#include "support/temp_dir.h"

/* Size and CRC-32 of the file at path as python's zlib sees them, as
** "size crc". */
inline std::string peer_sum(const std::string &path) {
  std::string out;
  run_command("python3 -c 'import sys, zlib; d = open(sys.argv[1], \"rb\").read(); "
              "print(len(d), zlib.crc32(d))' '" +
                  path + "'",
              &out);
  return out.substr(0, out.find('\n'));
}

/* What written_sum says of rel below base: "size crc", or "none". */
inline std::string recorded_sum(const std::string &base, const std::string &rel) {
  long long size = -2;
  uint32_t crc = 0;
  if (!written_sum(base.c_str(), rel.c_str(), &size, &crc))
    return "none";
  return std::to_string(size) + " " + std::to_string(crc);
}

#endif
