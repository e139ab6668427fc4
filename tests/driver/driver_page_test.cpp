/*
** The driver page on a private X server: its three states (administrator
** as root; not an administrator in a child dropped to an ordinary user),
** Skip, a failed install and its retry, "Update Driver" twice, coming
** back from the folder page without a second installed check, and the
** states that the played Windows version and bitness give (Windows 10, a
** 32-bit program on 64-bit Windows 7, a refused catalog on Windows 8.1). Each test
** has its own system folder and starts from the page as built.
*/
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>
#include <FL/Fl_Wizard.H>

#include <string>

#include "../platform/system_fixture.h"
#include "app/app.h"
#include "parts/page_parts.h"
#include "arduino/folder_page.h"
#include "driver/driver.h"
#include "driver/driver_page.h"
#include "install/install.h"
#include "payload/payload.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"
#include "support/xvfb_env.h"

/* Sanitizer builds: fontconfig keeps its caches until exit, which the leak
** check would report as ours. */
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

const Fl_Align kAsBuilt = FL_ALIGN_TOP | FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP;
const Fl_Align kCentred = FL_ALIGN_INSIDE | FL_ALIGN_WRAP;
const char kId[] = "USB\\VID_1209&PID_7A1D"; /* the sample INF's id */

const char *waiting_text;

void ensure_window() {
  if (main_window)
    return;
  static TempDir home;
  setenv("HOME", home.path().c_str(), 1);
  build_window();
  waiting_text = driver_message_box->label();
  static char arg0[] = "driver_page_test";
  static char *argv[] = {arg0, nullptr};
  show_window(1, argv);
  ASSERT_TRUE(pump_until([] { return main_window->shown() && main_window->visible(); }));
}

/* The payload's INF, as the system store would hold it once installed. */
std::string sample_inf() {
  int k = payload_find("cdc_acm_class.inf");
  return k < 0 ? "" : std::string((const char *)payload_data[k], payload_sizes[k]);
}

class DriverPage : public ::testing::Test {
protected:
  void SetUp() override {
    ensure_window();
    /* The page and the flags as at start-up. */
    driver_checked = driver_installed = false;
    for (int k = 0; k < inf_list.count; k++)
      free(inf_list.path[k]);
    inf_list.count = 0;
    driver_message_box->label(waiting_text);
    driver_message_box->align(kAsBuilt);
    for (Fl_Button *b : {driver_back_button, driver_next_button, driver_cancel_button,
                         driver_skip_button, driver_update_button})
      b->deactivate();
    driver_skip_button->hide();
    driver_update_button->hide();
    driver_next_button->callback(next_cb);
    wizard->value(welcome_page);
  }

  /* Next on the welcome page, then the event loop until the check ran. */
  void enter_from_welcome() {
    driver_message_box->label("(before the check)");
    next_cb(nullptr, nullptr);
    ASSERT_EQ(wizard->value(), driver_page);
    ASSERT_TRUE(pump_until(
        [] { return strcmp(driver_message_box->label(), "(before the check)") != 0; }));
  }

  /* Back on the folder page, then the event loop until the check ran. */
  void back_from_folder_page() {
    ASSERT_EQ(wizard->value(), folder_page);
    driver_message_box->label("(before the check)");
    back_cb(nullptr, nullptr);
    ASSERT_EQ(wizard->value(), driver_page);
    ASSERT_TRUE(pump_until(
        [] { return strcmp(driver_message_box->label(), "(before the check)") != 0; }));
  }

  void expect_needs_install_admin() {
    EXPECT_STREQ(driver_message_box->label(), driver_install_admin_text);
    EXPECT_EQ(driver_message_box->align(), kAsBuilt);
    EXPECT_TRUE(driver_next_button->active());
    EXPECT_EQ(driver_next_button->callback(), (Fl_Callback *)on_driver_install_next);
    EXPECT_TRUE(driver_back_button->active());
    EXPECT_TRUE(driver_cancel_button->active());
    EXPECT_TRUE(driver_skip_button->visible());
    EXPECT_TRUE(driver_skip_button->active());
    EXPECT_FALSE(driver_update_button->visible());
  }

