/*
** The INF parser (see inf_parser.h). One pass over the decoded text builds
** sections, lines and values in one growing text buffer. Lines are gathered
** per section at the end, so a section written in several pieces reads as
** one. %name% tokens are replaced only when a text is asked for: the
** installed check reads a few lines of thousands of files, and replacing
** every token of every file up front cost more than all the rest.
*/
#include "inf_parser.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

namespace {

/* ---- growing arrays ---- */

bool reserve_text(inf_doc *d, size_t more) {
  if (d->text_len + more <= d->text_cap)
    return true;
  size_t cap = d->text_cap ? d->text_cap : 256;
  while (cap < d->text_len + more)
    cap *= 2;
  char *p = static_cast<char *>(realloc(d->text, cap));
  if (!p)
    return false;
  d->text = p;
  d->text_cap = cap;
  return true;
}

template <class T> bool grow(T **items, int count, int *cap) {
  if (count < *cap)
    return true;
  int n = *cap ? *cap * 2 : 64;
  T *p = static_cast<T *>(realloc(*items, (size_t)n * sizeof(T)));
  if (!p)
    return false;
  *items = p;
  *cap = n;
  return true;
}

bool is_blank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == 0 || c == 0x1a;
}

/* ---- decoding ---- */

/* The byte of Windows-1252 for code point c, or '?' when it has none. The
** A functions of the setup service hand out INF text in the ANSI code page;
** a Western system's is 1252, so Unicode INF text is narrowed to it. The
** five bytes that 1252 leaves undefined stand for the code points of the
** same number, as the system's own table has them. */
unsigned char to_cp1252(uint32_t c) {
  static const uint16_t kHigh[32] = {
      0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021,
      0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008d, 0x017d, 0x008f,
      0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014,
      0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x009d, 0x017e, 0x0178};
  if (c < 0x80 || (c >= 0xa0 && c < 0x100))
    return (unsigned char)c;
  for (int k = 0; k < 32; k++)
    if (kHigh[k] == c)
      return (unsigned char)(0x80 + k);
  return '?';
}

/* UTF-16LE (after its byte-order mark) to Windows-1252 in a new buffer.
** Each 16-bit unit becomes one byte, so a character outside the basic plane
** (a surrogate pair) becomes "??", as the system's conversion gives it. */
char *utf16le_to_ansi(const unsigned char *p, size_t size, size_t *out_len) {
  size_t units = size / 2;
  char *out = static_cast<char *>(malloc(units + 1));
  if (!out)
    return nullptr;
  for (size_t i = 0; i < units; i++)
    out[i] = (char)to_cp1252(p[2 * i] | (uint32_t)p[2 * i + 1] << 8);
  out[units] = 0;
  *out_len = units;
  return out;
}

/* Length of the valid UTF-8 sequence at p (n bytes left) with its code
** point in *c, or 0 when no valid sequence starts there; *bad is then the
** number of bytes that make up the broken start (at least 1). */
size_t utf8_sequence(const unsigned char *p, size_t n, uint32_t *c, size_t *bad) {
  unsigned char b = p[0];
  size_t need;
  unsigned char lo = 0x80, hi = 0xbf; /* allowed range of the second byte */
  if (b < 0x80) {
    *c = b;
    return 1;
  } else if (b >= 0xc2 && b <= 0xdf) {
    need = 1;
  } else if (b >= 0xe0 && b <= 0xef) {
    need = 2;
    lo = b == 0xe0 ? 0xa0 : 0x80; /* no overlong forms */
    hi = b == 0xed ? 0x9f : 0xbf; /* no surrogates */
  } else if (b >= 0xf0 && b <= 0xf4) {
    need = 3;
    lo = b == 0xf0 ? 0x90 : 0x80;
    hi = b == 0xf4 ? 0x8f : 0xbf; /* nothing above U+10FFFF */
  } else {
    *bad = 1;
    return 0;
  }
  uint32_t v = b & (0x3f >> need);
  size_t k = 1;
  for (; k <= need && k < n; k++) {
    unsigned char t = p[k];
    if (t < (k == 1 ? lo : 0x80) || t > (k == 1 ? hi : 0xbf))
      break;
    v = v << 6 | (t & 0x3f);
  }
  if (k <= need) {
    *bad = k; /* the longest start of a sequence, replaced as one */
    return 0;
  }
  *c = v;
  return need + 1;
}

