/*
 * usb_dev.c: the USB device side of a Tavrin board: its device descriptor
 * and the start of the USB controller. The ids are test ids reserved for
 * private testing. This sample core leaves out the control-request
 * handler that answers the computer's enumeration.
 */
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/pgmspace.h>

#include "usb_serial.h"

static const uint8_t PROGMEM device_descriptor[18] = {
    18,            /* bLength */
    1,             /* bDescriptorType: device */
    0x00, 0x02,    /* bcdUSB 2.00 */
    2,             /* bDeviceClass: communications (CDC) */
    0,    0,       /* subclass, protocol */
    32,            /* bMaxPacketSize0 */
    0x09, 0x12,    /* idVendor 0x1209 */
    0x01, 0x00,    /* idProduct 0x0001 */
    0x00, 0x01,    /* bcdDevice 1.00 */
    1,    2,    3, /* manufacturer, product, serial number strings */
    1              /* bNumConfigurations */
};

static volatile uint8_t configuration;

const uint8_t *usb_device_descriptor(void) { return device_descriptor; }

uint8_t usb_configured(void) { return configuration; }

void usb_init(void) {
  UHWCON = _BV(UVREGE);                         /* pad regulator on */
  USBCON = _BV(USBE) | _BV(FRZCLK);             /* controller on, clock frozen */
  PLLCSR = _BV(PLLE) | _BV(PLLP2) | _BV(PLLP0); /* 16 MHz crystal: PLL on */
  while (!(PLLCSR & _BV(PLOCK)))
    ;                                /* wait for the PLL to lock */
  USBCON = _BV(USBE) | _BV(OTGPADE); /* clock running */
  UDCON = 0;                         /* attach: full speed */
  configuration = 0;
  UDIEN = _BV(EORSTE) | _BV(SOFE);
  sei();
}

/* Bus reset: the computer starts over, so the device is unconfigured. */
ISR(USB_GEN_vect) {
  uint8_t flags = UDINT;
  UDINT = 0;
  if (flags & _BV(EORSTI))
    configuration = 0;
}
