/*
** The driver module without a window: staging the payload's INF files,
** the installed check over a temporary system INF store, installing into
** the store, and refreshing the devices of a temporary device registry.
*/
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "../platform/system_fixture.h"
#include "driver/driver.h"
#include "inf_list_fixture.h"
#include "install/install.h"
#include "payload/payload.h"
#include "platform/linux/device_registry.h"
#include "support/unprivileged.h"

namespace {

// The [Version] section is kept apart so a test can pair it with other sections. Its Provider is a
// %P% reference, so the section has its full value only with a [Strings] section that defines P.
const std::string kVersion = "[Version]\n"
                             "Signature=\"$Windows NT$\"\n"
                             "Class=Ports\n"
                             "Provider=%P%\n"
                             "DriverVer=06/15/2011,1.0.4.0\n";
const std::string kStaged = kVersion + "\n[DeviceList]\n"
                                       "%D%=DriverInstall, USB\\VID_1209&PID_7A1D\n"
                                       "[Strings]\nP=\"Tavrin Boards\"\nD=\"Serial\"\n";

/* Replaces the first from in text by to. */
std::string with(std::string text, const std::string &from, const std::string &to) {
  // Text without a match comes back unchanged, so a misspelled pattern yields the original INF
  // rather than an error.
  size_t at = text.find(from);
  if (at != std::string::npos)
    text.replace(at, from.size(), to);
  return text;
}

// inf_list is global state shared by the tests, so it is emptied before and after each one.
// Entries left behind would count as staged files in the next test.
class Driver : public ::testing::Test {
protected:
  void SetUp() override { set_list({}); }
  void TearDown() override { set_list({}); }
  void set_list(const std::vector<std::pair<std::string, int>> &entries) {
    set_inf_list(entries);
  }
  // Copies just the first count flags; slots beyond count are not part of the list.
  std::vector<int> flags() const {
    return std::vector<int>(inf_list.installed, inf_list.installed + inf_list.count);
  }
  SystemFolder sys;
};

/* ---- staging ---- */

TEST_F(Driver, StagesOnlyInfEntriesOnce) {
  // The return value is the number of staged files. One payload entry qualifies, because the
  // ".inf" ending is compared with its case.
  ASSERT_EQ(stage_inf_files(), 1);
  char folder[1024];
  ASSERT_GT(GetTempPathA(sizeof folder, folder), 0u);
  EXPECT_EQ(std::string(inf_list.path[0]), std::string(folder) + "cdc_acm_class.inf");
  EXPECT_EQ(inf_list.installed[0], 0);
  int index = payload_find("cdc_acm_class.inf");
  ASSERT_GE(index, 0);
  // The expected text is built from the pointer and the stored size, so the comparison covers the
  // whole entry and does not stop at a zero byte.
  EXPECT_EQ(read_file(inf_list.path[0]),
            std::string((const char *)payload_data[index], payload_sizes[index]));
  EXPECT_FALSE(file_exists(std::string(folder) + "UPPER.INF")); /* case counts */
  EXPECT_FALSE(file_exists(std::string(folder) + "readme.txt"));

  /* A second call writes nothing and keeps the list. */
  ASSERT_EQ(unlink(inf_list.path[0]), 0);
  // The file was deleted just before, so a second write would bring it back. The returned 1 comes
  // from the list that is already filled.
  EXPECT_EQ(stage_inf_files(), 1);
  EXPECT_FALSE(file_exists(inf_list.path[0]));
}

// A link already sits under the name staging would use in TMPDIR. Writing through it would
// overwrite "victim", so staging has to pick another place: a folder that belongs to the current
// user and is closed to others.
TEST_F(Driver, StagingIgnoresAPlantedSymbolicLink) {
  TempDir shared;
  const char *old = getenv("TMPDIR");
  // Copied before setenv, which may invalidate the string getenv returned. Afterwards the old
  // pointer serves just to tell an unset variable from a set one.
  std::string saved = old ? old : "";
  setenv("TMPDIR", shared.path().c_str(), 1);
  write_file(shared / "victim", "keep me");
  ASSERT_EQ(symlink((shared / "victim").c_str(), (shared / "cdc_acm_class.inf").c_str()),
            0);

  ASSERT_EQ(stage_inf_files(), 1);
  EXPECT_EQ(read_file(shared / "victim"), "keep me");
  std::string path = inf_list.path[0];
  EXPECT_NE(path, shared / "cdc_acm_class.inf");
  struct stat st;
  // lstat does not follow links, so a link at the staged path would show up as a link and fail the
  // regular file check.
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  std::string folder = path.substr(0, path.rfind('/'));
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());

