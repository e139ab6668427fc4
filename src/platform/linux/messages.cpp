/*
** FormatMessageA of our layer: short English texts for the error codes the
** layer itself reports. Only FORMAT_MESSAGE_FROM_SYSTEM is known; an unknown
** code gives no text and 0.
*/
#include <stdio.h>
#include <string.h>

#include "handles.h"
#include "layer.h"

namespace {

// Turns an error code into text by searching one constant table from the top and copying the
// match, whole or not at all, into the caller's buffer. A return of 0 means failure, with the
// reason in the last error; no text is empty, so 0 is never a valid length.
struct message {
  DWORD code;
  const char *text;
};

// The first match wins, so a second entry for a code would never be reached. The texts carry no
// line break and no inserts.
const message messages[] = {
    {ERROR_SUCCESS, "No error."},
    {ERROR_FILE_NOT_FOUND, "The file does not exist."},
    {TK_ERROR_PATH_NOT_FOUND, "A folder on the path does not exist."},
    {ERROR_ACCESS_DENIED, "Permission denied."},
    {ERROR_INVALID_HANDLE, "The handle is not valid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Out of memory."},
    {ERROR_INVALID_DATA, "The data is not valid."},
    {TK_ERROR_GEN_FAILURE, "The operation failed."},
    {ERROR_INVALID_PARAMETER, "A parameter is not valid."},
    {TK_ERROR_DISK_FULL, "The disk is full."},
    {ERROR_INSUFFICIENT_BUFFER, "The buffer is too small for the data."},
    {ERROR_NO_MORE_ITEMS, "There are no more items."},
    {ERROR_NO_TOKEN, "The thread has no access token."},
    {TK_ERROR_MR_MID_NOT_FOUND, "There is no text for this message number."},
    {TK_ERROR_INVALID_USER_BUFFER, "The structure given has the wrong size."},
    {TK_ERROR_SECTION_NOT_FOUND, "The INF file has no such section."},
    {ERROR_LINE_NOT_FOUND, "The INF file has no such line."},
    {TK_ERROR_INVALID_REG_PROPERTY, "The device property is not known."},
    {ERROR_NO_SUCH_DEVINST, "No such device is known."},
    {ERROR_NO_SUCH_DEVICE, "No matching device is attached."},
    {ERROR_BAD_PATHNAME, "The path is not valid."},
    {ERROR_MORE_DATA, "More data is available."},
    {ERROR_BADDB, "The registry is damaged."},
    {ERROR_CANTWRITE, "The registry could not be written."},
    {ERROR_KEY_DELETED, "The registry key has been removed."},
    {ERROR_REGISTRY_QUOTA_LIMIT, "The registry is full."},
};

} // namespace

// The source, language and argument parameters are unnamed because the lookup depends on the code
// alone.
DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD message_id, DWORD, LPSTR buffer,
                     DWORD size, va_list *) {
  if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  for (const message &m : messages) {
    if (m.code != message_id)
      continue;
    size_t len = strlen(m.text);
    // The size must cover the NUL too: "No error." has 9 characters, so a size of 9 fails, while
    // 10 succeeds and returns 9. A null buffer fails the same way, whatever the size.
    if (!buffer || size < len + 1) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    memcpy(buffer, m.text, len + 1);
    return (DWORD)len;
  }
  SetLastError(TK_ERROR_MR_MID_NOT_FOUND);
  return 0;
}
