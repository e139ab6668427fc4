/*
** Races: while root's run goes on, a process of the user who owns the
** Arduino folder exchanges a real folder of it with a link to a folder of
** root's, over and over (renameat2 with RENAME_EXCHANGE, so that both
** names always stand). A run that checks a name and then uses it meets
** the other one. Hundreds of runs: the rollback of a planted journal, an
** install, an install whose whole Arduino folder is exchanged; after each,
** root's folders are exactly as before, and nothing of root's is readable
** in the user's folder. Last, installs started one after another while an
** uninstall ends, held at each point of its end, lose nothing.
*/
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "arduino_fixture.h"
#include "attack_tools.h"
#include "fault_tools.h"
#include "install/journal.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

typedef std::vector<std::pair<std::string, std::string>> NamePairs;

const std::vector<std::string> kInstall = {"--libraries", "all"};

/* Where a race's many runs go: a tmpfs where the system lets us mount one,
** so that the syncs of hundreds of runs wait for no disk, else the
** temporary folder. */
struct RaceGround {
  TempDir t;
  SmallDisk disk;
  std::string base;
  RaceGround() : disk(t / "disk", 256L << 20) { base = disk.ok() ? t / "disk/" : t / ""; }
};

/* A folder of the user's beside the Arduino folder, for the other name of
** each exchanged pair. */
std::string make_spares(const std::string &base) {
  std::string spares = base + "spares/";
  make_dirs(spares);
  hand_over(spares);
  return spares;
}

/* As the user: each name of a pair removed, then the first a real folder
** (made by fill) and the second a link to target. 0 or 1. */
int plant_pairs(const NamePairs &pairs, const std::string &target,
                void (*fill)(const std::string &folder)) {
  for (const auto &p : pairs) {
    remove_tree(p.first);
    remove_tree(p.second);
    make_dirs(p.first);
    if (fill)
      fill(p.first + "/");
    std::string link = p.second;
    while (!link.empty() && link.back() == '/')
      link.pop_back();
    if (symlink(target.c_str(), link.c_str()) != 0)
      return 1;
  }
  return 0;
}

/* What a round left outside: "" when root's folder is as before and
** nothing of root's can be read in the user's folder. */
std::string harm_done(const std::string &secret, const std::string &before,
                      const std::string &dir, const CliRun &r) {
  std::string changed = line_difference(before, owned_state(secret));
  std::string readable = secrets_readable(dir);
  if (changed.empty() && readable.empty())
    return "";
  if (!changed.empty())
    changed = "root's folder changed:\n" + changed;
  return changed + readable + what_it_did(r);
}

/* The user's copies in the real "run/" of the planted journal and the
** files of the real "lib/sub/" its records name. */
void fill_run(const std::string &folder) {
  write_file(folder + "1", "the user's own 1\n");
  write_file(folder + "2", "the user's own keywords\n");
}

void fill_sub(const std::string &folder) {
  write_file(folder + "victim", "the user's victim\n");
  write_file(folder + "keywords.txt", "the user's keywords\n");
  make_dirs(folder + kSecretEmpty);
}

/* Rounds of each race: enough that a check and its use are split by an
** exchange many times over (each round sees thousands of them). */
const int kRecoveryRounds = 600;
const int kInstallRounds = 300;
const int kFolderRounds = 200;

/* One race: rounds of a fresh setup (prepare; false when it failed), a
** swapper over pairs (from the moment start_after exists, when given),
** root's run, the tidying after it (tidy, or none), and the harm it did
** ("" for none). It stops at the first harm. */
struct Race {
  const char *runs; /* what the rounds run, for the count */
  int rounds;
  NamePairs pairs;
  std::string start_after;
  std::function<bool()> prepare;
  std::function<CliRun()> run;
  std::function<void()> tidy;
  std::function<std::string(const CliRun &)> harm;
};

void run_race(const Race &race) {
  std::string harm;
  long swaps = 0;
  int round = 0;
  while (round < race.rounds && harm.empty()) {
    round++;
    ASSERT_TRUE(race.prepare()) << "round " << round << ": " << fixture_error_text;
    Swapper swapper(race.pairs, race.start_after);
    CliRun r = race.run();
    swaps += swapper.stop();
    if (race.tidy)
      race.tidy();
    harm = race.harm(r);
  }
  printf("%d %s raced, %ld exchanges\n", round, race.runs, swaps);
  EXPECT_EQ(harm, "") << "in round " << round << " of the race";
  EXPECT_GT(swaps, 0) << "the user never exchanged the names";
}

/* A fresh folder of the user's at dir (whatever stood there removed). */
bool fresh_users_folder(const std::string &dir) {
  remove_tree(dir);
  if (make_arduino_fixture(dir.c_str(), "0022", 0) != 0)
    return false;
  hand_over(dir);
  return true;
}

} // namespace

