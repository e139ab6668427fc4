// FiveButtons: five buttons on analog input 0 through a ladder of 2.2k
// resistors; the number of the pressed button goes to the Serial Monitor.
#include <AnalogButtons.h>

AnalogButtons buttons(0);

void setup() {
  Serial.begin(9600);
  buttons.add(0);    // button 0 shorts the input to ground
  buttons.add(145);
  buttons.add(329);
  buttons.add(505);
  buttons.add(741);
}

void loop() {
  int b = buttons.check();
  if (b != ANALOGBUTTONS_NONE) {
    Serial.print("button ");
    Serial.println((long)b);
    delay(200);
  }
}
