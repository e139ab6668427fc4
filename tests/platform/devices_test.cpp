/*
** The device calls of our layer over a device registry that each test
** writes into its own system folder: sets, members, the id and config-flag
** properties, the node status, and the driver update.
*/
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "platform/linux/device_registry.h"
#include "platform/platform.h"
#include "system_fixture.h"

namespace {

// Enumeration follows the order of the registry text, so this device is index 0 in every full set.
// It has both id lists filled and a nonzero flag value, which gives each property query below
// something to return.
const TestDevice kAttached = {
    "USB\\VID_1209&PID_7A1D\\0001",
    true,
    {"USB\\VID_1209&PID_7A1D&REV_0100", "USB\\VID_1209&PID_7A1D"},
    {"USB\\Class_02&SubClass_02", "USB\\Class_02"},
    0x4};
// It shares its only hardware id with the second one of kAttached, so a driver update by that id
// names both devices and the result shows whether presence was checked. The empty compatible list
// is what the ERROR_INVALID_DATA case reads.
const TestDevice kUnplugged = {
    "USB\\VID_1209&PID_7A1D\\0002", false, {"USB\\VID_1209&PID_7A1D"}, {}, 0};
// The one device outside the USB enumerator: it makes the filter "usb" return 2 of 3 devices, and
// no driver update here may touch it.
const TestDevice kOther = {"PCI\\VEN_8086&DEV_1234\\3", true, {"PCI\\VEN_8086"}, {}, 0};

class Devices : public ::testing::Test {
protected:
  // Runs before each test, so flags and drivers written by one test never reach the next. The
  // tests rely on this order of devices when they pick index 0 and index 1.
  void SetUp() override {
    write_file(sys.registry(), registry_text({kAttached, kUnplugged, kOther}));
    inf =
        sys.scratch_file("d.inf", "[Version]\nSignature=\"$Windows NT$\"\nClass=Ports\n");
  }
  SystemFolder sys;
  std::string inf;
};

TEST_F(Devices, SetsAndMembers) {
  SetLastError(0);
  // With neither a class nor DIGCF_ALLCLASSES the call has nothing to select by and fails, rather
  // than returning an empty set.
  EXPECT_EQ(SetupDiGetClassDevsA(nullptr, nullptr, nullptr, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);

  struct {
    const char *what;
    const char *enumerator;
    DWORD flags;
    int count;
  } cases[] = {
      {"all classes, attached or not", nullptr, DIGCF_ALLCLASSES, 3},
      {"attached only", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT, 2},
      {"one enumerator, case ignored", "usb", DIGCF_ALLCLASSES, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    HDEVINFO set = SetupDiGetClassDevsA(nullptr, c.enumerator, nullptr, c.flags);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVINFO_DATA d;
    int n = 0;
    // n is both the index asked for and the number of successes so far. For "usb" the indexes 0
    // and 1 succeed and 2 fails, which leaves n at 2.
    for (;; n++) {
      // The caller states the structure size before the call; a wrong one is refused, as the last
      // part of this test shows.
      d.cbSize = sizeof d;
      if (!SetupDiEnumDeviceInfo(set, (DWORD)n, &d))
        break;
    }
    EXPECT_EQ(n, c.count);
    // The loop ends on any failure, so the error code has to prove that it was the end of the list
    // and not a call that broke off at the right count by chance.
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_MORE_ITEMS);
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
  }

  HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES);
  SP_DEVINFO_DATA d;
  // Index 0 exists in this set, so only the size, 4 bytes too large, can make the call fail.
  d.cbSize = sizeof d + 4;
  SetLastError(0);
  EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &d));
  EXPECT_EQ(GetLastError(), 1784u); /* wrong structure size */
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
  EXPECT_FALSE(SetupDiDestroyDeviceInfoList(INVALID_HANDLE_VALUE));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
}