/* UTF-8 (after its byte-order mark) to Windows-1252 in a new buffer. A
** character outside the basic plane gives "??" (two 16-bit units in the
** system's conversion); a broken sequence gives one '?'. */
char *utf8_to_ansi(const unsigned char *p, size_t size, size_t *out_len) {
  char *out = static_cast<char *>(malloc(size + 1));
  if (!out)
    return nullptr;
  size_t n = 0;
  for (size_t i = 0; i < size;) {
    uint32_t c = 0;
    size_t bad = 1;
    size_t len = utf8_sequence(p + i, size - i, &c, &bad);
    if (len == 0) {
      out[n++] = '?';
      i += bad;
    } else if (c >= 0x10000) {
      out[n++] = '?'; /* four bytes in, two out: there is room */
      out[n++] = '?';
      i += len;
    } else {
      out[n++] = (char)to_cp1252(c);
      i += len;
    }
  }
  out[n] = 0;
  *out_len = n;
  return out;
}

/* ---- the line scanner ---- */

/* Characters with no meaning of their own outside quotes. */
struct ordinary_table {
  bool is[256];
  constexpr ordinary_table() : is() {
    for (int c = 0; c < 256; c++)
      is[c] = !(c == '"' || c == ';' || c == ',' || c == '=' || c == '\\' || c == '\n' ||
                c == '\r' || c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == 0 ||
                c == 0x1a);
  }
  bool operator[](unsigned char c) const { return is[c]; }
};
constexpr ordinary_table kOrdinary;

struct scanner {
  const char *s;
  size_t n, i;
};

/* The position just after the end of the physical line at i. */
inline size_t after_line(const char *s, size_t n, size_t i) {
  while (i < n && s[i] != '\n' && s[i] != '\r')
    i++;
  if (i < n && s[i] == '\r')
    i++;
  if (i < n && s[i] == '\n')
    i++;
  return i;
}

/* True when only blanks follow position i up to the end of the line. */
inline bool rest_is_blank(const char *s, size_t n, size_t i) {
  for (; i < n; i++) {
    unsigned char c = (unsigned char)s[i];
    if (c == '\n' || c == '\r')
      return true;
    if (!is_blank(c))
      return false;
  }
  return true;
}

/* Index of the section named name, adding it when new; -1 without memory. */
int section_for(inf_doc *d, int name_off) {
  const char *name = d->text + name_off;
  for (int k = 0; k < d->section_count; k++)
    if (strcasecmp(d->text + d->sections[k].name, name) == 0)
      return k;
  if (!grow(&d->sections, d->section_count, &d->section_cap))
    return -1;
  d->sections[d->section_count] = {name_off, 0, 0};
  return d->section_count++;
}

/* Reads a "[name]" header at sc->i (on the "["); returns the section, or
** -2 without memory. */
int read_header(inf_doc *d, scanner *sc) {
  sc->i++;
  size_t start = sc->i;
  while (sc->i < sc->n && sc->s[sc->i] != ']' && sc->s[sc->i] != '\n' &&
         sc->s[sc->i] != '\r')
    sc->i++;
  size_t end = sc->i;
  while (start < end && is_blank((unsigned char)sc->s[start]))
    start++;
  while (end > start && is_blank((unsigned char)sc->s[end - 1]))
    end--;
  sc->i = after_line(sc->s, sc->n, sc->i);
  if (!reserve_text(d, end - start + 1))
    return -2;
  int off = (int)d->text_len;
  for (size_t k = start; k < end; k++)
    if (sc->s[k])
      d->text[d->text_len++] = sc->s[k];
  d->text[d->text_len++] = 0;
  int sec = section_for(d, off);
  return sec < 0 ? -2 : sec;
}

