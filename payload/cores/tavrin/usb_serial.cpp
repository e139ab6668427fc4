/*
 * usb_serial.cpp: "Serial" over the CDC data endpoints. Endpoint 3 takes
 * data from the computer, endpoint 4 sends to it. A write waits at most
 * 50 ms for room, so a sketch does not hang when nothing reads the port.
 */
#include <avr/interrupt.h>
#include <avr/io.h>

#include "usb_serial.h"
#include "wiring.h"

#define RX_ENDPOINT 3
#define TX_ENDPOINT 4
#define TX_TIMEOUT_MS 50

usb_serial_class Serial;

int usb_serial_class::available() {
  if (!usb_configured())
    return 0;
  uint8_t sreg = SREG;
  cli();
  UENUM = RX_ENDPOINT;
  int n = UEBCLX;
  SREG = sreg;
  return n;
}

int usb_serial_class::read() {
  if (!usb_configured())
    return -1;
  uint8_t sreg = SREG;
  cli();
  UENUM = RX_ENDPOINT;
  if (!(UEINTX & _BV(RWAL))) {
    SREG = sreg;
    return -1;
  }
  uint8_t c = UEDATX;
  if (!(UEINTX & _BV(RWAL)))
    UEINTX = 0x6B; /* bank empty: hand it back to the controller */
  SREG = sreg;
  return c;
}

void usb_serial_class::flush() {
  uint8_t sreg = SREG;
  cli();
  UENUM = RX_ENDPOINT;
  while (UEINTX & _BV(RWAL))
    UEINTX = 0x6B;
  SREG = sreg;
}

void usb_serial_class::write(uint8_t c) {
  if (!usb_configured())
    return;
  unsigned long start = millis();
  uint8_t sreg = SREG;
  cli();
  UENUM = TX_ENDPOINT;
  while (!(UEINTX & _BV(RWAL))) {
    SREG = sreg;
    if (millis() - start > TX_TIMEOUT_MS)
      return; /* nobody is reading: drop the byte */
    cli();
    UENUM = TX_ENDPOINT;
  }
  UEDATX = c;
  if (!(UEINTX & _BV(RWAL)))
    UEINTX = 0x3A; /* bank full: send it */
  SREG = sreg;
}
