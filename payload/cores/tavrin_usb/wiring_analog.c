/*
 * wiring_analog.c: analog inputs (port F through the ADC) and PWM output
 * on the pins that timer 0 drives.
 */
#include "pins_tavrin.h"
#include "wiring.h"

int analogRead(uint8_t channel) {
  if (channel >= CORE_NUM_ANALOG)
    return 0;
  ADMUX = _BV(REFS0) | (channel & 7); /* AVcc reference */
  ADCSRA |= _BV(ADSC);
  while (ADCSRA & _BV(ADSC))
    ;
  uint8_t low = ADCL; /* ADCL first: reading it locks ADCH */
  uint8_t high = ADCH;
  return (high << 8) | low;
}

void analogWrite(uint8_t pin, int value) {
  pinMode(pin, OUTPUT);
  if (value <= 0) {
    digitalWrite(pin, LOW);
  } else if (value >= 255) {
    digitalWrite(pin, HIGH);
  } else if (pin == 0) { /* PD0 is OC0B */
    TCCR0A |= _BV(COM0B1);
    OCR0B = (uint8_t)value;
  } else if (pin == 15) { /* PB7 is OC0A */
    TCCR0A |= _BV(COM0A1);
    OCR0A = (uint8_t)value;
  } else {
    digitalWrite(pin, value < 128 ? LOW : HIGH);
  }
}
