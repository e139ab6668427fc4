/*
 * ShiftPWM: software PWM on the outputs of chained 74HC595 shift
 * registers, so that a few pins dim dozens of LEDs. A timer interrupt
 * shifts out one PWM step for every output at a time.
 */
#ifndef ShiftPWM_h
#define ShiftPWM_h

#include <inttypes.h>

#define SHIFTPWM_MAX_REGISTERS 8

class ShiftPWMClass {
public:
  // data, clock, latch: the pins wired to the registers' SER, SRCLK and
  // RCLK; registers: how many are chained; levels: PWM steps (2 to 256).
  void begin(uint8_t data, uint8_t clock, uint8_t latch, uint8_t registers,
             uint16_t levels = 32);
  // Sets output (0 to 8 x registers - 1) to a duty of value / levels.
  void set(uint8_t output, uint8_t value);
  void setAll(uint8_t value);
  // Called by the timer interrupt: one PWM step.
  void step();

private:
  uint8_t duty[SHIFTPWM_MAX_REGISTERS * 8];
  uint8_t data, clock, latch, registers;
  uint16_t levels;
  uint16_t counter;
};

extern ShiftPWMClass ShiftPWM;

#endif
