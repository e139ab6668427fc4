/*
** Staging keeps at most 250 INF files: over a payload of 260 INF entries,
** the first 250 in table order are written and listed, the rest are not.
*/
#include <gtest/gtest.h>

#include <string>

#include "driver/driver.h"
#include "payload/payload.h"
#include "support/temp_dir.h"

TEST(StagingLimit, OnlyTheFirst250) {
  ASSERT_EQ(PAYLOAD_COUNT, 260);
  EXPECT_EQ(stage_inf_files(), 250);
  ASSERT_EQ(inf_list.count, 250);
  char folder[1024];
  ASSERT_GT(GetTempPathA(sizeof folder, folder), 0u);
  for (int k = 0; k < 250; k++)
    ASSERT_EQ(std::string(inf_list.path[k]), std::string(folder) + payload_names[k]);
  EXPECT_TRUE(file_exists(std::string(folder) + "driver250.inf"));
  EXPECT_FALSE(file_exists(std::string(folder) + "driver251.inf"));
  EXPECT_EQ(stage_inf_files(), 250);
}
