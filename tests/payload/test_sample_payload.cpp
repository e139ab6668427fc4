/*
** The sample payload's own pictures and edge-case entries, as the window
** and the library page meet them: the page pictures at their box sizes,
** palette library pictures, the entry of size 0, the name with a space and
** the picture whose signature is damaged.
*/
#include <gtest/gtest.h>

#include "payload/payload.h"
#include "payload/png_image.h"

namespace {

TEST(SamplePayload, PagePicturesHaveTheirSizes) {
  struct {
    const char *name;
    int w, h, d;
  } cases[] = {{"screenshot.png", 144, 312, 3},
               {"tavrin_main.png", 320, 113, 3},
               {"tavrin_icon.png", 100, 60, 4},
               {"final.png", 490, 242, 4}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    png_image img(payload_find(c.name));
    EXPECT_EQ(img.w(), c.w);
    EXPECT_EQ(img.h(), c.h);
    EXPECT_EQ(img.d(), c.d);
  }
}

TEST(SamplePayload, PaletteLibraryPicturesGiveThreeChannels) {
  int palettes = 0;
  for (int i = 0; i < PAYLOAD_COUNT; i++) {
    const unsigned char *p = payload_data[i];
    /* Colour type (byte 25 of the header) 3 is a palette. */
    if (payload_sizes[i] > 26 && p[1] == 'P' && p[2] == 'N' && p[3] == 'G' &&
        p[25] == 3) {
      SCOPED_TRACE(payload_names[i]);
      palettes++;
      png_image img(i);
      EXPECT_GT(img.w(), 0);
      EXPECT_EQ(img.d(), 3);
    }
  }
  EXPECT_GE(palettes, 2);
}

TEST(SamplePayload, EdgeCaseEntries) {
  int metro = payload_find("libraries/Metro/version 2.3");
  ASSERT_GE(metro, 0);
  EXPECT_EQ(payload_sizes[metro], 0u);
  png_image empty_entry(metro);
  EXPECT_EQ(empty_entry.w(), 0);
  EXPECT_GE(payload_find("libraries/DmxSimple/release notes.txt"), 0);
  EXPECT_EQ(payload_find("Final.png"), -1);
  EXPECT_EQ(payload_find("/final.png"), -1);
  EXPECT_EQ(payload_find(""), -1);
}

TEST(SamplePayload, DamagedSignatureGivesEmptyImage) {
  int i = payload_find("libraries/Tlc5940/examples/BasicAnimations/Arduino.png");
  ASSERT_GE(i, 0);
  png_image img(i);
  EXPECT_EQ(img.w(), 0);
  EXPECT_EQ(img.h(), 0);
  EXPECT_EQ(img.d(), 3);
  EXPECT_EQ(img.array, nullptr);
}

} // namespace
