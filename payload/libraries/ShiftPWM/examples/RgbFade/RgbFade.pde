// RgbFade: one RGB LED on outputs 0 to 2 of a 74HC595 fades through red,
// green and blue. SER on pin 2, SRCLK on 3, RCLK on 4.
#include <ShiftPWM.h>

void setup() {
  ShiftPWM.begin(2, 3, 4, 1, 32);
}

void loop() {
  for (int color = 0; color < 3; color++) {
    for (int v = 0; v < 32; v++) {
      ShiftPWM.set(color, v);
      ShiftPWM.set((color + 2) % 3, 31 - v);
      delay(20);
    }
  }
}
