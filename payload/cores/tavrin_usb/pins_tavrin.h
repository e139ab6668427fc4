/*
 * pins_tavrin.h: how the Tavrin 2's pin numbers map to the ports of its
 * ATmega32U4. The core's tables follow the same four ports as the Tavrin
 * Pro (D, B, C, F); on this chip port C has only bits 6 and 7 and port F
 * only bits 0, 1 and 4 to 7, so the other pins do nothing.
 */
#ifndef pins_tavrin_h
#define pins_tavrin_h

#include <avr/io.h>

#define CORE_NUM_DIGITAL 32
#define CORE_NUM_ANALOG 8
#define CORE_LED0_PIN 11
#define LED_BUILTIN CORE_LED0_PIN

/* The port of a pin: 0 = D, 1 = B, 2 = C, 3 = F. */
#define tavrin_pin_port(pin) ((uint8_t)(pin) >> 3)
/* The bit mask of a pin within its port. */
#define tavrin_pin_mask(pin) ((uint8_t)(1 << ((pin)&7)))

#endif
