/* Tutorial 2, Button: a push button between pin 7 and ground turns the
   LED on. The input's pull-up resistor keeps the pin HIGH while the
   button is up, so a press reads LOW. */

const int buttonPin = 7;
const int ledPin = LED_BUILTIN;

void setup() {
  pinMode(buttonPin, INPUT);
  digitalWrite(buttonPin, HIGH); // pull-up on
  pinMode(ledPin, OUTPUT);
}

void loop() {
  if (digitalRead(buttonPin) == LOW) {
    digitalWrite(ledPin, HIGH);
  } else {
    digitalWrite(ledPin, LOW);
  }
}
