/*
** png_image over the pictures of png_fixtures.h: every colour type and bit
** depth gives the channel count and pixels a correct decoder gives,
** interlacing changes nothing, and damaged or cut pictures leave the image
** empty or partly decoded as the decoder promises.
*/
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

#include <string>

#include "payload/payload.h"
#include "payload/png_image.h"
#include "png_fixtures.h"

namespace {

/* The empty image: 0 by 0, depth 3, no pixels. */
void expect_empty(const png_image &img) {
  EXPECT_EQ(img.w(), 0);
  EXPECT_EQ(img.h(), 0);
  EXPECT_EQ(img.d(), 3);
  EXPECT_EQ(img.ld(), 0);
  EXPECT_EQ(img.array, nullptr);
}

int index_of(const std::string &name) {
  int i = payload_find(name.c_str());
  EXPECT_GE(i, 0) << name << " is not in the test payload";
  return i;
}

/* Every pixel of rows [0, rows) compared with expected_pixel; stops at the
** first difference so that one bad picture gives one message. */
void expect_pixels(const png_image &img, const PngKind &k, int rows) {
  const unsigned char *p = (const unsigned char *)img.array;
  ASSERT_NE(p, nullptr);
  for (int y = 0; y < rows; y++)
    for (int x = 0; x < img.w(); x++) {
      unsigned char want[4] = {0, 0, 0, 0};
      expected_pixel(k, x, y, want);
      const unsigned char *got = p + ((size_t)y * img.w() + x) * k.depth;
      for (int c = 0; c < k.depth; c++)
        ASSERT_EQ((int)got[c], (int)want[c])
            << "pixel " << x << "," << y << " channel " << c;
    }
}

TEST(PngImage, EveryKindDecodesToItsDepthAndPixels) {
  for (const PngKind &k : kPngKinds) {
    for (const char *suffix : {".png", "-i.png"}) {
      std::string name = std::string("png/") + k.name + suffix;
      SCOPED_TRACE(name);
      png_image img(index_of(name));
      EXPECT_EQ(img.w(), kFixtureW);
      EXPECT_EQ(img.h(), kFixtureH);
      EXPECT_EQ(img.d(), k.depth);
      expect_pixels(img, k, kFixtureH);
    }
  }
}

TEST(PngImage, InterlacedEqualsPlain) {
  for (const PngKind &k : kPngKinds) {
    SCOPED_TRACE(k.name);
    png_image plain(index_of(std::string("png/") + k.name + ".png"));
    png_image laced(index_of(std::string("png/") + k.name + "-i.png"));
    ASSERT_EQ(plain.w() * plain.h() * plain.d(), laced.w() * laced.h() * laced.d());
    ASSERT_NE(plain.array, nullptr);
    ASSERT_NE(laced.array, nullptr);
    EXPECT_EQ(memcmp(plain.array, laced.array, (size_t)plain.w() * plain.h() * plain.d()),
              0);
  }
}

/* The named cases of the decoder's promises, checked on top of the sweep. */
TEST(PngImage, ClearRgbaPixelsReadAllZero) {
  const PngKind &k = kPngKinds[4];
  ASSERT_STREQ(k.name, "rgba8");
  png_image img(index_of("png/rgba8.png"));
  ASSERT_EQ(img.d(), 4);
  const unsigned char *p = (const unsigned char *)img.array;
  int clear = 0;
  for (int i = 0; i < img.w() * img.h(); i++)
    if (p[i * 4 + 3] == 0) {
      clear++;
      EXPECT_EQ(p[i * 4] | p[i * 4 + 1] | p[i * 4 + 2], 0) << "pixel " << i;
    }
  EXPECT_GT(clear, 10); /* the fixture stores colours in its clear pixels */
}

TEST(PngImage, TransparencyChunkAddsAChannel) {
  struct {
    const char *name;
    int depth;
  } cases[] = {{"png/palette_trns.png", 4}, {"png/palette8.png", 3},
               {"png/grey_trns.png", 2},    {"png/grey8.png", 1},
               {"png/rgb_trns.png", 4},     {"png/rgb8.png", 3}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    png_image img(index_of(c.name));
    EXPECT_EQ(img.d(), c.depth);
  }
  /* The clear grey pixels of grey_trns are those of column 4, even rows. */
  png_image grey(index_of("png/grey_trns.png"));
  const unsigned char *p = (const unsigned char *)grey.array;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[(0 * kFixtureW + 4) * 2 + 1], 0);
  EXPECT_EQ(p[(1 * kFixtureW + 4) * 2 + 1], 255);
}

TEST(PngImage, LowGreyDepthsGiveOneBytePerPixel) {
  for (const char *name : {"png/grey1.png", "png/grey2.png", "png/grey4.png"}) {
    SCOPED_TRACE(name);
    png_image img(index_of(name));
    EXPECT_EQ(img.d(), 1);
    EXPECT_EQ(img.w(), kFixtureW);
    /* Full-scale samples become 255, zero stays 0. */
    const unsigned char *p = (const unsigned char *)img.array;
    ASSERT_NE(p, nullptr);
    bool saw_white = false, saw_black = false;
    for (int i = 0; i < img.w() * img.h(); i++) {
      saw_white = saw_white || p[i] == 255;
      saw_black = saw_black || p[i] == 0;
    }
    EXPECT_TRUE(saw_white);
    EXPECT_TRUE(saw_black);
  }
}

TEST(PngImage, DamagedOrCutBeforeTheImageDataStaysEmpty) {
  for (const char *name :
       {"png/bad_signature.png", "png/cut_in_header.png", "png/cut_before_data.png",
        "png/empty.png", "libraries/DmxSimple/release notes.txt"}) {
    SCOPED_TRACE(name);
    png_image img(index_of(name));
    expect_empty(img);
  }
}

TEST(PngImage, CutInsideTheImageDataKeepsSizeAndFirstRows) {
  PngKind stored = kPngKinds[3];
  ASSERT_STREQ(stored.name, "rgb8");
  png_image whole(index_of("png/stored.png"));
  ASSERT_EQ(whole.w(), kCutW);
  ASSERT_EQ(whole.h(), kCutH);
  expect_pixels(whole, stored, kCutH);

  png_image img(index_of("png/cut_inside_data.png"));
  EXPECT_EQ(img.w(), kCutW);
  EXPECT_EQ(img.h(), kCutH);
  EXPECT_EQ(img.d(), 3);
  /* The cut falls near the middle: well over ten rows lie before it. */
  expect_pixels(img, stored, 10);
  /* The last row lies past the cut and was not decoded from the file. */
  const unsigned char *last =
      (const unsigned char *)img.array + (size_t)(kCutH - 1) * kCutW * 3;
  unsigned char want[3];
  expected_pixel(stored, 5, kCutH - 1, want);
  EXPECT_NE(memcmp(last + 5 * 3, want, 3), 0);
}

TEST(PngImage, IndexOutsideTheTableGivesEmptyImage) {
  for (int index : {-1, PAYLOAD_COUNT, PAYLOAD_COUNT + 1, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(index);
    png_image img(index);
    expect_empty(img);
  }
}

TEST(PngImage, ByNameMatchesByIndex) {
  png_image by_name("png/rgb8.png");
  png_image by_index(index_of("png/rgb8.png"));
  ASSERT_EQ(by_name.w(), kFixtureW);
  EXPECT_EQ(memcmp(by_name.array, by_index.array, (size_t)kFixtureW * kFixtureH * 3), 0);
  png_image absent("png/absent.png");
  expect_empty(absent);
  png_image wrong_case("PNG/rgb8.png");
  expect_empty(wrong_case);
}

} // namespace
