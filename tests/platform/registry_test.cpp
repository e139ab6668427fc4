/*
** The registry of our layer: keys and values through the calls' own
** contracts (sizes, codes, letter case, the order of subkeys), the hive's
** file (its text, damaged ones refused, bounds), and how it is written
** (every change whole under a lock, nothing left beside it, a change that
** cannot be written changes nothing).
*/
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/test_hive.h"
#include "support/unprivileged.h"

namespace {

typedef TestHive Hive;

HKEY create(HKEY at, const char *path, DWORD *made = nullptr) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExA(at, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &key, made),
            ERROR_SUCCESS)
      << path;
  return key;
}

LONG set_text(HKEY key, const char *name, const std::string &text) {
  return RegSetValueExA(key, name, 0, REG_SZ,
                        reinterpret_cast<const BYTE *>(text.c_str()),
                        (DWORD)text.size() + 1);
}

/* The value's bytes as a string ("<code N>" when the query fails). */
std::string query(HKEY key, const char *name, DWORD *type = nullptr) {
  DWORD size = 0;
  LONG r = RegQueryValueExA(key, name, nullptr, type, nullptr, &size);
  if (r != ERROR_SUCCESS)
    return "<code " + std::to_string(r) + ">";
  std::string out(size, '#');
  r = RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<LPBYTE>(&out[0]),
                       &size);
  return r == ERROR_SUCCESS ? out.substr(0, size) : "<code " + std::to_string(r) + ">";
}

/* The subkeys of key as "a|b|c". */
std::string subkeys(HKEY key) {
  std::string out;
  for (DWORD i = 0;; i++) {
    char name[256];
    DWORD size = sizeof name;
    LONG r = RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS)
      return out;
    if (r != ERROR_SUCCESS)
      return out + "<code " + std::to_string(r) + ">";
    EXPECT_EQ(size, strlen(name));
    out += (out.empty() ? "" : "|") + std::string(name);
  }
}

