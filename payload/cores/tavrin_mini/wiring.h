/*
 * wiring.h: the Arduino core functions of the Tavrin boards (digital and
 * analog pins, time), callable from C and C++.
 */
#ifndef wiring_h
#define wiring_h

#include <avr/io.h>
#include <inttypes.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HIGH 0x1
#define LOW 0x0
#define INPUT 0x0
#define OUTPUT 0x1
#define INPUT_PULLUP 0x2 /* input with its pull-up resistor on */

#define LSBFIRST 0
#define MSBFIRST 1

typedef uint8_t boolean;
typedef uint8_t byte;

/* Starts the time base and the ADC; main() calls it before setup(). */
void init(void);

void pinMode(uint8_t pin, uint8_t mode);
void digitalWrite(uint8_t pin, uint8_t value);
int digitalRead(uint8_t pin);
int analogRead(uint8_t channel);
void analogWrite(uint8_t pin, int value);

/* Milliseconds and microseconds since init(); they wrap around. */
unsigned long millis(void);
unsigned long micros(void);
void delay(unsigned long ms);
void delayMicroseconds(unsigned int us);

/* Puts the board into its USB loader, as the reboot helper asks it to. */
void usbReboot(void);

void setup(void);
void loop(void);

#ifdef __cplusplus
}
#endif

#endif
