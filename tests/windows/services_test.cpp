/*
** The Windows services as the modules use them, under Wine: the Documents
** folder in the folder page's form, staging the payload's INF into the
** temporary folder, the installed check (Wine's SetupGetInfFileListA lists
** no system INF), the administrator check (Wine's user is always one) and
** the installation into the system's INF store. The cases run in order and
** share the driver module's state, as one run of the wizard does. The
** folder page without a Documents folder runs alone, in a prefix of its
** own: it takes the folder away.
*/
#include <gtest/gtest.h>

#include <windows.h>

#include <FL/Fl_Box.H>

#include <aclapi.h>
#include <shlobj.h>
#include <string.h>

#include <string>

#include "arduino/arduino.h"
#include "arduino/folder_page.h"
#include "driver/driver.h"
#include "install/install.h"
#include "parts/page_parts.h"
#include "payload/payload.h"
#include "platform/folder_tree.h"
#include "support/temp_dir.h"

namespace {

std::string temp_folder() {
  char buf[MAX_PATH];
  DWORD n = GetTempPathA(sizeof buf, buf);
  return n && n < sizeof buf ? std::string(buf) : std::string();
}

std::string entry_bytes(const char *name) {
  int i = payload_find(name);
  return i < 0 ? std::string()
               : std::string((const char *)payload_data[i], payload_sizes[i]);
}

std::string windows_folder() {
  char buf[MAX_PATH];
  UINT n = GetWindowsDirectoryA(buf, sizeof buf);
  return n && n < sizeof buf ? std::string(buf) : std::string();
}

/* A shell folder's path in the folder page's form. */
std::string page_form(const char *shell) {
  std::string path = shell;
  for (char &c : path)
    if (c == '\\')
      c = '/';
  return path + "/";
}

TEST(Services, DocumentsFolderInThePagesForm) {
  char shell[MAX_PATH];
  ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, shell, CSIDL_PERSONAL, FALSE));
  EXPECT_EQ(page_form(shell), default_folder());
  EXPECT_EQ(0, strncmp(default_folder(), "C:/users/", 9)) << default_folder();
}

/* In a profile without a Documents folder (without_documents.sh): the
** shell names none (it looks first, as shell32 does without create) nor
** makes it, and the page starts in the profile folder; a file of its name
** is no folder either; a Documents folder made again is where it starts. */
TEST(WithoutDocuments, ThePageStartsInTheProfileFolder) {
  char profile[MAX_PATH], named[MAX_PATH] = "";
  ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, profile, CSIDL_PROFILE, FALSE));
  std::string documents = std::string(profile) + "\\Documents";
  ASSERT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(documents.c_str())) << documents;
  EXPECT_FALSE(SHGetSpecialFolderPathA(nullptr, named, CSIDL_PERSONAL, FALSE)) << named;
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(documents.c_str()));
  EXPECT_EQ(page_form(profile), default_folder());

  HANDLE file = CreateFileA(documents.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file) << GetLastError();
  CloseHandle(file);
  EXPECT_EQ(page_form(profile), default_folder());
  ASSERT_TRUE(DeleteFileA(documents.c_str())) << GetLastError();

  ASSERT_TRUE(CreateDirectoryA(documents.c_str(), nullptr)) << GetLastError();
  EXPECT_EQ(page_form(documents.c_str()), default_folder());
}

/* A page's message names the folder and its files as Windows writes them;
** the text it was given keeps its "/". */
TEST(Services, PageMessagesShowWindowsPaths) {
  Fl_Box box(0, 0, 100, 20);
  char text[] = "Unable to write \"C:/users/me/arduino-0022/lib/pde.jar\".";
  shown_label(&box, text);
  EXPECT_STREQ("Unable to write \"C:\\users\\me\\arduino-0022\\lib\\pde.jar\".",
               box.label());
  EXPECT_STREQ("Unable to write \"C:/users/me/arduino-0022/lib/pde.jar\".", text);
}

