/*
 * ks0108: a pixel lives in the byte at (column x, page y / 8), bit y % 8,
 * of the controller that owns x. Reading a byte needs one dummy read
 * after the address is set, as the controller's data sheet asks.
 */
#include <stdlib.h>

#include "WProgram.h"
#include "ks0108.h"

// Drives the two controllers by toggling Arduino pins one at a time. Drawing calls end in SetDot,
// which addresses one byte, reads it, changes one bit and writes it back. Data transfers name no
// chip: they go to the one the preceding command selected, so a command must come first. Init must
// run before any drawing, since it sets up the control pins and turns the display on.
ks0108::ks0108(uint8_t d, uint8_t rs_, uint8_t rw_, uint8_t en_, uint8_t cs1_,
               uint8_t cs2_)
    : data(d), rs(rs_), rw(rw_), en(en_), cs1(cs1_), cs2(cs2_), inverted(false) {}

void ks0108::select(uint8_t chip) {
  digitalWrite(cs1, chip == 0 ? HIGH : LOW);
  digitalWrite(cs2, chip == 1 ? HIGH : LOW);
}

// Sets the direction on each write because readData leaves these pins as inputs.
void ks0108::setPins(uint8_t value) {
  for (uint8_t i = 0; i < 8; i++) {
    pinMode(data + i, OUTPUT);
    digitalWrite(data + i, (value >> i) & 1);
  }
}

void ks0108::strobe() {
  digitalWrite(en, HIGH);
  delayMicroseconds(1);
  digitalWrite(en, LOW);
  delayMicroseconds(5);
}

void ks0108::command(uint8_t cmd, uint8_t chip) {
  select(chip);
  digitalWrite(rs, LOW);
  digitalWrite(rw, LOW);
  setPins(cmd);
  strobe();
}

void ks0108::writeData(uint8_t value) {
  digitalWrite(rs, HIGH);
  digitalWrite(rw, LOW);
  setPins(inverted ? (uint8_t)~value : value);
  strobe();
}

uint8_t ks0108::readData() {
  digitalWrite(rs, HIGH);
  digitalWrite(rw, HIGH);
  for (uint8_t i = 0; i < 8; i++)
    pinMode(data + i, INPUT);
  uint8_t value = 0;
  for (uint8_t pass = 0; pass < 2; pass++) { // the first read is a dummy
    digitalWrite(en, HIGH);
    delayMicroseconds(1);
    value = 0;
    for (uint8_t i = 0; i < 8; i++)
      value |= (uint8_t)(digitalRead(data + i) << i);
    digitalWrite(en, LOW);
    delayMicroseconds(5);
  }
  // Undoes the inversion of writeData, so SetDot works on the same bit meaning in both modes.
  return inverted ? (uint8_t)~value : value;
}

void ks0108::Init(bool inv) {
  inverted = inv;
  pinMode(rs, OUTPUT);
  pinMode(rw, OUTPUT);
  pinMode(en, OUTPUT);
  pinMode(cs1, OUTPUT);
  pinMode(cs2, OUTPUT);
  delay(10);
  for (uint8_t chip = 0; chip < 2; chip++) {
    command(0x3F, chip); // display on
    command(0xC0, chip); // start line 0
  }
  // Needs inverted already set: with it, WHITE goes out as 0xFF instead of 0x00.
  ClearScreen(WHITE);
}

void ks0108::ClearScreen(uint8_t color) {
  for (uint8_t chip = 0; chip < 2; chip++) {
    for (uint8_t page = 0; page < 8; page++) {
      command(0xB8 | page, chip); // page address
      command(0x40, chip);        // column 0; it advances by itself
      for (uint8_t x = 0; x < 64; x++)
        writeData(color == BLACK ? 0xFF : 0x00);
    }
  }
}

void ks0108::SetDot(uint8_t x, uint8_t y, uint8_t color) {
  if (x >= KS0108_WIDTH || y >= KS0108_HEIGHT)
    return;
  // For x = 70, y = 13: chip 1, column 6, page 1, mask 0x20. Points off the screen were dropped
  // above.
  uint8_t chip = x / 64, column = x % 64;
  command(0xB8 | (y / 8), chip);
  command(0x40 | column, chip);
  uint8_t value = readData();
  uint8_t mask = (uint8_t)(1 << (y % 8));
  value = color == BLACK ? (value | mask) : (value & (uint8_t)~mask);
  command(0x40 | column, chip); // the read moved the column on
  writeData(value);
}

// Bresenham's line with both end points drawn; dy is kept negative so one error term serves both
// axes. From (0,0) to (2,1) it sets (0,0), (1,1) and (2,1).
void ks0108::DrawLine(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t color) {
  int dx = abs((int)x2 - x1), sx = x1 < x2 ? 1 : -1;
  int dy = -abs((int)y2 - y1), sy = y1 < y2 ? 1 : -1;
  int err = dx + dy;
  int x = x1, y = y1;
  for (;;) {
    SetDot((uint8_t)x, (uint8_t)y, color);
    if (x == x2 && y == y2)
      break;
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

// The far edges lie at x + w and y + h, so w = 10 covers 11 columns.
void ks0108::DrawRect(uint8_t x, uint8_t y, uint8_t w, uint8_t h, uint8_t color) {
  DrawLine(x, y, x + w, y, color);
  DrawLine(x + w, y, x + w, y + h, color);
  DrawLine(x + w, y + h, x, y + h, color);
  DrawLine(x, y + h, x, y, color);
}
