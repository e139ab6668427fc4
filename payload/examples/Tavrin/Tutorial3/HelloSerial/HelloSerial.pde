/* Tutorial 3, HelloSerial: the board talks to the Serial Monitor over
   USB. It prints a counter once a second. On Windows the USB serial
   port needs the driver that the Tavrinkit installer offers. */

unsigned long count = 0;

void setup() {
  Serial.begin(9600); // the rate is ignored: USB runs at full speed
}

void loop() {
  Serial.print("Hello from Tavrin, count = ");
  Serial.println((long)count);
  count = count + 1;
  delay(1000);
}
