/*
 * ShiftPWM: each step compares every output's duty with a running
 * counter and shifts the resulting bits out, last register first.
 */
#include <avr/interrupt.h>

#include "ShiftPWM.h"
#include "WProgram.h"

ShiftPWMClass ShiftPWM;

ISR(TIMER1_COMPA_vect) { ShiftPWM.step(); }

void ShiftPWMClass::begin(uint8_t d, uint8_t c, uint8_t l, uint8_t r, uint16_t lv) {
  data = d;
  clock = c;
  latch = l;
  registers = r > SHIFTPWM_MAX_REGISTERS ? SHIFTPWM_MAX_REGISTERS : r;
  levels = lv < 2 ? 2 : (lv > 256 ? 256 : lv);
  counter = 0;
  setAll(0);
  pinMode(data, OUTPUT);
  pinMode(clock, OUTPUT);
  pinMode(latch, OUTPUT);
  // Timer 1 in CTC mode: 60 full PWM cycles per second.
  TCCR1A = 0;
  TCCR1B = _BV(WGM12) | _BV(CS10);
  OCR1A = (uint16_t)(F_CPU / (60UL * levels) - 1);
  TIMSK1 = _BV(OCIE1A);
}

void ShiftPWMClass::set(uint8_t output, uint8_t value) {
  if (output < registers * 8)
    duty[output] = value;
}

void ShiftPWMClass::setAll(uint8_t value) {
  for (uint8_t i = 0; i < SHIFTPWM_MAX_REGISTERS * 8; i++)
    duty[i] = value;
}

void ShiftPWMClass::step() {
  digitalWrite(latch, LOW);
  for (int out = registers * 8 - 1; out >= 0; out--) {
    digitalWrite(data, duty[out] > counter ? HIGH : LOW);
    digitalWrite(clock, HIGH);
    digitalWrite(clock, LOW);
  }
  digitalWrite(latch, HIGH);
  if (++counter >= levels)
    counter = 0;
}
