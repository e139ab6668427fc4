/*
 * ks0108: graphic LCDs of 128 x 64 pixels with two KS0108 controllers,
 * each driving one 64-pixel half. The library keeps no frame buffer: it
 * reads a byte back from the display before it changes one pixel.
 */
#ifndef ks0108_h
#define ks0108_h

#include <inttypes.h>

#define KS0108_WIDTH 128
#define KS0108_HEIGHT 64
#define BLACK 1
#define WHITE 0

class ks0108 {
public:
  // data: the first of eight consecutive data pins (D0 to D7);
  // then the control pins.
  ks0108(uint8_t data, uint8_t rs, uint8_t rw, uint8_t en, uint8_t cs1, uint8_t cs2);
  void Init(bool inverted = false);
  void ClearScreen(uint8_t color = WHITE);
  void SetDot(uint8_t x, uint8_t y, uint8_t color);
  void DrawLine(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t color);
  void DrawRect(uint8_t x, uint8_t y, uint8_t w, uint8_t h, uint8_t color);

private:
  void select(uint8_t chip);
  void command(uint8_t cmd, uint8_t chip);
  void writeData(uint8_t value);
  uint8_t readData();
  void setPins(uint8_t value);
  void strobe();
  uint8_t data, rs, rw, en, cs1, cs2;
  bool inverted;
};

#endif
