/*
 * FreqCount: measures the frequency of a digital signal by counting its
 * rising edges with a hardware counter during a fixed gate time.
 */
#ifndef FreqCount_h
#define FreqCount_h

#include <inttypes.h>

class FreqCountClass {
public:
  // gate_ms: the counting time; 1000 gives the frequency in Hz.
  static void begin(uint16_t gate_ms);
  // True when a new count is ready since the last read().
  static uint8_t available();
  // The edges counted during the last full gate time.
  static uint32_t read();
  static void end();
};

extern FreqCountClass FreqCount;

#endif