TEST(Services, TemporaryFolderEndsInABackslash) {
  std::string t = temp_folder();
  ASSERT_FALSE(t.empty());
  EXPECT_EQ('\\', t.back()) << t;
  EXPECT_EQ(0, t.compare(0, 9, "C:\\users\\")) << t;
}

TEST(Services, StagingWritesTheInfIntoTheTemporaryFolder) {
  ASSERT_LE(0, payload_find("cdc_acm_class.inf"));
  int count = stage_inf_files();
  EXPECT_EQ(1, count) << error_text;
  ASSERT_LE(1, inf_list.count);
  std::string path = temp_folder() + "cdc_acm_class.inf";
  EXPECT_STREQ(path.c_str(), inf_list.path[0]);
  EXPECT_EQ(entry_bytes("cdc_acm_class.inf"), read_file(path));
}

TEST(Services, WineListsNoSystemInfSoTheDriverIsMissing) {
  ASSERT_LE(1, inf_list.count);
  char text[4096];
  EXPECT_LT(0, read_version_text(inf_list.path[0], text, sizeof text));
  EXPECT_EQ(1, mark_installed_infs());
  EXPECT_EQ(0, inf_list.installed[0]);
}

TEST(Services, WinesUserIsAnAdministrator) { EXPECT_EQ(1, is_admin()); }

TEST(Services, InstallCopiesTheInfIntoTheStore) {
  ASSERT_LE(1, inf_list.count);
  EXPECT_EQ(0, install_drivers()) << error_text;
  EXPECT_EQ(1, inf_list.installed[0]);
  /* Wine keeps the file's own name where Windows makes it oemN.inf. */
  std::string stored = windows_folder() + "\\inf\\cdc_acm_class.inf";
  EXPECT_EQ(entry_bytes("cdc_acm_class.inf"), read_file(stored));
}

} // namespace

/* The folder of the installer's records: made private, it is believed;
** opened to everyone, it is not, and the reason says so. Wine keeps an
** access list as the Unix mode of the file, which is as much as it can
** show: a write right for everyone, or none. */
TEST(Services, OurRecordsAreBelievedOnlyWhileNoOneElseMayWriteThem) {
  TempDir t;
  std::string base = t.path();
  make_dirs(t / "records/");
  write_file(t / "records/journal", "x");
  ASSERT_EQ(0, tree_make_private(base.c_str(), "records"));
  const char *why = nullptr;
  EXPECT_EQ(1, tree_trusted(base.c_str(), "records", &why)) << (why ? why : "");
  EXPECT_EQ(1, tree_trusted(base.c_str(), "records/journal", &why)) << (why ? why : "");

  /* Everyone may write the folder now. */
  BYTE world[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof world;
  ASSERT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, world, &size));
  EXPLICIT_ACCESS_W grant;
  memset(&grant, 0, sizeof grant);
  grant.grfAccessPermissions = GENERIC_ALL;
  grant.grfAccessMode = GRANT_ACCESS;
  grant.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  grant.Trustee.ptstrName = reinterpret_cast<LPWSTR>(world);
  PACL acl = nullptr;
  ASSERT_EQ((DWORD)ERROR_SUCCESS, SetEntriesInAclW(1, &grant, nullptr, &acl));
  std::wstring wide(base.begin(), base.end()); /* an ASCII temporary folder */
  wide += L"records";
  ASSERT_EQ((DWORD)ERROR_SUCCESS,
            SetNamedSecurityInfoW(&wide[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, acl, nullptr));
  LocalFree(acl);
  why = nullptr;
  EXPECT_EQ(0, tree_trusted(base.c_str(), "records", &why));
  EXPECT_STREQ("can be changed by other users", why ? why : "");
  EXPECT_EQ(-1, tree_trusted(base.c_str(), "records/none", &why));
}

