/*
** The PNG fixtures of the payload tests: which pictures the fixture maker
** writes (colour type, bit depth, transparency, interlacing) and the pixel
** values it stores, so that the tests can say what a correct decoder gives
** back for each of them without a second decoder.
*/
#ifndef TK_TEST_PNG_FIXTURES_H
#define TK_TEST_PNG_FIXTURES_H

/* One kind of picture. color_type uses the PNG numbers (0 grey, 2 RGB,
** 3 palette, 4 grey + alpha, 6 RGBA); trns is 1 when a tRNS chunk is
** written; depth is the channel count a correct decoder gives. */
struct PngKind {
  const char *name;
  int color_type;
  int bit_depth;
  int trns;
  int depth;
};

/* Every kind is written twice: "png/<name>.png" plain and
** "png/<name>-i.png" with Adam7 interlacing, both kFixtureW x kFixtureH. */
static const PngKind kPngKinds[] = {
    {"palette8", 3, 8, 0, 3},    {"palette4", 3, 4, 0, 3}, {"palette_trns", 3, 8, 1, 4},
    {"rgb8", 2, 8, 0, 3},        {"rgba8", 6, 8, 0, 4},    {"grey1", 0, 1, 0, 1},
    {"grey2", 0, 2, 0, 1},       {"grey4", 0, 4, 0, 1},    {"grey8", 0, 8, 0, 1},
    {"grey_alpha8", 4, 8, 0, 2}, {"rgb16", 2, 16, 0, 3},   {"rgba16", 6, 16, 0, 4},
    {"grey_trns", 0, 8, 1, 2},   {"rgb_trns", 2, 8, 1, 4},
};
static const int kPngKindCount = sizeof kPngKinds / sizeof kPngKinds[0];

/* Odd sizes, so that every Adam7 pass has a ragged edge. */
static const int kFixtureW = 13;
static const int kFixtureH = 11;

/* The picture cut inside its image data: RGB, 8 bits, stored without
** compression or filtering, kCutW x kCutH. */
static const int kCutW = 40;
static const int kCutH = 100;

/* Palettes: kPaletteSize8 colours for 8-bit pictures, 16 for 4-bit ones;
** palette_trns gives its first kTrnsCount entries the alphas of trns_alpha. */
static const int kPaletteSize8 = 200;
static const int kTrnsCount = 10;
static inline void palette_colour(int i, unsigned char rgb[3]) {
  rgb[0] = (unsigned char)(i * 7);
  rgb[1] = (unsigned char)(i * 13);
  rgb[2] = (unsigned char)(255 - i);
}
static inline int trns_alpha(int i) { return i * 25; } /* entry 0 is clear */

/* The grey value and the colour of tRNS in grey_trns and rgb_trns. */
static const int kTrnsGrey = 100;
static inline void rgb8_at(int x, int y, unsigned char rgb[3]) {
  rgb[0] = (unsigned char)(x * 20 + 1);
  rgb[1] = (unsigned char)(y * 23 + 2);
  rgb[2] = (unsigned char)(x * y * 7 + 3);
}
static const int kTrnsX = 3, kTrnsY = 2; /* rgb_trns: this pixel's colour is clear */

/* grey_trns: a ramp that avoids kTrnsGrey except on a few pixels of
** column 4, which are the clear ones. */
static inline int grey_trns_at(int x, int y) {
  if (x == 4 && y % 2 == 0)
    return kTrnsGrey;
  int v = (x * 10 + y * 7 + 1) % 256;
  return v == kTrnsGrey ? v + 1 : v;
}

/* The stored value of sample c (0-based channel in file order) of pixel
** x, y: a palette index, a grey level within the bit depth, or a colour or
** alpha sample (16-bit kinds: the full 16-bit value, whose high byte is the
** 8-bit value and whose low byte varies). */
static inline int stored_sample(const PngKind &k, int x, int y, int c) {
  if (k.color_type == 3) {
    if (k.bit_depth == 4)
      return (x + y * 3) % 16;
    return k.trns ? (x + y) % 20 : (x * 7 + y * 3) % kPaletteSize8;
  }
  if (k.color_type == 0) {
    if (k.bit_depth < 8)
      return (x * 3 + y * 5) % (1 << k.bit_depth);
    return k.trns ? grey_trns_at(x, y) : (x * 17 + y * 29) & 255;
  }
  if (k.color_type == 4)
    return c == 0 ? (x * 17 + y * 29) & 255 : ((x + y) % 3 == 0 ? 0 : (x * 40 + 7) & 255);
  /* RGB and RGBA: every fourth pixel is fully clear. */
  unsigned char rgb[3];
  rgb8_at(x, y, rgb);
  int v = c < 3 ? rgb[c] : ((x + 2 * y) % 4 == 0 ? 0 : 128 + x);
  return k.bit_depth == 16 ? v * 256 + ((x * 13 + y) & 255) : v;
}

/* What a correct decoder gives for pixel x, y: k.depth channels. */
static inline void expected_pixel(const PngKind &k, int x, int y, unsigned char *out) {
  switch (k.color_type) {
  case 3: {
    int i = stored_sample(k, x, y, 0);
    if (k.bit_depth == 4)
      i = i * 11; /* the 4-bit palette uses entries 0, 11, 22, ... */
    palette_colour(i, out);
    if (k.trns) {
      int a = i < kTrnsCount ? trns_alpha(i) : 255;
      out[3] = (unsigned char)a;
      if (a == 0)
        out[0] = out[1] = out[2] = 0;
    }
    return;
  }
  case 0: {
    int v = stored_sample(k, x, y, 0);
    if (k.bit_depth < 8)
      v = v * 255 / ((1 << k.bit_depth) - 1);
    out[0] = (unsigned char)v;
    if (k.trns)
      out[1] = v == kTrnsGrey ? 0 : 255;
    return;
  }
  case 4: /* two channels: the grey stays even where alpha is 0 */
    out[0] = (unsigned char)stored_sample(k, x, y, 0);
    out[1] = (unsigned char)stored_sample(k, x, y, 1);
    return;
  default: {
    int channels = k.color_type == 6 ? 4 : 3;
    for (int c = 0; c < channels; c++) {
      int v = stored_sample(k, x, y, c);
      out[c] = (unsigned char)(k.bit_depth == 16 ? v >> 8 : v);
    }
    if (k.trns)
      out[3] = (x == kTrnsX && y == kTrnsY) ? 0 : 255;
    if (k.depth == 4 && out[3] == 0)
      out[0] = out[1] = out[2] = 0;
    return;
  }
  }
}

#endif