TEST(Registry, KeysAndValuesKeepTheCallsContracts) {
  Hive hive;
  DWORD made = 0;
  HKEY app = create(HKEY_CURRENT_USER, "Software\\Maker\\App", &made);
  EXPECT_EQ(made, (DWORD)REG_CREATED_NEW_KEY);
  HKEY again = create(HKEY_CURRENT_USER, "SOFTWARE\\maker\\app", &made);
  EXPECT_EQ(made, (DWORD)REG_OPENED_EXISTING_KEY); /* names without letter case */
  HKEY maker = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Maker", 0, KEY_READ, &maker),
            ERROR_SUCCESS);

  /* Values: text, a number, replaced, letter case not counting. */
  EXPECT_EQ(set_text(app, "Name", "first"), ERROR_SUCCESS);
  EXPECT_EQ(set_text(again, "NAME", "second"), ERROR_SUCCESS);
  DWORD number = 0x12345678, type = 0;
  EXPECT_EQ(RegSetValueExA(app, "Size", 0, REG_DWORD,
                           reinterpret_cast<const BYTE *>(&number), sizeof number),
            ERROR_SUCCESS);
  EXPECT_EQ(query(app, "name", &type), std::string("second", 7));
  EXPECT_EQ(type, (DWORD)REG_SZ);
  EXPECT_EQ(query(app, "Size", &type), std::string(reinterpret_cast<char *>(&number), 4));
  EXPECT_EQ(type, (DWORD)REG_DWORD);
  EXPECT_EQ(query(app, "Missing"), "<code " + std::to_string(ERROR_FILE_NOT_FOUND) + ">");

  /* The size protocol: the size alone, a buffer too small, one that fits. */
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(app, "Name", nullptr, nullptr, nullptr, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(size, 7u);
  char small[4] = "xyz";
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExA(app, "Name", nullptr, nullptr,
                             reinterpret_cast<LPBYTE>(small), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 7u);
  EXPECT_STREQ(small, "xyz");

  /* Subkeys, in the order of their names; a name too long for the buffer. */
  RegCloseKey(create(maker, "zeta"));
  RegCloseKey(create(maker, "Alpha"));
  EXPECT_EQ(subkeys(maker), "Alpha|App|zeta");
  char name[3];
  DWORD name_size = sizeof name;
  EXPECT_EQ(RegEnumKeyExA(maker, 0, name, &name_size, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);

  /* A key with subkeys is not removed; its leaves are, and a handle to a
  ** key that went says so. */
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Maker"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(maker, "APP"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(maker, "App"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(set_text(app, "Name", "gone"), ERROR_KEY_DELETED);
  EXPECT_EQ(query(app, "Name"), "<code " + std::to_string(ERROR_KEY_DELETED) + ">");
  HKEY none = nullptr;
  EXPECT_EQ(RegOpenKeyExA(maker, "App", 0, KEY_READ, &none), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(subkeys(maker), "Alpha|zeta");

  /* Handles and paths that are none. */
  const std::string long_name(256, 'k');
  struct {
    const char *path;
    LONG want;
  } const bad_paths[] = {
      {"a\\\\b", ERROR_BAD_PATHNAME},
      {"\\a", ERROR_BAD_PATHNAME},
      {"a\\", ERROR_BAD_PATHNAME},
      {long_name.c_str(), ERROR_BAD_PATHNAME},
  };
  for (const auto &b : bad_paths) {
    SCOPED_TRACE(b.path);
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, b.path, 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &k, nullptr),
              b.want);
  }
  int not_a_key = 0;
  EXPECT_EQ(RegCloseKey(&not_a_key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(set_text(&not_a_key, "x", "y"), ERROR_INVALID_HANDLE);
  for (HKEY k : {app, again, maker})
    EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
}

TEST(Registry, TheFileSaysWhatTheHiveHolds) {
  Hive hive;
  HKEY key = create(HKEY_CURRENT_USER, "Software\\A b");
  EXPECT_EQ(set_text(key, "", "50% \xc3\xa4"), ERROR_SUCCESS);
  const BYTE bytes[] = {0, 1, 0x7f, 'z'};
  EXPECT_EQ(RegSetValueExA(key, "Raw data", 0, REG_BINARY, bytes, sizeof bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(key, "Empty", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(hive.text(), "tavrinkit hive 1\n"
                         "K Software\n"
                         "K Software\\A%20b\n"
                         "V 1 % 50%25%20%C3%A4%00\n"
                         "V 3 Raw%20data %00%01%7Fz\n"
                         "V 3 Empty %\n"
                         "end\n");
  /* And a file in that form is what the calls read. */
  write_file(hive.file(),
             "tavrinkit hive 1\nK Top\nK Top\\Sub\nV 4 N %2A%00%00%00\nend\n");
  HKEY sub = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "top\\SUB", 0, KEY_READ, &sub),
            ERROR_SUCCESS);
  EXPECT_EQ(query(sub, "n"), std::string("\x2a\0\0\0", 4));
  RegCloseKey(sub);
}

TEST(Registry, ADamagedHiveIsRefusedAndKept) {
  const std::string head = "tavrinkit hive 1\n";
  const char *const damaged[] = {
      "",
      "tavrinkit hive 2\nend\n",
      "tavrinkit hive 1\n",                             /* no end */
      "tavrinkit hive 1\nK A\n",                        /* no end */
      "tavrinkit hive 1\nend\nK A\n",                   /* something after the end */
      "tavrinkit hive 1\nV 1 x y\nend\n",               /* a value before any key */
      "tavrinkit hive 1\nK A\\B\nend\n",                /* its parent not listed */
      "tavrinkit hive 1\nK A\nK a\nend\n",              /* listed twice */
      "tavrinkit hive 1\nK A\\\\B\nend\n",              /* an empty name */
      "tavrinkit hive 1\nK A\nV 1 x %G0\nend\n",        /* a bad escape */
      "tavrinkit hive 1\nK A\nV 1 x %4\nend\n",         /* an escape cut short */
      "tavrinkit hive 1\nK A\nV x x y\nend\n",          /* a type that is no number */
      "tavrinkit hive 1\nK A\nV 1 x y\nV 1 X z\nend\n", /* a value twice */
      "tavrinkit hive 1\nK A\nV 1 x\nend\n",            /* no data */
      "tavrinkit hive 1\nK A\nV 1 a%00b y\nend\n",      /* a NUL inside a name */
      "tavrinkit hive 1\nK\tA\nend\n",
      "tavrinkit hive 1\r\nK A\r\nend\r\n",
  };
  for (const char *text : damaged) {
    SCOPED_TRACE(text);
    Hive hive;
    write_file(hive.file(), text);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "A", 0, KEY_READ, &key), ERROR_BADDB);
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "B", 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_WRITE, nullptr, &key, nullptr),
              ERROR_BADDB);
    EXPECT_EQ(hive.text(), text);
  }
  /* Past the size bound. */
  Hive hive;
  std::string big = head + "K A\nV 3 x " + std::string((1 << 20), 'y') + "\nend\n";
  write_file(hive.file(), big);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "A", 0, KEY_READ, &key), ERROR_BADDB);
}

