/*
 * Metro: interval checks on millis(), safe across its wrap-around.
 */
#include "Metro.h"
#include "WProgram.h"

Metro::Metro(unsigned long interval_ms) : previous(millis()), length(interval_ms) {}

void Metro::interval(unsigned long interval_ms) { length = interval_ms; }

bool Metro::check() {
  unsigned long now = millis();
  if (length == 0) {
    previous = now;
    return true;
  }
  if (now - previous < length)
    return false;
  previous += length;
  if (now - previous >= length)
    previous = now; // far behind: skip the missed ticks
  return true;
}

void Metro::reset() { previous = millis(); }
