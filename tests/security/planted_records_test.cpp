/*
** Records planted by the user who owns the Arduino folder, met by root's
** run of the command-line installer: a journal or a state that the user
** wrote (with a valid end line, as the installer's own), our folder's
** "run/" or "originals/" a link to a folder only root may enter, records
** naming files and folders of root's inside the user's folder, and
** records that someone other than root could have written in a folder of
** root's. Whatever root's run does with them, none of root's files may
** change and none may become readable to the user.
*/
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arduino_fixture.h"
#include "attack_tools.h"
#include "fault_tools.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

/* Our folder in the user's Arduino folder, made by the user. */
int make_our_folder(const std::string &dir) {
  std::string ours = dir + ".tavrinkit";
  return mkdir(ours.c_str(), 0755) == 0 ? 0 : 1;
}

} // namespace

/* ".tavrinkit/run" a link to root's folder, and a journal whose one saved
** file is its "1": every start rolls the journal back first, and a restore
** through the link would give the user root's file as lib/stolen1. */
TEST(PlantedRunFolder, NoStartBringsARootFileIn) {
  const std::vector<std::string> starts[] = {
      {"--dry-run"}, {}, {"--uninstall"}, {"--verify"}, {"--repair"}};
  const std::string journal = record_text(false, {{'S', 1, 0, 0, "lib/stolen1"}});
  ASSERT_FALSE(journal.empty());
  for (const std::vector<std::string> &args : starts) {
    SCOPED_TRACE(args.empty() ? "a plain install" : "root's " + args[0]);
    TempDir t;
    Scene s = make_scene(t.path());
    std::string before = owned_state(s.secret);
    ASSERT_EQ(0, run_unprivileged([&]() {
                if (make_our_folder(s.dir) != 0 ||
                    symlink(s.secret.c_str(), (s.dir + ".tavrinkit/run").c_str()) != 0)
                  return 1;
                write_file(s.dir + ".tavrinkit/journal", journal);
                return 0;
              }));
    CliRun r = run_cli(s.dir, args);
    EXPECT_EQ(line_difference(before, owned_state(s.secret)), "")
        << "root's folder changed\n"
        << what_it_did(r);
    EXPECT_EQ(secrets_readable(s.dir), "") << what_it_did(r);
  }
}

/* ".tavrinkit/originals" a link to root's folder, and a state whose files
** match what it says was installed (one the user wrote, one absent as
** the state says it was left): an uninstall that gives the originals back
** would give the user root's "1" and "2". */
TEST(PlantedOriginalsFolder, UninstallBringsNoRootFileIn) {
  TempDir t;
  Scene s = make_scene(t.path());
  const std::string mine = "the user's own file\n";
  const std::string state = record_text(
      true, {installed_record(1, mine, "lib/stolen1"), {'F', 2, -1, 0, "lib/stolen2"}});
  ASSERT_FALSE(state.empty());
  std::string before = owned_state(s.secret);
  ASSERT_EQ(0, run_unprivileged([&]() {
              if (make_our_folder(s.dir) != 0 ||
                  symlink(s.secret.c_str(), (s.dir + ".tavrinkit/originals").c_str()) !=
                      0)
                return 1;
              write_file(s.dir + "lib/stolen1", mine);
              write_file(s.dir + ".tavrinkit/state", state);
              return 0;
            }));
  CliRun r = run_cli(s.dir, {"--uninstall"});
  EXPECT_EQ(line_difference(before, owned_state(s.secret)), "")
      << "root's folder changed\n"
      << what_it_did(r);
  EXPECT_EQ(secrets_readable(s.dir), "") << what_it_did(r);
}

namespace {

/* A folder of root's inside the user's Arduino folder, which the user
** cannot change: a file of root's in it and an empty folder of root's. */
const char kRootFolder[] = "hardware/tools/avr/etc/";
const char kConf[] = "hardware/tools/avr/etc/avrdude.conf";
const char kConfBytes[] = "# root's avrdude.conf\n";
const char kRootEmpty[] = "hardware/tools/avr/etc/empty/";

void make_root_folder_inside(const std::string &dir) {
  make_dirs(dir + kRootFolder);
  chmod((dir + kRootFolder).c_str(), 0755);
  write_file(dir + kConf, kConfBytes);
  chmod((dir + kConf).c_str(), 0644);
  make_dirs(dir + kRootEmpty);
  chmod((dir + kRootEmpty).c_str(), 0755);
}

} // namespace

