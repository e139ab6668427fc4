/*
  USBSerialEcho: sends back every character that arrives on the USB
  serial port, in upper case. Open the Serial Monitor and type.
  On a Tavrin board the port runs at USB speed; the baud rate given to
  Serial.begin() is ignored.
 */

void setup() {
  Serial.begin(9600);
}

void loop() {
  if (Serial.available() > 0) {
    int c = Serial.read();
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    Serial.print((char)c);
  }
}
