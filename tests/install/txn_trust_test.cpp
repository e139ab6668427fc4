/*
** Trust in our records, as root meets them in a folder that an ordinary
** user owns and may change while root works. Root calls the journal's own
** operations here, in this process and with its rights (the drop to the
** folder's owner is a layer above them), on a folder handed over to the
** user, with a folder of root's inside it and one outside that only root
** may enter:
**   - records the user planted, each a valid one: our "run/" or
**     "originals/" a link to root's folder, journals and states naming
**     root's file and empty folder inside;
**   - in an our folder of root's, records and folders that someone other
**     than root owns or may write, and kept copies of the user's for
**     root's file;
**   - the user exchanging a real folder with a link to root's folder over
**     and over while root rolls back a run of its own.
** Nothing of root's may change, nothing of root's may become readable to
** the user, and a refused run changes nothing and says why. Root's own
** run on the user's folder still installs, rolls back and uninstalls.
*/
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "arduino/arduino.h"
#include "arduino_fixture.h"
#include "attack_tools.h"
#include "install/install.h"
#include "install/install_run.h"
#include "install/journal.h"
#include "libraries/libraries.h"
#include "payload/payload.h"
#include "platform/folder_tree.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

/* A folder of root's inside the user's folder, which the user cannot
** change: root's file in it and an empty folder of root's. */
const char kRootFolder[] = "hardware/tools/avr/etc/";
const char kConf[] = "hardware/tools/avr/etc/avrdude.conf";
const char kConfBytes[] = "# root's avrdude.conf\n";
const char kRootEmpty[] = "hardware/tools/avr/etc/empty/";
const char kUsersBytes[] = "# the user's avrdude.conf\n";

/* The scene of the attack tools with root's folder inside, the Arduino
** folder's handle let go of the last test's folder. */
Scene make_trust_scene(const std::string &base) {
  tree_close_root();
  Scene s = make_scene(base);
  make_dirs(s.dir + kRootEmpty);
  for (const char *folder : {"hardware/tools/avr/", kRootFolder, kRootEmpty})
    chmod((s.dir + folder).c_str(), 0755);
  write_file(s.dir + kConf, kConfBytes);
  chmod((s.dir + kConf).c_str(), 0644);
  return s;
}

/* ---- what is planted ---- */

std::string ours(const Scene &s, const std::string &name = "") {
  return s.dir + ".tavrinkit/" + name;
}

/* A record's text where the installer keeps it, made by the user (in a
** child that dropped to that user) or by root. */
void put_record(const Scene &s, bool state, const std::vector<PlantedRecord> &records) {
  write_file(ours(s, state ? "state" : "journal"), record_text(state, records));
}

/* The user's own: our folder made by the user, the records in it. */
void users_run_link(const Scene &s) {
  mkdir(ours(s).c_str(), 0755);
  symlink(s.secret.c_str(), ours(s, "run").c_str());
  put_record(s, false, {{'S', 1, 0, 0, "lib/stolen1"}});
}
void users_originals_link(const Scene &s) {
  const std::string mine = "the user's own file\n";
  mkdir(ours(s).c_str(), 0755);
  symlink(s.secret.c_str(), ours(s, "originals").c_str());
  write_file(s.dir + "lib/stolen1", mine);
  put_record(s, true,
             {installed_record(1, mine, "lib/stolen1"), {'F', 2, -1, 0, "lib/stolen2"}});
}
void users_copy_over_roots(const Scene &s) {
  mkdir(ours(s).c_str(), 0755);
  write_file(ours(s, "run/3"), kUsersBytes);
  put_record(s, false, {{'S', 3, 0, 0, kConf}});
}
void users_new_roots(const Scene &s) {
  mkdir(ours(s).c_str(), 0755);
  put_record(s, false, {{'N', 0, 0, 0, kConf}, {'D', 0, 0, 0, kRootEmpty}});
}
void users_original_of_roots(const Scene &s) {
  mkdir(ours(s).c_str(), 0755);
  write_file(ours(s, "originals/3"), kUsersBytes);
  put_record(s, true, {installed_record(3, kConfBytes, kConf)});
}
void users_state_of_roots(const Scene &s) {
  mkdir(ours(s).c_str(), 0755);
  put_record(s, true,
             {installed_record(0, kConfBytes, kConf), {'D', 0, 0, 0, kRootEmpty}});
}

