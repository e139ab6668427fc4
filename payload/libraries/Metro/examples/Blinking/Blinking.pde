// Blinking: the LED blinks at 2 Hz while loop() stays free for other work.
#include <Metro.h>

Metro blink(250);
bool on = false;

void setup() {
  pinMode(LED_BUILTIN, OUTPUT);
}

void loop() {
  if (blink.check()) {
    on = !on;
    digitalWrite(LED_BUILTIN, on ? HIGH : LOW);
  }
}
