/*
** The Windows version and bitness our layer plays: RtlGetVersion and
** IsWow64Process over the values of TAVRINKIT_WINDOWS, the installing calls
** refused to a 32-bit caller on 64-bit Windows, and the INF without a
** catalog refused where the played Windows wants one.
*/
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/inf_parser.h"
#include "platform/platform.h"
#include "system_fixture.h"

namespace {

TEST(PlayedWindows, VersionAndBitnessFromTheSetting) {
  struct Case {
    const char *setting; /* null: unset */
    DWORD major, minor, build;
    BOOL wow64;
  };
  // A build left out reads as 0, so "5.1" differs from the unset default, which has build 2600. A
  // major number alone, as in "10", is not enough.
  const Case cases[] = {
      {nullptr, 5, 1, 2600, FALSE},
      {"5.1", 5, 1, 0, FALSE},
      {"6.1.7601 x86", 6, 1, 7601, FALSE},
      {"6.1 x64", 6, 1, 0, FALSE},
      {"6.1 wow64", 6, 1, 0, TRUE},
      {"10.0.19045 wow64", 10, 0, 19045, TRUE},
      {"10.0.22631 x64", 10, 0, 22631, FALSE},
      /* not understood: the default */
      {"", 5, 1, 2600, FALSE},
      {"ten", 5, 1, 2600, FALSE},
      {"10", 5, 1, 2600, FALSE},
      {"10.0 arm", 5, 1, 2600, FALSE},
      {"10.0.x wow64", 5, 1, 2600, FALSE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "(unset)");
    // Made inside the loop body, so each case's object is gone before the next setting is played.
    PlayedWindows played(c.setting);
    OSVERSIONINFOW v = {};
    v.dwOSVersionInfoSize = sizeof v;
    ASSERT_EQ(RtlGetVersion(&v), 0);
    EXPECT_EQ(v.dwMajorVersion, c.major);
    EXPECT_EQ(v.dwMinorVersion, c.minor);
    EXPECT_EQ(v.dwBuildNumber, c.build);
    EXPECT_EQ(v.dwPlatformId, (DWORD)VER_PLATFORM_WIN32_NT);
    // 2 is neither TRUE nor FALSE, so a call that succeeds without writing the answer fails the
    // comparison.
    BOOL wow64 = 2;
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
    EXPECT_EQ(wow64, c.wow64);
  }
  OSVERSIONINFOW bad = {};
  // One byte short of the structure: the size has to be right before anything is filled in.
  bad.dwOSVersionInfoSize = sizeof bad - 1;
  EXPECT_NE(RtlGetVersion(&bad), 0);
  EXPECT_NE(RtlGetVersion(nullptr), 0);
  EXPECT_FALSE(IsWow64Process(GetCurrentProcess(), nullptr));
}

// The key counts as CatalogFile alone or followed by a dot and a suffix, in any case, and only
// with a value. Letters added without a dot, as in CatalogFileX, make it another key.
TEST(PlayedWindows, CatalogLinesOfVersion) {
  struct Case {
    const char *version_lines;
    int names_catalog;
  };
  const Case cases[] = {
      {"Class=Ports\n", 0},
      {"CatalogFile=tavrin.cat\n", 1},
      {"catalogfile = tavrin.cat ; comment\n", 1},
      {"CatalogFile.NTamd64=tavrin64.cat\n", 1},
      {"CatalogFile.NT=tavrin.cat\n", 1},
      {"CatalogFile=\n", 0},
      {"CatalogFiles=tavrin.cat\n", 0},
      {"CatalogFileX=tavrin.cat\n", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.version_lines);
    // Every case also has a CatalogFile line in [Other]. It must not count, or the cases that
    // expect 0 would give 1.
    std::string text = std::string("[Version]\nSignature=\"$Windows NT$\"\n") +
                       c.version_lines + "[Other]\nCatalogFile=elsewhere.cat\n";
    inf_doc doc = {};
    ASSERT_EQ(inf_parse(text.data(), text.size(), &doc), 0);
    EXPECT_EQ(inf_names_catalog(&doc), c.names_catalog);
    inf_doc_free(&doc);
  }
}

// The text ends inside [Version], so a CatalogFile line appended to it still belongs to that
// section.
const std::string kInf = "[Version]\nSignature=\"$Windows NT$\"\nClass=Ports\n"
                         "DriverVer=06/15/2011,1.0.4.0\n";

// Bitness is decided before the catalog: "10.0 wow64" without a catalog gives ERROR_IN_WOW64. The
// catalog is wanted from 6.2 on and only on 64-bit Windows, so "6.2 x86" and "6.1 x64" copy
// without one.
TEST(PlayedWindows, CopyRefusedByVersionBitnessAndCatalog) {
  struct Case {
    const char *setting;
    bool with_catalog;
    DWORD refusal; /* 0: copied */
  };
  const Case cases[] = {
      {nullptr, false, 0},
      {"6.1 x86", false, 0},
      {"6.1 x64", false, 0},
      {"6.2 x86", false, 0},
      {"6.1 wow64", false, ERROR_IN_WOW64},
      {"6.1 wow64", true, ERROR_IN_WOW64},
      {"6.2 x64", false, ERROR_NO_CATALOG_FOR_OEM_INF},
      {"6.3 x64", true, 0},
      {"10.0 x64", false, ERROR_NO_CATALOG_FOR_OEM_INF},
      {"10.0 wow64", false, ERROR_IN_WOW64},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.setting ? c.setting : "(unset)") +
                 (c.with_catalog ? " with catalog" : ""));
    // A new folder for each case keeps the store empty, so the copy is always named oem0.inf and a
    // file left by an earlier case cannot hide a wrong result.
    SystemFolder sys;
    PlayedWindows played(c.setting);
    std::string path =
        sys.scratch_file("t.inf", kInf + (c.with_catalog ? "CatalogFile=t.cat\n" : ""));
    SetLastError(0);
    BOOL ok = SetupCopyOEMInfA(path.c_str(), nullptr, SPOST_NONE, 0, nullptr, 0, nullptr,
                               nullptr);
    if (c.refusal) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(GetLastError(), c.refusal);
      // A refusal must come before anything is written to the store.
      EXPECT_FALSE(file_exists(sys.store() + "oem0.inf"));
    } else {
      EXPECT_TRUE(ok);
      // The stored INF has to equal its source byte for byte.
      EXPECT_EQ(read_file(sys.store() + "oem0.inf"), read_file(path));
    }
  }
}

