/*
** The INF parser (see inf_parser.h). One pass over the decoded text builds
** sections, lines and values in one growing text buffer; a second pass
** replaces %name% tokens from [Strings]. Lines are gathered per section at
** the end, so a section written in several pieces reads as one.
*/
#include "inf_parser.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>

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

/* UTF-16LE (after its byte-order mark) to UTF-8 in a new buffer. */
char *utf16le_to_utf8(const unsigned char *p, size_t size, size_t *out_len) {
  size_t units = size / 2;
  char *out = static_cast<char *>(malloc(units * 3 + 1));
  if (!out)
    return nullptr;
  size_t n = 0;
  for (size_t i = 0; i < units; i++) {
    uint32_t c = p[2 * i] | (uint32_t)p[2 * i + 1] << 8;
    if (c >= 0xd800 && c < 0xdc00 && i + 1 < units) {
      uint32_t lo = p[2 * i + 2] | (uint32_t)p[2 * i + 3] << 8;
      if (lo >= 0xdc00 && lo < 0xe000) {
        c = 0x10000 + ((c - 0xd800) << 10) + (lo - 0xdc00);
        i++;
      } else {
        c = '?';
      }
    } else if (c >= 0xd800 && c < 0xe000) {
      c = '?'; /* a lone half of a pair */
    }
    if (c < 0x80) {
      out[n++] = (char)c;
    } else if (c < 0x800) {
      out[n++] = (char)(0xc0 | c >> 6);
      out[n++] = (char)(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      out[n++] = (char)(0xe0 | c >> 12);
      out[n++] = (char)(0x80 | ((c >> 6) & 0x3f));
      out[n++] = (char)(0x80 | (c & 0x3f));
    } else {
      /* Four bytes from one pair of units: still within 3 bytes a unit. */
      out[n++] = (char)(0xf0 | c >> 18);
      out[n++] = (char)(0x80 | ((c >> 12) & 0x3f));
      out[n++] = (char)(0x80 | ((c >> 6) & 0x3f));
      out[n++] = (char)(0x80 | (c & 0x3f));
    }
  }
  out[n] = 0;
  *out_len = n;
  return out;
}

/* ---- the line scanner ---- */

struct scanner {
  const char *s;
  size_t n, i;
};

/* Skips to just after the end of the current physical line. */
void skip_line(scanner *sc) {
  while (sc->i < sc->n && sc->s[sc->i] != '\n' && sc->s[sc->i] != '\r')
    sc->i++;
  if (sc->i < sc->n && sc->s[sc->i] == '\r')
    sc->i++;
  if (sc->i < sc->n && sc->s[sc->i] == '\n')
    sc->i++;
}

/* True when only blanks follow position i up to the end of the line. */
bool rest_is_blank(const scanner *sc, size_t i) {
  for (; i < sc->n; i++) {
    unsigned char c = (unsigned char)sc->s[i];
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

/* Reads a "[name]" header at sc->i (on the "["); returns the section. */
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
  skip_line(sc);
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
** the line holds anything, a line record with its section to d. */
bool read_line(inf_doc *d, scanner *sc, int section, int **line_sections, int *ls_cap) {
  int first_value = d->value_count;
  int key = -1;
  bool content = false;
  bool in_quotes = false;
  /* The value being built: it starts at `start`, and `keep` is its length
   ** up to the last character that counts (quoted or not blank). */
  size_t start = d->text_len, keep = 0;
  bool done = false;

  auto finish_value = [&]() -> bool {
    d->text_len = start + keep;
    if (!reserve_text(d, 1) || !grow(&d->values, d->value_count, &d->value_cap))
      return false;
    d->text[d->text_len++] = 0;
    d->values[d->value_count++] = (int)start;
    start = d->text_len;
    keep = 0;
    return true;
  };

  while (!done && sc->i < sc->n) {
    char c = sc->s[sc->i];
    if (c == '\n' || c == '\r') {
      skip_line(sc);
      break;
    }
    if (in_quotes) {
      sc->i++;
      if (c == '"') {
        if (sc->i < sc->n && sc->s[sc->i] == '"') {
          sc->i++; /* "" inside quotes: one quote */
        } else {
          in_quotes = false;
          continue;
        }
      }
      if (c == 0)
        continue;
      if (!reserve_text(d, 1))
        return false;
      d->text[d->text_len++] = c;
      keep = d->text_len - start;
      continue;
    }
    switch (c) {
    case '"':
      in_quotes = true;
      content = true;
      keep = d->text_len - start; /* an empty "" still counts */
      sc->i++;
      break;
    case ';':
      skip_line(sc);
      done = true;
      break;
    case ',':
      content = true;
      sc->i++;
      if (!finish_value())
        return false;
      break;
    case '=':
      content = true;
      sc->i++;
      if (key < 0 && d->value_count == first_value) {
        /* The text so far is the key, not a value. */
        d->text_len = start + keep;
        if (!reserve_text(d, 1))
          return false;
        d->text[d->text_len++] = 0;
        key = (int)start;
        start = d->text_len;
        keep = 0;
      } else {
        if (!reserve_text(d, 1))
          return false;
        d->text[d->text_len++] = c;
        keep = d->text_len - start;
      }
      break;
    case '\\':
      if (rest_is_blank(sc, sc->i + 1)) {
        skip_line(sc); /* continuation: the next line goes on this one */
        break;
      }
      [[fallthrough]];
    default:
      sc->i++;
      if (is_blank((unsigned char)c)) {
        if (d->text_len == start || c == 0)
          break; /* leading white space is dropped */
        c = c == 0x1a ? ' ' : c;
      } else {
        content = true;
      }
      if (!reserve_text(d, 1))
        return false;
      d->text[d->text_len++] = c;
      if (!is_blank((unsigned char)c))
        keep = d->text_len - start;
      break;
    }
  }
  if (!content) {
    d->text_len = start; /* nothing but blanks and a comment */
    return true;
  }
  if (!finish_value())
    return false;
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
    inf_section *s = &d->sections[line_sections[l]];
    sorted[s->first_line + s->line_count++] = d->lines[l];
  }
  free(d->lines);
  d->lines = sorted;
  d->line_cap = d->line_count;
  return true;
}

/* ---- %name% substitution ---- */

struct string_entry {
  int key, value; /* offsets into text */
};

struct strings_table {
  string_entry *items;
  int count;
};

/* The value of name (len bytes at name) in table, or -1. */
int lookup_string(const inf_doc *d, const strings_table *t, const char *name,
                  size_t len) {
  int lo = 0, hi = t->count;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    const char *k = d->text + t->items[mid].key;
    int c = strncasecmp(k, name, len);
    if (c == 0 && k[len] != 0)
      c = 1;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo < t->count) {
    const char *k = d->text + t->items[lo].key;
    if (strncasecmp(k, name, len) == 0 && k[len] == 0)
      return t->items[lo].value;
  }
  return -1;
}

/* Writes the substituted form of the string at off (length of the result
** returned); out null only measures. Reads the text by offset, so the
** caller may have grown the buffer between the two calls. */
size_t substitute(const inf_doc *d, const strings_table *t, int off, char *out) {
  size_t n = 0;
  const char *s = d->text + off;
  for (size_t i = 0; s[i];) {
    if (s[i] != '%') {
      if (out)
        out[n] = s[i];
      n++;
      i++;
      continue;
    }
    const char *close = strchr(s + i + 1, '%');
    if (!close) {
      size_t rest = strlen(s + i);
      if (out)
        memcpy(out + n, s + i, rest);
      n += rest;
      break;
    }
    size_t len = (size_t)(close - (s + i + 1));
    int v = len ? lookup_string(d, t, s + i + 1, len) : -1;
    if (len == 0) {
      if (out)
        out[n] = '%'; /* %% */
      n++;
    } else if (v >= 0) {
      size_t vl = strlen(d->text + v);
      if (out)
        memcpy(out + n, d->text + v, vl);
      n += vl;
    } else {
      if (out)
        memcpy(out + n, s + i, len + 2); /* unknown: kept as written */
      n += len + 2;
    }
    i += len + 2;
  }
  return n;
}

/* Replaces the string at *off with its substituted form when it has a %. */
bool substitute_at(inf_doc *d, const strings_table *t, int *off) {
  if (!strchr(d->text + *off, '%'))
    return true;
  size_t len = substitute(d, t, *off, nullptr);
  if (!reserve_text(d, len + 1))
    return false;
  int at = (int)d->text_len;
  substitute(d, t, *off, d->text + at);
  d->text[at + len] = 0;
  d->text_len += len + 1;
  *off = at;
  return true;
}

bool substitute_all(inf_doc *d) {
  int strings = inf_find_section(d, "Strings");
  strings_table table = {nullptr, 0};
  if (strings >= 0) {
    const inf_section *s = &d->sections[strings];
    table.items = static_cast<string_entry *>(
        malloc((size_t)(s->line_count + 1) * sizeof(string_entry)));
    if (!table.items)
      return false;
    for (int l = 0; l < s->line_count; l++) {
      const inf_line *line = &d->lines[s->first_line + l];
      if (line->key < 0 || line->value_count < 1)
        continue;
      int value = d->values[line->first_value];
      if (line->value_count > 1) {
        /* Several values: the name stands for their compact text. */
        size_t need = inf_line_text(d, line, nullptr, 0);
        if (!reserve_text(d, need)) {
          free(table.items);
          return false;
        }
        value = (int)d->text_len;
        inf_line_text(d, line, d->text + d->text_len, need);
        d->text_len += need;
      }
      table.items[table.count++] = {line->key, value};
    }
    const char *text = d->text;
    std::stable_sort(table.items, table.items + table.count,
                     [text](const string_entry &a, const string_entry &b) {
                       return strcasecmp(text + a.key, text + b.key) < 0;
                     });
  }
  for (int k = 0; k < d->section_count; k++) {
    if (k == strings)
      continue;
    const inf_section *s = &d->sections[k];
    for (int l = s->first_line; l < s->first_line + s->line_count; l++) {
      inf_line *line = &d->lines[l];
      bool ok = line->key < 0 || substitute_at(d, &table, &line->key);
      for (int v = 0; ok && v < line->value_count; v++)
        ok = substitute_at(d, &table, &d->values[line->first_value + v]);
      if (!ok) {
        free(table.items);
        return false;
      }
    }
  }
  free(table.items);
  return true;
}

} // namespace