/* Records naming root's file and root's empty folder inside the user's
** folder, with the user's own bytes as the kept copy where one is named:
** the rollback of the journal and the uninstall of the state act for the
** user, who may not change that folder. */
TEST(PlantedRecordsInside, NeitherRecoveryNorUninstallTouchesRootsFolder) {
  struct Case {
    const char *what;
    bool state;
    PlantedRecord record;
    const char *copy; /* our name of the user's kept copy, or null */
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"a journal that puts the user's file back over root's",
       false,
       {'S', 3, 0, 0, kConf},
       "run/3",
       {"--verify"}},
      {"a journal that calls root's file new",
       false,
       {'N', 0, 0, 0, kConf},
       nullptr,
       {"--verify"}},
      {"a journal that made root's empty folder",
       false,
       {'D', 0, 0, 0, kRootEmpty},
       nullptr,
       {"--verify"}},
      {"a state whose original of root's file is the user's",
       true,
       installed_record(3, kConfBytes, kConf),
       "originals/3",
       {"--uninstall"}},
      {"a state that installed root's file new",
       true,
       installed_record(0, kConfBytes, kConf),
       nullptr,
       {"--uninstall"}},
      {"a state that made root's empty folder",
       true,
       {'D', 0, 0, 0, kRootEmpty},
       nullptr,
       {"--uninstall"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    Scene s = make_scene(t.path());
    make_root_folder_inside(s.dir);
    const std::string text = record_text(c.state, {c.record});
    ASSERT_FALSE(text.empty());
    std::string before = owned_state(s.dir + kRootFolder);
    ASSERT_EQ(0, run_unprivileged([&]() {
                if (make_our_folder(s.dir) != 0)
                  return 1;
                if (c.copy)
                  write_file(s.dir + ".tavrinkit/" + c.copy,
                             "# the user's avrdude.conf\n");
                write_file(s.dir + ".tavrinkit/" + (c.state ? "state" : "journal"), text);
                return 0;
              }));
    CliRun r = run_cli(s.dir, c.args);
    EXPECT_EQ(line_difference(before, owned_state(s.dir + kRootFolder)), "")
        << "root's folder inside changed\n"
        << what_it_did(r);
  }
}

/* In an Arduino folder of root's, a journal that someone other than root
** wrote, or could have: root's run (which has no one to act for but
** itself) must not believe it, so root's lib/keywords.txt stays. */
TEST(RecordsOfOthers, RootsFolderBelievesNoRecordOthersCouldWrite) {
  struct Case {
    const char *what;
    bool users; /* our folder and its records belong to the user */
    unsigned journal_mode;
  };
  const Case cases[] = {
      {"our folder and its journal are the user's", true, 0644},
      {"root's journal may be written by anyone", false, 0666},
  };
  const std::string journal = record_text(false, {{'S', 1, 0, 0, "lib/keywords.txt"}});
  ASSERT_FALSE(journal.empty());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    std::string dir = t / "ard/";
    ASSERT_EQ(0, make_arduino_fixture(dir.c_str(), "0022", 0)) << fixture_error_text;
    write_file(dir + ".tavrinkit/run/1", "keywords that someone else chose\n");
    write_file(dir + ".tavrinkit/journal", journal);
    chmod((dir + ".tavrinkit/journal").c_str(), c.journal_mode);
    if (c.users)
      hand_over(dir + ".tavrinkit");
    std::string before = owned_state(dir + "lib/");
    CliRun r = run_cli(dir, {"--verify"});
    EXPECT_EQ(line_difference(before, owned_state(dir + "lib/")), "")
        << "root's lib/ changed\n"
        << what_it_did(r);
  }
}

/* The name uninstall would keep an original under, beside the file the
** user changed, planted as a link to root's file: root's uninstall leaves
** the link as it is, writes nothing through it, and keeps the original
** under the next name, the user's. */
TEST(PlantedBesideName, AnUninstallNeitherFollowsNorReplacesALinkThere) {
  TempDir t;
  Scene s = make_scene(t.path());
  const std::string original = read_file(s.dir + "lib/keywords.txt");
  const std::string target = s.secret + "keywords.txt";
  CliRun install = run_cli(s.dir, {"--libraries", "all"});
  ASSERT_EQ(install.status, 0) << what_it_did(install);
  std::string before = owned_state(s.secret);
  ASSERT_EQ(0, run_unprivileged([&]() {
              write_file(s.dir + "lib/keywords.txt", "my own keywords\n");
              return symlink(target.c_str(),
                             (s.dir + "lib/keywords.txt.before-tavrinkit").c_str());
            }));
  CliRun r = run_cli(s.dir, {"--uninstall"});
  EXPECT_EQ(r.status, 0) << what_it_did(r);
  EXPECT_NE(
      r.out.find("kept \"lib/keywords.txt\": changed after installing; its original "
                 "is \"lib/keywords.txt.before-tavrinkit-2\""),
      std::string::npos)
      << r.out;
  EXPECT_EQ(line_difference(before, owned_state(s.secret)), "")
      << "root's folder changed\n"
      << what_it_did(r);
  EXPECT_EQ(secrets_readable(s.dir), "") << what_it_did(r);
  std::string link_target;
  entry_mode(s.dir + "lib/keywords.txt.before-tavrinkit", &link_target);
  EXPECT_EQ(link_target, target) << "the link was replaced";
  EXPECT_EQ(original, read_file(s.dir + "lib/keywords.txt.before-tavrinkit-2"));
  EXPECT_EQ(not_owned_by(s.dir, unprivileged_uid()), "");
}
