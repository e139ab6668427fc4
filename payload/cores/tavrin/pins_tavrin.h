/*
 * pins_tavrin.h: how the Tavrin Pro's pin numbers map to the ports of its
 * AT90USB1286. Pins 0-7 are port D, 8-15 port B, 16-23 port C, 24-31
 * port F (also the analog inputs 0-7).
 */
#ifndef pins_tavrin_h
#define pins_tavrin_h

#include <avr/io.h>

#define CORE_NUM_DIGITAL 32
#define CORE_NUM_ANALOG 8
#define CORE_LED0_PIN 6
#define LED_BUILTIN CORE_LED0_PIN

/* The port of a pin: 0 = D, 1 = B, 2 = C, 3 = F. */
#define tavrin_pin_port(pin) ((uint8_t)(pin) >> 3)
/* The bit mask of a pin within its port. */
#define tavrin_pin_mask(pin) ((uint8_t)(1 << ((pin)&7)))

#endif
