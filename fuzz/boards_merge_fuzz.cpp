/*
** Fuzz target: the boards.txt merge over arbitrary old boards.txt bytes,
** with the idempotence of a second merge as a property.
**
** The first input byte picks the payload's boards.txt (LF lines, CR LF
** lines, no final line end, empty) and whether an old file exists at all;
** the rest is the old hardware/tavrin/boards.txt. After one merge the file
** must be, byte for byte, what the merge promises: the old text without
** the last complete copy of the payload's file (an earlier run's block)
** and without the lines that begin with "tavrin" or "#tavrin", every other
** line with its own line end (a last line without one gets that of the old
** text's last terminated line, else the payload's, else a line feed, when
** a non-empty payload follows), followed by the payload's file; with no old
** file, the payload's file. A second merge over the result must leave it
** byte-identical.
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

/* The line end of text's last terminated line, or "" when it has none. */
std::string last_line_end(const std::string &text) {
  std::string end;
  for (const std::string &l : lines_of(text)) {
    if (l.size() >= 2 && l.compare(l.size() - 2, 2, "\r\n") == 0)
      end = "\r\n";
    else if (!l.empty() && (l.back() == '\n' || l.back() == '\r'))
      end = l.substr(l.size() - 1);
  }
  return end;
}

/* The old text as the merge keeps it, ready for the payload to follow. */
std::string kept_before(const std::string &rest, const std::string &payload) {
  std::string k = kept(rest);
  if (!payload.empty() && !k.empty() && k.back() != '\n' && k.back() != '\r') {
    std::string end = last_line_end(rest);
    if (end.empty())
      end = last_line_end(payload);
    k += end.empty() ? "\n" : end;
  }
  return k;
}

/* text without the last complete copy of payload in it. */
std::string without_last_block(const std::string &text, const std::string &payload) {
  if (payload.empty())
    return text;
  size_t at = text.rfind(payload);
  if (at == std::string::npos)
    return text;
  return text.substr(0, at) + text.substr(at + payload.size());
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
  std::string want =
      old_exists ? kept_before(without_last_block(old, payload), payload) + payload
                 : payload;
  if (first != want)
    fuzz_fail("first merge: %zu bytes, want %zu", first.size(), want.size());

  std::string second = merge_once(base, "second");
  if (second != first)
    fuzz_fail("second merge changed the file: %zu bytes, first %zu", second.size(),
              first.size());
  return 0;
}
