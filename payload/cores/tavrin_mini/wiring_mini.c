/*
 * wiring_mini.c: the core functions of the Tavrin Mini (ATmega16U2).
 * Pins 0-7 are port B, 8-15 port D, 16-20 port C (bits 2 and 4 to 7).
 * Time comes from timer 0 as on the larger boards; there is no ADC, so
 * analogRead() gives 0 and analogWrite() only switches the pin.
 */
#include <avr/interrupt.h>
#include <avr/wdt.h>
#include <util/delay.h>

#include "WProgram.h"

static volatile unsigned long overflow_count;

/* F_CPU / 64 / 256 overflows per second: 1.024 ms each at 16 MHz. */
ISR(TIMER0_OVF_vect) { overflow_count++; }

unsigned long micros(void) {
  uint8_t sreg = SREG;
  cli();
  unsigned long ovf = overflow_count;
  uint8_t t = TCNT0;
  if ((TIFR0 & _BV(TOV0)) && t < 255)
    ovf++;
  SREG = sreg;
  return ((ovf << 8) + t) * (64 / (F_CPU / 1000000UL));
}

unsigned long millis(void) { return micros() / 1000; }

void delay(unsigned long ms) {
  unsigned long start = millis();
  while (millis() - start < ms)
    ;
}

void delayMicroseconds(unsigned int us) {
  while (us--)
    _delay_us(1);
}

static const uint8_t port_c_bits[5] = {2, 4, 5, 6, 7};

/* Finds the registers and the bit of a pin; 0 when the pin does not exist. */
static uint8_t pin_regs(uint8_t pin, volatile uint8_t **ddr, volatile uint8_t **port,
                        volatile uint8_t **in) {
  if (pin < 8) {
    *ddr = &DDRB, *port = &PORTB, *in = &PINB;
    return _BV(pin);
  }
  if (pin < 16) {
    *ddr = &DDRD, *port = &PORTD, *in = &PIND;
    return _BV(pin - 8);
  }
  if (pin < CORE_NUM_DIGITAL) {
    *ddr = &DDRC, *port = &PORTC, *in = &PINC;
    return _BV(port_c_bits[pin - 16]);
  }
  return 0;
}

void pinMode(uint8_t pin, uint8_t mode) {
  volatile uint8_t *ddr, *port, *in;
  uint8_t mask = pin_regs(pin, &ddr, &port, &in);
  if (!mask)
    return;
  uint8_t sreg = SREG;
  cli();
  if (mode == OUTPUT) {
    *ddr |= mask;
  } else {
    *ddr &= (uint8_t)~mask;
    if (mode == INPUT_PULLUP)
      *port |= mask;
    else
      *port &= (uint8_t)~mask;
  }
  SREG = sreg;
}

void digitalWrite(uint8_t pin, uint8_t value) {
  volatile uint8_t *ddr, *port, *in;
  uint8_t mask = pin_regs(pin, &ddr, &port, &in);
  if (!mask)
    return;
  uint8_t sreg = SREG;
  cli();
  if (value)
    *port |= mask;
  else
    *port &= (uint8_t)~mask;
  SREG = sreg;
}

int digitalRead(uint8_t pin) {
  volatile uint8_t *ddr, *port, *in;
  uint8_t mask = pin_regs(pin, &ddr, &port, &in);
  return (mask && (*in & mask)) ? HIGH : LOW;
}

int analogRead(uint8_t channel) {
  (void)channel;
  return 0;
}

void analogWrite(uint8_t pin, int value) {
  pinMode(pin, OUTPUT);
  digitalWrite(pin, value < 128 ? LOW : HIGH);
}

void usbReboot(void) {
  cli();
  MCUSR = 0;
  wdt_enable(WDTO_15MS);
  for (;;)
    ;
}

void init(void) {
  TCCR0B = _BV(CS01) | _BV(CS00); /* F_CPU / 64 */
  TIMSK0 = _BV(TOIE0);
  sei();
}
