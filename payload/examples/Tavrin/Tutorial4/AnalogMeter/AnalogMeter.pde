/* Tutorial 4, AnalogMeter: a potentiometer on analog input 0 sets how
   fast the LED blinks, and the reading goes to the Serial Monitor.
   Wire the pot's ends to 5 V and ground and its wiper to analog 0. */

const int ledPin = LED_BUILTIN;

void setup() {
  Serial.begin(9600);
  pinMode(ledPin, OUTPUT);
}

void loop() {
  int value = analogRead(0); // 0 to 1023
  Serial.println((long)value);
  digitalWrite(ledPin, HIGH);
  delay(value / 4 + 20);
  digitalWrite(ledPin, LOW);
  delay(value / 4 + 20);
}
