/*
** The driver page's texts. They live apart from the page so that the
** command-line installer, which has no window, prints the very same texts.
*/
#include "driver/driver.h"

// Fixed wording for the driver step, as plain constants with no logic. Two of them are printf
// formats that driver_page.cpp fills into its own buffers first; driver_page_check hands others
// straight to an FLTK label, which keeps the pointer and not a copy, so they must live as long as
// the program.
const char driver_installed_text[] = "USB Serial driver is installed.";
const char driver_install_admin_text[] =
    "The USB Serial driver needs to be installed.\n\nJust click \"Next\" to install "
    "it.\n\n\nThe UNSIGNED DRIVER warning is normal.\nClick \"Continue Anyway\" to "
    "complete installation.";
const char driver_install_user_text[] =
    "The USB Serial driver needs to be installed.\n\nYou must run this installer "
    "with Administrator access.  On Windows 7 or Vista, right click on this program "
    "and choose \"Run as administrator\".  On XP, right click and \"Run as...\" and "
    "select Administrator.";
// Takes exactly one int, the count that on_update_driver gets from refresh_devices().
const char driver_update_format[] =
    "USB Serial driver is installed.\n\n%d devices updated";
const char driver_system_text[] =
    "USB Serial driver is installed.\n\nWindows 10 and later come with their own USB "
    "serial driver, which serves the board by itself: nothing needs to be installed.";
// Takes one string, the file name of the 64-bit program; a literal percent sign added here must be
// doubled.
const char driver_needs64_format[] =
    "The USB Serial driver needs to be installed.\n\nThis Windows is 64-bit, and on it "
    "only a 64-bit program may install a driver. Close this installer and run %s "
    "from the same download instead: it installs the driver and the Arduino files "
    "alike.";
// The fuller wording for code 0xE000022F, which kSetupErrors also lists in one sentence.
const char driver_catalog_text[] =
    "Driver Installation Failed.\nWindows refused the driver (error E000022F): it has "
    "no signed catalog, and this Windows installs signed drivers only.\n\nTo install "
    "it anyway, restart with driver signature enforcement off (Shift + Restart, "
    "Troubleshoot, Advanced options, Startup Settings, Restart, key 7) and run this "
    "installer again.";
