/*
 * Tlc5940: the TLC5940 16-channel LED driver with 12-bit grey scale, one
 * chip or several daisy-chained. Values are set in a buffer and sent to
 * the chips by update(); the chips then dim their outputs by themselves.
 */
#ifndef Tlc5940_h
#define Tlc5940_h

#include <inttypes.h>

#ifndef NUM_TLCS
#define NUM_TLCS 1
#endif

class Tlc5940 {
public:
  // sin, sclk, xlat, blank, gsclk: the pins wired to the chips.
  void init(uint8_t sin, uint8_t sclk, uint8_t xlat, uint8_t blank, uint8_t gsclk,
            uint16_t initial = 0);
  void clear();
  // channel 0 to 16 x NUM_TLCS - 1; value 0 (off) to 4095 (full).
  void set(uint8_t channel, uint16_t value);
  uint16_t get(uint8_t channel) const;
  void setAll(uint16_t value);
  // Sends the buffer to the chips and latches it.
  void update();

private:
  void shift12(uint16_t value);
  uint16_t values[16 * NUM_TLCS];
  uint8_t sin, sclk, xlat, blank, gsclk;
};

extern Tlc5940 Tlc;

#endif
