/*
 * DogLcd: text displays of the DOG series (1, 2 or 3 lines of 16
 * characters) driven through their SPI interface: four pins, write-only.
 */
#ifndef DogLcd_h
#define DogLcd_h

#include <inttypes.h>

#include "Print.h"

#define DOG_LCD_M081 1 // one line
#define DOG_LCD_M162 2 // two lines
#define DOG_LCD_M163 3 // three lines

class DogLcd : public Print {
public:
  DogLcd(uint8_t si, uint8_t clk, uint8_t rs, uint8_t csb);
  // Sets the display up; model is one of the DOG_LCD_ constants and
  // contrast 0 to 63 (about 40 suits 5 V).
  void begin(int model, int contrast = 40);
  void clear();
  void home();
  void setCursor(uint8_t col, uint8_t row);
  void setContrast(int contrast);
  void noDisplay();
  void display();
  virtual void write(uint8_t c);
  using Print::write;

private:
  void send(uint8_t value, bool data);
  void instructionSet(uint8_t table);
  uint8_t si, clk, rs, csb;
  uint8_t lines;
  uint8_t contrast;
  uint8_t displayFlags;
};

#endif
