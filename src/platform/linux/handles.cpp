/* Checked handles of our layer (see handles.h). */
#include "handles.h"

tk_handle *tk_handle_get(HANDLE h, int kind) {
  if (!h || h == INVALID_HANDLE_VALUE)
    return nullptr;
  tk_handle *t = static_cast<tk_handle *>(h);
  if (t->magic != TK_HANDLE_MAGIC || t->kind != kind)
    return nullptr;
  return t;
}

void tk_handle_close(tk_handle *h) {
  // The magic goes first, because destroy may free the object and nothing may be written to it
  // afterwards.
  h->magic = 0;
  if (h->destroy)
    h->destroy(h);
}
