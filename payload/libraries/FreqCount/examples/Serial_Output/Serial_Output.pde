// Serial_Output: prints the frequency of the signal on the T1 pin once
// a second, in Hz.
#include <FreqCount.h>

void setup() {
  Serial.begin(57600);
  FreqCount.begin(1000);
}

void loop() {
  if (FreqCount.available()) {
    unsigned long hz = FreqCount.read();
    Serial.println((long)hz);
  }
}
