/*
** Runs whose user and folder owner go together as they should: root on a
** folder of root's, a user on a folder of their own, and root on a user's
** folder. Each installs, verifies and uninstalls (the folder then exactly
** as before), and everything the run makes in the folder belongs to the
** folder's owner: root's run acts for the owner there, as the owner.
*/
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arduino_fixture.h"
#include "attack_tools.h"
#include "fault_tools.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

TEST(OwnersRuns, InstallVerifyAndUninstallWorkForTheOwner) {
  struct Case {
    const char *what;
    bool users_folder;
    bool run_as_user;
  };
  const Case cases[] = {
      {"root on a folder of root's", false, false},
      {"a user on a folder of their own", true, true},
      {"root on a user's folder", true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    std::string dir = t / "ard/";
    ASSERT_EQ(0, make_arduino_fixture(dir.c_str(), "0022", 0)) << fixture_error_text;
    if (c.users_folder)
      hand_over(dir);
    int owner = c.users_folder ? unprivileged_uid() : 0;
    Tree before = snapshot(dir);
    CliOptions o;
    o.unprivileged = c.run_as_user;
    CliRun install = run_cli(dir, {"--libraries", "all"}, o);
    ASSERT_EQ(install.status, 0) << what_it_did(install);
    EXPECT_EQ(not_owned_by(dir, owner), "") << "made for someone else than the owner";
    CliRun verify = run_cli(dir, {"--verify"}, o);
    EXPECT_EQ(verify.status, 0) << what_it_did(verify);
    CliRun uninstall = run_cli(dir, {"--uninstall"}, o);
    EXPECT_EQ(uninstall.status, 0) << what_it_did(uninstall);
    EXPECT_EQ(tree_difference(before, snapshot(dir)), "");
    EXPECT_FALSE(file_exists(dir + ".tavrinkit"));
    EXPECT_EQ(not_owned_by(dir, owner), "");
  }
}
