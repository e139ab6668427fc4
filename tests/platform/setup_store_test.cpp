/*
** The system INF store of our layer (SetupGetInfFileListA and
** SetupCopyOEMInfA), the private temporary folder of GetTempPathA, and the
** texts of FormatMessageA.
*/
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/platform.h"
#include "support/temp_dir.h"
#include "system_fixture.h"

namespace {

/* The store's list as "a|b|c", fetched with the size protocol. */
std::string store_list(void) {
  DWORD size = 0;
  if (!SetupGetInfFileListA(nullptr, INF_STYLE_WIN4, nullptr, 0, &size))
    return "<size failed>";
  std::string buf(size, '#');
  if (!SetupGetInfFileListA(nullptr, INF_STYLE_WIN4, &buf[0], size, nullptr))
    return "<list failed>";
  if (buf[size - 1] != 0 || (size > 1 && buf[size - 2] != 0))
    return "<not closed>";
  std::string out;
  for (const char *p = buf.data(); *p; p += strlen(p) + 1)
    out += (out.empty() ? "" : "|") + std::string(p);
  return out;
}

TEST(SetupStore, FileListAndItsSizeProtocol) {
  SystemFolder sys;
  EXPECT_EQ(store_list(), ""); /* no store folder yet: an empty list */
  sys.put_inf("oem1.inf", "[Version]\n");
  sys.put_inf("b.INF", "[Version]\n");
  sys.put_inf("a.inf", "[Version]\n");
  sys.put_inf("notes.txt", "x");
  sys.put_inf(".inf", "x");
  make_dirs(sys.store() + "folder.inf");
  ASSERT_EQ(symlink("a.inf", (sys.store() + "link.inf").c_str()), 0);
  EXPECT_EQ(store_list(), "a.inf|b.INF|oem1.inf");

  DWORD size = 0;
  ASSERT_TRUE(SetupGetInfFileListA(nullptr, INF_STYLE_WIN4, nullptr, 0, &size));
  EXPECT_EQ(size, 6u + 6u + 9u + 1u);
  char small[21];
  SetLastError(0);
  EXPECT_FALSE(
      SetupGetInfFileListA(nullptr, INF_STYLE_WIN4, small, sizeof small, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);

  /* A named folder is listed instead of the store. */
  write_file(sys.scratch() + "x.inf", "");
  size = 0;
  ASSERT_TRUE(
      SetupGetInfFileListA(sys.scratch().c_str(), INF_STYLE_WIN4, nullptr, 0, &size));
  EXPECT_EQ(size, 7u);
}

TEST(SetupStore, CopyOemInfNumbersAndDeduplicates) {
  SystemFolder sys;
  std::string first = sys.scratch_file("first.inf", "[Version]\nClass=Ports\n");
  std::string second = sys.scratch_file("second.inf", "[Version]\nClass=Modem\n");
  std::string again = sys.scratch_file("copy of first.inf", read_file(first));

  char dest[4096];
  char *component = nullptr;
  DWORD need = 0;
  ASSERT_TRUE(SetupCopyOEMInfA(first.c_str(), nullptr, SPOST_NONE, 0, dest, sizeof dest,
                               &need, &component));
  EXPECT_EQ(std::string(dest), sys.store() + "oem0.inf");
  EXPECT_STREQ(component, "oem0.inf");
  EXPECT_EQ(need, strlen(dest) + 1);
  EXPECT_EQ(read_file(sys.store() + "oem0.inf"), read_file(first));

  ASSERT_TRUE(SetupCopyOEMInfA(second.c_str(), nullptr, SPOST_NONE, 0, nullptr, 0,
                               nullptr, nullptr));
  EXPECT_EQ(read_file(sys.store() + "oem1.inf"), read_file(second));

  /* The same bytes again: no new copy, the name already in the store. */
  ASSERT_TRUE(SetupCopyOEMInfA(again.c_str(), nullptr, SPOST_NONE, 0, dest, sizeof dest,
                               nullptr, nullptr));
  EXPECT_EQ(std::string(dest), sys.store() + "oem0.inf");
  EXPECT_EQ(store_list(), "oem0.inf|oem1.inf");

  /* A free number below the others is used first; no temporary file stays. */
  ASSERT_EQ(unlink((sys.store() + "oem0.inf").c_str()), 0);
  std::string third = sys.scratch_file("third.inf", "[Version]\nClass=Net\n");
  ASSERT_TRUE(SetupCopyOEMInfA(third.c_str(), nullptr, SPOST_NONE, 0, nullptr, 0, nullptr,
                               nullptr));
  EXPECT_EQ(tree_listing(sys.store()), "oem0.inf 20\noem1.inf 22\n");
}

TEST(SetupStore, CopyOemInfFailures) {
  SystemFolder sys;
  SetLastError(0);
  std::string missing = sys.scratch() + "missing.inf";
  EXPECT_FALSE(SetupCopyOEMInfA(missing.c_str(), nullptr, SPOST_NONE, 0, nullptr, 0,
                                nullptr, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);

  /* A plain file where the store folder belongs. */
  write_file(sys.system() + "inf", "in the way");
  std::string src = sys.scratch_file("a.inf", "[Version]\n");
  SetLastError(0);
  EXPECT_FALSE(SetupCopyOEMInfA(src.c_str(), nullptr, SPOST_NONE, 0, nullptr, 0, nullptr,
                                nullptr));
  EXPECT_EQ(GetLastError(), 3u); /* a folder on the path is missing */
}

TEST(TempPath, PrivateFolderMadeOncePerProcess) {
  TempDir base;
  const char *old = getenv("TMPDIR");
  std::string saved = old ? old : "";
  setenv("TMPDIR", base.path().c_str(), 1);

  char path[1024];
  DWORD n = GetTempPathA(sizeof path, path);
  ASSERT_GT(n, 0u);
  ASSERT_EQ(n, strlen(path));
  EXPECT_EQ(path[n - 1], '/');
  struct stat st;
  ASSERT_EQ(lstat(path, &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());

  char again[1024];
  ASSERT_EQ(GetTempPathA(sizeof again, again), n);
  EXPECT_STREQ(again, path);

  /* Too small: nothing written, the room needed returned. */
  char tiny[4] = "abc";
  EXPECT_EQ(GetTempPathA(sizeof tiny, tiny), n + 1);
  EXPECT_STREQ(tiny, "abc");

  /* A folder that others may now write is not handed out again. */
  ASSERT_EQ(chmod(path, 0777), 0);
  char fresh[1024];
  ASSERT_GT(GetTempPathA(sizeof fresh, fresh), 0u);
  EXPECT_STRNE(fresh, path);
  ASSERT_EQ(lstat(fresh, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(std::string(fresh).rfind(base.path(), 0), 0u) << fresh;

  if (old)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

/* The folders of GetTempPathA go when the program ends, however it ends
** (exit or a return from main), with what was put into them; a link there
** is removed, never followed, and a link put in place of the folder itself
** is left alone with what it points to. */
TEST(TempPath, FoldersAreRemovedWhenTheProgramEnds) {
  const struct {
    const char *mode;
    int status;
    int folders;
  } cases[] = {{"links", 3, 1}, {"replaced", 0, 2}, {"link-in-place", 0, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mode);
    TempDir base, outside;
    write_file(outside / "keep.txt", "the user's file");
    std::string out;
    int status = run_command("TMPDIR='" + base.path() + "' '" TK_TEMP_FOLDER_USER "' " +
                                 c.mode + " '" + outside.path() + "'",
                             &out);
    EXPECT_EQ(c.status, status) << out;
    EXPECT_EQ(c.folders, (int)std::count(out.begin(), out.end(), '\n')) << out;
    EXPECT_EQ(0u, out.rfind(base.path() + "tavrinkit-", 0)) << out;
    if (std::string(c.mode) == "link-in-place") {
      /* The planted link is still there, as a link. */
      std::string link = out.substr(0, out.find('\n') - 1);
      struct stat st;
      ASSERT_EQ(0, lstat(link.c_str(), &st)) << link;
      EXPECT_TRUE(S_ISLNK(st.st_mode));
      unlink(link.c_str());
    }
    EXPECT_EQ("", tree_listing(base.path()));
    EXPECT_EQ("keep.txt 15\n", tree_listing(outside.path()));
    EXPECT_EQ("the user's file", read_file(outside / "keep.txt"));
  }
}

TEST(FormatMessage, TextsOfTheLayersCodes) {
  struct {
    DWORD code;
    const char *text;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, "The file does not exist."},
      {ERROR_ACCESS_DENIED, "Permission denied."},
      {3, "A folder on the path does not exist."},
      {ERROR_NO_SUCH_DEVINST, "No such device is known."},
      {ERROR_INSUFFICIENT_BUFFER, "The buffer is too small for the data."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    char buf[800];
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, c.code, 0, buf,
                             sizeof buf, nullptr),
              strlen(c.text));
    EXPECT_STREQ(buf, c.text);
  }
  char buf[800] = "kept";
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x12345678u, 0, buf,
                           sizeof buf, nullptr),
            0u);
  EXPECT_STREQ(buf, "kept");
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_FILE_NOT_FOUND, 0,
                           buf, 5, nullptr),
            0u);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
}

} // namespace
