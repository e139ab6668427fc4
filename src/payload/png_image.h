/*
** png_image: an FLTK RGB image decoded with libpng from one payload entry,
** straight from the payload's bytes. An absent entry or an index outside the
** table gives an empty 0 by 0 image of depth 3; damage inside the image data
** keeps the header's size and the rows decoded so far. Nothing is reported.
*/
#ifndef TAVRINKIT_PNG_IMAGE_H
#define TAVRINKIT_PNG_IMAGE_H

#include <FL/Fl_RGB_Image.H>
/* libpng 1.6 names its own simplified-API struct png_image; keep that name
** out of the way of our class. */
#define png_image tk_libpng_simplified_image
#include <png.h>
#undef png_image

class png_image : public Fl_RGB_Image {
public:
  explicit png_image(const char *name);
  explicit png_image(int index);
  ~png_image() override;

  /* Decodes entry index into this (empty) image; see the class comment. */
  void decode(int index);

  /* The input cursor handed to libpng as its I/O pointer, in this order. */
  const unsigned char *src_begin;
  const unsigned char *src_pos;
  const unsigned char *src_end;
};

/* libpng read function over the cursor triple: past the end it yields zeros. */
void payload_png_read(png_structp png, png_bytep out, png_size_t length);

#endif /* TAVRINKIT_PNG_IMAGE_H */
