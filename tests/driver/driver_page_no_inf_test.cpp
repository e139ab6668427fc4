/*
** The driver page when no INF file could be staged (a payload without
** any): the page shows the installed state, and "Update Driver" reports 0
** devices.
*/
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>
#include <FL/Fl_Wizard.H>

#include "../platform/system_fixture.h"
#include "app/app.h"
#include "parts/page_parts.h"
#include "driver/driver.h"
#include "driver/driver_page.h"
#include "support/temp_dir.h"
#include "support/xvfb_env.h"

/* Sanitizer builds: fontconfig keeps its caches until exit, which the leak
** check would report as ours. */
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

TEST(DriverPageNoInf, InstalledStateAndZeroDevices) {
  SystemFolder sys;
  write_file(sys.registry(),
             registry_text({{"USB\\1", false, {"USB\\VID_1209&PID_7A1D"}, {}, 0}}));
  TempDir home;
  setenv("HOME", home.path().c_str(), 1);
  build_window();
  static char arg0[] = "driver_page_no_inf_test";
  static char *argv[] = {arg0, nullptr};
  show_window(1, argv);
  ASSERT_TRUE(pump_until([] { return main_window->shown() != 0; }));

  next_cb(nullptr, nullptr);
  ASSERT_TRUE(pump_until([] { return driver_checked; }));
  EXPECT_EQ(inf_list.count, 0);
  EXPECT_TRUE(driver_installed);
  EXPECT_STREQ(driver_message_box->label(), driver_installed_text);
  EXPECT_TRUE(driver_update_button->visible());
  if (geteuid() == 0) {
    EXPECT_TRUE(driver_update_button->active());
    driver_update_button->do_callback();
    EXPECT_STREQ(driver_message_box->label(),
                 "USB Serial driver is installed.\n\n0 devices updated");
  }
}
