/*
 * Arduino.h: the Arduino 1.0 name of the sketch header; the core keeps
 * one header, so this only includes WProgram.h.
 */
#ifndef Arduino_h
#define Arduino_h
#include "WProgram.h"
#endif
