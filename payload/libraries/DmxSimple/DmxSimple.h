/*
 * DmxSimple: sends DMX512 lighting data from one pin. Channel values are
 * kept in a table, and a timer interrupt sends a few channels at a time,
 * so the lights are refreshed while the sketch runs.
 */
#ifndef DmxSimple_h
#define DmxSimple_h

#include <inttypes.h>

#define DMX_SIZE 128

class DmxSimpleClass {
public:
  // The pin that drives the RS-485 transmitter (default 3).
  void usePin(uint8_t pin);
  // How many channels each frame sends (1 to DMX_SIZE).
  void maxChannel(int channel);
  // Sets channel (1 to DMX_SIZE) to value (0 to 255).
  void write(int channel, uint8_t value);
};

extern DmxSimpleClass DmxSimple;

#endif