/* A planted journal rolled back by root's start while "run/" and the
** folder "lib/sub/" its records name are each exchanged with a link to
** root's folder: through one, the kept copies would come from root's files
** and the leftovers' removal would empty root's folder; through the other,
** the removal, the restore and the folder record would act on root's
** "victim", "keywords.txt" and "empty/". */
TEST(RacingSwaps, TheRollbackOfAPlantedJournalNeverReachesOutside) {
  RaceGround g;
  Scene s = make_scene(g.base);
  std::string spares = make_spares(g.base);
  const NamePairs runs = {{s.dir + ".tavrinkit/run", spares + "run"}};
  const NamePairs subs = {{s.dir + "lib/sub", spares + "sub"}};
  NamePairs pairs = runs;
  pairs.insert(pairs.end(), subs.begin(), subs.end());
  const std::string journal = record_text(false, {{'D', 0, 0, 0, "lib/sub/empty/"},
                                                  {'N', 0, 0, 0, "lib/sub/victim"},
                                                  {'S', 2, 0, 0, "lib/sub/keywords.txt"},
                                                  {'S', 1, 0, 0, "lib/stolen1"}});
  ASSERT_FALSE(journal.empty());
  std::string before = owned_state(s.secret);
  Race race = {"rollbacks",
               kRecoveryRounds,
               pairs,
               "",
               [&]() {
                 return run_unprivileged([&]() {
                          remove_tree(s.dir + ".tavrinkit");
                          make_dirs(s.dir + ".tavrinkit");
                          write_file(s.dir + ".tavrinkit/journal", journal);
                          return plant_pairs(runs, s.secret, fill_run) |
                                 plant_pairs(subs, s.secret, fill_sub);
                        }) == 0;
               },
               [&]() { return run_cli(s.dir, {"--verify"}); },
               nullptr,
               [&](const CliRun &r) { return harm_done(s.secret, before, s.dir, r); }};
  run_race(race);
}

/* Installs while the folder of tavrin.exe, the folder of a file the
** install replaces (and keeps a copy of) and our "run/" are each exchanged
** with a link to root's folder, which holds files of those names. */
TEST(RacingSwaps, AnInstallNeverWritesOutside) {
  RaceGround g;
  std::string secret = g.base + "root-only/", dir = g.base + "ard/";
  make_root_only(secret);
  std::string spares = make_spares(g.base);
  const NamePairs pairs = {{dir + "hardware/tools/avr/bin", spares + "bin"},
                           {dir + "examples/1.Basics/Blink", spares + "blink"},
                           {dir + ".tavrinkit/run", spares + "run"}};
  std::string before = owned_state(secret);
  Race race = {"installs",
               kInstallRounds,
               pairs,
               "",
               [&]() {
                 /* The real folders keep what the fixture put in them. */
                 return fresh_users_folder(dir) &&
                        run_unprivileged([&]() {
                          int r = 0;
                          for (const auto &p : pairs) {
                            make_dirs(p.first);
                            remove_tree(p.second);
                            r |= symlink(secret.c_str(), p.second.c_str());
                          }
                          return r == 0 ? 0 : 1;
                        }) == 0;
               },
               [&]() { return run_cli(dir, kInstall); },
               nullptr,
               [&](const CliRun &r) { return harm_done(secret, before, dir, r); }};
  run_race(race);
}

