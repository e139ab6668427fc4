/*
** Fuzz target: png_image decoding of arbitrary bytes as a payload entry.
**
** The input becomes payload entry 0 in place (not copied), as the real
** payload hands its pictures to png_image, so a read past the entry's end
** hits the sanitizer's red zone. Besides crashes the target checks what
** the decoder promises to its users: an empty image is 0 by 0 with depth 3,
** a non-empty one has a depth of 1 to 4 and a pixel buffer of w x h x d
** bytes, all of which can be read.
*/
#include <stddef.h>
#include <stdint.h>

#include "fuzz_payload.h"
#include "fuzz_support.h"
#include "payload/png_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_payload_set(0, "fuzz.png", data, size);

  png_image img(0);
  int w = img.w(), h = img.h(), d = img.d();
  const unsigned char *pixels = img.array;
  if (w < 0 || h < 0)
    fuzz_fail("negative size %d x %d", w, h);
  if (w == 0 || h == 0) {
    if (w != 0 || h != 0 || d != 3)
      fuzz_fail("empty image is %d x %d, depth %d (want 0 x 0, depth 3)", w, h, d);
  } else {
    if (d < 1 || d > 4)
      fuzz_fail("depth %d", d);
    if (!pixels)
      fuzz_fail("%d x %d image without pixels", w, h);
    /* Touch every byte the image claims to hold. */
    unsigned sum = 0;
    size_t n = (size_t)w * (size_t)h * (size_t)d;
    for (size_t i = 0; i < n; i++)
      sum += pixels[i];
    volatile unsigned sink = sum;
    (void)sink;
  }

  return 0;
}
