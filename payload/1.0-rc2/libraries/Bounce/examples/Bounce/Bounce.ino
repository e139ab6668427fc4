// Bounce: lights the LED while the button on pin 7 is held down.
// Wire a push button from pin 7 to ground; the pull-up does the rest.
#include <Bounce.h>

const int buttonPin = 7;
const int ledPin = LED_BUILTIN;
Bounce button(buttonPin, 10);

void setup() {
  pinMode(buttonPin, INPUT);
  digitalWrite(buttonPin, HIGH); // pull-up on
  pinMode(ledPin, OUTPUT);
}

void loop() {
  if (button.update()) {
    digitalWrite(ledPin, button.read() == LOW ? HIGH : LOW);
  }
}
