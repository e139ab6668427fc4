/*
** Handles of our layer: every HANDLE, HINF and HDEVINFO that the layer gives
** out points at an object that begins with this header, so that CloseHandle
** and the destroy calls can check what they are given.
*/
#ifndef TAVRINKIT_LINUX_HANDLES_H
#define TAVRINKIT_LINUX_HANDLES_H

#include "platform/platform.h"

enum tk_handle_kind {
  TK_HANDLE_PSEUDO = 1, /* GetCurrentThread / GetCurrentProcess */
  TK_HANDLE_TOKEN,
  TK_HANDLE_INF,
  TK_HANDLE_DEVINFO,
  TK_HANDLE_REGKEY
};

struct tk_handle {
  unsigned magic; /* TK_HANDLE_MAGIC while the object is alive */
  int kind;
  void (*destroy)(tk_handle *self);
};

#define TK_HANDLE_MAGIC 0x546b4864u

/* The object behind h when it is a live handle of that kind, else null. */
tk_handle *tk_handle_get(HANDLE h, int kind);
/* Marks the object dead and calls its destroy function. */
void tk_handle_close(tk_handle *h);

#endif
