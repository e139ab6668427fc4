/*
** Our texts for the failure codes of the setup and device installation
** services. Windows gives no text for most of them (the 0xE000xxxx range,
** from FormatMessage, and Wine none at all), and a driver step that shows a
** bare number leaves the user nothing to act on. Numbers are those of the
** services; the names beside them are there to find them in the
** documentation.
*/
#include "driver/driver.h"

namespace {

// Turns a numeric failure code into a fixed English sentence. setup_error_text first brings the
// two spellings of a setup code to one form, then searches the constant table kSetupErrors for an
// equal code and hands back that row's text, or a null pointer when there is none. Nothing is
// written or allocated on the way, so calls need no order and leave no state behind.
struct setup_error {
  // Setup codes must be entered in their 0xE000xxxx form, because the lookup converts to that form
  // before it compares: a row keyed 0x800F0235 could never match. The signature rows, 0x800Bxxxx
  // and 0x80096010, are the exception and keep their HRESULT form, since the conversion leaves
  // every upper half other than 0x800F alone.
  DWORD code;
  // A complete sentence with its full stop, returned exactly as it stands here. It points to a
  // string literal, so it stays valid for the whole run and must be neither freed nor changed.
  const char *text;
};

// The rows are sorted by code within each group for the reader only; the search does not rely on
// it. What matters is that each code appears once, as a second row with the same code would never
// be reached. No closing row is needed, because the loop takes the length from the array itself.
// The numbering has gaps, for instance between 0xE0000003 and 0xE0000100, and a code that falls
// into one gets no text. The sentence for 0xE000022F has a longer counterpart in
// driver_catalog_text, so a change of wording here may concern that one too.
const setup_error kSetupErrors[] = {
    /* INF syntax and layout */
    {0xE0000000u,
     "The INF file has a line outside any section."},          /* EXPECTED_SECTION_NAME */
    {0xE0000001u, "The INF file has a damaged section name."}, /* BAD_SECTION_NAME_LINE */
    {0xE0000002u, "The INF file has a section name that is too long."},
    {0xE0000003u, "The INF file has a syntax error."},             /* GENERAL_SYNTAX */
    {0xE0000100u, "The file is not an INF file of this Windows."}, /* WRONG_INF_STYLE */
    {0xE0000101u, "The INF file lacks a section that Windows needs."},
    {0xE0000102u, "The INF file lacks a line that Windows needs."}, /* LINE_NOT_FOUND */
    {0xE0000103u, "The INF file's files have no backup."},          /* NO_BACKUP */
    /* device installation */
    {0xE0000200u, "The INF file names no device class."}, /* NO_ASSOCIATED_CLASS */
    {0xE0000201u, "The INF file's device class does not match the device."},
    {0xE0000202u, "The driver is already being installed."},     /* DUPLICATE_FOUND */
    {0xE0000203u, "No driver in the INF file fits the device."}, /* NO_DRIVER_SELECTED */
    {0xE0000204u, "A registry key of the device is missing."},
    {0xE0000205u, "The device's name is not valid."},
    {0xE0000206u, "The INF file's device class is not valid."}, /* INVALID_CLASS */
    {0xE0000207u, "The device is already known to Windows."},
    {0xE0000208u, "The device has not been registered."},
    {0xE0000209u, "A device property is not known."},  /* INVALID_REG_PROPERTY */
    {0xE000020Au, "The INF file could not be found."}, /* NO_INF */
    {0xE000020Bu,
     "No attached device has the driver's hardware id."}, /* NO_SUCH_DEVINST */
    {0xE000020Cu, "The device class's icon could not be loaded."},
    {0xE000020Du, "The device class's installer is not valid."},
    {0xE000020Eu, "The device installer asked for the default action."},
    {0xE000020Fu, "The device installer copied no files."},
    {0xE0000210u, "The hardware profile is not valid."},
    {0xE0000211u, "No device was chosen."},
    {0xE0000212u, "The device list is in use by another installation."},
    {0xE0000213u, "The device is in use by another installation."},
    {0xE0000214u, "A folder named by the INF file is not valid."}, /* DI_BAD_PATH */
    {0xE0000215u, "The device installer was given no settings."},
    {0xE0000216u, "The file queue is in use by another installation."},
    {0xE0000217u, "The INF file's service section is not valid."},
    {0xE0000218u, "The device class has no driver list."},
    {0xE0000219u,
     "The INF file names no service for the device."}, /* NO_ASSOCIATED_SERVICE */
    {0xE000021Au, "The device has no default interface."},
    {0xE000021Bu, "The device interface is in use."},
    {0xE000021Cu, "The device interface has been removed."},
    {0xE000021Du, "The INF file's interface section is not valid."},
    {0xE000021Eu, "The device interface class is not known."},
    {0xE000021Fu, "The device reference is not valid."},
    {0xE0000220u, "The computer name is not valid."},
    {0xE0000221u, "The remote computer could not be reached."},
    {0xE0000222u, "The computer is not available."},
    {0xE0000223u,
     "The Plug and Play service is not running."}, /* NO_CONFIGMGR_SERVICES */
    {0xE0000224u, "A property page provider is not valid."},
    {0xE0000225u, "The device interface does not exist."},
    {0xE0000226u, "The device installer needs to finish its work first."},
    {0xE0000227u, "A co-installer of the INF file is not valid."},
    {0xE0000228u,
     "No compatible driver was found for the device."}, /* NO_COMPAT_DRIVERS */
    {0xE0000229u, "The device has no icon."},
    {0xE000022Au, "The INF file's resource settings are not valid."},
    {0xE000022Bu, "The device installer chose not to install."},
    {0xE000022Cu, "A filter driver of the INF file is not valid."},
    {0xE000022Du, "The driver is not one for Windows NT and later."},
    {0xE000022Eu, "The driver is not one for Windows."},
    {0xE000022Fu, "Windows refused the driver: its INF file names no signed catalog."},
    {0xE0000230u, "The driver's files are not for this processor."},
    {0xE0000231u, "The device cannot be disabled."},
    {0xE0000232u, "The device cannot be removed."},
    {0xE0000233u, "The installation target is not valid."},
    {0xE0000234u, "The driver is not for this processor."}, /* DRIVER_NONNATIVE */
    {0xE0000235u, "A 32-bit program cannot install drivers on 64-bit Windows: run the "
                  "64-bit installer."}, /* IN_WOW64 */
    {0xE0000236u, "Windows could not set a restore point."},
    {0xE0000237u, "The INF file was copied incorrectly."},
    {0xE0000238u, "The security configuration service is disabled."},
    {0xE0000239u, "The device installer met an unknown exception."},
    {0xE000023Au, "The Plug and Play registry is damaged."},
    {0xE000023Bu, "The request cannot be made on a remote computer."},
    {0xE000023Cu, "The INF file is not an installed driver INF."},
    {0xE000023Du, "The INF file is in use by devices."},
    {0xE000023Eu, "The call is obsolete on this Windows."},
    {0xE000023Fu, "The driver's catalog has no Authenticode signature."},
    {0xE0000240u, "Windows does not accept the driver's Authenticode signature."},
    {0xE0000241u, "The driver's publisher is trusted."},
    {0xE0000242u, "The driver's publisher has not been confirmed as trusted."},
    {0xE0000243u, "The driver's publisher is not trusted."},
    {0xE0000244u, "The driver's signature is not for this Windows."},
    {0xE0000245u, "The driver can be checked by its Authenticode signature only."},
    {0xE0000246u, "The device installer is not ready: try again in a moment."},
    {0xE0000247u, "Windows could not add the driver to its driver store."},
    {0xE0000248u, "A system policy forbids installing this device."},
    {0xE0000249u, "A system policy forbids installing this driver."},
    {0xE000024Au, "The INF file is of the wrong type."}, /* WRONG_INF_TYPE */
    {0xE000024Bu, "A file of the driver is not listed in its catalog."},
    {0xE000024Cu, "Windows could not remove the driver from its driver store."},
    {0xE0000300u, "The device installer ran out of stack."},
    {0xE0001000u, "The driver is not installed."}, /* NOT_INSTALLED */
    /* signature trust, as the services pass it on */
    {0x800B0100u, "The driver is not signed."},           /* TRUST_E_NOSIGNATURE */
    {0x800B0004u, "The driver's signer is not trusted."}, /* SUBJECT_NOT_TRUSTED */
    {0x800B0109u, "The driver's certificate chain ends in an untrusted root."},
    {0x800B010Au, "The driver's certificate chain is incomplete."},
    {0x800B0101u, "The driver's certificate has expired."},
    {0x80096010u, "The driver's digital signature is damaged."}, /* TRUST_E_BAD_DIGEST */
};

} // namespace

