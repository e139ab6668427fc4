// GLCDdemo: draws a frame and a diagonal cross on a 128 x 64 display.
// Data D0-D7 on pins 0-7; RS 8, R/W 9, E 10, CS1 11, CS2 12.
#include <ks0108.h>

ks0108 glcd(0, 8, 9, 10, 11, 12);

void setup() {
  glcd.Init();
  glcd.DrawRect(0, 0, 127, 63, BLACK);
  glcd.DrawLine(0, 0, 127, 63, BLACK);
  glcd.DrawLine(0, 63, 127, 0, BLACK);
}

void loop() {
}