int inf_parse(const char *bytes, size_t size, inf_doc *doc) {
  memset(doc, 0, sizeof *doc);
  const unsigned char *u = reinterpret_cast<const unsigned char *>(bytes);
  char *decoded = nullptr;
  scanner sc = {bytes, size, 0};
  if (size >= 2 && u[0] == 0xff && u[1] == 0xfe) {
    size_t len = 0;
    decoded = utf16le_to_utf8(u + 2, size - 2, &len);
    if (!decoded)
      return -1;
    sc = {decoded, len, 0};
  } else if (size >= 3 && u[0] == 0xef && u[1] == 0xbb && u[2] == 0xbf) {
    sc.i = 3;
  }
  /* The text buffer rarely needs more than the input. */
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
  ok = ok && gather_sections(doc, line_sections) && substitute_all(doc);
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
  size_t need = 1;
  for (int v = 0; v < line->value_count; v++)
    need += strlen(doc->text + doc->values[line->first_value + v]) + (v ? 1 : 0);
  if (!out || need > size)
    return need;
  size_t n = 0;
  for (int v = 0; v < line->value_count; v++) {
    if (v)
      out[n++] = ',';
    const char *s = doc->text + doc->values[line->first_value + v];
    size_t len = strlen(s);
    memcpy(out + n, s, len);
    n += len;
  }
  out[n] = 0;
  return need;
}
