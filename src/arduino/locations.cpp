/* TODO stub */
#include "arduino/arduino.h"
