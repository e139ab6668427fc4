/*
 * main.cpp: the program's entry on a Tavrin board: start the core, then
 * run the sketch's setup() once and its loop() for ever.
 */
#include "WProgram.h"

int main(void) {
  init();
  usb_init();
  setup();
  for (;;)
    loop();
}
