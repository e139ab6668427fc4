/*
 * OneWire: the Dallas/Maxim 1-Wire bus on one pin with a pull-up
 * resistor (4.7k to 5 V): reset, bit and byte transfers, ROM search and
 * the CRC-8 that guards every ROM code.
 */
#ifndef OneWire_h
#define OneWire_h

#include <inttypes.h>

class OneWire {
public:
  explicit OneWire(uint8_t pin);
  // Sends a reset pulse; 1 when a device answered with a presence pulse.
  uint8_t reset();
  void write(uint8_t value, bool power = false);
  uint8_t read();
  // Addresses one device by its 8-byte ROM code.
  void select(const uint8_t rom[8]);
  // Addresses every device (one device on the bus, or a broadcast).
  void skip();
  // Finds the next device's ROM code; 0 when the search is over.
  uint8_t search(uint8_t rom[8]);
  void reset_search();
  // Dallas CRC-8 (x^8 + x^5 + x^4 + 1) of count bytes.
  static uint8_t crc8(const uint8_t *data, uint8_t count);

private:
  void write_bit(uint8_t bit);
  uint8_t read_bit();
  uint8_t pin;
  uint8_t rom_found[8];
  uint8_t last_discrepancy;
  bool last_device;
};

#endif
