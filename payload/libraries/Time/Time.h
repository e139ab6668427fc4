/*
 * Time: calendar time for sketches. The library counts seconds since
 * 1970-01-01 00:00 from millis(), converts them to a date and back, and
 * can take the time from a function that asks a clock chip or the
 * computer.
 */
#ifndef _Time_h
#define _Time_h

#include <inttypes.h>

typedef unsigned long time_t;

struct tmElements_t {
  uint8_t Second; // 0 to 59
  uint8_t Minute; // 0 to 59
  uint8_t Hour;   // 0 to 23
  uint8_t Wday;   // 1 (Sunday) to 7
  uint8_t Day;    // 1 to 31
  uint8_t Month;  // 1 to 12
  uint8_t Year;   // years since 1970
};

typedef time_t (*getExternalTime)();

// The current time, in seconds since 1970.
time_t now();
void setTime(time_t t);
void setTime(int hr, int min, int sec, int day, int month, int yr);
int hour();
int minute();
int second();
int day();
int month();
int year();
int weekday();
// Splits a time into its fields, and the fields back into a time.
void breakTime(time_t t, tmElements_t &tm);
time_t makeTime(const tmElements_t &tm);
// Asks `source` for the time every `interval` seconds.
void setSyncProvider(getExternalTime source);
void setSyncInterval(time_t interval);
// True once the time was set or synchronised.
bool timeSet();

#endif
