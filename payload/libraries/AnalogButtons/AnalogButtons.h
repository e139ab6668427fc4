/*
 * AnalogButtons: several push buttons on one analog input. Each button
 * connects the input to a different point of a resistor ladder, so each
 * press gives its own voltage; the library tells which button it is.
 */
#ifndef AnalogButtons_h
#define AnalogButtons_h

#include <inttypes.h>

#define ANALOGBUTTONS_MAX 8
#define ANALOGBUTTONS_NONE -1

class AnalogButtons {
public:
  // channel: the analog input; margin: how far a reading may stray from a
  // button's value and still count as that button.
  AnalogButtons(uint8_t channel, int margin = 20);

  // Adds a button that reads `value` (0-1023) while pressed; returns its
  // number, or ANALOGBUTTONS_NONE when the table is full.
  int add(int value);

  // Reads the input: the number of the pressed button, or
  // ANALOGBUTTONS_NONE. A button must read the same twice in a row.
  int check();

private:
  int values[ANALOGBUTTONS_MAX];
  uint8_t count;
  uint8_t channel;
  int margin;
  int last;
};

#endif
