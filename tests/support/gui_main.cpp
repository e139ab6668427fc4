/* main() of window tests: a private Xvfb around the whole test run. */
#include <gtest/gtest.h>

#include "support/xvfb_env.h"

namespace {
class XvfbEnvironment : public ::testing::Environment {
public:
  void SetUp() override { ASSERT_TRUE(start_private_xvfb()) << "cannot start Xvfb"; }
  void TearDown() override { stop_private_xvfb(); }
};
} // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);
  return RUN_ALL_TESTS();
}
