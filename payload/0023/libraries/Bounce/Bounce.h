/*
 * Bounce: reads a mechanical button or switch without the chatter of its
 * contacts. A change of the pin counts only after it has held steady for
 * the chosen interval, so one press gives exactly one edge.
 */
#ifndef Bounce_h
#define Bounce_h

#include <inttypes.h>

class Bounce {
public:
  // pin: an input pin (with its pull-up on, or an external resistor);
  // interval_ms: how long a new level must hold before it counts.
  Bounce(uint8_t pin, unsigned long interval_ms);

  // Samples the pin; returns 1 when the debounced state changed.
  int update();
  // The debounced level, HIGH or LOW.
  int read() const;
  // True once after a HIGH to LOW change (a press with a pull-up).
  bool fallingEdge() const;
  // True once after a LOW to HIGH change (a release with a pull-up).
  bool risingEdge() const;
  // Changes the settle time.
  void interval(unsigned long interval_ms);

private:
  unsigned long settle_ms;
  unsigned long changed_at;
  uint8_t pin;
  uint8_t state;
  uint8_t last_raw;
  uint8_t edge; // 0 none, 1 rising, 2 falling
};

#endif
