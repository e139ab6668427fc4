/*
** The sample payload's pictures through the installer's own decoder: each
** page and library picture decodes whole to the size and channel count its
** page expects, and the Tlc5940 example's damaged picture decodes to nothing.
** A picture that libpng gave up on part way would keep its header's size, so
** the last row (or a pixel known to be opaque) is checked as well.
*/
#include <cstring>

#include <gtest/gtest.h>

#include "payload/payload.h"
#include "payload/png_image.h"

namespace {

struct Picture {
  const char *name;
  int w, h, d;
  int opaque_x, opaque_y; /* a pixel the drawing covers fully */
};

const Picture kPictures[] = {
    {"screenshot.png", 144, 312, 3, 72, 311},
    {"tavrin_main.png", 320, 113, 3, 160, 112},
    {"tavrin_icon.png", 100, 60, 4, 50, 30},
    {"final.png", 490, 242, 4, 245, 121},
    {"libraries/DmxSimple.png", 100, 80, 3, 50, 79}, /* palette */
    {"libraries/DogLcd.png", 220, 110, 3, 110, 109},
    {"libraries/ks0108.png", 150, 96, 3, 75, 95}, /* palette */
    {"libraries/OneWire.png", 140, 80, 4, 70, 60},
    {"libraries/Time.png", 96, 96, 3, 48, 95},
    {"libraries/Tlc5940.png", 168, 84, 3, 84, 83},
};

const unsigned char *pixel(const png_image &img, int x, int y) {
  return img.array + (static_cast<size_t>(y) * img.w() + x) * img.d();
}

TEST(SamplePictures, DecodeWholeToTheirSizes) {
  for (const Picture &p : kPictures) {
    SCOPED_TRACE(p.name);
    int index = payload_find(p.name);
    ASSERT_GE(index, 0);
    png_image img(index);
    EXPECT_EQ(p.w, img.w());
    EXPECT_EQ(p.h, img.h());
    EXPECT_EQ(p.d, img.d());
    if (img.w() != p.w || img.h() != p.h || img.d() != p.d)
      continue;
    const unsigned char *px = pixel(img, p.opaque_x, p.opaque_y);
    if (p.d == 4) {
      EXPECT_EQ(255, px[3]);
    }
    EXPECT_NE(0, px[0] | px[1] | px[2]);
  }
}

TEST(SamplePictures, FinalPictureHasTransparentCorners) {
  png_image img("final.png");
  ASSERT_EQ(4, img.d());
  const int corners[4][2] = {{0, 0}, {489, 0}, {0, 241}, {489, 241}};
  for (const auto &c : corners) {
    SCOPED_TRACE(testing::Message() << c[0] << "," << c[1]);
    EXPECT_EQ(0, pixel(img, c[0], c[1])[3]);
  }
}

TEST(SamplePictures, LibraryPicturesFitThePreview) {
  int tallest = 0;
  for (int i = 0; i < PAYLOAD_COUNT; i++) {
    const char *n = payload_names[i];
    size_t len = strlen(n);
    if (strncmp(n, "libraries/", 10) != 0 || strchr(n + 10, '/') || len < 4 ||
        strcmp(n + len - 4, ".png") != 0)
      continue;
    SCOPED_TRACE(n);
    png_image img(i);
    EXPECT_GT(img.h(), 0);
    EXPECT_LE(img.h(), 110);
    EXPECT_LE(img.w(), 244);
    tallest = img.h() > tallest ? img.h() : tallest;
  }
  EXPECT_EQ(110, tallest);
}

TEST(SamplePictures, DamagedSignatureGivesAnEmptyImage) {
  int index = payload_find("libraries/Tlc5940/examples/BasicAnimations/Arduino.png");
  ASSERT_GE(index, 0);
  ASSERT_GT(payload_sizes[index], 8u);
  png_image img(index);
  EXPECT_EQ(0, img.w());
  EXPECT_EQ(0, img.h());
  EXPECT_EQ(3, img.d());
}

} // namespace
