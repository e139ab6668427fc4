/*
 * wiring.c: digital pins and the millisecond time base of the Tavrin Pro.
 * Timer 0 runs at F_CPU / 64 and overflows every 256 ticks; its interrupt
 * keeps the millisecond count, carrying the fraction from one overflow to
 * the next so that millis() does not drift.
 */
#include <avr/interrupt.h>
#include <avr/wdt.h>
#include <util/delay.h>

#include "pins_tavrin.h"
#include "wiring.h"

#define US_PER_OVERFLOW (64UL * 256UL / (F_CPU / 1000000UL))
#define MS_INC (US_PER_OVERFLOW / 1000)
#define FRACT_INC ((US_PER_OVERFLOW % 1000) >> 3)
#define FRACT_MAX (1000 >> 3)

static volatile unsigned long timer0_millis;
static volatile unsigned long timer0_overflows;
static unsigned char timer0_fract;

ISR(TIMER0_OVF_vect) {
  unsigned long m = timer0_millis;
  unsigned char f = timer0_fract + FRACT_INC;
  m += MS_INC;
  if (f >= FRACT_MAX) {
    f -= FRACT_MAX;
    m += 1;
  }
  timer0_fract = f;
  timer0_millis = m;
  timer0_overflows++;
}

unsigned long millis(void) {
  uint8_t sreg = SREG;
  cli();
  unsigned long m = timer0_millis;
  SREG = sreg;
  return m;
}

unsigned long micros(void) {
  uint8_t sreg = SREG;
  cli();
  unsigned long ovf = timer0_overflows;
  uint8_t t = TCNT0;
  if ((TIFR0 & _BV(TOV0)) && t < 255)
    ovf++; /* an overflow is pending that the ISR has not counted yet */
  SREG = sreg;
  return ((ovf << 8) + t) * (64 / (F_CPU / 1000000UL));
}

void delay(unsigned long ms) {
  unsigned long start = millis();
  while (millis() - start < ms)
    ;
}

void delayMicroseconds(unsigned int us) {
  while (us--)
    _delay_us(1);
}

static volatile uint8_t *const ddr_regs[] = {&DDRD, &DDRB, &DDRC, &DDRF};
static volatile uint8_t *const port_regs[] = {&PORTD, &PORTB, &PORTC, &PORTF};
static volatile uint8_t *const pin_regs[] = {&PIND, &PINB, &PINC, &PINF};

void pinMode(uint8_t pin, uint8_t mode) {
  if (pin >= CORE_NUM_DIGITAL)
    return;
  uint8_t port = tavrin_pin_port(pin), mask = tavrin_pin_mask(pin);
  uint8_t sreg = SREG;
  cli();
  if (mode == OUTPUT) {
    *ddr_regs[port] |= mask;
  } else {
    *ddr_regs[port] &= (uint8_t)~mask;
    if (mode == INPUT_PULLUP)
      *port_regs[port] |= mask;
    else
      *port_regs[port] &= (uint8_t)~mask;
  }
  SREG = sreg;
}

void digitalWrite(uint8_t pin, uint8_t value) {
  if (pin >= CORE_NUM_DIGITAL)
    return;
  uint8_t port = tavrin_pin_port(pin), mask = tavrin_pin_mask(pin);
  uint8_t sreg = SREG;
  cli();
  if (value)
    *port_regs[port] |= mask;
  else
    *port_regs[port] &= (uint8_t)~mask;
  SREG = sreg;
}

int digitalRead(uint8_t pin) {
  if (pin >= CORE_NUM_DIGITAL)
    return LOW;
  return (*pin_regs[tavrin_pin_port(pin)] & tavrin_pin_mask(pin)) ? HIGH : LOW;
}

void usbReboot(void) {
  /* The USB loader starts after a watchdog reset with this flag set. */
  cli();
  UDCON = _BV(DETACH);
  USBCON = _BV(FRZCLK);
  _delay_ms(15);
  MCUSR = 0;
  wdt_enable(WDTO_15MS);
  for (;;)
    ;
}

void init(void) {
  TCCR0A = _BV(WGM01) | _BV(WGM00); /* fast PWM, also used by analogWrite */
  TCCR0B = _BV(CS01) | _BV(CS00);   /* F_CPU / 64 */
  TIMSK0 = _BV(TOIE0);
  ADCSRA = _BV(ADEN) | _BV(ADPS2) | _BV(ADPS1) | _BV(ADPS0); /* F_CPU / 128 */
  sei();
}