/* The registry's A calls of the modules take and give UTF-8: a key and a
** value named in Cyrillic letters and text with accents, CJK letters and
** an emoji are the same UTF-16 to the wide calls; the sizes the A calls
** give are those of the UTF-8 text, with the size protocol of the calls;
** a number passes as it is; a key with a subkey is not removed (as on
** XP, which has no call that removes a tree). */
TEST(Services, TheRegistryTakesAndGivesUtf8) {
  const char path[] = "Software\\Tavrinkit test \xd0\x9f\xd1\x83\xd1\x82\xd1\x8c";
  const wchar_t wide_path[] = L"Software\\Tavrinkit test \x041f\x0443\x0442\x044c";
  const char text[] = "J\xc3\xbcrgen \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80";
  const wchar_t wide_text[] = L"J\x00fcrgen \x65e5\x672c \xd83d\xde00";
  HKEY key = nullptr;
  DWORD made = 0;
  ASSERT_EQ(ERROR_SUCCESS,
            RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, &made));
  EXPECT_EQ((DWORD)REG_CREATED_NEW_KEY, made);
  EXPECT_EQ(ERROR_SUCCESS,
            RegSetValueExA(key, "\xd0\x98\xd0\xbc\xd1\x8f", 0, REG_SZ,
                           reinterpret_cast<const BYTE *>(text), sizeof text));
  DWORD number = 0x01020304;
  EXPECT_EQ(ERROR_SUCCESS,
            RegSetValueExA(key, "Size", 0, REG_DWORD,
                           reinterpret_cast<const BYTE *>(&number), sizeof number));
  HKEY child = nullptr;
  ASSERT_EQ(ERROR_SUCCESS,
            RegCreateKeyExA(key, "\xc3\x84", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &child, nullptr));
  RegCloseKey(child);
  RegCloseKey(key);

  /* What the wide calls see. */
  HKEY wide_key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS,
            RegOpenKeyExW(HKEY_CURRENT_USER, wide_path, 0, KEY_READ, &wide_key));
  wchar_t got[64];
  DWORD bytes = sizeof got, type = 0;
  ASSERT_EQ(ERROR_SUCCESS,
            RegQueryValueExW(wide_key, L"\x0418\x043c\x044f", nullptr, &type,
                             reinterpret_cast<LPBYTE>(got), &bytes));
  EXPECT_EQ((DWORD)REG_SZ, type);
  EXPECT_EQ(sizeof wide_text, bytes);
  EXPECT_EQ(0, memcmp(got, wide_text, sizeof wide_text));
  RegCloseKey(wide_key);

  /* What the A calls give back, and their sizes: the size alone, a buffer
  ** too small, one that holds it. */
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key));
  char back[64] = "";
  const struct {
    DWORD room;
    LONG want;
  } queries[] = {{0, ERROR_SUCCESS}, {4, ERROR_MORE_DATA}, {sizeof back, ERROR_SUCCESS}};
  for (const auto &q : queries) {
    DWORD size = q.room;
    EXPECT_EQ(q.want,
              RegQueryValueExA(key, "\xd0\x98\xd0\xbc\xd1\x8f", nullptr, &type,
                               q.room ? reinterpret_cast<LPBYTE>(back) : nullptr, &size))
        << q.room;
    EXPECT_EQ(sizeof text, size) << q.room;
  }
  EXPECT_STREQ(text, back);
  DWORD n = 0, size = sizeof n;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Size", nullptr, &type,
                                            reinterpret_cast<LPBYTE>(&n), &size));
  EXPECT_EQ((DWORD)REG_DWORD, type);
  EXPECT_EQ(number, n);
  char name[16];
  DWORD name_size = sizeof name;
  ASSERT_EQ(ERROR_SUCCESS,
            RegEnumKeyExA(key, 0, name, &name_size, nullptr, nullptr, nullptr, nullptr));
  EXPECT_STREQ("\xc3\x84", name);
  EXPECT_EQ(2u, name_size);
  RegCloseKey(key);

  EXPECT_NE(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CURRENT_USER, path));
  std::string leaf = std::string(path) + "\\\xc3\x84";
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CURRENT_USER, leaf.c_str()));
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CURRENT_USER, path));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key));
}
