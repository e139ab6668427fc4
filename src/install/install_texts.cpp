/*
** The advice shown after a failed installation. It lives apart from the
** copy page so that the command-line installer, which has no window, gives
** the very same advice.
*/
#include <stdio.h>
#include <string.h>

#include "driver/admin.h"
#include "errors/error_text.h"
#include "install/install.h"

char advice_text[1024];

static const char kAdminAdvice[] =
    "%s\n\nThe files or directories may have write permissions blocked or may be "
    "stored on a read-only disc or network drive.  Please try installing on a fresh "
    "copy of Arduino in your directory.\n";
static const char kUserAdvice[] =
    "%s\n\nYou may need to run this installer with administrator access to install "
    "all files.  Please right click on this program and select \"Run as "
    "Administrator\"\n";
static const char kRunningAdvice[] =
    "\nPlease make sure you do not have a copy of Arduino running, as this can block "
    "writing to certain files.\n";
static const char kAntivirusAdvice[] =
    "\nAnti-virus software can sometimes falsely interfere with writing this type "
    "of file.  If you are running an anti-virus program, you may need to "
    "temporarily disable it.\n";

const char rollback_done_text[] =
    "\nThe Arduino folder was left as it was before the installation.\n";
const char rollback_failed_text[] =
    "\nNot every file could be put back yet; the installer undoes the rest the next "
    "time it starts on this folder.\n";

/* Appends text to advice_text, cut at its end. */
static void append(const char *text) {
  size_t used = strlen(advice_text);
  snprintf(advice_text + used, sizeof advice_text - used, "%s", text);
}

const char *compose_advice(void) {
  /* The message, then the system's reason for it ("The disk is full."). */
  snprintf(advice_text, sizeof advice_text, is_admin() ? kAdminAdvice : kUserAdvice,
           error_message());
  append(kRunningAdvice);
  if (antivirus_hint == 1)
    append(kAntivirusAdvice);
  if (strlen(advice_text) == sizeof advice_text - 1)
    end_on_whole_letter(advice_text);
  return advice_text;
}
