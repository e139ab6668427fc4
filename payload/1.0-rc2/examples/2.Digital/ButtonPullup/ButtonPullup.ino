/*
  ButtonPullup: copies a button on pin 2 to the LED, using the input's
  built-in pull-up (new in Arduino 1.0), so the button needs no resistor.
 */

void setup() {
  pinMode(2, INPUT_PULLUP);
  pinMode(LED_BUILTIN, OUTPUT);
}

void loop() {
  digitalWrite(LED_BUILTIN, digitalRead(2) == LOW ? HIGH : LOW);
}
