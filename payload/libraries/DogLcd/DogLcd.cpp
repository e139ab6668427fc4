/*
 * DogLcd: the DOG displays' controller speaks SPI, most significant bit
 * first, with RS choosing between a command and a character. Contrast and
 * the booster are set through the controller's extended instruction table.
 */
#include "DogLcd.h"
#include "WProgram.h"

DogLcd::DogLcd(uint8_t si_, uint8_t clk_, uint8_t rs_, uint8_t csb_)
    : si(si_), clk(clk_), rs(rs_), csb(csb_), lines(2), contrast(40), displayFlags(0x0C) {
}

void DogLcd::send(uint8_t value, bool data) {
  digitalWrite(rs, data ? HIGH : LOW);
  digitalWrite(csb, LOW);
  for (int8_t bit = 7; bit >= 0; bit--) {
    digitalWrite(clk, LOW);
    digitalWrite(si, (value >> bit) & 1);
    digitalWrite(clk, HIGH);
  }
  digitalWrite(csb, HIGH);
  delayMicroseconds(30); // the controller needs 26.3 us per command
}

// Function set: 8-bit interface, the number of lines, instruction table.
void DogLcd::instructionSet(uint8_t table) {
  send(0x30 | (lines > 1 ? 0x08 : 0x00) | (table & 0x03), false);
}

void DogLcd::begin(int model, int c) {
  lines = (uint8_t)model;
  pinMode(si, OUTPUT);
  pinMode(clk, OUTPUT);
  pinMode(rs, OUTPUT);
  pinMode(csb, OUTPUT);
  digitalWrite(csb, HIGH);
  digitalWrite(clk, HIGH);
  delay(50); // power-on time
  instructionSet(1);
  send(lines == 3 ? 0x15 : 0x14, false); // bias
  setContrast(c);
  send(0x6C, false); // follower on
  delay(200);        // the booster voltage settles
  instructionSet(0);
  display();
  clear();
  send(0x06, false); // entry mode: cursor moves right
}

void DogLcd::setContrast(int c) {
  if (c < 0)
    c = 0;
  if (c > 63)
    c = 63;
  contrast = (uint8_t)c;
  instructionSet(1);
  send(0x70 | (contrast & 0x0F), false);        // contrast, low bits
  send(0x5C | ((contrast >> 4) & 0x03), false); // booster on, high bits
  instructionSet(0);
}

void DogLcd::clear() {
  send(0x01, false);
  delay(2);
}

void DogLcd::home() {
  send(0x02, false);
  delay(2);
}

void DogLcd::setCursor(uint8_t col, uint8_t row) {
  static const uint8_t start2[] = {0x00, 0x40};
  static const uint8_t start3[] = {0x00, 0x10, 0x20};
  uint8_t addr;
  if (lines == 3)
    addr = start3[row % 3];
  else
    addr = start2[row % 2];
  send(0x80 | (uint8_t)(addr + col), false);
}

void DogLcd::noDisplay() {
  displayFlags &= (uint8_t)~0x04;
  send(displayFlags, false);
}

void DogLcd::display() {
  displayFlags |= 0x04;
  send(displayFlags, false);
}

void DogLcd::write(uint8_t c) { send(c, true); }