  if (old)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

/* Without a private temporary folder nothing is staged: no fixed name is
** written into a shared folder or the working folder instead. */
TEST_F(Driver, NoTemporaryFolderStagesNothing) {
  TempDir work;
  // The unprivileged user must be able to write here; otherwise the empty listing at the end would
  // prove nothing.
  hand_over(work.path());
  std::string workdir = work.path();
  // Root could write to "/", so the check needs an ordinary user. The result tells the failures
  // apart: 2 the folder change failed, 3 a temporary folder was found after all, 1 something was
  // staged.
  int r = run_unprivileged([workdir] {
    if (chdir(workdir.c_str()) != 0)
      return 2;
    setenv("TMPDIR", "/", 1); /* a folder this user cannot write */
    char folder[1024];
    if (GetTempPathA(sizeof folder, folder) != 0)
      return 3;
    return stage_inf_files() == 0 && inf_list.count == 0 ? 0 : 1;
  });
  EXPECT_EQ(r, 0);
  EXPECT_EQ(tree_listing(work.path()), "");
}

/* ---- the installed check ---- */

TEST_F(Driver, InstalledCheckCases) {
  struct Case {
    const char *what;
    std::string staged;
    std::vector<std::pair<std::string, std::string>> store;
    int expected;
  };
  // The check compares the content of [Version] with the % references resolved, whatever the store
  // file is called. That is why a changed P in [Strings] gives 0 although the section's own lines
  // are identical, while a different [Other] section does not matter.
  const Case cases[] = {
      {"same [Version], other sections differ",
       kStaged,
       {{"oem3.inf", kVersion + "[Other]\nx=y\n[Strings]\nP=\"Tavrin Boards\"\n"}},
       1},
      {"only the date differs",
       kStaged,
       {{"oem3.inf", with(kStaged, "06/15/2011", "06/16/2011")}},
       0},
      {"the same file in UTF-16LE", kStaged, {{"oem0.inf", utf16le(kStaged)}}, 1},
      {"section name in other case",
       kStaged,
       {{"a.inf", with(kStaged, "[Version]", "[VERSION]")}},
       1},
      {"a match after other files",
       kStaged,
       {{"a.inf", "[Version]\nSignature=\"$Windows NT$\"\nClass=Net\n"},
        {"b.inf", "no sections"},
        {"z.inf", kStaged}},
       1},
      {"equal length, different bytes",
       kStaged,
       {{"oem1.inf", with(kStaged, "Class=Ports", "Class=Portz")}},
       0},
      {"store text is the staged text and more",
       kStaged,
       {{"oem1.inf", with(kStaged, "[DeviceList]", "CatalogFile=t.cat\n[DeviceList]")}},
       0},
      {"a value from [Strings] differs",
       kStaged,
       {{"oem1.inf", with(kStaged, "\"Tavrin Boards\"", "\"Other Boards\"")}},
       0},
      {"empty store", kStaged, {}, 0},
      /* Both texts are empty here: a store lookup would call them equal. */
      {"staged INF without [Version]",
       "[Strings]\nA=1\n",
       {{"oem0.inf", "[Strings]\nB=2\n"}},
       0},
      /* The setup service refuses both: an INF needs its Signature. */
      {"staged and store INF without a Signature",
       with(kStaged, "Signature=\"$Windows NT$\"\n", ""),
       {{"oem0.inf", with(kStaged, "Signature=\"$Windows NT$\"\n", "")}},
       0},
      {"staged INF with an empty [Version]",
       "[Version]\n; nothing\n[X]\nk=v\n",
       {{"oem0.inf", "[Version]\n[Y]\n"}},
       0},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without the store files of the one before; a leftover match would turn an
    // expected 0 into 1.
    remove_tree(sys.store());
    for (const auto &f : c.store)
      sys.put_inf(f.first, f.second);
    std::string staged =
        sys.scratch_file("staged" + std::to_string(n++) + ".inf", c.staged);
    EXPECT_EQ(inf_is_installed(staged.c_str()), c.expected);
  }
  // A staged file that cannot be read counts as not installed.
  EXPECT_EQ(inf_is_installed((sys.scratch() + "missing.inf").c_str()), 0);
}

// read_version_text joins the values of [Version] without keys or separators and returns the
// length. A value that does not fit is dropped whole, not cut, and reading goes on with the next
// line.
TEST_F(Driver, VersionTextCases) {
  /* The Signature's "$Chicago$" takes 9 of the 8192 bytes. */
  const std::string sig = "[Version]\nSignature=$Chicago$\n";
  // 8181 characters. After "$Chicago$" (9) and "s" (1) the total is 8191, which with the closing
  // zero fills the 8192 bytes exactly. In the case before it, 9 + 6 + 8182 = 8197 is too much, so
  // that line is skipped and "short2" still follows.
  const std::string wide(8190 - 9, 'w');
  struct Case {
    const char *what;
    std::string inf;
    std::string expected;
  };
  const Case cases[] = {
      {"lines run together", kStaged, "$Windows NT$PortsTavrin Boards06/15/2011,1.0.4.0"},
      {"a line too long is left out, later lines kept",
       sig + "a=short1\nb=" + wide + "x\nc=short2\n", "$Chicago$short1short2"},
      {"a line that fills the room exactly is kept", sig + "a=s\nb=" + wide + "\nc=t\n",
       "$Chicago$s" + wide},
      {"no Signature: the file is not opened",
       "[Version]\na=short1\n[Strings]\nSignature=$Chicago$\n", ""},
      {"no [Version]", "[Other]\nk=v\n", ""},
      {"not an INF at all", std::string("\x00\x01\x02", 3), ""},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = sys.scratch_file("v" + std::to_string(n++) + ".inf", c.inf);
    char out[8192];
    // The buffer holds no zero beforehand, so the string comparison below passes only if the
    // function ends its text itself, also when the result is empty.
    memset(out, '#', sizeof out);
    int length = read_version_text(path.c_str(), out, sizeof out);
    EXPECT_EQ(length, (int)c.expected.size());
    EXPECT_EQ(std::string(out), c.expected);
  }
  // Old content shows that a missing file empties the buffer instead of leaving the previous text
  // in it.
  char out[16] = "previous";
  EXPECT_EQ(read_version_text((sys.scratch() + "missing.inf").c_str(), out, sizeof out),
            0);
  EXPECT_STREQ(out, "");
}

TEST_F(Driver, MarkingSetsEveryFlag) {
  sys.put_inf("oem0.inf", kStaged);
  std::string have = sys.scratch_file("have.inf", kStaged);
  std::string lack = sys.scratch_file("lack.inf", with(kStaged, "1.0.4.0", "1.0.5.0"));
  // The flags start as the opposite of the right answer, so the test sees them both set and
  // cleared. The lacking INF is listed twice and counted twice: the result 2 is the number of
  // entries still not installed.
  set_list({{have, 0}, {lack, 1}, {lack, 1}});
  EXPECT_EQ(mark_installed_infs(), 2);
  EXPECT_EQ(flags(), (std::vector<int>{1, 0, 0}));
}

/* ---- installation ---- */

TEST_F(Driver, AllInstalledCallsNothing) {
  // Neither file exists, so an attempt to install one would fail and replace the error text. Flags
  // of 1 must be enough to skip them.
  set_list({{sys.scratch() + "gone1.inf", 1}, {sys.scratch() + "gone2.inf", 1}});
  report_error("%s", "before");
  EXPECT_EQ(install_drivers(), 0);
  EXPECT_FALSE(is_directory(sys.store())); /* no copy was tried */
  EXPECT_STREQ(error_text, "before");
}

// Having nothing to do is a success, and the store folder is not even created.
TEST_F(Driver, EmptyList) {
  EXPECT_EQ(install_drivers(), 0);
  EXPECT_EQ(update_all_installed(), 0);
  EXPECT_FALSE(is_directory(sys.store()));
}

// Installing goes through the list in order and stops with -1 at the failure, without undoing
// earlier entries. Their flags stay 1, which lets a later call continue from there.
TEST_F(Driver, SecondOfTwoFailingLeavesTheFirstInstalled) {
  std::string first = sys.scratch_file("first.inf", kStaged);
  /* "%" in the path must come out unchanged. */
  std::string second = sys.scratch() + "second %s %d 100%.inf";
  set_list({{first, 0}, {second, 0}});
  EXPECT_EQ(install_drivers(), -1);
  EXPECT_EQ(flags(), (std::vector<int>{1, 0}));
  EXPECT_EQ(read_file(sys.store() + "oem0.inf"), kStaged);
  EXPECT_EQ(
      std::string(error_text),
      "Driver Installation Failed.\nAn error occurred while installing an INF file:\n" +
          second + "\nWindows error: 00000002 = \"The file does not exist.\"");

  /* Next again retries only what is still missing. */
  write_file(second, with(kStaged, "Ports", "Modem"));
  // The first INF is skipped because its flag is 1, so the store gains one file. "Ports" and
  // "Modem" both have five letters, hence the same size for both files in the listing.
  EXPECT_EQ(install_drivers(), 0);
  EXPECT_EQ(flags(), (std::vector<int>{1, 1}));
  EXPECT_EQ(tree_listing(sys.store()), "oem0.inf " + std::to_string(kStaged.size()) +
                                           "\noem1.inf " +
                                           std::to_string(kStaged.size()) + "\n");
}

// The message is limited to 511 characters. The path alone is over 550, so the cut falls inside it
// and the Windows error at the end is lost.
TEST_F(Driver, LongFailureMessageIsCut) {
  std::string dir =
      sys.scratch() + std::string(200, 'd') + "/" + std::string(200, 'e') + "/";
  std::string path = dir + std::string(150, 'f') + ".inf";
  set_list({{path, 0}});
  EXPECT_EQ(install_drivers(), -1);
  std::string full = "Driver Installation Failed.\nAn error occurred while installing an "
                     "INF file:\n" +
                     path + "\nWindows error: 00000002 = \"The file does not exist.\"";
  // Makes sure the message really is too long; otherwise substr would return all of it and the
  // test would show no cut.
  ASSERT_GT(full.size(), 511u);
  EXPECT_EQ(std::string(error_text), full.substr(0, 511));
}

/* ---- device refresh ---- */

const char kId[] = "USB\\VID_1209&PID_7A1D";

// The result adds up attached devices that took the INF and unplugged ones that were marked for
// reinstallation. It counts matches, not devices: an id in both the hardware and the compatible
// list gives 2 for one device.
TEST_F(Driver, DeviceRefreshCases) {
  struct Case {
    const char *what;
    std::vector<TestDevice> devices;
    const char *id;
    int expected;
    unsigned flags_after; /* of the first device */
  };
  const std::string instance = "USB\\VID_1209&PID_7A1D\\1";
  // The mark is bit 0x20, added to the flags already there: 4 becomes 0x24. An attached device is
  // updated directly and keeps its 4.
  const Case cases[] = {
      {"attached device: updated, not marked",
       {{instance, true, {kId}, {}, 4}},
       kId,
       1,
       4},
      {"the same device unplugged: marked",
       {{instance, false, {kId}, {}, 4}},
       kId,
       1,
       0x24},
      {"id in the other case",
       {{instance, false, {"usb\\vid_1209&pid_7a1d"}, {}, 0}},
       kId,
       1,
       0x20},
      {"only a prefix of an item",
       {{instance, false, {"USB\\VID_1209&PID_7A1D&REV_0100"}, {}, 0}},
       kId,
       0,
       0},
      {"id in both lists counts twice",
       {{instance, false, {"USB\\VID_1209&PID_7A1D&REV_0100", kId}, {kId}, 0}},
       kId,
       2,
       0x20},
      {"compatible list only", {{instance, false, {"X"}, {"Y", kId}, 0}}, kId, 1, 0x20},
      {"an attached and an unplugged one",
       {{instance, false, {kId}, {}, 0},
        {"USB\\VID_1209&PID_7A1D\\2", true, {kId}, {}, 0}},
       kId,
       2,
       0x20},
      {"no device anywhere, update fails", {}, kId, 0, 0},
      {"other devices only",
       {{instance, false, {"USB\\VID_1209&PID_0001"}, {}, 0}},
       kId,
       0,
       0},
  };
  std::string inf = sys.scratch_file("d.inf", kStaged);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    write_file(sys.registry(), registry_text(c.devices));
    EXPECT_EQ(update_devices_for_id(inf.c_str(), c.id), c.expected);
    // The case without devices has no registry entry whose flags could be read.
    if (!c.devices.empty()) {
      EXPECT_EQ(registry_device(instance).config_flags, c.flags_after);
    }
  }
}

