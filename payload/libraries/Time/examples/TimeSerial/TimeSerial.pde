// TimeSerial: takes the time from the Serial Monitor and shows it every
// second. Send "T" followed by the seconds since 1970, for example
// T1321000000.
#include <Time.h>

void setup() {
  Serial.begin(9600);
  Serial.println("Waiting for a time message (T followed by seconds)");
}

static void print2(int v) {
  if (v < 10) Serial.print('0');
  Serial.print((long)v);
}

void loop() {
  if (Serial.available() && Serial.read() == 'T') {
    time_t t = 0;
    delay(20); // let the digits arrive
    while (Serial.available()) {
      int c = Serial.read();
      if (c < '0' || c > '9') break;
      t = t * 10 + (c - '0');
    }
    setTime(t);
  }
  if (timeSet()) {
    Serial.print((long)year());
    Serial.print('-');
    print2(month());
    Serial.print('-');
    print2(day());
    Serial.print(' ');
    print2(hour());
    Serial.print(':');
    print2(minute());
    Serial.print(':');
    print2(second());
    Serial.println();
  }
  delay(1000);
}
