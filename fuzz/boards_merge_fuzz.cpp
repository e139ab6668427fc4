/*
** Fuzz target: the boards.txt merge over arbitrary old boards.txt bytes,
** with the result of a second merge as a property.
**
** The first input byte picks the payload's boards.txt (LF lines, CR LF
** lines, no final line end, empty) and whether an old file exists at all;
** the rest is the old hardware/tavrin/boards.txt. After one merge the file
** must be the old lines that do not begin with "tavrin" or "#tavrin", byte
** for byte with their own line ends, followed by the payload's file; with
** no old file it is the payload's file. A second merge must again equal
** the filter of its input plus the payload's file, keep the old kept lines
** in front, and (for a payload file that ends its last line) give the same
** "tavrin" lines as the first: they are replaced, not piled up. The other
** lines of the payload's file do pile up, one more copy per merge, as the
** merge is meant to work.
*/
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "arduino/arduino.h"
#include "fuzz_payload.h"
#include "fuzz_support.h"
#include "install/install.h"

namespace {

const char kLocations[] = "# location of boards.txt\n"
                          "BOARDS_SUBDIR\t\t\"hardware/tavrin/\"\n";

const std::string kPayloads[4] = {
    "menu.cpu=Processor\n\ntavrin2.name=Tavrin 2\ntavrin2.upload.tool=tavrin\n"
    "#tavrin2.hidden=1\n",
    "menu.cpu=Processor\r\n\r\ntavrin2.name=Tavrin 2\r\ntavrin3.name=Tavrin 3\r\n",
    "tavrin2.name=Tavrin 2\nmenu.x=y",
    "",
};

/* Splits text into lines with their terminators (CR LF, LF, lone CR, or
** none at the very end). */
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = i;
    while (j < text.size() && text[j] != '\r' && text[j] != '\n')
      j++;
    if (j < text.size()) {
      if (text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n')
        j++;
      j++;
    }
    out.push_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

bool is_tavrin(const std::string &line) {
  return line.compare(0, 6, "tavrin") == 0 || line.compare(0, 7, "#tavrin") == 0;
}

std::string kept(const std::string &text) {
  std::string out;
  for (const std::string &l : lines_of(text))
    if (!is_tavrin(l))
      out += l;
  return out;
}

std::vector<std::string> tavrin_lines(const std::string &text) {
  std::vector<std::string> out;
  for (const std::string &l : lines_of(text))
    if (is_tavrin(l))
      out.push_back(l);
  return out;
}

std::string merge_once(const std::string &base, const char *what) {
  if (merge_boards(base.c_str(), 1) != 0)
    fuzz_fail("%s merge failed: %s", what, error_text);
  bool ok = false;
  std::string now = fuzz_read(base + "hardware/tavrin/boards.txt", &ok);
  if (!ok)
    fuzz_fail("%s merge left no boards.txt", what);
  return now;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  const std::string &payload = kPayloads[data[0] & 3];
  bool old_exists = !(data[0] & 4);
  std::string old((const char *)data + 1, size - 1);

  static std::string base;
  if (base.empty())
    base = fuzz_scratch_dir() + "merge/";
  fuzz_remove_tree(base + "hardware");
  fuzz_write(base + "keep", (const uint8_t *)"", 0);
  if (old_exists)
    fuzz_write(base + "hardware/tavrin/boards.txt", data + 1, size - 1);

  fuzz_payload_clear();
  fuzz_payload_set(0, "9999/WINDOWS/locations.txt", (const unsigned char *)kLocations,
                   sizeof kLocations - 1);
  fuzz_payload_set(1, "9999/boards.txt", (const unsigned char *)payload.data(),
                   payload.size());
  snprintf(version_prefix, sizeof version_prefix, "9999");
  version_prefix_len = 4;

  std::string first = merge_once(base, "first");
  std::string want = old_exists ? kept(old) + payload : payload;
  if (first != want)
    fuzz_fail("first merge: %zu bytes, want %zu", first.size(), want.size());

  std::string second = merge_once(base, "second");
  if (second != kept(first) + payload)
    fuzz_fail("second merge: %zu bytes, want %zu", second.size(),
              kept(first).size() + payload.size());
  /* A payload whose last line has no end would be continued by nothing in
  ** the first merge but joined to by itself in the second. */
  bool payload_ends_line =
      payload.empty() || payload.back() == '\n' || payload.back() == '\r';
  if (payload_ends_line && tavrin_lines(second) != tavrin_lines(first))
    fuzz_fail("second merge changed the tavrin lines (%zu, first %zu)",
              tavrin_lines(second).size(), tavrin_lines(first).size());
  if (old_exists && second.compare(0, kept(old).size(), kept(old)) != 0)
    fuzz_fail("second merge lost the old kept lines");
  return 0;
}