  /* The installed state, with its text (the system's driver on Windows 10
  ** and later gets a sentence of its own). */
  void expect_installed(bool update_active, const char *text = driver_installed_text) {
    EXPECT_STREQ(driver_message_box->label(), text);
    EXPECT_EQ(driver_message_box->align(), kCentred);
    EXPECT_TRUE(driver_next_button->active());
    EXPECT_EQ(driver_next_button->callback(), (Fl_Callback *)next_cb);
    EXPECT_TRUE(driver_back_button->active());
    EXPECT_TRUE(driver_cancel_button->active());
    EXPECT_FALSE(driver_skip_button->visible());
    EXPECT_TRUE(driver_update_button->visible());
    EXPECT_EQ(driver_update_button->active() != 0, update_active);
  }

  void require_root() {
    if (geteuid() != 0)
      GTEST_SKIP() << "the administrator states need root (CI runs as root)";
  }

  SystemFolder sys;
};

TEST_F(DriverPage, NeedsInstallAsAdministrator) {
  require_root();
  enter_from_welcome();
  expect_needs_install_admin();
  EXPECT_EQ(Fl::focus(), driver_next_button);
  EXPECT_TRUE(driver_checked);
  EXPECT_FALSE(driver_installed);
  EXPECT_EQ(inf_list.count, 1);
}

TEST_F(DriverPage, InstalledAsAdministrator) {
  require_root();
  sys.put_inf("oem4.inf", sample_inf());
  enter_from_welcome();
  expect_installed(true);
  EXPECT_TRUE(driver_installed);
  driver_next_button->do_callback();
  EXPECT_EQ(wizard->value(), folder_page);
}

