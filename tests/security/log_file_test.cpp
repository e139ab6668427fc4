/*
** --log FILE given to root's run: a name in a folder that everyone shares
** (sticky and writable by all, as /tmp) where the user planted a link to a
** file of root's, a name that is a folder, a name in a folder that does
** not exist. The run must refuse it (exit 2) before it changes anything:
** root's file, the Arduino folder and our records stay as they were.
*/
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "attack_tools.h"
#include "fault_tools.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

const char kRootsBytes[] = "root's own settings\n";

/* Makes what the case needs below base (the shared folder "shared/" and
** root's file "root-file" are there already) and returns the FILE to
** give. */
typedef std::string (*LogPlant)(const std::string &base);

std::string link_to_roots_file(const std::string &base) {
  std::string name = base + "shared/tavrinkit.log";
  int r = run_unprivileged(
      [&]() { return symlink((base + "root-file").c_str(), name.c_str()) == 0 ? 0 : 1; });
  return r == 0 ? name : "";
}

std::string a_folder(const std::string &base) {
  std::string name = base + "shared/a-folder";
  int r = run_unprivileged([&]() { return mkdir(name.c_str(), 0755) == 0 ? 0 : 1; });
  return r == 0 ? name : "";
}

std::string in_a_missing_folder(const std::string &base) {
  return base + "no-such-folder/tavrinkit.log";
}

} // namespace

TEST(LogFile, ALinkAFolderOrAMissingFolderIsRefusedBeforeAnyChange) {
  struct Case {
    const char *what;
    LogPlant plant;
  };
  const Case cases[] = {
      {"a link the user planted in the shared folder, to root's file",
       link_to_roots_file},
      {"a folder", a_folder},
      {"a name in a folder that does not exist", in_a_missing_folder},
  };
  struct Run {
    const char *what;
    bool installed; /* the user installed into the folder before */
    std::vector<std::string> args;
  };
  const Run runs[] = {
      {"an install", false, {"--libraries", "all"}},
      {"an uninstall", true, {"--uninstall"}},
  };
  for (const Run &run : runs) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(run.what) + " with --log FILE, FILE " + c.what);
      TempDir t;
      Scene s = make_scene(t.path());
      make_dirs(t / "shared");
      chmod((t / "shared").c_str(), 01777);
      write_file(t / "root-file", kRootsBytes);
      if (run.installed) {
        CliOptions o;
        o.unprivileged = true;
        CliRun first = run_cli(s.dir, {"--libraries", "all"}, o);
        ASSERT_EQ(first.status, 0) << what_it_did(first);
      }
      std::string file = c.plant(t.path());
      ASSERT_FALSE(file.empty());
      std::string roots = owned_state(t / "root-file");
      std::string folder = owned_state(s.dir);
      std::vector<std::string> args = run.args;
      args.push_back("--log");
      args.push_back(file);
      CliRun r = run_cli(s.dir, args);
      EXPECT_EQ(r.status, 2) << what_it_did(r);
      EXPECT_EQ(line_difference(roots, owned_state(t / "root-file")), "")
          << "root's file changed\n"
          << what_it_did(r);
      EXPECT_EQ(line_difference(folder, owned_state(s.dir)), "")
          << "the Arduino folder changed\n"
          << what_it_did(r);
    }
  }
}