// The test looks at the upper 16 bits only, and the lower 16 carry over unchanged. So 0x800F0235
// has the upper half 0x800F, keeps 0x0235, becomes 0xE0000235 and finds the sentence about 32-bit
// programs; 0x800F1000 likewise becomes 0xE0001000, "The driver is not installed." A code that
// already starts with 0xE000 passes through as it is, and so does 0x800B0100, which then matches
// its own row. The conversion changes the local copy, so a caller that prints the number still
// shows the one it received.
const char *setup_error_text(DWORD code) {
  /* The HRESULT form of a setup code: facility 15 instead of the
  ** customer bit. */
  if ((code & 0xFFFF0000u) == 0x800F0000u)
    code = 0xE0000000u | (code & 0xFFFFu);
  // Compares all 32 bits, after the conversion above: a bare 0x235 without its upper half matches
  // nothing. The rows are taken by reference, and the first equal one ends the search.
  for (const setup_error &e : kSetupErrors)
    if (e.code == code)
      return e.text;
  // An unlisted code ends here, such as 0, the plain Windows error 5, or 0x800F0004, which turns
  // into 0xE0000004 and has no row. The caller must test for null before it prints the result.
  // This differs from system_reason in error_text.cpp, which returns an empty string for 0 and a
  // general sentence with the number for a code it does not list.
  return nullptr;
}