/* Root's folder of ours, with what someone else owns or may write. */
void roots_folder(const Scene &s) { make_dirs(ours(s)); }
void group_writable_folder(const Scene &s) {
  roots_folder(s);
  chmod(ours(s).c_str(), 0775);
  write_file(ours(s, "run/1"), "keywords that someone else chose\n");
  put_record(s, false, {{'S', 1, 0, 0, "lib/keywords.txt"}});
}
void journal_of_mode(const Scene &s, unsigned mode) {
  roots_folder(s);
  write_file(ours(s, "run/1"), "keywords that someone else chose\n");
  put_record(s, false, {{'S', 1, 0, 0, "lib/keywords.txt"}});
  chmod(ours(s, "journal").c_str(), mode);
}
void group_writable_journal(const Scene &s) { journal_of_mode(s, 0664); }
void other_writable_journal(const Scene &s) { journal_of_mode(s, 0646); }
void users_journal(const Scene &s) {
  journal_of_mode(s, 0644);
  chown(ours(s, "journal").c_str(), (uid_t)unprivileged_uid(), (gid_t)unprivileged_gid());
}
void users_state(const Scene &s) {
  roots_folder(s);
  put_record(s, true, {installed_record(0, kConfBytes, kConf)});
  chown(ours(s, "state").c_str(), (uid_t)unprivileged_uid(), (gid_t)unprivileged_gid());
}
void users_run_folder(const Scene &s) {
  journal_of_mode(s, 0644);
  chown(ours(s, "run").c_str(), (uid_t)unprivileged_uid(), (gid_t)unprivileged_gid());
}
void users_link_as_run(const Scene &s) {
  roots_folder(s);
  symlink(s.secret.c_str(), ours(s, "run").c_str());
  lchown(ours(s, "run").c_str(), (uid_t)unprivileged_uid(), (gid_t)unprivileged_gid());
  put_record(s, false, {{'S', 1, 0, 0, "lib/keywords.txt"}});
}
void users_link_as_originals(const Scene &s) {
  roots_folder(s);
  symlink(s.secret.c_str(), ours(s, "originals").c_str());
  put_record(s, true, {installed_record(1, kConfBytes, kConf)});
}
void users_kept_copy_of_roots(const Scene &s) {
  roots_folder(s);
  write_file(ours(s, "run/3"), kUsersBytes);
  chown(ours(s, "run/3").c_str(), (uid_t)unprivileged_uid(), (gid_t)unprivileged_gid());
  put_record(s, false, {{'S', 3, 0, 0, kConf}});
}
void users_original_in_roots_state(const Scene &s) {
  roots_folder(s);
  write_file(ours(s, "originals/3"), kUsersBytes);
  chown(ours(s, "originals/3").c_str(), (uid_t)unprivileged_uid(),
        (gid_t)unprivileged_gid());
  put_record(s, true, {installed_record(3, kConfBytes, kConf)});
}

/* ---- root's calls ---- */

/* Root's run begun in another process, which dies in the middle of it: 0,
** or what stopped it. */
int run_cut_short(const std::string &dir) {
  return run_in_child([&]() {
    choose_all_libraries(true);
    if (!detect_version(dir.c_str()) || txn_begin(dir.c_str(), nullptr) != 0)
      return 1;
    for (int i = 0; i < PAYLOAD_COUNT; i++)
      if (install_entry(dir.c_str(), i) != 0)
        return 2;
    return 0; /* ends with neither a commit nor a rollback */
  });
}

enum Call { RECOVER, BEGIN, UNINSTALL, VERIFY };
const char *const kCallNames[] = {"txn_recover", "txn_begin", "txn_uninstall",
                                  "txn_verify"};

/* Root's call on the folder: 0 when it went through, -1 refused. */
int call(Call c, const std::string &dir) {
  int n = 0;
  switch (c) {
  case RECOVER:
    return txn_recover(dir.c_str()) < 0 ? -1 : 0;
  case BEGIN:
    choose_all_libraries(true);
    if (!detect_version(dir.c_str()))
      return -2;
    if (txn_begin(dir.c_str(), nullptr) != 0)
      return -1;
    txn_rollback(dir.c_str()); /* it should not have begun: nothing done */
    return 0;
  case UNINSTALL:
    return txn_uninstall(dir.c_str(), nullptr, &n) < 0 ? -1 : 0;
  case VERIFY:
    if (!detect_version(dir.c_str()))
      return -2;
    return txn_verify(dir.c_str(), nullptr, &n) < 0 ? -1 : 0;
  }
  return -2;
}

