/*
** The INF calls of our layer: opening an INF file (a bare name is looked up
** in the system INF folder), walking the lines of a section and giving a
** line's compact text. The parsing itself is in inf_parser.cpp.
**
** Asked for INF_STYLE_WIN4 alone, an INF without the Signature of a
** Windows 95 or later INF is refused with ERROR_WRONG_INF_STYLE, as the
** system refuses it; with INF_STYLE_OLDNT among the styles any INF opens.
*/
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "handles.h"
#include "inf_parser.h"
#include "layer.h"

/* The setup service's code for an INF of a style that was not asked for. */
#ifndef ERROR_WRONG_INF_STYLE
#define ERROR_WRONG_INF_STYLE 0xE0000100u
#endif

namespace {

/* INF files larger than this are not opened: no real one comes close. */
const size_t kMaxInfBytes = 64u << 20;

struct inf_object {
  tk_handle header;
  inf_doc doc;
};

void destroy_inf(tk_handle *h) {
  inf_object *o = reinterpret_cast<inf_object *>(h);
  inf_doc_free(&o->doc);
  free(o);
}

inf_object *inf_from(HINF inf) {
  return reinterpret_cast<inf_object *>(tk_handle_get(inf, TK_HANDLE_INF));
}

/* The line a context points at, or null (last error set). */
const inf_line *line_at(const INFCONTEXT *ctx) {
  inf_object *o = ctx ? inf_from(ctx->CurrentInf) : nullptr;
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (ctx->Section >= (UINT)o->doc.section_count ||
      ctx->Line >= (UINT)o->doc.sections[ctx->Section].line_count) {
    SetLastError(ERROR_LINE_NOT_FOUND);
    return nullptr;
  }
  const inf_section *s = &o->doc.sections[ctx->Section];
  return &o->doc.lines[s->first_line + (int)ctx->Line];
}

} // namespace

HINF SetupOpenInfFileA(PCSTR file_name, PCSTR, DWORD style, PUINT error_line) {
  if (error_line)
    *error_line = 0;
  if (!file_name || !file_name[0]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  char path[4096];
  if (!strchr(file_name, '/')) {
    char dir[4096];
    if (tk_inf_dir(dir, sizeof dir) != 0) {
      SetLastError(TK_ERROR_PATH_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    int n = snprintf(path, sizeof path, "%s%s", dir, file_name);
    if (n < 0 || (size_t)n >= sizeof path) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
  } else {
    int n = snprintf(path, sizeof path, "%s", file_name);
    if (n < 0 || (size_t)n >= sizeof path) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
  }
  size_t size = 0;
  char *bytes = tk_read_whole_file(path, kMaxInfBytes, &size);
  if (!bytes) {
    SetLastError(tk_error_from_errno(errno));
    return INVALID_HANDLE_VALUE;
  }
  inf_object *o = static_cast<inf_object *>(calloc(1, sizeof(inf_object)));
  if (!o || inf_parse(bytes, size, &o->doc) != 0) {
    free(o);
    free(bytes);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  free(bytes);
  if ((style & (INF_STYLE_WIN4 | INF_STYLE_OLDNT)) == INF_STYLE_WIN4 &&
      !inf_has_win4_signature(&o->doc)) {
    inf_doc_free(&o->doc);
    free(o);
    SetLastError(ERROR_WRONG_INF_STYLE);
    return INVALID_HANDLE_VALUE;
  }
  o->header = {TK_HANDLE_MAGIC, TK_HANDLE_INF, destroy_inf};
  return o;
}

BOOL SetupFindFirstLineA(HINF inf, PCSTR section, PCSTR key, PINFCONTEXT context) {
  inf_object *o = inf_from(inf);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!section || !context) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int s = inf_find_section(&o->doc, section);
  if (s < 0) {
    SetLastError(ERROR_LINE_NOT_FOUND);
    return FALSE;
  }
  const inf_section *sec = &o->doc.sections[s];
  for (int l = 0; l < sec->line_count; l++) {
    const inf_line *line = &o->doc.lines[sec->first_line + l];
    if (key && !inf_key_is(&o->doc, line, key))
      continue;
    context->Inf = inf;
    context->CurrentInf = inf;
    context->Section = (UINT)s;
    context->Line = (UINT)l;
    return TRUE;
  }
  SetLastError(ERROR_LINE_NOT_FOUND);
  return FALSE;
}

BOOL SetupFindNextLine(PINFCONTEXT context_in, PINFCONTEXT context_out) {
  if (!context_in || !context_out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!line_at(context_in))
    return FALSE;
  inf_object *o = inf_from(context_in->CurrentInf);
  if (context_in->Line + 1 >= (UINT)o->doc.sections[context_in->Section].line_count) {
    SetLastError(ERROR_LINE_NOT_FOUND);
    return FALSE;
  }
  INFCONTEXT next = *context_in;
  next.Line++;
  *context_out = next;
  return TRUE;
}

BOOL SetupGetLineTextA(PINFCONTEXT context, HINF inf, PCSTR section, PCSTR key,
                       PSTR buffer, DWORD size, PDWORD required_size) {
  INFCONTEXT found;
  if (!context) {
    /* Without a context the line is the first one of section with key. */
    if (!SetupFindFirstLineA(inf, section, key, &found))
      return FALSE;
    context = &found;
  }
  const inf_line *line = line_at(context);
  if (!line)
    return FALSE;
  inf_object *o = inf_from(context->CurrentInf);
  size_t need = inf_line_text(&o->doc, line, buffer, buffer ? size : 0);
  if (need > 0xffffffffu) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  if (required_size)
    *required_size = (DWORD)need;
  if (buffer && need > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (!buffer && size != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

void SetupCloseInfFile(HINF inf) {
  tk_handle *h = tk_handle_get(inf, TK_HANDLE_INF);
  if (h)
    tk_handle_close(h);
}
