/*
** The INF parser of our Linux layer, kept apart from the setup calls so that
** tests and a fuzzer can drive it on plain bytes.
**
** An INF file is read as sections of lines. A section starts with a
** "[name]" line; sections of the same name (compared without case) are
** merged in file order. A line is "key = value, value, ..." or just
** "value, value, ...". Values are separated by commas outside quotes; white
** space around a value is dropped; a quoted part keeps its white space and
** commas, and "" inside quotes stands for one quote. ";" outside quotes
** starts a comment; a "\" that ends a line (only white space after it)
** joins the next line. Values and keys are stored as written; the texts
** given out (inf_line_text, inf_key_is) have each %name% replaced by the
** value of name in [Strings] (%% gives one percent; an unknown name is kept
** as written; a name that [Strings] lacks and that is a standard directory
** id, such as 12, gives that folder of a Windows system on drive C:); a
** value taken from [Strings] is not substituted again. Keys of [Strings]
** lines are compared as written. The text may be 8-bit (kept as it is),
** or UTF-8 or UTF-16LE with a byte-order mark: those are narrowed to
** Windows-1252, the code page in which a Western system's A functions give
** INF text, with '?' for what it cannot hold.
*/
#ifndef TAVRINKIT_LINUX_INF_PARSER_H
#define TAVRINKIT_LINUX_INF_PARSER_H

#include <stddef.h>

/* Offsets below point into inf_doc.text, each at a NUL-terminated string. */
struct inf_line {
  int key;         /* offset of the key, or -1 for a line without one */
  int first_value; /* index into inf_doc.values */
  int value_count;
};

struct inf_section {
  int name;       /* offset of the name as first written */
  int first_line; /* index into inf_doc.lines; a section's lines are adjacent */
  int line_count;
};

struct inf_doc {
  char *text; /* every key, value and section name, NUL-terminated */
  size_t text_len, text_cap;
  int *values; /* offsets into text */
  int value_count, value_cap;
  inf_line *lines;
  int line_count, line_cap;
  inf_section *sections;
  int section_count, section_cap;
  int strings; /* index of the [Strings] section, or -1 */
};

/* Parses size bytes into doc (which must be zeroed or freed before).
** Returns 0, or -1 when memory runs out (doc is then freed). Never fails on
** malformed text: what cannot be read as a line is left out. */
int inf_parse(const char *bytes, size_t size, inf_doc *doc);

/* Frees what inf_parse allocated and zeroes doc. */
void inf_doc_free(inf_doc *doc);

/* Index of the section named name (case ignored), or -1. */
int inf_find_section(const inf_doc *doc, const char *name);

/* The string at offset off of doc's text. */
inline const char *inf_str(const inf_doc *doc, int off) { return doc->text + off; }

/* Writes the compact text of line (its values with %name% replaced,
** joined by commas, without the key) into out when it fits in size bytes
** with its NUL. Returns the length of the text plus 1 (the room it needs)
** in every case; out is left untouched when it does not fit or is null. */
size_t inf_line_text(const inf_doc *doc, const inf_line *line, char *out, size_t size);

/* 1 when line has a key that, with %name% replaced, equals key (case
** ignored); 0 otherwise. */
int inf_key_is(const inf_doc *doc, const inf_line *line, const char *key);

/* 1 when doc is an INF of Windows 95 or later: the first Signature line of
** its [Version] section has "$Chicago$", "$Windows NT$" or "$Windows 95$"
** (case ignored, as written, no %name% replaced) as its first value; 0
** otherwise, also when there is no [Version] section. */
int inf_has_win4_signature(const inf_doc *doc);

/* 1 when the [Version] section names a catalog: a line whose key (as
** written) is "CatalogFile" or "CatalogFile." and a platform, such as
** "CatalogFile.NTamd64" (case ignored), with a first value that is not
** empty; 0 otherwise. */
int inf_names_catalog(const inf_doc *doc);

#endif