// A line takes effect only in the plain [DeviceList], with DriverInstall in exactly this case and
// an id after the comma. Device A carries all four ids, so a line accepted by mistake would raise
// the count above 1.
TEST_F(Driver, DeviceListLines) {
  std::string inf =
      sys.scratch_file("list.inf", "[Version]\nSignature=\"$Windows NT$\"\nClass=Ports\n"
                                   "[DeviceList]\n"
                                   "%A%=DriverInstall,\n"
                                   "%B%=driverinstall, USB\\VID_1209&PID_0B0B\n"
                                   "%C%=DriverInstall, USB\\VID_1209&PID_0C0C\n"
                                   "%E%=OtherInstall, USB\\VID_1209&PID_0E0E\n"
                                   "[DeviceList.NTx86]\n"
                                   "%C%=DriverInstall, USB\\VID_1209&PID_0D0D\n");
  const std::vector<std::string> ids = {
      "USB\\VID_1209&PID_0B0B", "USB\\VID_1209&PID_0C0C", "USB\\VID_1209&PID_0D0D",
      "USB\\VID_1209&PID_0E0E"};
  write_file(sys.registry(), registry_text({{"USB\\A", true, ids, {}, 0},
                                            {"USB\\B", false, {ids[0]}, {}, 0}}));
  EXPECT_EQ(update_devices_for_inf(inf.c_str()), 1);
  EXPECT_EQ(std::string(registry_device("USB\\A").driver), inf);
  // Device B has just the id of the line spelled "driverinstall"; a mark here would mean that line
  // was used.
  EXPECT_EQ(registry_device("USB\\B").config_flags, 0u);
  EXPECT_EQ(update_devices_for_inf((sys.scratch() + "missing.inf").c_str()), 0);
}

