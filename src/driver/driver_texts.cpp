/*
** The driver page's texts. They live apart from the page so that the
** command-line installer, which has no window, prints the very same texts.
*/
#include "driver/driver.h"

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
const char driver_update_format[] =
    "USB Serial driver is installed.\n\n%d devices updated";
