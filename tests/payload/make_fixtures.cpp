/*
** Writes the payload folder of the payload tests: PNG pictures of every
** colour type and bit depth that the decoder must handle (each plain and
** interlaced), pictures cut short or damaged in known places, and a few
** entries whose names or sizes are edge cases of the table.
**
**   make_fixtures OUT_DIR
**
** The pixel values come from png_fixtures.h, which the tests share, so the
** tests know what each picture holds. Made with libpng at build time rather
** than kept as binary files, so that every fixture can be read as code.
*/
#include <errno.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "png_fixtures.h"

namespace {

[[noreturn]] void die(const char *what, const std::string &name) {
  fprintf(stderr, "make_fixtures: %s: %s\n", what, name.c_str());
  exit(1);
}

void make_dirs_for(const std::string &path) {
  for (size_t i = 1; i < path.size(); i++)
    if (path[i] == '/') {
      std::string d = path.substr(0, i);
      if (mkdir(d.c_str(), 0755) != 0 && errno != EEXIST)
        die("cannot create folder", d);
    }
}

void write_bytes(const std::string &path, const std::vector<unsigned char> &bytes) {
  make_dirs_for(path);
  FILE *f = fopen(path.c_str(), "wb");
  if (!f)
    die("cannot write", path);
  if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
    die("cannot write", path);
  if (fclose(f) != 0)
    die("cannot write", path);
}

void append_png(png_structp png, png_bytep data, png_size_t length) {
  auto *out = static_cast<std::vector<unsigned char> *>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void flush_png(png_structp) {}

/* The rows of a picture in the layout libpng's writer takes with packing:
** one byte per sample below 8 bits, big-endian pairs at 16. */
std::vector<unsigned char> rows_of(const PngKind &k, int w, int h) {
  int channels = k.color_type == 2   ? 3
                 : k.color_type == 6 ? 4
                 : k.color_type == 4 ? 2
                                     : 1;
  int bytes = k.bit_depth == 16 ? 2 : 1;
  std::vector<unsigned char> rows((size_t)w * h * channels * bytes);
  size_t i = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      for (int c = 0; c < channels; c++) {
        int v = stored_sample(k, x, y, c);
        if (bytes == 2)
          rows[i++] = (unsigned char)(v >> 8);
        rows[i++] = (unsigned char)v;
      }
  return rows;
}

/* A whole PNG file in memory. stored: no compression and no filtering, so
** that a cut at a byte offset falls at a known row. */
std::vector<unsigned char> encode(const PngKind &k, int w, int h, bool interlaced,
                                  bool stored) {
  std::vector<unsigned char> out;
  std::vector<unsigned char> rows = rows_of(k, w, h);
  std::vector<png_bytep> row_ptrs(h);
  size_t row_bytes = rows.size() / h;
  for (int y = 0; y < h; y++)
    row_ptrs[y] = rows.data() + y * row_bytes;

  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info)
    die("libpng", k.name);
  if (setjmp(png_jmpbuf(png)))
    die("libpng failed on", k.name);
  png_set_write_fn(png, &out, append_png, flush_png);
  png_set_IHDR(png, info, w, h, k.bit_depth, k.color_type,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (stored) {
    png_set_compression_level(png, 0);
    png_set_filter(png, 0, PNG_FILTER_NONE);
  }
  png_color palette[256];
  if (k.color_type == 3) {
    int n = k.bit_depth == 4 ? 16 : k.trns ? 20 : kPaletteSize8;
    for (int i = 0; i < n; i++) {
      unsigned char rgb[3];
      palette_colour(k.bit_depth == 4 ? i * 11 : i, rgb);
      palette[i].red = rgb[0];
      palette[i].green = rgb[1];
      palette[i].blue = rgb[2];
    }
    png_set_PLTE(png, info, palette, n);
  }
  png_byte alphas[kTrnsCount];
  png_color_16 clear = {};
  if (k.trns) {
    if (k.color_type == 3) {
      for (int i = 0; i < kTrnsCount; i++)
        alphas[i] = (png_byte)trns_alpha(i);
      png_set_tRNS(png, info, alphas, kTrnsCount, nullptr);
    } else if (k.color_type == 0) {
      clear.gray = kTrnsGrey;
      png_set_tRNS(png, info, nullptr, 0, &clear);
    } else {
      unsigned char rgb[3];
      rgb8_at(kTrnsX, kTrnsY, rgb);
      clear.red = rgb[0];
      clear.green = rgb[1];
      clear.blue = rgb[2];
      png_set_tRNS(png, info, nullptr, 0, &clear);
    }
  }
  png_write_info(png, info);
  if (k.bit_depth < 8)
    png_set_packing(png);
  png_write_image(png, row_ptrs.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

/* Offset of the first chunk of the given type, or die. */
size_t chunk_offset(const std::vector<unsigned char> &png, const char *type) {
  size_t pos = 8;
  while (pos + 8 <= png.size()) {
    size_t len = ((size_t)png[pos] << 24) | (png[pos + 1] << 16) | (png[pos + 2] << 8) |
                 png[pos + 3];
    if (memcmp(&png[pos + 4], type, 4) == 0)
      return pos;
    pos += 12 + len;
  }
  die("no chunk", type);
}

std::vector<unsigned char> cut(const std::vector<unsigned char> &png, size_t length) {
  return std::vector<unsigned char>(png.begin(), png.begin() + length);
}

std::vector<unsigned char> text(const char *s) {
  return std::vector<unsigned char>(s, s + strlen(s));
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_fixtures OUT_DIR\n");
    return 2;
  }
  std::string dir = std::string(argv[1]) + "/";
  for (const PngKind &k : kPngKinds) {
    write_bytes(dir + "png/" + k.name + ".png",
                encode(k, kFixtureW, kFixtureH, false, false));
    write_bytes(dir + "png/" + k.name + "-i.png",
                encode(k, kFixtureW, kFixtureH, true, false));
  }

  const PngKind &rgb = kPngKinds[3];
  std::vector<unsigned char> small = encode(rgb, kFixtureW, kFixtureH, false, false);
  std::vector<unsigned char> damaged = small;
  damaged[0] = 0x88; /* the signature's first byte is 0x89 */
  write_bytes(dir + "png/bad_signature.png", damaged);
  write_bytes(dir + "png/cut_in_header.png", cut(small, 20));
  write_bytes(dir + "png/cut_before_data.png", cut(small, chunk_offset(small, "IDAT")));
  write_bytes(dir + "png/empty.png", {});

  std::vector<unsigned char> whole = encode(rgb, kCutW, kCutH, false, true);
  write_bytes(dir + "png/stored.png", whole);
  size_t idat = chunk_offset(whole, "IDAT");
  write_bytes(dir + "png/cut_inside_data.png",
              cut(whole, idat + (whole.size() - idat) / 2));

  write_bytes(dir + "final.png",
              encode(kPngKinds[4], kFixtureW, kFixtureH, false, false));
  write_bytes(dir + "libraries/Metro/version 2.3", {});
  write_bytes(dir + "libraries/DmxSimple/release notes.txt",
              text("Release notes: timing fixed for long chains.\n"));
  write_bytes(dir + "processing/app/Base$10.class", text("\xca\xfe\xba\xbe"));
  return 0;
}
