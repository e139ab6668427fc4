// BasicAnimations: a light runs along the 16 outputs of one TLC5940 and
// leaves a fading trail. Arduino.png beside this sketch shows the wiring.
#include <Tlc5940.h>

void setup() {
  // SIN, SCLK, XLAT, BLANK, GSCLK
  Tlc.init(11, 13, 9, 10, 3);
}

void loop() {
  for (int lead = 0; lead < 16; lead++) {
    for (int ch = 0; ch < 16; ch++) {
      Tlc.set(ch, Tlc.get(ch) / 3); // fade the trail
    }
    Tlc.set(lead, 4095);
    Tlc.update();
    delay(60);
  }
}