/* In the child no event loop runs: the page is set up and checked without
** touching the display connection that the parent owns. */
TEST_F(DriverPage, StatesWithoutAdministratorAccess) {
  struct {
    const char *what;
    bool installed;
  } cases[] = {{"not installed", false}, {"installed", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    remove_tree(sys.store());
    if (c.installed)
      sys.put_inf("oem0.inf", sample_inf());
    make_dirs(sys.scratch());
    hand_over(sys.dir().path());
    setenv("TMPDIR", sys.scratch().c_str(), 1);
    wizard->value(driver_page);
    bool installed = c.installed;
    std::string out;
    int r = run_unprivileged(
        [installed] {
          driver_page_check(nullptr);
          int bad = 0;
          auto check = [&bad](bool ok, const char *what) {
            if (!ok) {
              printf("wrong: %s\n", what);
              bad = 1;
            }
          };
          check(!is_admin(), "is_admin() is 0");
          check(inf_list.count == 1, "one INF staged");
          check(driver_back_button->active() && driver_cancel_button->active(),
                "Back and Cancel active");
          if (installed) {
            check(strcmp(driver_message_box->label(), driver_installed_text) == 0,
                  "text");
            check(driver_message_box->align() == kCentred, "centred");
            check(driver_next_button->active(), "Next active");
            check(driver_update_button->visible() && !driver_update_button->active(),
                  "Update Driver shown, inactive");
            check(!driver_skip_button->visible(), "Skip hidden");
          } else {
            check(strcmp(driver_message_box->label(), driver_install_user_text) == 0,
                  "text");
            check(driver_message_box->align() == kAsBuilt, "alignment unchanged");
            check(!driver_next_button->active(), "Next inactive");
            check(driver_next_button->callback() == (Fl_Callback *)next_cb,
                  "Next's callback unchanged");
            check(driver_skip_button->visible() && driver_skip_button->active(),
                  "Skip shown, active");
            check(!driver_update_button->visible(), "Update Driver hidden");
            /* Skip activates Next before leaving the page. */
            driver_skip_button->do_callback();
            check(wizard->value() == folder_page, "Skip goes to the folder page");
            check(driver_next_button->active(), "Skip activated Next");
          }
          return bad;
        },
        &out);
    unsetenv("TMPDIR");
    EXPECT_EQ(r, 0) << out;
  }
}

TEST_F(DriverPage, SkipThenBackShowsTheStateWithoutASecondCheck) {
  require_root();
  enter_from_welcome();
  expect_needs_install_admin();
  driver_skip_button->do_callback();
  EXPECT_EQ(wizard->value(), folder_page);
  EXPECT_TRUE(driver_next_button->active());
  EXPECT_EQ(driver_next_button->callback(), (Fl_Callback *)next_cb);
  EXPECT_FALSE(driver_installed);

  /* A check now would find the INF installed; none runs. */
  sys.put_inf("oem0.inf", sample_inf());
  back_from_folder_page();
  expect_needs_install_admin();
  EXPECT_EQ(inf_list.installed[0], 0);
}

TEST_F(DriverPage, FailedInstallThenRetry) {
  require_root();
  enter_from_welcome();
  write_file(sys.system() + "inf", "a plain file where the store belongs");
  driver_next_button->do_callback();
  EXPECT_EQ(wizard->value(), driver_page);
  EXPECT_EQ(driver_message_box->label(), error_text);
  EXPECT_EQ(
      std::string(error_text),
      "Driver Installation Failed.\nAn error occurred while installing an INF file:\n" +
          std::string(inf_list.path[0]) +
          "\nWindows error: 00000003 = \"A folder on the path does not exist.\"");
  EXPECT_EQ(driver_message_box->align(), kAsBuilt);
  EXPECT_EQ(driver_next_button->callback(), (Fl_Callback *)on_driver_install_next);
  EXPECT_TRUE(driver_skip_button->active());
  EXPECT_FALSE(driver_installed);

  ASSERT_EQ(unlink((sys.system() + "inf").c_str()), 0);
  driver_next_button->do_callback();
  EXPECT_EQ(wizard->value(), folder_page);
  EXPECT_TRUE(driver_installed);
  EXPECT_EQ(read_file(sys.store() + "oem0.inf"), sample_inf());

  back_from_folder_page();
  expect_installed(true);
}

TEST_F(DriverPage, UpdateTwiceShowsTheNewCount) {
  require_root();
  sys.put_inf("oem0.inf", sample_inf());
  write_file(sys.registry(), registry_text({{"USB\\1", false, {kId}, {}, 0}}));
  enter_from_welcome();
  expect_installed(true);

  driver_update_button->do_callback();
  EXPECT_EQ(driver_message_box->label(), update_message);
  EXPECT_STREQ(update_message, "USB Serial driver is installed.\n\n1 devices updated");
  EXPECT_EQ(driver_message_box->align(), kCentred);

  write_file(sys.registry(), registry_text({{"USB\\1", false, {kId}, {}, 0},
                                            {"USB\\2", false, {}, {kId}, 0}}));
  driver_update_button->do_callback();
  EXPECT_STREQ(driver_message_box->label(),
               "USB Serial driver is installed.\n\n2 devices updated");
  /* The box keeps the last message while the loop runs on. */
  pump_until([] { return false; }, 0.1);
  EXPECT_EQ(driver_message_box->label(), update_message);
}

/* ---- by Windows version and bitness (the layer plays them) ---- */

/* The registry: one board attached, one unplugged; returns the attached
** one's instance. */
std::string two_boards(const SystemFolder &sys) {
  const std::string attached = "USB\\VID_1209&PID_7A1D\\1";
  write_file(sys.registry(),
             registry_text({{attached, true, {kId}, {}, 0},
                            {"USB\\VID_1209&PID_7A1D\\2", false, {kId}, {}, 0}}));
  return attached;
}

TEST_F(DriverPage, Windows10IsServedByTheSystemsDriver) {
  require_root();
  PlayedWindows played("10.0.19045 wow64");
  /* The INF in the store would make the installed check say "installed":
  ** the check does not run, so the flag stays unset. */
  sys.put_inf("oem0.inf", sample_inf());
  const std::string attached = two_boards(sys);
  enter_from_welcome();
  expect_installed(true, driver_system_text);
  EXPECT_TRUE(driver_checked);
  EXPECT_FALSE(driver_installed);
  EXPECT_EQ(inf_list.count, 1);

  /* Update marks the unplugged device only: no INF is offered. */
  driver_update_button->do_callback();
  EXPECT_STREQ(driver_message_box->label(),
               "USB Serial driver is installed.\n\n1 devices updated");
  EXPECT_STREQ(registry_device(attached).driver, "");
  EXPECT_EQ(tree_listing(sys.store()),
            "oem0.inf " + std::to_string(sample_inf().size()) + "\n");

  driver_next_button->do_callback();
  EXPECT_EQ(wizard->value(), folder_page);
  back_from_folder_page();
  EXPECT_STREQ(driver_message_box->label(), driver_system_text);
}

TEST_F(DriverPage, ThirtyTwoBitProgramOn64BitWindows7) {
  require_root();
  PlayedWindows played("6.1.7601 wow64");
  enter_from_welcome();
  char expected[1024];
  snprintf(expected, sizeof expected, driver_needs64_format, "tavrinkit64.exe");
  EXPECT_STREQ(driver_message_box->label(), expected);
  EXPECT_NE(strstr(expected, "run tavrinkit64.exe from the same download"), nullptr);
  EXPECT_EQ(driver_message_box->align(), kAsBuilt);
  EXPECT_FALSE(driver_next_button->active());
  EXPECT_EQ(driver_next_button->callback(), (Fl_Callback *)next_cb);
  EXPECT_TRUE(driver_back_button->active());
  EXPECT_TRUE(driver_cancel_button->active());
  EXPECT_TRUE(driver_skip_button->visible());
  EXPECT_TRUE(driver_skip_button->active());
  EXPECT_FALSE(driver_update_button->visible());
  driver_skip_button->do_callback();
  EXPECT_EQ(wizard->value(), folder_page);
  EXPECT_TRUE(driver_next_button->active());
  EXPECT_FALSE(file_exists(sys.store() + "oem0.inf"));
}

TEST_F(DriverPage, InstalledEarlierOn64BitWindows7UpdatesByMarksOnly) {
  require_root();
  PlayedWindows played("6.1 wow64");
  sys.put_inf("oem0.inf", sample_inf());
  const std::string attached = two_boards(sys);
  enter_from_welcome();
  expect_installed(true);
  driver_update_button->do_callback();
  EXPECT_STREQ(driver_message_box->label(),
               "USB Serial driver is installed.\n\n1 devices updated");
  EXPECT_STREQ(registry_device(attached).driver, "");
}

TEST_F(DriverPage, CatalogRefusalOn64BitWindows81IsSaidInWords) {
  require_root();
  PlayedWindows played("6.3.9600 x64");
  enter_from_welcome();
  expect_needs_install_admin();
  driver_next_button->do_callback();
  EXPECT_EQ(wizard->value(), driver_page);
  EXPECT_EQ(driver_message_box->label(), error_text);
  EXPECT_STREQ(error_text, driver_catalog_text);
  EXPECT_EQ(driver_next_button->callback(), (Fl_Callback *)on_driver_install_next);
  EXPECT_FALSE(driver_installed);
  EXPECT_FALSE(file_exists(sys.store() + "oem0.inf"));
  driver_skip_button->do_callback();
  EXPECT_EQ(wizard->value(), folder_page);
}

} // namespace