TEST_F(Devices, PropertiesAndStatus) {
  HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  SP_DEVINFO_DATA attached, unplugged;
  attached.cbSize = unplugged.cbSize = sizeof attached;
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &attached));
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 1, &unplugged));

  char buf[256];
  DWORD type = 0, need = 0;
  ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyA(set, &attached, SPDRP_HARDWAREID, &type,
                                                (PBYTE)buf, sizeof buf, &need));
  // The written \0 ends the second id and the literal's own NUL ends the list. sizeof therefore
  // counts both: 30 + 1 + 21 + 1 + 1 = 54 bytes, the size the property must report.
  const char hw[] = "USB\\VID_1209&PID_7A1D&REV_0100\0USB\\VID_1209&PID_7A1D\0";
  EXPECT_EQ(type, (DWORD)REG_MULTI_SZ);
  EXPECT_EQ(need, sizeof hw);
  // Both strings are built with a length, because the NUL between the ids would otherwise cut the
  // comparison off after the first one.
  EXPECT_EQ(std::string(buf, need), std::string(hw, sizeof hw));
  ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyA(set, &attached, SPDRP_COMPATIBLEIDS,
                                                &type, (PBYTE)buf, sizeof buf, &need));
  const char compat[] = "USB\\Class_02&SubClass_02\0USB\\Class_02\0";
  EXPECT_EQ(std::string(buf, need), std::string(compat, sizeof compat));

  SetLastError(0);
  // 10 bytes cannot hold the 54 of the list, and the call must say so instead of handing back a
  // shortened list.
  EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set, &attached, SPDRP_HARDWAREID, &type,
                                                 (PBYTE)buf, 10, &need));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set, &unplugged, SPDRP_COMPATIBLEIDS,
                                                 &type, (PBYTE)buf, sizeof buf, &need));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_DATA); /* it has no such list */

  DWORD flags = 0;
  ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyA(set, &attached, SPDRP_CONFIGFLAGS, &type,
                                                (PBYTE)&flags, sizeof flags, nullptr));
  EXPECT_EQ(type, (DWORD)REG_DWORD);
  EXPECT_EQ(flags, 4u);

  /* Written flags reach the registry file and leave the others alone. */
  flags = 0x20;
  ASSERT_TRUE(SetupDiSetDeviceRegistryPropertyA(set, &unplugged, SPDRP_CONFIGFLAGS,
                                                (const BYTE *)&flags, sizeof flags));
  EXPECT_EQ(registry_device(kUnplugged.instance).config_flags, 0x20u);
  EXPECT_EQ(registry_device(kAttached.instance).config_flags, 4u);
  // The id list must still have its full length after the flags of another device were rewritten
  // in the same file.
  EXPECT_EQ(registry_device(kAttached.instance).hardware_len, sizeof hw);
  // The device and the set are valid here, so the refusal comes from the property: hardware ids
  // cannot be written through this call.
  EXPECT_FALSE(SetupDiSetDeviceRegistryPropertyA(set, &unplugged, SPDRP_HARDWAREID,
                                                 (const BYTE *)&flags, sizeof flags));

  ULONG status = 0, problem = 0;
  EXPECT_EQ(CM_Get_DevNode_Status(&status, &problem, attached.DevInst, 0),
            (CONFIGRET)CR_SUCCESS);
  EXPECT_EQ(CM_Get_DevNode_Status(&status, &problem, unplugged.DevInst, 0),
            (CONFIGRET)CR_NO_SUCH_DEVINST);
  // Device number 0 belongs to no device and gets the same answer as an unplugged one.
  EXPECT_EQ(CM_Get_DevNode_Status(&status, &problem, 0, 0),
            (CONFIGRET)CR_NO_SUCH_DEVINST);
  // The device number in attached is used again below, so it has to stay meaningful after its set
  // is gone.
  SetupDiDestroyDeviceInfoList(set);

  /* Unplugging shows in the status of the same device number. */
  TestDevice now_unplugged = kAttached;
  // Only the presence changes; ids, flags and the order of the devices stay as they were, so a
  // different status can come from nothing else.
  now_unplugged.present = false;
  write_file(sys.registry(), registry_text({now_unplugged, kUnplugged, kOther}));
  EXPECT_EQ(CM_Get_DevNode_Status(&status, &problem, attached.DevInst, 0),
            (CONFIGRET)CR_NO_SUCH_DEVINST);
}

TEST_F(Devices, DriverUpdateNeedsAnAttachedDevice) {
  struct {
    const char *what;
    const char *id;
    BOOL result;
    DWORD error;
  } cases[] = {
      {"attached device, hardware id", "usb\\vid_1209&pid_7a1d", TRUE, 0},
      {"attached device, compatible id", "USB\\Class_02", TRUE, 0},
      {"only an unplugged device", "USB\\VID_1209&PID_7A1D&MI_00", FALSE,
       ERROR_NO_SUCH_DEVINST},
      {"prefix of an id", "USB\\VID_1209", FALSE, ERROR_NO_SUCH_DEVINST},
  };
  // An id matches when it equals a whole entry of a hardware or compatible list, ignoring case.
  // "USB\\VID_1209" begins several ids but equals none, so it finds no device.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(0);
    // Starts as TRUE so that the check for FALSE proves the call wrote it, on failure as well as
    // on success.
    BOOL reboot = TRUE;
    EXPECT_EQ(UpdateDriverForPlugAndPlayDevicesA(nullptr, c.id, inf.c_str(), 0, &reboot),
              c.result);
    EXPECT_FALSE(reboot);
    // The last error is compared for failures only; after a success its value is left open.
    if (!c.result) {
      EXPECT_EQ(GetLastError(), c.error);
    }
  }
  // The driver recorded is the full path of the INF. kUnplugged carries the id of the first case
  // too, yet its driver stays empty because it is not attached.
  EXPECT_EQ(std::string(registry_device(kAttached.instance).driver), inf);
  EXPECT_EQ(std::string(registry_device(kUnplugged.instance).driver), "");
  EXPECT_EQ(std::string(registry_device(kOther.instance).driver), "");

  SetLastError(0);
  // No such file is created, while the id does match the attached device, so the error must be
  // about the INF.
  std::string missing = sys.scratch() + "missing.inf";
  EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesA(nullptr, "USB\\Class_02",
                                                  missing.c_str(), 0, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
}

TEST_F(Devices, NoRegistryMeansNoDevices) {
  // A registry file that does not exist counts as an empty one: the set still opens and its first
  // index already reports the end of the list.
  unlink(sys.registry().c_str());
  HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  SP_DEVINFO_DATA d;
  d.cbSize = sizeof d;
  EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &d));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_MORE_ITEMS);
  SetupDiDestroyDeviceInfoList(set);
  EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesA(nullptr, "USB\\Class_02", inf.c_str(),
                                                  0, nullptr));
}

} // namespace
