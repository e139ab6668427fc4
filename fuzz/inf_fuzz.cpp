/*
** Fuzz target: the Linux layer's INF parser and SetupGetLineTextA over
** arbitrary INF bytes, 8-bit and UTF-16LE.
**
** The first input byte picks the encoding: even, the rest is the file as
** it stands (8-bit, or whatever byte-order mark the fuzzer writes); odd,
** the rest follows a UTF-16LE byte-order mark, so every pair of bytes is a
** UTF-16 unit, surrogates included. The parser runs on the bytes in place;
** then every string of the document must lie inside its text, every line's
** compact text must fit exactly the room it says it needs and leave a too
** small buffer untouched. The same file, opened through SetupOpenInfFileA,
** must give through SetupFindFirstLineA / SetupFindNextLine /
** SetupGetLineTextA the same lines with the same texts, report the size it
** needs, and refuse a buffer one byte short with ERROR_INSUFFICIENT_BUFFER.
** Opened with INF_STYLE_WIN4 alone, it must open exactly when the parser
** finds a Windows 95 or later signature; then the [Version] text is read
** exactly as the installed check reads it, into 8192 bytes.
*/
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "inf_parser.h"
#include "platform/platform.h"

namespace {

void check_string(const inf_doc *doc, int off, const char *what) {
  if (off < 0 || (size_t)off >= doc->text_len)
    fuzz_fail("%s at offset %d, text holds %zu bytes", what, off, doc->text_len);
  if (!memchr(doc->text + off, 0, doc->text_len - (size_t)off))
    fuzz_fail("%s at offset %d is not terminated inside the text", what, off);
}

/* The document's own consistency; returns each line's compact text. */
std::vector<std::vector<std::string>> check_doc(const inf_doc *doc) {
  std::vector<std::vector<std::string>> texts;
  if (doc->text_len > doc->text_cap)
    fuzz_fail("text length %zu past its capacity %zu", doc->text_len, doc->text_cap);
  int covered = 0;
  for (int s = 0; s < doc->section_count; s++) {
    const inf_section *sec = &doc->sections[s];
    check_string(doc, sec->name, "section name");
    if (inf_find_section(doc, inf_str(doc, sec->name)) != s)
      fuzz_fail("section %d is not found by its own name", s);
    if (sec->first_line < 0 || sec->line_count < 0 ||
        sec->first_line + sec->line_count > doc->line_count)
      fuzz_fail("section %d has lines %d+%d of %d", s, sec->first_line, sec->line_count,
                doc->line_count);
    covered += sec->line_count;
    texts.emplace_back();
    for (int l = 0; l < sec->line_count; l++) {
      const inf_line *line = &doc->lines[sec->first_line + l];
      if (line->key >= 0)
        check_string(doc, line->key, "key");
      if (line->first_value < 0 || line->value_count < 0 ||
          line->first_value + line->value_count > doc->value_count)
        fuzz_fail("line has values %d+%d of %d", line->first_value, line->value_count,
                  doc->value_count);
      for (int v = 0; v < line->value_count; v++)
        check_string(doc, doc->values[line->first_value + v], "value");
      size_t need = inf_line_text(doc, line, nullptr, 0);
      std::vector<char> out(need + 1, '\x7f');
      if (need > 1 && inf_line_text(doc, line, out.data(), need - 1) != need)
        fuzz_fail("a short buffer changes the room a line needs");
      if (need > 1 && out[0] != '\x7f')
        fuzz_fail("a short buffer was written to");
      if (inf_line_text(doc, line, out.data(), need) != need)
        fuzz_fail("an exact buffer changes the room a line needs");
      if (strlen(out.data()) != need - 1 || out[need] != '\x7f')
        fuzz_fail("a line of %zu bytes needing %zu", strlen(out.data()), need);
      texts.back().push_back(out.data());
    }
  }
  if (covered != doc->line_count)
    fuzz_fail("sections hold %d lines, the document %d", covered, doc->line_count);
  return texts;
}

/* The lines of section name through the setup calls, compared with texts. */
void check_calls(HINF inf, const char *name, const std::vector<std::string> &texts) {
  INFCONTEXT ctx;
  if (!SetupFindFirstLineA(inf, name, nullptr, &ctx)) {
    if (!texts.empty())
      fuzz_fail("section \"%s\" with %zu lines not found", name, texts.size());
    return;
  }
  size_t l = 0;
  do {
    if (l >= texts.size())
      fuzz_fail("section \"%s\" gives more than its %zu lines", name, texts.size());
    DWORD need = 0;
    if (!SetupGetLineTextA(&ctx, nullptr, nullptr, nullptr, nullptr, 0, &need))
      fuzz_fail("no size for line %zu of \"%s\"", l, name);
    if (need != texts[l].size() + 1)
      fuzz_fail("line %zu of \"%s\" needs %u, its text is %zu bytes", l, name,
                (unsigned)need, texts[l].size());
    std::vector<char> buf(need, '\x7f');
    DWORD got = 0;
    if (!SetupGetLineTextA(&ctx, nullptr, nullptr, nullptr, buf.data(), need, &got) ||
        got != need || texts[l] != buf.data())
      fuzz_fail("line %zu of \"%s\" reads differently through the calls", l, name);
    if (need > 1) {
      SetLastError(0);
      if (SetupGetLineTextA(&ctx, nullptr, nullptr, nullptr, buf.data(), need - 1,
                            nullptr) ||
          GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        fuzz_fail("line %zu of \"%s\" fits in one byte less", l, name);
    }
    l++;
  } while (SetupFindNextLine(&ctx, &ctx));
  if (l != texts.size())
    fuzz_fail("section \"%s\" gives %zu of its %zu lines", name, l, texts.size());
}

/* The [Version] text as the installed check builds it. */
size_t version_text(HINF inf, char *out, size_t capacity) {
  size_t length = 0;
  out[0] = 0;
  INFCONTEXT ctx;
  if (!SetupFindFirstLineA(inf, "Version", nullptr, &ctx))
    return 0;
  do {
    if (SetupGetLineTextA(&ctx, inf, "Version", nullptr, out + length,
                          (DWORD)(capacity - length), nullptr))
      length += strlen(out + length);
  } while (SetupFindNextLine(&ctx, &ctx));
  if (length >= capacity)
    fuzz_fail("version text of %zu bytes in %zu", length, capacity);
  return length;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  const char *bytes = (const char *)data + 1;
  size_t n = size - 1;
  std::vector<char> wide;
  if (data[0] & 1) {
    /* An exact-size copy behind the mark, so an overread still shows. */
    wide.assign(2 + n, 0);
    wide[0] = '\xff';
    wide[1] = '\xfe';
    memcpy(wide.data() + 2, bytes, n);
    bytes = wide.data();
    n = wide.size();
  }

  inf_doc doc;
  if (inf_parse(bytes, n, &doc) != 0)
    return 0;
  std::vector<std::vector<std::string>> texts = check_doc(&doc);

  static std::string path;
  if (path.empty())
    path = fuzz_scratch_dir() + "fuzz.inf";
  fuzz_write(path, (const uint8_t *)bytes, n);
  /* Either style opens every file; INF_STYLE_WIN4 alone opens exactly the
  ** files with a Windows 95 or later signature. */
  HINF inf =
      SetupOpenInfFileA(path.c_str(), nullptr, INF_STYLE_OLDNT | INF_STYLE_WIN4, nullptr);
  if (inf == INVALID_HANDLE_VALUE)
    fuzz_fail("SetupOpenInfFileA refused a file the parser read");
  for (int s = 0; s < doc.section_count; s++)
    check_calls(inf, inf_str(&doc, doc.sections[s].name), texts[(size_t)s]);
  SetupCloseInfFile(inf);
  HINF win4 = SetupOpenInfFileA(path.c_str(), nullptr, INF_STYLE_WIN4, nullptr);
  if ((win4 != INVALID_HANDLE_VALUE) != (inf_has_win4_signature(&doc) != 0))
    fuzz_fail("INF_STYLE_WIN4 %s a file the parser finds %s",
              win4 == INVALID_HANDLE_VALUE ? "refused" : "opened",
              inf_has_win4_signature(&doc) ? "signed" : "unsigned");
  if (win4 == INVALID_HANDLE_VALUE && GetLastError() != 0xE0000100u)
    fuzz_fail("an unsigned INF was refused with error 0x%lx, not ERROR_WRONG_INF_STYLE",
              (unsigned long)GetLastError());
  if (win4 != INVALID_HANDLE_VALUE) {
    char version[8192];
    version_text(win4, version, sizeof version);
    SetupCloseInfFile(win4);
  }
  inf_doc_free(&doc);
  return 0;
}