/* Reads one logical line of values at sc->i. Appends its values and, when
** the line holds anything, a line record with its section to d.
**
** A line never writes more bytes than it reads plus one (every value's NUL
** stands for the comma, "=" or line end that closed it; only a last value
** at the end of the text adds one), so with the room inf_parse reserved
** the text can be written through locals, without checks per character. */
bool read_line(inf_doc *d, scanner *sc, int section, int **line_sections, int *ls_cap) {
  const char *s = sc->s;
  const size_t n = sc->n;
  size_t i = sc->i;
  if (d->text_cap - d->text_len < (n - i) + 2 && !reserve_text(d, (n - i) + 2))
    return false;
  char *t = d->text;
  size_t len = d->text_len;
  int first_value = d->value_count;
  int key = -1;
  bool content = false;
  bool in_quotes = false;
  /* The value being built starts at `start`; `keep` is the end of its last
  ** character that counts (quoted, or not blank). */
  size_t start = len, keep = len;

  auto finish_value = [&]() -> bool {
    len = keep;
    t[len++] = 0;
    if (!grow(&d->values, d->value_count, &d->value_cap))
      return false;
    d->values[d->value_count++] = (int)start;
    start = keep = len;
    return true;
  };

  while (i < n) {
    char c = s[i];
    if (c == '\n' || c == '\r') {
      i = after_line(s, n, i);
      break;
    }
    if (in_quotes) {
      i++;
      if (c == '"') {
        if (i < n && s[i] == '"') {
          i++; /* "" inside quotes: one quote */
        } else {
          in_quotes = false;
          continue;
        }
      }
      if (c != 0) {
        t[len++] = c;
        keep = len;
      }
      continue;
    }
    if (c == '"') {
      in_quotes = true;
      content = true;
      keep = len; /* an empty "" still counts */
      i++;
    } else if (c == ';') {
      i = after_line(s, n, i);
      break;
    } else if (c == ',') {
      content = true;
      i++;
      if (!finish_value())
        return false;
    } else if (c == '=' && key < 0 && d->value_count == first_value) {
      /* The text so far is the key, not a value. */
      content = true;
      i++;
      len = keep;
      t[len++] = 0;
      key = (int)start;
      start = keep = len;
    } else if (c == '\\' && rest_is_blank(s, n, i + 1)) {
      i = after_line(s, n, i); /* continuation: the next line goes on */
    } else if (is_blank((unsigned char)c)) {
      i++;
      if (len != start && c != 0)
        t[len++] = c == 0x1a ? ' ' : c; /* leading white space is dropped */
    } else {
      /* A run of ordinary characters: the common case, copied at once. */
      size_t j = i + 1;
      while (j < n && kOrdinary[(unsigned char)s[j]])
        j++;
      memcpy(t + len, s + i, j - i);
      len += j - i;
      keep = len;
      content = true;
      i = j;
    }
  }
  d->text_len = len;
  sc->i = i;
  if (!content) {
    d->text_len = start; /* nothing but blanks and a comment */
    return true;
  }
  if (!finish_value())
    return false;
  d->text_len = len;
  if (section < 0) {
    /* Lines before the first section belong to none and are dropped. */
    d->value_count = first_value;
    return true;
  }
  if (!grow(&d->lines, d->line_count, &d->line_cap))
    return false;
  if (!grow(line_sections, d->line_count, ls_cap))
    return false;
  d->lines[d->line_count] = {key, first_value, d->value_count - first_value};
  (*line_sections)[d->line_count] = section;
  d->line_count++;
  return true;
}

/* Puts each section's lines next to each other, in file order. */
bool gather_sections(inf_doc *d, const int *line_sections) {
  if (d->line_count == 0)
    return true;
  inf_line *sorted =
      static_cast<inf_line *>(malloc((size_t)d->line_count * sizeof(inf_line)));
  if (!sorted)
    return false;
  for (int k = 0; k < d->section_count; k++)
    d->sections[k].line_count = 0;
  for (int l = 0; l < d->line_count; l++)
    d->sections[line_sections[l]].line_count++;
  int at = 0;
  for (int k = 0; k < d->section_count; k++) {
    d->sections[k].first_line = at;
    at += d->sections[k].line_count;
    d->sections[k].line_count = 0;
  }
  for (int l = 0; l < d->line_count; l++) {
    inf_section *sec = &d->sections[line_sections[l]];
    sorted[sec->first_line + sec->line_count++] = d->lines[l];
  }
  free(d->lines);
  d->lines = sorted;
  d->line_cap = d->line_count;
  return true;
}

/* ---- %name% substitution, done when a text is asked for ---- */

/* Joins the values of line with commas, as written (out null: measure).
** Returns the length without a NUL. */
size_t join_raw(const inf_doc *d, const inf_line *line, char *out) {
  size_t n = 0;
  for (int v = 0; v < line->value_count; v++) {
    if (v) {
      if (out)
        out[n] = ',';
      n++;
    }
    const char *s = d->text + d->values[line->first_value + v];
    size_t len = strlen(s);
    if (out)
      memcpy(out + n, s, len);
    n += len;
  }
  return n;
}

/* The [Strings] line whose key is the len bytes at name, or null. */
const inf_line *string_line(const inf_doc *d, const char *name, size_t len) {
  if (d->strings < 0)
    return nullptr;
  const inf_section *sec = &d->sections[d->strings];
  for (int l = 0; l < sec->line_count; l++) {
    const inf_line *line = &d->lines[sec->first_line + l];
    if (line->key < 0)
      continue;
    const char *k = d->text + line->key;
    if (strncasecmp(k, name, len) == 0 && k[len] == 0)
      return line;
  }
  return nullptr;
}

