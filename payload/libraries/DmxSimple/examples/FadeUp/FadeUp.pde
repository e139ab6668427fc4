// FadeUp: fades DMX channel 1 from dark to full, again and again.
// Pin 3 drives the DI input of an RS-485 transceiver (DE tied high).
#include <DmxSimple.h>

void setup() {
  DmxSimple.usePin(3);
  DmxSimple.maxChannel(4);
}

void loop() {
  for (int brightness = 0; brightness <= 255; brightness++) {
    DmxSimple.write(1, brightness);
    delay(10);
  }
}
