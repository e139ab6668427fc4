/*
** The administrator check: 1 for the superuser, 0 for an ordinary user
** (the test drops to one in a child process), and the pieces of our layer
** that the check relies on: the identifier's bytes and the access list's
** exact size.
*/
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include "driver/admin.h"
#include "platform/platform.h"
#include "support/unprivileged.h"

TEST(AdminCheck, SuperuserIsAdministrator) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs to run as root (CI does)";
  EXPECT_EQ(1, is_admin());
  EXPECT_EQ(1, is_admin()); /* repeatable: nothing is kept between calls */
}

TEST(AdminCheck, OrdinaryUserIsNot) {
  int r = run_unprivileged([] { return is_admin() == 0 ? 0 : 1; });
  EXPECT_EQ(0, r);
}

TEST(AdminCheck, ThreadHasNoTokenOfItsOwn) {
  HANDLE token = nullptr;
  SetLastError(0);
  EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token));
  EXPECT_EQ((DWORD)ERROR_NO_TOKEN, GetLastError());
}

TEST(AdminCheck, AdministratorsIdentifierAndAclLayout) {
  SID_IDENTIFIER_AUTHORITY nt = {SECURITY_NT_AUTHORITY};
  PSID sid = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, 32, 544, 0, 0, 0, 0, 0, 0, &sid));
  const unsigned char expect[16] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};
  ASSERT_EQ(16u, GetLengthSid(sid));
  EXPECT_EQ(0, memcmp(sid, expect, 16)); /* S-1-5-32-544 */

  DWORD size = GetLengthSid(sid) + 16;
  alignas(8) unsigned char buf[64];
  memset(buf, 0xAA, sizeof buf);
  PACL acl = reinterpret_cast<PACL>(buf);
  ASSERT_TRUE(InitializeAcl(acl, size, ACL_REVISION));
  ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, 3, sid));
  /* The one entry fills the list exactly: a second does not fit. */
  EXPECT_FALSE(AddAccessAllowedAce(acl, ACL_REVISION, 3, sid));
  EXPECT_EQ(1, acl->AceCount);
  EXPECT_EQ(32, acl->AclSize);
  EXPECT_EQ(0, buf[8]);   /* allowed entry */
  EXPECT_EQ(24, buf[10]); /* entry size */
  EXPECT_EQ(3, buf[12]);  /* mask */
  EXPECT_EQ(0, memcmp(buf + 16, expect, 16));
  EXPECT_EQ(0xAA, buf[32]); /* nothing written past the list */
  FreeSid(sid);
}

/* A descriptor that admits only a group the token does not hold denies. */
TEST(AdminCheck, AccessCheckFollowsTheAccessList) {
  HANDLE token = nullptr, imp = nullptr;
  ASSERT_TRUE(
      OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &token));
  ASSERT_TRUE(DuplicateToken(token, SecurityImpersonation, &imp));
  SID_IDENTIFIER_AUTHORITY nt = {SECURITY_NT_AUTHORITY};
  PSID users = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, 32, 545, 0, 0, 0, 0, 0, 0, &users));
  alignas(8) unsigned char acl_buf[64];
  PACL acl = reinterpret_cast<PACL>(acl_buf);
  ASSERT_TRUE(InitializeAcl(acl, GetLengthSid(users) + 16, ACL_REVISION));
  ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, 3, users));
  SECURITY_DESCRIPTOR sd;
  ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE));
  GENERIC_MAPPING map = {1, 2, 0, 3};
  PRIVILEGE_SET ps;
  DWORD ps_len = sizeof ps, granted = 99;
  BOOL status = TRUE;
  ASSERT_TRUE(AccessCheck(&sd, imp, 1, &map, &ps, &ps_len, &granted, &status));
  EXPECT_FALSE(status);
  EXPECT_EQ(0u, granted);
  /* A primary token is refused, as the system refuses it. */
  EXPECT_FALSE(AccessCheck(&sd, token, 1, &map, &ps, &ps_len, &granted, &status));
  FreeSid(users);
  EXPECT_TRUE(CloseHandle(imp));
  EXPECT_TRUE(CloseHandle(token));
}
