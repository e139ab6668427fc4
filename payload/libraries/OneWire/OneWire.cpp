/*
 * OneWire: bus timing in microseconds as the 1-Wire standard speed asks
 * for. The pin is driven low only; a high level is the pull-up's, so the
 * pin is switched to input instead of written high.
 */
#include <avr/interrupt.h>

#include "OneWire.h"
#include "WProgram.h"

OneWire::OneWire(uint8_t p) : pin(p) {
  pinMode(pin, INPUT);
  reset_search();
}

static inline void drive_low(uint8_t pin) {
  digitalWrite(pin, LOW);
  pinMode(pin, OUTPUT);
}

static inline void release(uint8_t pin) { pinMode(pin, INPUT); }

uint8_t OneWire::reset() {
  uint8_t retries = 125;
  release(pin);
  while (!digitalRead(pin)) { // wait for the bus to go high
    if (--retries == 0)
      return 0;
    delayMicroseconds(2);
  }
  uint8_t sreg = SREG;
  cli();
  drive_low(pin);
  SREG = sreg;
  delayMicroseconds(480);
  cli();
  release(pin);
  delayMicroseconds(70);
  uint8_t present = !digitalRead(pin);
  SREG = sreg;
  delayMicroseconds(410);
  return present;
}

void OneWire::write_bit(uint8_t bit) {
  uint8_t sreg = SREG;
  cli();
  drive_low(pin);
  delayMicroseconds(bit ? 6 : 60);
  release(pin);
  SREG = sreg;
  delayMicroseconds(bit ? 64 : 10);
}

uint8_t OneWire::read_bit() {
  uint8_t sreg = SREG;
  cli();
  drive_low(pin);
  delayMicroseconds(3);
  release(pin);
  delayMicroseconds(10);
  uint8_t bit = digitalRead(pin);
  SREG = sreg;
  delayMicroseconds(53);
  return bit;
}

void OneWire::write(uint8_t value, bool power) {
  for (uint8_t mask = 1; mask; mask <<= 1)
    write_bit(value & mask);
  if (power) { // parasite-powered devices draw from the pin while busy
    digitalWrite(pin, HIGH);
    pinMode(pin, OUTPUT);
  }
}

uint8_t OneWire::read() {
  uint8_t value = 0;
  for (uint8_t mask = 1; mask; mask <<= 1)
    if (read_bit())
      value |= mask;
  return value;
}

void OneWire::select(const uint8_t rom[8]) {
  write(0x55); // match ROM
  for (uint8_t i = 0; i < 8; i++)
    write(rom[i]);
}

void OneWire::skip() { write(0xCC); }

void OneWire::reset_search() {
  last_discrepancy = 0;
  last_device = false;
  for (uint8_t i = 0; i < 8; i++)
    rom_found[i] = 0;
}

uint8_t OneWire::search(uint8_t rom[8]) {
  if (last_device || !reset()) {
    reset_search();
    return 0;
  }
  write(0xF0); // search ROM
  uint8_t discrepancy = 0;
  for (uint8_t bit = 1; bit <= 64; bit++) {
    uint8_t a = read_bit(), b = read_bit();
    uint8_t byte = (bit - 1) / 8, mask = (uint8_t)(1 << ((bit - 1) % 8));
    uint8_t dir;
    if (a && b) { // nobody answered
      reset_search();
      return 0;
    }
    if (a != b) {
      dir = a;
    } else { // devices differ here: take the branch the last search did not
      dir = bit < last_discrepancy ? ((rom_found[byte] & mask) != 0)
                                   : (bit == last_discrepancy);
      if (!dir)
        discrepancy = bit;
    }
    if (dir)
      rom_found[byte] |= mask;
    else
      rom_found[byte] &= (uint8_t)~mask;
    write_bit(dir);
  }
  last_discrepancy = discrepancy;
  last_device = discrepancy == 0;
  for (uint8_t i = 0; i < 8; i++)
    rom[i] = rom_found[i];
  return 1;
}

uint8_t OneWire::crc8(const uint8_t *data, uint8_t count) {
  uint8_t crc = 0;
  while (count--) {
    uint8_t in = *data++;
    for (uint8_t i = 0; i < 8; i++) {
      uint8_t mix = (crc ^ in) & 0x01;
      crc >>= 1;
      if (mix)
        crc ^= 0x8C;
      in >>= 1;
    }
  }
  return crc;
}
