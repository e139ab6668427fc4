/* Tutorial 1, Blink: your first Tavrin sketch.
   The orange LED on the board blinks: on for half a second, off for
   half a second. Press the board's button once to upload. */

const int ledPin = LED_BUILTIN;

void setup() {
  pinMode(ledPin, OUTPUT);
}

void loop() {
  digitalWrite(ledPin, HIGH);
  delay(500);
  digitalWrite(ledPin, LOW);
  delay(500);
}
