// HelloDog: greets on a two-line DOG display and counts the seconds.
// SI on pin 21, CLK on 20, RS on 19, CSB on 18.
#include <DogLcd.h>

DogLcd lcd(21, 20, 19, 18);

void setup() {
  lcd.begin(DOG_LCD_M162);
  lcd.print("Hello, Tavrin!");
}

void loop() {
  lcd.setCursor(0, 1);
  lcd.print((long)(millis() / 1000));
  delay(250);
}