TEST_F(Driver, RefreshOfEverythingInstalled) {
  const std::string sig = "[Version]\nSignature=\"$Windows NT$\"\n";
  std::string a =
      sys.scratch_file("a.inf", sig + "[DeviceList]\nx=DriverInstall, ID_A\n");
  std::string b =
      sys.scratch_file("b.inf", sig + "[DeviceList]\nx=DriverInstall, ID_B\n");
  write_file(sys.registry(), registry_text({{"USB\\1", false, {"ID_A"}, {"ID_A"}, 0},
                                            {"USB\\2", true, {"ID_B"}, {}, 0}}));
  set_list({{a, 1}, {b, 0}});
  EXPECT_EQ(update_all_installed(), 2);
  set_list({{a, 1}, {b, 1}});
  EXPECT_EQ(update_all_installed(), 3);
}

TEST(MultiSz, WholeItemsWithoutCase) {
  // Each item ends with a zero and an empty item ends the list. The literal's own closing zero
  // supplies that last one.
  const char list[] = "USB\\VID_1209&PID_7A1D&REV_0100\0USB\\VID_1209&PID_7A1D\0";
  struct {
    const char *id;
    int expected;
  } cases[] = {
      {"USB\\VID_1209&PID_7A1D", 1},
      {"usb\\vid_1209&pid_7a1d&rev_0100", 1},
      {"USB\\VID_1209", 0},
      {"USB\\VID_1209&PID_7A1D&REV_0100&MI_00", 0},
      {"", 0},
  };
  // An id must equal a whole item apart from case; shorter and longer ids both fail. The empty id
  // gives 0 as well, although an empty item closes the list.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(multi_sz_contains(list, c.id), c.expected);
  }
  // Two zeros, one written and one from the literal: a list with no items.
  EXPECT_EQ(multi_sz_contains("\0", "x"), 0);
}

} // namespace