/* The state of every entry below dir but the lock file, which a run makes
** in a folder of ours as it takes the lock. */
std::string state_but_lock(const std::string &dir) {
  std::string all = owned_state(dir), out;
  size_t at = 0;
  while (at < all.size()) {
    size_t nl = all.find('\n', at);
    std::string line = all.substr(at, nl - at + 1);
    if (line.rfind(".tavrinkit/lock:", 0) != 0)
      out += line;
    at = nl + 1;
  }
  return out;
}

std::string untrusted(const char *rel, const char *why) {
  return std::string("\"") + rel + "\" " + why +
         ", so the installer does not trust it. Remove the folder \".tavrinkit/\" to go "
         "on.";
}

std::string not_ours(const char *rel) {
  return std::string("\"") + rel +
         "\" is not a folder of ours: the installer does not use it. Remove the folder "
         "\".tavrinkit/\" to go on.";
}

class TxnTrust : public ::testing::Test {
protected:
  void SetUp() override { fill_library_selection(); }
  void TearDown() override { tree_close_root(); }
};

TEST_F(TxnTrust, RecordsThatAreNotOursAreRefusedAndNothingOfRootsChanges) {
  const std::string users_folder = untrusted(".tavrinkit/", "belongs to another user");
  struct Case {
    const char *what;
    bool by_user; /* planted by the folder's owner, else by root */
    void (*plant)(const Scene &);
    std::vector<Call> calls;
    std::string message; /* of every call that reads the records */
  } cases[] = {
      {"run/ a link to root's folder, under the user's journal",
       true,
       users_run_link,
       {RECOVER, BEGIN, UNINSTALL, VERIFY},
       users_folder},
      {"originals/ a link to root's folder, under the user's state whose sums match",
       true,
       users_originals_link,
       {UNINSTALL, RECOVER, BEGIN},
       users_folder},
      {"the user's journal puts the user's bytes over root's file",
       true,
       users_copy_over_roots,
       {RECOVER, BEGIN, UNINSTALL},
       users_folder},
      {"the user's journal calls root's file and folder new",
       true,
       users_new_roots,
       {RECOVER, BEGIN, UNINSTALL},
       users_folder},
      {"the user's state has the user's bytes as the original of root's file",
       true,
       users_original_of_roots,
       {UNINSTALL, BEGIN},
       users_folder},
      {"the user's state installed root's file and folder",
       true,
       users_state_of_roots,
       {UNINSTALL, BEGIN},
       users_folder},
      {"root's folder of ours may be written by its group",
       false,
       group_writable_folder,
       {RECOVER, BEGIN, UNINSTALL},
       untrusted(".tavrinkit/", "can be changed by other users")},
      {"root's journal may be written by its group",
       false,
       group_writable_journal,
       {RECOVER, BEGIN, UNINSTALL},
       untrusted(".tavrinkit/journal", "can be changed by other users")},
      {"root's journal may be written by anyone",
       false,
       other_writable_journal,
       {RECOVER, BEGIN},
       untrusted(".tavrinkit/journal", "can be changed by other users")},
      {"the journal in root's folder is the user's",
       false,
       users_journal,
       {RECOVER, BEGIN, UNINSTALL},
       untrusted(".tavrinkit/journal", "belongs to another user")},
      {"the state in root's folder is the user's",
       false,
       users_state,
       {UNINSTALL, BEGIN},
       untrusted(".tavrinkit/state", "belongs to another user")},
      {"run/ in root's folder is the user's",
       false,
       users_run_folder,
       {RECOVER, BEGIN},
       untrusted(".tavrinkit/run/", "belongs to another user")},
      {"run/ in root's folder is the user's link to root's folder",
       false,
       users_link_as_run,
       {RECOVER, BEGIN},
       not_ours(".tavrinkit/run/")},
      {"originals/ in root's folder is a link to root's folder",
       false,
       users_link_as_originals,
       {UNINSTALL},
       not_ours(".tavrinkit/originals/")},
      {"root's journal keeps the user's copy for root's file",
       false,
       users_kept_copy_of_roots,
       {RECOVER, BEGIN},
       untrusted(".tavrinkit/run/3", "belongs to another user")},
      {"root's state keeps the user's original of root's file",
       false,
       users_original_in_roots_state,
       {UNINSTALL},
       untrusted(".tavrinkit/originals/3", "belongs to another user")},
  };
  for (const Case &c : cases)
    for (Call what : c.calls) {
      SCOPED_TRACE(std::string(c.what) + ", then root's " + kCallNames[what]);
      TempDir t;
      Scene s = make_trust_scene(t.path());
      if (c.by_user) {
        ASSERT_EQ(0, run_unprivileged([&]() {
                    c.plant(s);
                    return 0;
                  }));
      } else {
        c.plant(s);
      }
      std::string secret = owned_state(s.secret),
                  inside = owned_state(s.dir + kRootFolder),
                  whole = state_but_lock(s.dir);
      int r = call(what, s.dir);
      tree_close_root();
      EXPECT_EQ(line_difference(secret, owned_state(s.secret)), "")
          << "root's folder outside changed";
      EXPECT_EQ(line_difference(inside, owned_state(s.dir + kRootFolder)), "")
          << "root's folder inside changed";
      EXPECT_EQ(secrets_readable(s.dir), "");
      if (what == VERIFY) /* it reads no record: it only must not harm */
        continue;
      EXPECT_EQ(-1, r) << "it went on with records that are not ours";
      EXPECT_EQ(c.message, error_text);
      EXPECT_EQ(line_difference(whole, state_but_lock(s.dir)), "")
          << "a refused run changed the folder";
    }
}

