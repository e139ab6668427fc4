/*
 * WProgram.h: what every sketch for a Tavrin Mini includes. The Mini's
 * ATmega16U2 has no ADC and too little flash for the USB serial port, so
 * this core has digital pins and time only.
 */
#ifndef WProgram_h
#define WProgram_h

#include <stdlib.h>
#include <string.h>

#include "wiring.h"

#define CORE_NUM_DIGITAL 21
#define CORE_NUM_ANALOG 0
#define CORE_LED0_PIN 4
#define LED_BUILTIN CORE_LED0_PIN

#endif
