/*
** support/unprivileged.h in the Windows build. Wine runs every program as
** an administrator and has no other account to drop to, so these helpers
** cannot do what they promise: each records a test failure, so that a case
** that needs them fails instead of passing on an administrator's answer.
** The Wine runs leave such cases out through their filters; the Linux
** build covers them.
*/
#include "support/unprivileged.h"

#include <gtest/gtest.h>

int unprivileged_uid(void) { return -1; }
int unprivileged_gid(void) { return -1; }

int run_unprivileged(const std::function<int()> &, std::string *) {
  ADD_FAILURE() << "no unprivileged user under Wine";
  return -1;
}

void hand_over(const std::string &) {
  ADD_FAILURE() << "no unprivileged user under Wine";
}