/* The folder that directory id dirid stands for, or null for an id that
** is left as written. The setup service puts the folder in place of
** "%<id>%" when [Strings] has no such key; driver INFs name their files that
** way ("%12%\usbser.sys"). Our layer has no Windows folder, so these are
** the folders of a standard Windows system on drive C: (the texts Windows,
** and Wine, give): a driver description then reads as it does there. The
** INF's own folder (1), the user's and the shell's folders and unknown ids
** depend on a real system and stay as written. */
const char *dirid_folder(long dirid) {
  switch (dirid) {
  case 10: /* the Windows folder */
  case 25: /* shared folder */
    return "C:\\windows";
  case 11: /* system folder */
    return "C:\\windows\\system32";
  case 12: /* drivers */
    return "C:\\windows\\system32\\drivers";
  case 17: /* INF store */
    return "C:\\windows\\inf";
  case 18: /* help */
    return "C:\\windows\\help";
  case 20: /* fonts */
    return "C:\\windows\\fonts";
  case 24: /* root of the system drive */
  case 30: /* root of the boot drive */
    return "C:\\";
  case 50: /* the old 16-bit system folder */
    return "C:\\windows\\system";
  case 51: /* spool */
    return "C:\\windows\\system32\\spool";
  case 52: /* spool drivers */
    return "C:\\windows\\system32\\spool\\drivers";
  }
  return nullptr;
}

/* The directory id that the len bytes at name spell, read as the service
** reads a number (leading white space, a sign, decimal digits, nothing
** after them), or -1 when they are no number. */
long dirid_of(const char *name, size_t len) {
  size_t i = 0;
  while (i < len && (name[i] == ' ' || name[i] == '\t' || name[i] == '\n' ||
                     name[i] == '\v' || name[i] == '\f' || name[i] == '\r'))
    i++;
  bool negative = false;
  if (i < len && (name[i] == '+' || name[i] == '-'))
    negative = name[i++] == '-';
  if (i == len)
    return -1;
  long v = 0;
  for (; i < len; i++) {
    if (name[i] < '0' || name[i] > '9')
      return -1;
    if (v < 1000000) /* past every known id; no overflow */
      v = v * 10 + (name[i] - '0');
  }
  return negative ? -1 : v; /* no negative id is substituted */
}

/* Writes s with its %name% tokens replaced (out null: measure); returns
** the length without a NUL. %% gives one percent; a name that [Strings]
** lacks may be a directory id (dirid_folder); any other name and a "%"
** without a partner stay as written. */
size_t substitute(const inf_doc *d, const char *s, char *out) {
  size_t n = 0;
  for (size_t i = 0; s[i];) {
    const char *pct = strchr(s + i, '%');
    size_t plain = pct ? (size_t)(pct - (s + i)) : strlen(s + i);
    if (out)
      memcpy(out + n, s + i, plain);
    n += plain;
    i += plain;
    if (!pct)
      break;
    const char *close = strchr(s + i + 1, '%');
    if (!close) {
      size_t rest = strlen(s + i);
      if (out)
        memcpy(out + n, s + i, rest);
      n += rest;
      break;
    }
    size_t len = (size_t)(close - (s + i + 1));
    const inf_line *value = len ? string_line(d, s + i + 1, len) : nullptr;
    const char *folder = len && !value ? dirid_folder(dirid_of(s + i + 1, len)) : nullptr;
    if (len == 0) {
      if (out)
        out[n] = '%';
      n++;
    } else if (value) {
      n += join_raw(d, value, out ? out + n : nullptr);
    } else if (folder) {
      /* "%24%\x" gives "C:\x": a folder's own trailing backslash goes
      ** when the text goes on with one. */
      size_t flen = strlen(folder);
      if (flen && folder[flen - 1] == '\\' && close[1] == '\\')
        flen--;
      if (out)
        memcpy(out + n, folder, flen);
      n += flen;
    } else {
      if (out)
        memcpy(out + n, s + i, len + 2);
      n += len + 2;
    }
    i += len + 2;
  }
  return n;
}

bool in_strings(const inf_doc *d, const inf_line *line) {
  if (d->strings < 0)
    return false;
  const inf_section *sec = &d->sections[d->strings];
  return line >= d->lines + sec->first_line &&
         line < d->lines + sec->first_line + sec->line_count;
}

} // namespace

