/*
 * usb_serial.h: the USB serial port of a Tavrin board, seen by sketches
 * as "Serial". The computer sees a CDC ACM device, so the driver that the
 * installer offers (cdc_acm_class.inf) is all Windows needs.
 */
#ifndef usb_serial_h
#define usb_serial_h

#include <inttypes.h>

#ifdef __cplusplus
extern "C" {
#endif
/* Starts the USB controller and waits for nothing: the computer configures
** the device in the background (usb_configured() tells when). */
void usb_init(void);
/* 1 once the computer has chosen a configuration, else 0. */
uint8_t usb_configured(void);
#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include "Print.h"

class usb_serial_class : public Print {
public:
  /* The rate is ignored: data moves at USB speed. */
  void begin(long) {}
  void end() {}
  /* Bytes waiting in the receive endpoint. */
  int available();
  /* The next byte, or -1 when none is waiting. */
  int read();
  /* Drops everything not read yet. */
  void flush();
  virtual void write(uint8_t c);
  using Print::write;
};

extern usb_serial_class Serial;
#endif

#endif