/* Root's own run on the user's folder: the kept copies are second names
** of the user's files, owned by the user, and are still believed for the
** names they came from. A run cut short is undone, a whole one
** uninstalled, and the folder is the user's again as it was. */
TEST_F(TxnTrust, RootsOwnRunOnAUsersFolderIsUndoneAndUninstalled) {
  TempDir t;
  Scene s = make_trust_scene(t.path());
  std::string before = owned_state(s.dir);
  ASSERT_EQ(0, run_cut_short(s.dir));
  EXPECT_EQ(1, txn_recover(s.dir.c_str())) << error_text;
  EXPECT_EQ(line_difference(before, owned_state(s.dir)), "") << "not undone";

  choose_all_libraries(true);
  ASSERT_TRUE(detect_version(s.dir.c_str()));
  static install_run run;
  ASSERT_EQ(0, install_run_begin(&run, s.dir.c_str(), 0, ARCHIVE_COMMIT_EACH, nullptr))
      << error_text;
  ASSERT_EQ(0, install_run_all(&run)) << error_text;
  int kept = -1;
  ASSERT_EQ(0, txn_uninstall(s.dir.c_str(), nullptr, &kept)) << error_text;
  EXPECT_EQ(0, kept);
  EXPECT_EQ(line_difference(before, owned_state(s.dir)), "") << "not uninstalled";
}

/* The user exchanges lib/ (which holds files the run replaced) with a link
** to root's folder, over and over, while root rolls back runs of its own
** that it began in the user's folder: each rollback either acts in the
** real lib/ or is refused at the link, never acts in root's folder; once
** the exchanges stop, the next start undoes what is left. */
TEST_F(TxnTrust, ASwappedFolderNeverLeadsARollbackOutside) {
  TempDir t;
  Scene s = make_trust_scene(t.path());
  std::string secret = owned_state(s.secret);
  std::string lib = s.dir + "lib", link = s.dir + "lib-swapped";
  ASSERT_EQ(0,
            run_unprivileged([&]() { return symlink(s.secret.c_str(), link.c_str()); }));
  std::string before = owned_state(s.dir);
  const int kRounds = 40, kTries = 5;
  long swaps = 0;
  int refused = 0;
  for (int round = 0; round < kRounds; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(0, run_cut_short(s.dir)) << error_text;
    {
      Swapper swapper({{lib, link}});
      for (int attempt = 0; attempt < kTries; attempt++)
        refused += txn_recover(s.dir.c_str()) < 0;
      swaps += swapper.stop();
    }
    struct stat st;
    if (lstat(lib.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      ASSERT_EQ(0, run_unprivileged([&]() { return exchange_names(lib, link); }));
    }
    ASSERT_GE(txn_recover(s.dir.c_str()), 0) << error_text;
    ASSERT_EQ(line_difference(secret, owned_state(s.secret)), "")
        << "root's folder changed";
    ASSERT_EQ(line_difference(before, owned_state(s.dir)), "") << "not undone";
  }
  EXPECT_EQ(secrets_readable(s.dir), "");
  printf("%ld exchanges, %d of %d rollbacks refused at the link\n", swaps, refused,
         kRounds * kTries);
  EXPECT_GT(swaps, 0);
}

} // namespace