int inf_parse(const char *bytes, size_t size, inf_doc *doc) {
  memset(doc, 0, sizeof *doc);
  const unsigned char *u = reinterpret_cast<const unsigned char *>(bytes);
  char *decoded = nullptr;
  scanner sc = {bytes, size, 0};
  bool utf16 = size >= 2 && u[0] == 0xff && u[1] == 0xfe;
  bool utf8 = !utf16 && size >= 3 && u[0] == 0xef && u[1] == 0xbb && u[2] == 0xbf;
  if (utf16 || utf8) {
    size_t len = 0;
    decoded = utf16 ? utf16le_to_ansi(u + 2, size - 2, &len)
                    : utf8_to_ansi(u + 3, size - 3, &len);
    if (!decoded)
      return -1;
    sc = {decoded, len, 0};
  }
  /* Room for the whole text at once (see read_line). */
  bool ok = reserve_text(doc, sc.n + 64);
  int *line_sections = nullptr;
  int ls_cap = 0;
  int section = -1;
  while (ok && sc.i < sc.n) {
    while (sc.i < sc.n && is_blank((unsigned char)sc.s[sc.i]))
      sc.i++;
    if (sc.i >= sc.n)
      break;
    if (sc.s[sc.i] == '[') {
      int s = read_header(doc, &sc);
      ok = s != -2;
      section = s;
    } else {
      ok = read_line(doc, &sc, section, &line_sections, &ls_cap);
    }
  }
  ok = ok && gather_sections(doc, line_sections);
  doc->strings = ok ? inf_find_section(doc, "Strings") : -1;
  free(line_sections);
  free(decoded);
  if (!ok) {
    inf_doc_free(doc);
    return -1;
  }
  return 0;
}

void inf_doc_free(inf_doc *doc) {
  free(doc->text);
  free(doc->values);
  free(doc->lines);
  free(doc->sections);
  memset(doc, 0, sizeof *doc);
}

int inf_find_section(const inf_doc *doc, const char *name) {
  for (int k = 0; k < doc->section_count; k++)
    if (strcasecmp(doc->text + doc->sections[k].name, name) == 0)
      return k;
  return -1;
}

size_t inf_line_text(const inf_doc *doc, const inf_line *line, char *out, size_t size) {
  /* Lines of [Strings] are substituted like all others (the service does
  ** so); a value taken from [Strings] is not substituted again. */
  size_t need = 1;
  for (int v = 0; v < line->value_count; v++)
    need += substitute(doc, doc->text + doc->values[line->first_value + v], nullptr) +
            (v ? 1 : 0);
  if (!out || need > size)
    return need;
  size_t n = 0;
  for (int v = 0; v < line->value_count; v++) {
    if (v)
      out[n++] = ',';
    n += substitute(doc, doc->text + doc->values[line->first_value + v], out + n);
  }
  out[n] = 0;
  return need;
}

int inf_key_is(const inf_doc *doc, const inf_line *line, const char *key) {
  if (line->key < 0)
    return 0;
  const char *raw = doc->text + line->key;
  if (in_strings(doc, line) || !strchr(raw, '%'))
    return strcasecmp(raw, key) == 0;
  size_t len = substitute(doc, raw, nullptr);
  char *buf = static_cast<char *>(malloc(len + 1));
  if (!buf)
    return 0;
  substitute(doc, raw, buf);
  buf[len] = 0;
  int same = strcasecmp(buf, key) == 0;
  free(buf);
  return same;
}

int inf_has_win4_signature(const inf_doc *doc) {
  int s = inf_find_section(doc, "Version");
  if (s < 0)
    return 0;
  const inf_section *sec = &doc->sections[s];
  for (int l = 0; l < sec->line_count; l++) {
    const inf_line *line = &doc->lines[sec->first_line + l];
    if (line->key < 0 || strcasecmp(doc->text + line->key, "Signature") != 0)
      continue;
    /* Only the first Signature line counts, and only its first value. */
    if (line->value_count < 1)
      return 0;
    const char *v = doc->text + doc->values[line->first_value];
    return strcasecmp(v, "$Chicago$") == 0 || strcasecmp(v, "$Windows NT$") == 0 ||
           strcasecmp(v, "$Windows 95$") == 0;
  }
  return 0;
}

int inf_names_catalog(const inf_doc *doc) {
  int s = inf_find_section(doc, "Version");
  if (s < 0)
    return 0;
  static const char kKey[] = "CatalogFile";
  const size_t n = sizeof kKey - 1;
  const inf_section *sec = &doc->sections[s];
  for (int l = 0; l < sec->line_count; l++) {
    const inf_line *line = &doc->lines[sec->first_line + l];
    if (line->key < 0 || line->value_count < 1)
      continue;
    const char *key = doc->text + line->key;
    if (strncasecmp(key, kKey, n) != 0 || (key[n] != 0 && key[n] != '.'))
      continue;
    if (doc->text[doc->values[line->first_value]])
      return 1;
  }
  return 0;
}
