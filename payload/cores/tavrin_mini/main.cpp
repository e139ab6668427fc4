/*
 * main.cpp: the program's entry on a Tavrin Mini: start the time base,
 * then run the sketch's setup() once and its loop() for ever.
 */
#include "WProgram.h"

int main(void) {
  init();
  setup();
  for (;;)
    loop();
}
