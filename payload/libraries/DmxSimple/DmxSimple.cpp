/*
 * DmxSimple: bit-banged DMX512 output (250 kbit/s, 8N2) from a timer
 * interrupt. Each interrupt sends a break and the start code, or a run of
 * channel bytes, and returns before the sketch notices the pause.
 */
#include <avr/interrupt.h>
#include <util/delay.h>

#include "DmxSimple.h"
#include "WProgram.h"

static volatile uint8_t dmx_values[DMX_SIZE];
static volatile int dmx_max = 16;
static volatile int dmx_next; // 0: send the break next
static uint8_t dmx_pin = 3;
static bool dmx_started;

DmxSimpleClass DmxSimple;

// One byte at 4 us per bit, with interrupts off for its 44 us.
static void send_byte(uint8_t value) {
  digitalWrite(dmx_pin, LOW); // start bit
  _delay_us(4);
  for (uint8_t bit = 0; bit < 8; bit++) {
    digitalWrite(dmx_pin, (value >> bit) & 1);
    _delay_us(3); // digitalWrite itself takes about one microsecond
  }
  digitalWrite(dmx_pin, HIGH); // two stop bits
  _delay_us(8);
}

ISR(TIMER2_OVF_vect) {
  if (dmx_next == 0) {
    digitalWrite(dmx_pin, LOW); // break: at least 88 us
    _delay_us(100);
    digitalWrite(dmx_pin, HIGH);
    _delay_us(12);
    send_byte(0); // start code
    dmx_next = 1;
    return;
  }
  for (uint8_t n = 0; n < 8 && dmx_next <= dmx_max; n++, dmx_next++)
    send_byte(dmx_values[dmx_next - 1]);
  if (dmx_next > dmx_max)
    dmx_next = 0;
}

static void start() {
  pinMode(dmx_pin, OUTPUT);
  digitalWrite(dmx_pin, HIGH);
  TCCR2A = 0;
  TCCR2B = _BV(CS22); // F_CPU / 64: an interrupt about every 1 ms
  TIMSK2 = _BV(TOIE2);
  dmx_started = true;
}

void DmxSimpleClass::usePin(uint8_t pin) {
  dmx_pin = pin;
  if (dmx_started)
    pinMode(pin, OUTPUT);
}

void DmxSimpleClass::maxChannel(int channel) {
  if (channel < 1)
    channel = 1;
  if (channel > DMX_SIZE)
    channel = DMX_SIZE;
  dmx_max = channel;
}

void DmxSimpleClass::write(int channel, uint8_t value) {
  if (!dmx_started)
    start();
  if (channel < 1 || channel > DMX_SIZE)
    return;
  dmx_values[channel - 1] = value;
  if (channel > dmx_max)
    dmx_max = channel;
}
