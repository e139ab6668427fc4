/*
 * Tlc5940: the grey-scale data goes out 12 bits per channel, highest
 * channel first, most significant bit first. The chips count their PWM
 * cycle on GSCLK; timer 2 toggles it and restarts the cycle with BLANK.
 */
#include "Tlc5940.h"
#include "WProgram.h"

Tlc5940 Tlc;

void Tlc5940::init(uint8_t sin_, uint8_t sclk_, uint8_t xlat_, uint8_t blank_,
                   uint8_t gsclk_, uint16_t initial) {
  sin = sin_;
  sclk = sclk_;
  xlat = xlat_;
  blank = blank_;
  gsclk = gsclk_;
  pinMode(sin, OUTPUT);
  pinMode(sclk, OUTPUT);
  pinMode(xlat, OUTPUT);
  pinMode(blank, OUTPUT);
  pinMode(gsclk, OUTPUT);
  digitalWrite(blank, HIGH); // outputs off until the first update
  setAll(initial);
  update();
  // Timer 2 toggles OC2B (the GSCLK pin) at F_CPU / 2.
  TCCR2A = _BV(COM2B0) | _BV(WGM21);
  TCCR2B = _BV(CS20);
  OCR2A = 0;
}

void Tlc5940::clear() { setAll(0); }

void Tlc5940::set(uint8_t channel, uint16_t value) {
  if (channel < 16 * NUM_TLCS)
    values[channel] = value > 4095 ? 4095 : value;
}

uint16_t Tlc5940::get(uint8_t channel) const {
  return channel < 16 * NUM_TLCS ? values[channel] : 0;
}

void Tlc5940::setAll(uint16_t value) {
  for (uint8_t i = 0; i < 16 * NUM_TLCS; i++)
    set(i, value);
}

void Tlc5940::shift12(uint16_t value) {
  for (int8_t bit = 11; bit >= 0; bit--) {
    digitalWrite(sin, (value >> bit) & 1);
    digitalWrite(sclk, HIGH);
    digitalWrite(sclk, LOW);
  }
}

void Tlc5940::update() {
  for (int ch = 16 * NUM_TLCS - 1; ch >= 0; ch--)
    shift12(values[ch]);
  digitalWrite(blank, HIGH);
  digitalWrite(xlat, HIGH); // latch the new values
  digitalWrite(xlat, LOW);
  digitalWrite(blank, LOW); // restart the PWM cycle
}
