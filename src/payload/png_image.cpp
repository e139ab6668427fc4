/*
** Decoding a payload entry's PNG bytes in place into an FLTK RGB image.
**
** libpng reports every error by a long jump back into decode(), so nothing
** with a destructor lives between setjmp and the libpng calls; the row
** pointer array is a plain malloc'd block kept in a volatile variable.
*/
#include "payload/png_image.h"

#include <new>
#include <stdlib.h>
#include <string.h>

#include "payload/payload.h"

/* The installer's pictures are at most a few hundred pixels a side (the
** largest box is 490 x 312); a header that asks for more than this many
** bytes of pixels is treated as damage rather than allocated. */
static const size_t kMaxPixelBytes = 16u * 1024u * 1024u;

/* Past the end of an entry the read function hands out zeros, on which
** libpng fails within a chunk. A damaged length field may claim gigabytes,
** though, which libpng would skip zero by zero for seconds: after this many
** zeros the read stops with the same error libpng would reach at last. */
static const size_t kMaxZerosPastEnd = 1u << 20;

/* Of the ancillary chunks only transparency matters to a picture on a page.
** libpng reads the others (texts, profiles, calibrations...) whole into
** memory, and a damaged length field may claim a gigabyte, so they are
** skipped unread instead. */
static const png_byte kKeptChunks[] = "tRNS";

/* Zeros handed out past the end in the current decode (decoding runs on
** one thread, one picture at a time). */
static size_t zeros_past_end;

png_image::png_image(const char *name)
    : Fl_RGB_Image(nullptr, 0, 0, 3, 0), src_begin(nullptr), src_pos(nullptr),
      src_end(nullptr) {
  decode(payload_find(name));
}

png_image::png_image(int index)
    : Fl_RGB_Image(nullptr, 0, 0, 3, 0), src_begin(nullptr), src_pos(nullptr),
      src_end(nullptr) {
  decode(index);
}

png_image::~png_image() {}

void payload_png_read(png_structp png, png_bytep out, png_size_t length) {
  if (length == 0)
    return;
  /* The cursor triple: [0] begin, [1] read position, [2] end. */
  const unsigned char **cursor = static_cast<const unsigned char **>(png_get_io_ptr(png));
  const unsigned char *&pos = cursor[1];
  const unsigned char *end = cursor[2];
  size_t left = (size_t)(end - pos);
  if (length <= left) {
    memcpy(out, pos, length);
    pos += length;
  } else {
    memcpy(out, pos, left);
    pos = end;
    memset(out + left, 0, length - left);
    zeros_past_end += length - left;
    if (zeros_past_end > kMaxZerosPastEnd)
      png_error(png, "read past the end of the picture");
  }
}

void png_image::decode(int index) {
  if (index < 0 || index >= PAYLOAD_COUNT)
    return;
  src_begin = payload_data[index];
  src_pos = src_begin;
  src_end = src_begin + payload_sizes[index];
  zeros_past_end = 0;

  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png)
    return;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return;
  }

  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, kKeptChunks, 1);

  png_bytep *volatile rows = nullptr;
  if (setjmp(png_jmpbuf(png))) {
    free(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return;
  }

  /* The I/O pointer is the cursor triple, which starts at src_begin. */
  png_set_read_fn(png, &src_begin, payload_png_read);
  png_read_info(png, info);

  int color_type = png_get_color_type(png, info);
  int bit_depth = png_get_bit_depth(png, info);
  png_uint_32 width = png_get_image_width(png, info);
  png_uint_32 height = png_get_image_height(png, info);

  if (color_type == PNG_COLOR_TYPE_PALETTE)
    png_set_expand(png);

  int channels = (color_type & PNG_COLOR_MASK_COLOR) ? 3 : 1;
  int num_trans = 0;
  png_bytep trans = nullptr;
  png_color_16p trans_color = nullptr;
  bool has_trns = png_get_valid(png, info, PNG_INFO_tRNS) &&
                  png_get_tRNS(png, info, &trans, &num_trans, &trans_color) &&
                  num_trans != 0;
  if ((color_type & PNG_COLOR_MASK_ALPHA) || has_trns)
    channels++;
  if (has_trns)
    png_set_tRNS_to_alpha(png);

  size_t row_bytes = (size_t)width * (size_t)channels;
  if (width == 0 || height == 0 || row_bytes > kMaxPixelBytes / height)
    png_error(png, "image too large");

  w((int)width);
  h((int)height);
  d(channels);

  if (bit_depth < 8) {
    png_set_packing(png);
    png_set_expand(png);
  } else if (bit_depth == 16) {
    png_set_strip_16(png);
  }

  /* Cleared, so that rows an error leaves undecoded read as black. */
  unsigned char *pixels = new (std::nothrow) unsigned char[row_bytes * height];
  if (!pixels) {
    w(0);
    h(0);
    d(3);
    png_error(png, "out of memory");
  }
  memset(pixels, 0, row_bytes * height);
  array = pixels;
  alloc_array = 1;

  rows = (png_bytep *)malloc(sizeof(png_bytep) * height);
  if (!rows)
    png_error(png, "out of memory");
  for (png_uint_32 i = 0; i < height; i++)
    rows[i] = pixels + i * row_bytes;

  int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; pass++)
    png_read_rows(png, rows, nullptr, height);

  if (channels == 4) {
    for (size_t i = 0; i < (size_t)width * height; i++) {
      unsigned char *p = pixels + i * 4;
      if (p[3] == 0)
        p[0] = p[1] = p[2] = 0;
    }
  }

  free(rows);
  rows = nullptr;
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
}