TEST(PlayedWindows, DriverUpdateRefusedToA32BitCallerOn64BitWindows) {
  SystemFolder sys;
  write_file(
      sys.registry(),
      registry_text(
          {{"USB\\VID_1209&PID_7A1D\\1", true, {"USB\\VID_1209&PID_7A1D"}, {}, 0}}));
  std::string path = sys.scratch_file("t.inf", kInf);
  // The device is attached and its id matches, so the bitness is the only reason to refuse, and
  // the driver must still be empty afterwards.
  for (const char *setting : {"6.1 wow64", "10.0 wow64"}) {
    PlayedWindows played(setting);
    EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesA(nullptr, "USB\\VID_1209&PID_7A1D",
                                                    path.c_str(), 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_IN_WOW64);
    EXPECT_STREQ(registry_device("USB\\VID_1209&PID_7A1D\\1").driver, "");
  }
  // The same call with the same device and INF now succeeds, which shows that the refusals above
  // hung on the caller's bitness and not on the version 6.1.
  PlayedWindows played("6.1 x64");
  EXPECT_TRUE(UpdateDriverForPlugAndPlayDevicesA(nullptr, "USB\\VID_1209&PID_7A1D",
                                                 path.c_str(), 0, nullptr));
  EXPECT_EQ(std::string(registry_device("USB\\VID_1209&PID_7A1D\\1").driver), path);
}

} // namespace
