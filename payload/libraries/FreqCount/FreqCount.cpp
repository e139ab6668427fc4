/*
 * FreqCount: timer 1 counts the edges on its T1 input, and timer 2
 * interrupts every millisecond to close the gate after gate_ms of them.
 * Overflows of the 16-bit counter are added in software, so counts above
 * 65535 per gate are correct.
 */
#include <avr/interrupt.h>

#include "FreqCount.h"
#include "WProgram.h"

FreqCountClass FreqCount;

static volatile uint32_t count_ready;
static volatile uint8_t count_new;
static volatile uint16_t overflows;
static uint16_t gate_length;
static volatile uint16_t gate_elapsed;

ISR(TIMER1_OVF_vect) { overflows++; }

ISR(TIMER2_COMPA_vect) {
  if (++gate_elapsed < gate_length)
    return;
  uint16_t low = TCNT1;
  uint16_t high = overflows;
  if ((TIFR1 & _BV(TOV1)) && low < 0x8000)
    high++; // the counter wrapped just now
  TCNT1 = 0;
  TIFR1 = _BV(TOV1);
  overflows = 0;
  gate_elapsed = 0;
  count_ready = ((uint32_t)high << 16) | low;
  count_new = 1;
}

void FreqCountClass::begin(uint16_t gate_ms) {
  gate_length = gate_ms ? gate_ms : 1;
  gate_elapsed = 0;
  count_new = 0;
  overflows = 0;
  TCCR1A = 0;
  TCCR1B = _BV(CS12) | _BV(CS11) | _BV(CS10); // clock from T1, rising edge
  TCNT1 = 0;
  TIMSK1 = _BV(TOIE1);
  TCCR2A = _BV(WGM21); // CTC
  TCCR2B = _BV(CS22);  // F_CPU / 64
  OCR2A = F_CPU / 64 / 1000 - 1;
  TIMSK2 = _BV(OCIE2A);
}

uint8_t FreqCountClass::available() { return count_new; }

uint32_t FreqCountClass::read() {
  uint8_t sreg = SREG;
  cli();
  uint32_t c = count_ready;
  count_new = 0;
  SREG = sreg;
  return c;
}

void FreqCountClass::end() {
  TIMSK1 = 0;
  TIMSK2 = 0;
  TCCR1B = 0;
  TCCR2B = 0;
}
