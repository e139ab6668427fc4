/*
 * WProgram.h: what every sketch for a Tavrin board includes (Arduino
 * 0022/0023 name; Arduino.h is the 1.0 name of the same header).
 */
#ifndef WProgram_h
#define WProgram_h

#include <stdlib.h>
#include <string.h>

#include "pins_tavrin.h"
#include "wiring.h"

#ifdef __cplusplus
#include "Print.h"
#include "usb_serial.h"
#endif

#endif