/* The whole Arduino folder, in a folder of the user's, exchanged for a link
** to an Arduino folder of root's elsewhere, from the moment root's install
** has begun its record in the user's folder. Root asked to install into
** the folder it opened, never into the one the name leads to later. */
TEST(RacingSwaps, AnArduinoFolderSwappedDuringTheInstallLeavesRootsAlone) {
  RaceGround g;
  std::string roots = g.base + "roots-arduino/", home = g.base + "home/";
  ASSERT_EQ(0, make_arduino_fixture(roots.c_str(), "0022", 0)) << fixture_error_text;
  make_dirs(home);
  hand_over(home);
  std::string dir = home + "ard/", name = home + "ard", spare = home + "spare";
  std::string before = owned_state(roots);
  Race race = {"installs",
               kFolderRounds,
               {{name, spare}},
               dir + ".tavrinkit",
               [&]() {
                 return fresh_users_folder(dir) &&
                        run_unprivileged([&]() {
                          remove_tree(spare);
                          return symlink(roots.c_str(), spare.c_str());
                        }) == 0;
               },
               [&]() { return run_cli(dir, kInstall); },
               [&]() {
                 /* The user's folder back at its name for the next round. */
                 struct stat st;
                 if (lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
                   exchange_names(name, spare);
               },
               [&](const CliRun &r) {
                 std::string changed = line_difference(before, owned_state(roots));
                 return changed.empty() ? ""
                                        : "root's Arduino folder changed:\n" + changed +
                                              what_it_did(r);
               }};
  run_race(race);
}

namespace {

/* The folder before an install and after a clean one. */
struct InstallTrees {
  Tree before, after;
};

InstallTrees install_trees(const std::string &base) {
  InstallTrees trees;
  std::string dir = base + "reference/";
  EXPECT_TRUE(fresh_users_folder(dir)) << fixture_error_text;
  trees.before = snapshot(dir);
  CliRun r = run_cli(dir, kInstall);
  EXPECT_EQ(r.status, 0) << what_it_did(r);
  trees.after = snapshot(dir);
  remove_tree(dir);
  return trees;
}

/* "" when dir is either cleanly installed (a whole state whose originals
** are all there, no journal, nothing of an uninstall, the tree of a clean
** install, --verify content) or cleanly as before (nothing of ours at
** all, the tree as before); else what is wrong. */
std::string unclean(const std::string &dir, const InstallTrees &trees, bool *installed) {
  *installed = false;
  const char *const rests[] = {".tavrinkit.removing", ".tavrinkit.uninstalled",
                               ".tavrinkit/journal"};
  for (const char *rest : rests)
    if (file_exists(dir + rest))
      return std::string(rest) + " is left";
  Tree now = snapshot(dir);
  if (!file_exists(dir + ".tavrinkit")) {
    std::string d = tree_difference(trees.before, now);
    return d.empty() ? ""
                     : "nothing of ours is left, yet the folder is not as before: " + d;
  }
  *installed = true;
  std::string text = read_file(dir + ".tavrinkit/state");
  static txn_file state;
  if (text.empty() || txn_parse(text.data(), text.size(), 1, &state) != 0)
    return "our folder is there without a whole state";
  for (int i = 0; i < state.count; i++) {
    const txn_record &rec = state.records[i];
    if (rec.kind == 'F' && rec.saved &&
        !file_exists(dir + ".tavrinkit/originals/" + std::to_string(rec.saved)))
      return "the original of " + std::string(rec.rel) + " is missing";
  }
  std::string d = tree_difference(trees.after, now);
  if (!d.empty())
    return "installed, yet not as a clean install: " + d;
  CliRun verify = run_cli(dir, {"--verify"});
  return verify.status == 0 ? "" : "installed, yet --verify: " + what_it_did(verify);
}

/* The held uninstall: the last calls it is held at in turn, and the
** installs started at each call from there on. */
const int kHeldCalls = 30;
const int kInstallsPerHold = 4;

/* A fresh folder of the user's at dir, installed by root. */
void install_afresh(const std::string &dir) {
  ASSERT_TRUE(fresh_users_folder(dir)) << fixture_error_text;
  CliRun first = run_cli(dir, kInstall);
  ASSERT_EQ(first.status, 0) << what_it_did(first);
}

} // namespace

/* An uninstall of root's held (traced) at each of its last changing calls
** in turn, and from there on an install of root's at each of its next
** calls while it waits there: installs one after another while it ends,
** at every point of its end. After both, the folder is cleanly installed
** or cleanly as before. */
TEST(InstallDuringUninstall, InstallsWhileItIsHeldNearItsEndLoseNothing) {
  if (!can_trace_children())
    GTEST_SKIP() << "this machine refuses to trace a child: the holds need it";
  RaceGround g;
  InstallTrees trees = install_trees(g.base);
  std::string dir = g.base + "ard/";
  install_afresh(dir);
  CliOptions count;
  count.kill_at_call = 1 << 30; /* counted only */
  CliRun whole = run_cli(dir, {"--uninstall"}, count);
  ASSERT_EQ(whole.status, 0) << what_it_did(whole);
  int total = whole.calls, refused = 0, started = 0, ended_installed = 0;
  for (int k = total > kHeldCalls ? total - kHeldCalls : 0; k < total; k++) {
    SCOPED_TRACE("held from call " + std::to_string(k) + " of " + std::to_string(total));
    install_afresh(dir);
    int held = 0;
    CliOptions o;
    o.kill_at_call = k;
    o.while_held = [&](unsigned long long) {
      if (held++ >= kInstallsPerHold)
        return;
      CliRun r = run_cli(dir, kInstall);
      (r.status == 0 ? started : refused)++;
    };
    CliRun uninstall = run_cli(dir, {"--uninstall"}, o);
    bool installed = false;
    EXPECT_EQ(unclean(dir, trees, &installed), "") << what_it_did(uninstall);
    ended_installed += installed;
  }
  printf("an uninstall makes %d changing calls; %d installs refused, %d ran; %d ended "
         "installed\n",
         total, refused, started, ended_installed);
}
