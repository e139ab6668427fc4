/*
** The entry in the list of programs, through the real programs on stand-in
** Arduino folders, read back with our layer's registry calls: what an
** installation writes; the entry's command, read with the rules of
** Windows' command-line parser, run after the folder the program was
** started from is gone; a second folder and an installation made again;
** an installation that fails; an entry whose folder was deleted; the quiet
** commands of both programs against the command line's --uninstall; and
** root's installation into a folder of another user.
*/
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "arduino_fixture.h"
#include "platform/platform.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/test_hive.h"
#include "support/unprivileged.h"

namespace {

const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

struct Ran {
  int status = -1;
  std::string out, err;
};

/* Runs argv with no display, its output kept. */
Ran run(const std::vector<std::string> &argv) {
  TempDir t;
  std::string out = t / "out", err = t / "err";
  fflush(nullptr);
  pid_t pid = fork_test_child();
  if (pid == 0) {
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    if (o < 0 || e < 0 || in < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || dup2(in, 0) < 0)
      _exit(126);
    unsetenv("DISPLAY");
    std::vector<char *> args;
    for (const std::string &a : argv)
      args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  Ran r;
  ChildProcess child(pid);
  int status = 0;
  if (pid > 0 && child.wait(&status) == 0 && WIFEXITED(status))
    r.status = WEXITSTATUS(status);
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

Ran install(const std::string &program, const std::string &dir,
            const char *libraries = "all") {
  return run({program, "--dir", dir, "--libraries", libraries});
}

/* A command line split as Windows' parser splits it: blanks outside quotes
** separate, 2n backslashes before a quote give n and the quote toggles,
** 2n+1 give n and a quote; other backslashes stand for themselves. */
std::vector<std::string> split_command(const std::string &line) {
  std::vector<std::string> args;
  std::string arg;
  bool in_arg = false, quoted = false;
  for (size_t i = 0; i < line.size();) {
    char c = line[i];
    if (c == '\\') {
      size_t n = 0;
      while (i + n < line.size() && line[i + n] == '\\')
        n++;
      if (i + n < line.size() && line[i + n] == '"') {
        arg.append(n / 2, '\\');
        if (n % 2)
          arg += '"';
        i += n + (n % 2);
      } else {
        arg.append(n, '\\');
        i += n;
      }
      in_arg = true;
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
      in_arg = true;
    } else if (c == ' ' && !quoted) {
      if (in_arg)
        args.push_back(arg);
      arg.clear();
      in_arg = false;
    } else {
      arg += c;
      in_arg = true;
    }
    i++;
  }
  if (in_arg)
    args.push_back(arg);
  return args;
}

/* The folder's full path, without its closing "/". */
std::string real(const std::string &dir) {
  char out[PATH_MAX];
  return realpath(dir.c_str(), out) ? out : "<none>";
}

/* The key the entry of dir must have: "Tavrinkit-" and the CRC-32 of its
** full path in hex, as zlib computes it. */
std::string key_of(const std::string &dir) {
  std::string path = real(dir);
  char key[32];
  snprintf(key, sizeof key, "Tavrinkit-%08lX",
           crc32(0, reinterpret_cast<const Bytef *>(path.data()), (uInt)path.size()));
  return key;
}

/* Our keys below the uninstall key, in their order. */
std::vector<std::string> our_keys() {
  std::vector<std::string> keys;
  HKEY list;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kUninstallKey, 0, KEY_READ, &list) !=
      ERROR_SUCCESS)
    return keys;
  for (DWORD i = 0;; i++) {
    char name[256];
    DWORD size = sizeof name;
    if (RegEnumKeyExA(list, i, name, &size, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    if (strncmp(name, "Tavrinkit-", 10) == 0)
      keys.push_back(name);
  }
  RegCloseKey(list);
  return keys;
}

/* A value of an entry: text without its closing NUL, a number as decimal
** digits; "<none>" when it cannot be read. */
std::string value(const std::string &key, const char *name) {
  HKEY k;
  std::string path = std::string(kUninstallKey) + "\\" + key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
    return "<none>";
  char data[4096];
  DWORD size = sizeof data, type = 0;
  LONG r =
      RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<LPBYTE>(data), &size);
  RegCloseKey(k);
  if (r != ERROR_SUCCESS)
    return "<none>";
  if (type == REG_DWORD && size == 4) {
    DWORD n;
    memcpy(&n, data, 4);
    return std::to_string(n);
  }
  if (type != REG_SZ || size == 0 || data[size - 1] != 0)
    return "<not text>";
  return std::string(data, size - 1);
}

std::string make_folder(const std::string &dir) {
  EXPECT_EQ(make_arduino_fixture(dir.c_str(), "0022", 0), 0) << fixture_error_text;
  return dir;
}

/* The folder as the user keeps it, with our own record: what must come back. */
std::string state_of(const std::string &dir) {
  return user_tree_state(dir) + (is_directory(dir + ".tavrinkit") ? "+ours" : "");
}

TEST(AppsEntry, AnInstallWritesItsEntryWhoseCommandWorksWithoutTheDownloadFolder) {
  TestHive hive;
  TempDir t;
  /* The program runs from a download folder that goes; the Arduino folder's
  ** name has blanks, quotes and a backslash for the command to carry. */
  std::string downloads = t / "Downloads/", program = downloads + "tavrinkit-install";
  write_file(program, read_file(TK_CLI_PATH));
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  std::string dir = make_folder(t / "My Sketches/arduino \"0022\" \\x/");
  std::string before = state_of(dir);
  Ran r = install(program, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  std::string folder = real(dir), key = key_of(dir);
  EXPECT_EQ(our_keys(), std::vector<std::string>{key});
  std::string copy = folder + "/.tavrinkit/uninstall";
  struct {
    const char *name;
    std::string want;
  } const values[] = {
      {"DisplayName", "Tavrinkit 1.04 (" + folder + ")"},
      {"DisplayVersion", "1.04"},
      {"Publisher", "Tavrinkit"},
      {"InstallLocation", folder},
      {"DisplayIcon", copy + ",0"},
      {"NoModify", "1"},
      {"NoRepair", "1"},
  };
  for (const auto &v : values)
    EXPECT_EQ(value(key, v.name), v.want) << v.name;
  /* Its size in KB: more than the copy alone, less than the whole folder. */
  struct stat st;
  ASSERT_EQ(stat(copy.c_str(), &st), 0);
  long size = atol(value(key, "EstimatedSize").c_str());
  EXPECT_GT(size, (long)st.st_size / 1024);
  EXPECT_LT(size, (long)st.st_size / 1024 + 4096);
  EXPECT_EQ(read_file(copy), read_file(TK_CLI_PATH)) << "the kept copy is the program";
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  std::vector<std::string> command = split_command(value(key, "UninstallString"));
  EXPECT_EQ(command, (std::vector<std::string>{copy, "--maintain", folder}));
  std::vector<std::string> quiet = split_command(value(key, "QuietUninstallString"));
  command.push_back("--quiet");
  EXPECT_EQ(quiet, command);

  /* The download folder goes; the entry's command takes everything out. */
  remove_tree(downloads);
  command.pop_back();
  Ran u = run(command);
  EXPECT_EQ(u.status, 0) << u.out << u.err;
  EXPECT_EQ(u.out, "Uninstalled: the folder is as it was before the first installation.\n"
                   "The USB Serial driver stays installed: other boards may use it.\n");
  EXPECT_EQ(state_of(dir), before);
  EXPECT_EQ(our_keys(), std::vector<std::string>{});
}

TEST(AppsEntry, ASecondFolderGetsItsOwnAndAnInstallMadeAgainKeepsItsOne) {
  TestHive hive;
  TempDir t;
  std::string a = make_folder(t / "a/arduino-0022/"),
              b = make_folder(t / "b/arduino-0022/");
  ASSERT_EQ(install(TK_CLI_PATH, a, "none").status, 0);
  ASSERT_EQ(install(TK_CLI_PATH, b).status, 0);
  std::string size_a = value(key_of(a), "EstimatedSize");
  ASSERT_EQ(install(TK_CLI_PATH, a).status, 0); /* again, with every library */
  std::vector<std::string> keys = our_keys();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_NE(key_of(a), key_of(b));
  for (const std::string &dir : {a, b})
    EXPECT_EQ(value(key_of(dir), "InstallLocation"), real(dir));
  EXPECT_GT(atol(value(key_of(a), "EstimatedSize").c_str()), atol(size_a.c_str()))
      << "the entry made again tells the new size";
  /* A repair writes the same entry; the uninstall of one leaves the other. */
  ASSERT_EQ(run({TK_CLI_PATH, "--dir", a, "--repair"}).status, 0);
  EXPECT_EQ(our_keys().size(), 2u);
  ASSERT_EQ(run({TK_CLI_PATH, "--dir", a, "--uninstall"}).status, 0);
  EXPECT_EQ(our_keys(), std::vector<std::string>{key_of(b)});
}

TEST(AppsEntry, AnInstallThatFailsLeavesTheRegistryAsItWas) {
  TestHive hive;
  TempDir t;
  std::string other = make_folder(t / "other/");
  ASSERT_EQ(install(TK_CLI_PATH, other).status, 0);
  std::string installed = make_folder(t / "installed/");
  ASSERT_EQ(install(TK_CLI_PATH, installed, "none").status, 0);
  std::string fresh = make_folder(t / "fresh/");
  /* A folder where the last library's file goes: the run fails at its end
  ** and is rolled back, the first installation of one folder and the
  ** second of the other. */
  const std::string blocker = "libraries/Tlc5940/keywords.txt";
  make_dirs(fresh + blocker);
  make_dirs(installed + blocker);
  for (const std::string &dir : {fresh, installed}) {
    SCOPED_TRACE(dir);
    std::string before = hive.text();
    Ran r = install(TK_CLI_PATH, dir);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(hive.text(), before);
  }
  EXPECT_EQ(value(key_of(fresh), "InstallLocation"), "<none>");
  EXPECT_EQ(value(key_of(installed), "InstallLocation"), real(installed));
}

TEST(AppsEntry, AnEntryWhoseFolderIsGoneGoesWithTheNextInstallation) {
  TestHive hive;
  TempDir t;
  std::string gone = make_folder(t / "gone/"), stays = make_folder(t / "stays/");
  std::string next = make_folder(t / "next/");
  ASSERT_EQ(install(TK_CLI_PATH, gone, "none").status, 0);
  ASSERT_EQ(install(TK_CLI_PATH, stays, "none").status, 0);
  std::string gone_key = key_of(gone);
  remove_tree(gone);
  ASSERT_EQ(install(TK_CLI_PATH, next, "none").status, 0);
  std::vector<std::string> keys = our_keys();
  EXPECT_EQ(keys.size(), 2u);
  for (const std::string &k : keys)
    EXPECT_NE(k, gone_key);
}

/* What a folder is in when its entry's quiet command runs. */
enum QuietCase { INSTALLED, CHANGED, NEVER_INSTALLED, MISSING, LOCKED };

/* Prepares dir in that case, from a copy of the folder templ (the two
** folders compared must start alike to the byte: a fixture's archive
** holds the time it was made); for LOCKED the descriptor that holds the
** folder's lock (closed by the caller). */
int prepare(QuietCase c, const std::string &dir, const std::string &templ) {
  if (c == MISSING)
    return -1;
  EXPECT_EQ(run_command("cp -a '" + templ + "' '" + dir + "'"), 0);
  if (c == NEVER_INSTALLED)
    return -1;
  EXPECT_EQ(install(TK_CLI_PATH, dir).status, 0);
  if (c == CHANGED)
    write_file(dir + "lib/keywords.txt", "mine\n");
  if (c != LOCKED)
    return -1;
  int fd = open((dir + ".tavrinkit/lock").c_str(), O_RDWR);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  EXPECT_EQ(fcntl(fd, F_SETLK, &lock), 0);
  return fd;
}

/* The quiet command of both programs' copies exits as the command line's
** --uninstall does on the same folder, prints nothing, and needs no
** display: done, done with a changed file kept, nothing recorded, no
** folder, and an installation running there. */
TEST(AppsEntry, TheQuietCommandExitsAsTheCommandLinesUninstall) {
  struct {
    QuietCase c;
    const char *name;
    int status;
  } const cases[] = {
      {INSTALLED, "installed", 0},   {CHANGED, "a file changed", 0},
      {NEVER_INSTALLED, "never", 1}, {MISSING, "no folder", 2},
      {LOCKED, "lock held", 1},
  };
  const char *const programs[] = {TK_CLI_PATH, TK_WIZARD_PATH};
  for (const auto &c : cases)
    for (const char *program : programs) {
      SCOPED_TRACE(std::string(c.name) + ", " + program);
      TestHive hive;
      TempDir t;
      std::string by_cli = t / "cli/", by_entry = t / "entry/";
      std::string templ = make_folder(t / "template/");
      int held[2] = {prepare(c.c, by_cli, templ), prepare(c.c, by_entry, templ)};
      std::string entry_before = state_of(by_entry);
      Ran cli = run({TK_CLI_PATH, "--dir", by_cli, "--uninstall", "--quiet"});
      EXPECT_EQ(cli.status, c.status) << cli.err;
      /* The copy kept in the folder, or the program itself where there is
      ** none, made the same as a wizard's install would keep it. */
      std::string copy = by_entry + ".tavrinkit/uninstall";
      if (file_exists(copy)) {
        write_file(copy, read_file(program));
        ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
      } else {
        copy = program;
      }
      Ran entry = run({copy, "--maintain", by_entry, "--quiet"});
      EXPECT_EQ(entry.status, cli.status) << entry.err;
      EXPECT_EQ(entry.out, "");
      /* Gives back what the command line gives back, or changes nothing
      ** (each installation patched the archive at its own time). */
      EXPECT_EQ(state_of(by_entry), c.status == 0 ? state_of(by_cli) : entry_before);
      if (c.status == 0) {
        EXPECT_EQ(our_keys(), std::vector<std::string>{});
      }
      for (int fd : held)
        if (fd >= 0)
          close(fd);
    }
}

/* Root's installation into a folder another user owns: the copy of the
** program there is that user's, who could replace it, so root's list of
** programs gets no entry that would run it; the user's own installation
** into their folder gets one in their hive. */
TEST(AppsEntry, NoEntryRunsACopyAnotherUserCouldReplace) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to install into a folder of another user";
  TestHive hive;
  TempDir t;
  std::string dir = make_folder(t / "theirs/arduino-0022/");
  std::string own = make_folder(t / "own/arduino-0022/");
  hand_over(t / "theirs/");
  hand_over(t / "own/");
  std::string user_hive = t / "user-hive/";
  make_dirs(user_hive);
  hand_over(user_hive);
  Ran r = install(TK_CLI_PATH, dir, "none");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "tavrinkit-install: warning: No entry was made in the list of programs: "
            "\".tavrinkit/uninstall\" belongs to another user.\n");
  EXPECT_EQ(our_keys(), std::vector<std::string>{});
  struct stat st;
  ASSERT_EQ(stat((dir + ".tavrinkit/uninstall").c_str(), &st), 0);
  EXPECT_EQ((int)st.st_uid, unprivileged_uid());

  int status = run_unprivileged([&] {
    setenv("TAVRINKIT_REGISTRY_DIR", user_hive.c_str(), 1);
    Ran mine = install(TK_CLI_PATH, own, "none");
    return mine.status == 0 && mine.err.empty() ? 0 : 10 + mine.status;
  });
  EXPECT_EQ(status, 0);
  EXPECT_NE(read_file(user_hive + "user.hive").find(real(own)), std::string::npos);
}

} // namespace
