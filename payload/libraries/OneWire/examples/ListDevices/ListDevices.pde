// ListDevices: prints the ROM code of every 1-Wire device on pin 10,
// and whether its CRC checks out.
#include <OneWire.h>

OneWire bus(10);

void setup() {
  Serial.begin(9600);
}

void loop() {
  uint8_t rom[8];
  while (bus.search(rom)) {
    for (int i = 0; i < 8; i++) {
      if (rom[i] < 16) Serial.print('0');
      Serial.print((long)rom[i], HEX);
    }
    Serial.println(OneWire::crc8(rom, 7) == rom[7] ? "  CRC ok" : "  CRC bad");
  }
  Serial.println("--");
  delay(2000);
}