TEST(Registry, AChangePastABoundIsRefusedAndChangesNothing) {
  Hive hive;
  HKEY key = create(HKEY_CURRENT_USER, "Bounded");
  std::vector<char> data(16385, 'd');
  EXPECT_EQ(RegSetValueExA(key, "big", 0, REG_BINARY,
                           reinterpret_cast<BYTE *>(data.data()), 16384),
            ERROR_SUCCESS);
  std::string before = hive.text();
  EXPECT_EQ(RegSetValueExA(key, "bigger", 0, REG_BINARY,
                           reinterpret_cast<BYTE *>(data.data()), 16385),
            ERROR_REGISTRY_QUOTA_LIMIT);
  for (int i = 1; i < 64; i++)
    ASSERT_EQ(set_text(key, ("v" + std::to_string(i)).c_str(), "x"), ERROR_SUCCESS);
  before = hive.text();
  EXPECT_EQ(set_text(key, "one too many", "x"), ERROR_REGISTRY_QUOTA_LIMIT);
  EXPECT_EQ(set_text(key, std::string(256, 'n').c_str(), "x"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(hive.text(), before);
  RegCloseKey(key);
}

TEST(Registry, EveryChangeIsWrittenWholeAndLeavesNothingBeside) {
  Hive hive;
  HKEY key = create(HKEY_CURRENT_USER, "Software\\Whole");
  for (int i = 0; i < 10; i++)
    EXPECT_EQ(set_text(key, ("n" + std::to_string(i)).c_str(), std::string(100, 'x')),
              ERROR_SUCCESS);
  RegCloseKey(key);
  std::vector<std::string> names = folder_names(hive.folder());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"user.hive", "user.lock"}));
}

/* Processes that change the hive at once: the lock lets each change read
** what the others wrote, so none is lost. */
TEST(Registry, ChangesOfProcessesAtOnceAreAllKept) {
  Hive hive;
  const int kProcesses = 4, kValues = 30;
  std::vector<ChildProcess *> children;
  for (int p = 0; p < kProcesses; p++) {
    fflush(nullptr);
    pid_t pid = fork_test_child();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      HKEY key = nullptr;
      std::string path = "Software\\P" + std::to_string(p);
      if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr,
                          REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                          nullptr) != ERROR_SUCCESS)
        _exit(2);
      for (int i = 0; i < kValues; i++)
        if (set_text(key, ("v" + std::to_string(i)).c_str(), "x") != ERROR_SUCCESS)
          _exit(3);
      _exit(0);
    }
    children.push_back(new ChildProcess(pid));
  }
  for (ChildProcess *c : children) {
    int status = -1;
    EXPECT_EQ(c->wait(&status), 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    delete c;
  }
  for (int p = 0; p < kProcesses; p++) {
    HKEY key = nullptr;
    std::string path = "Software\\P" + std::to_string(p);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key),
              ERROR_SUCCESS);
    for (int i = 0; i < kValues; i++)
      EXPECT_EQ(query(key, ("v" + std::to_string(i)).c_str()), std::string("x", 2))
          << path << " v" << i;
    RegCloseKey(key);
  }
}

/* An ordinary user whose hive folder they cannot write: the hive reads,
** a change fails with the system's refusal and the file stays. */
TEST(Registry, AChangeThatCannotBeWrittenChangesNothing) {
  Hive hive;
  HKEY key = create(HKEY_CURRENT_USER, "Software\\Kept");
  EXPECT_EQ(set_text(key, "Name", "old"), ERROR_SUCCESS);
  RegCloseKey(key);
  std::string before = hive.text();
  ASSERT_EQ(chmod(hive.folder().c_str(), 0755), 0);
  hand_over(hive.folder());
  /* The folder and the lock back to root's: the user may read only. */
  ASSERT_EQ(chown(hive.folder().c_str(), 0, 0), 0);
  ASSERT_EQ(chown((hive.folder() + "user.lock").c_str(), 0, 0), 0);
  ASSERT_EQ(chown(hive.file().c_str(), 0, 0), 0);
  int status = run_unprivileged([] {
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Kept", 0, KEY_ALL_ACCESS, &k) !=
        ERROR_SUCCESS)
      return 10;
    std::string got = query(k, "Name");
    if (got != std::string("old", 4))
      return 11;
    return set_text(k, "Name", "new") == ERROR_ACCESS_DENIED ? 0 : 12;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(hive.text(), before);
  std::vector<std::string> names = folder_names(hive.folder());
  EXPECT_EQ(names.size(), 2u);
}

} // namespace
