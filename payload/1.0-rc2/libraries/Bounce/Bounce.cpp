/*
 * Bounce: debounced reading of one input pin (see Bounce.h).
 */
#include "Bounce.h"
#include "Arduino.h"

Bounce::Bounce(uint8_t p, unsigned long interval_ms)
    : settle_ms(interval_ms), changed_at(millis()), pin(p), edge(0) {
  state = last_raw = digitalRead(pin);
}

void Bounce::interval(unsigned long interval_ms) { settle_ms = interval_ms; }

int Bounce::update() {
  uint8_t raw = digitalRead(pin);
  unsigned long now = millis();
  edge = 0;
  if (raw != last_raw) {
    // The contacts are still moving: start the settle time again.
    last_raw = raw;
    changed_at = now;
    return 0;
  }
  if (raw != state && now - changed_at >= settle_ms) {
    state = raw;
    edge = raw ? 1 : 2;
    return 1;
  }
  return 0;
}

int Bounce::read() const { return state; }
bool Bounce::fallingEdge() const { return edge == 2; }
bool Bounce::risingEdge() const { return edge == 1; }
