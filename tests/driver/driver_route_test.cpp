/*
** The driver step by Windows version and bitness, over the Windows our
** layer plays: which route each gives, the failure texts of installing
** (our text for every setup code, the catalog refusal in words), and what
** "Update Driver" refreshes on each route.
*/
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "../platform/system_fixture.h"
#include "driver/driver.h"
#include "inf_list_fixture.h"
#include "install/install.h"

namespace {

const char kId[] = "USB\\VID_1209&PID_7A1D";
const std::string kInf = "[Version]\nSignature=\"$Windows NT$\"\nClass=Ports\n"
                         "DriverVer=06/15/2011,1.0.4.0\n"
                         "[DeviceList]\n%D%=DriverInstall, USB\\VID_1209&PID_7A1D\n"
                         "[Strings]\nD=\"Serial\"\n";

class Route : public ::testing::Test {
protected:
  void SetUp() override { set_inf_list({}); }
  void TearDown() override { set_inf_list({}); }
  SystemFolder sys;
};

TEST_F(Route, ByVersionAndBitness) {
  const std::pair<const char *, int> cases[] = {
      {nullptr, DRIVER_ROUTE_INSTALL},         {"5.1 x86", DRIVER_ROUTE_INSTALL},
      {"5.2 x64", DRIVER_ROUTE_INSTALL},       {"5.2 wow64", DRIVER_ROUTE_64BIT},
      {"6.1 x86", DRIVER_ROUTE_INSTALL},       {"6.1 x64", DRIVER_ROUTE_INSTALL},
      {"6.1 wow64", DRIVER_ROUTE_64BIT},       {"6.3 wow64", DRIVER_ROUTE_64BIT},
      {"6.3 x64", DRIVER_ROUTE_INSTALL},       {"10.0 x86", DRIVER_ROUTE_SYSTEM},
      {"10.0.19045 x64", DRIVER_ROUTE_SYSTEM}, {"10.0.22631 wow64", DRIVER_ROUTE_SYSTEM},
  };
  for (const auto &c : cases) {
    PlayedWindows played(c.first);
    EXPECT_EQ(driver_route(), c.second) << (c.first ? c.first : "(unset)");
  }
}

/* Every code of the setup services' own range, and its HRESULT form, has
** a text of ours; other codes are left to the system. */
TEST_F(Route, EverySetupCodeHasAText) {
  std::vector<DWORD> codes = {0xE0000000u, 0xE0000001u, 0xE0000002u, 0xE0000003u,
                              0xE0000100u, 0xE0000101u, 0xE0000102u, 0xE0000103u,
                              0xE0000300u, 0xE0001000u, 0x800B0100u};
  for (DWORD c = 0xE0000200u; c <= 0xE000024Cu; c++)
    codes.push_back(c);
  for (DWORD c : codes) {
    const char *text = setup_error_text(c);
    ASSERT_NE(text, nullptr) << std::hex << c;
    EXPECT_GT(strlen(text), 10u) << std::hex << c;
    EXPECT_EQ(text[strlen(text) - 1], '.') << std::hex << c;
    if ((c & 0xFFFF0000u) == 0xE0000000u) {
      EXPECT_EQ(setup_error_text(0x800F0000u | (c & 0xFFFFu)), text) << std::hex << c;
    }
  }
  EXPECT_EQ(setup_error_text(ERROR_FILE_NOT_FOUND), nullptr);
  EXPECT_EQ(setup_error_text(0xE0000104u), nullptr);
}

TEST_F(Route, InstallFailureTexts) {
  std::string path = sys.scratch_file("t.inf", kInf);
  const std::string head =
      "Driver Installation Failed.\nAn error occurred while installing an INF file:\n" +
      path + "\nWindows error: ";
  struct Case {
    const char *setting;
    std::string message;
  };
  const Case cases[] = {
      /* a setup code, for which the system has no text: ours */
      {"6.1 wow64", head + "E0000235 = \"A 32-bit program cannot install drivers on "
                           "64-bit Windows: run the 64-bit installer.\""},
      /* the catalog refusal: in words, with what to do */
      {"6.2 x64", driver_catalog_text},
      {"6.3 x64", driver_catalog_text},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.setting);
    PlayedWindows played(c.setting);
    set_inf_list({{path, 0}});
    EXPECT_EQ(install_drivers(), -1);
    EXPECT_EQ(std::string(error_text), c.message);
    EXPECT_EQ(inf_list.installed[0], 0);
  }
  EXPECT_LT(strlen(driver_catalog_text), sizeof error_text);
  EXPECT_NE(strstr(driver_catalog_text, "E000022F"), nullptr);

  /* The same INF where a catalog is not asked for: installed. */
  PlayedWindows played("6.2 x86");
  set_inf_list({{path, 0}});
  EXPECT_EQ(install_drivers(), 0);
  EXPECT_EQ(read_file(sys.store() + "oem0.inf"), kInf);
}

TEST_F(Route, RefreshByRoute) {
  const std::string attached = "USB\\VID_1209&PID_7A1D\\1";
  const std::string unplugged = "USB\\VID_1209&PID_7A1D\\2";
  std::string staged = sys.scratch_file("staged.inf", kInf);
  std::string other = sys.scratch_file(
      "other.inf", std::string(kInf).replace(kInf.find("7A1D"), 4, "7A1E"));
  struct Case {
    const char *setting;
    int installed; /* flag of staged.inf; other.inf is never installed */
    int count;
    bool attached_updated;
    bool unplugged_marked;
  };
  const Case cases[] = {
      /* installing Windows: the INF offered to the attached device, plus
      ** the mark of the unplugged one */
      {"6.1 x64", 1, 2, true, true},
      {"6.1 x64", 0, 0, false, false},
      /* Windows 10: marks only, for every staged INF, installed or not */
      {"10.0 wow64", 0, 1, false, true},
      {"10.0 x64", 1, 1, false, true},
      /* 32-bit on 64-bit Windows 7: marks only, installed INF files only */
      {"6.1 wow64", 1, 1, false, true},
      {"6.1 wow64", 0, 0, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.setting) +
                 (c.installed ? " installed" : " not installed"));
    write_file(sys.registry(), registry_text({{attached, true, {kId}, {}, 0},
                                              {unplugged, false, {}, {kId}, 0}}));
    PlayedWindows played(c.setting);
    set_inf_list({{staged, c.installed}, {other, 0}});
    EXPECT_EQ(refresh_devices(), c.count);
    EXPECT_EQ(std::string(registry_device(attached).driver),
              c.attached_updated ? staged : "");
    EXPECT_EQ(registry_device(unplugged).config_flags,
              c.unplugged_marked ? (DWORD)CONFIGFLAG_REINSTALL : 0u);
  }
}

} // namespace
