/*
 * AnalogButtons: which button of a resistor ladder is pressed.
 */
#include "AnalogButtons.h"
#include "WProgram.h"

AnalogButtons::AnalogButtons(uint8_t ch, int m)
    : count(0), channel(ch), margin(m), last(ANALOGBUTTONS_NONE) {}

int AnalogButtons::add(int value) {
  if (count >= ANALOGBUTTONS_MAX)
    return ANALOGBUTTONS_NONE;
  values[count] = value;
  return count++;
}

int AnalogButtons::check() {
  int reading = analogRead(channel);
  int found = ANALOGBUTTONS_NONE;
  for (uint8_t i = 0; i < count; i++) {
    if (reading > values[i] - margin && reading < values[i] + margin) {
      found = i;
      break;
    }
  }
  // A reading taken while the contacts settle can fall between two
  // buttons; only a repeated answer counts.
  int result = (found == last) ? found : ANALOGBUTTONS_NONE;
  last = found;
  return result;
}
