/*
 * Time: seconds since 1970 kept from millis(). Dates use the Gregorian
 * rule for leap years, which is exact from 1970 to 2099 and beyond.
 */
#include "Time.h"
#include "WProgram.h"

// Keeps a software clock: now() moves sys_time on by the seconds that millis() has gained and asks
// the sync source once next_sync is reached. breakTime() and makeTime() convert between that count
// and calendar fields; hour() to weekday() read the clock through both now() and breakTime().
static time_t sys_time; // seconds at prev_millis
static unsigned long prev_millis;
static time_t next_sync;
static time_t sync_interval = 300;
static getExternalTime sync_source;
static bool time_is_set;

static const uint8_t month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

static bool leap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

void breakTime(time_t t, tmElements_t &tm) {
  tm.Second = t % 60;
  t /= 60;
  tm.Minute = t % 60;
  t /= 60;
  tm.Hour = t % 24;
  t /= 24; // days since 1970-01-01, a Thursday
  // Sunday is 1: day 0 gives (0 + 4) % 7 + 1 = 5, Thursday.
  tm.Wday = (uint8_t)((t + 4) % 7 + 1);
  int year = 1970;
  for (;;) {
    unsigned days = leap(year) ? 366 : 365;
    if (t < days)
      break;
    t -= days;
    year++;
  }
  tm.Year = (uint8_t)(year - 1970);
  uint8_t m = 0;
  for (;;) {
    uint8_t len = month_days[m] + (m == 1 && leap(year) ? 1 : 0);
    if (t < len)
      break;
    t -= len;
    m++;
  }
  tm.Month = m + 1;
  tm.Day = (uint8_t)(t + 1);
}

time_t makeTime(const tmElements_t &tm) {
  int year = 1970 + tm.Year;
  time_t days = 0;
  for (int y = 1970; y < year; y++)
    days += leap(y) ? 366 : 365;
  for (uint8_t m = 1; m < tm.Month; m++)
    days += month_days[m - 1] + (m == 2 && leap(year) ? 1 : 0);
  days += tm.Day - 1;
  return ((days * 24 + tm.Hour) * 60 + tm.Minute) * 60 + tm.Second;
}

time_t now() {
  unsigned long ms = millis();
  // The remainder stays in prev_millis for the next call: 2500 ms adds 2 seconds and leaves 500
  // ms. The unsigned difference survives a wrap of millis(), but a whole wrap period without a
  // call is lost.
  while (ms - prev_millis >= 1000) {
    sys_time++;
    prev_millis += 1000;
  }
  if (sync_source && sys_time >= next_sync) {
    time_t t = sync_source();
    // Zero means the source had no time; the clock runs on unchanged.
    if (t) {
      setTime(t);
    } else {
      next_sync = sys_time + sync_interval; // try again later
    }
  }
  return sys_time;
}

void setTime(time_t t) {
  sys_time = t;
  prev_millis = millis();
  next_sync = t + sync_interval;
  time_is_set = true;
}

void setTime(int hr, int min, int sec, int dy, int mnth, int yr) {
  tmElements_t tm;
  // Both 24 and 2024 give 54.
  tm.Year = (uint8_t)(yr > 99 ? yr - 1970 : yr + 30); // two digits: 20yy
  tm.Month = (uint8_t)mnth;
  tm.Day = (uint8_t)dy;
  tm.Hour = (uint8_t)hr;
  tm.Minute = (uint8_t)min;
  tm.Second = (uint8_t)sec;
  setTime(makeTime(tm));
}

// Each call reads the clock anew, so hour() followed by minute() can straddle a tick; breakTime()
// on one now() value gives matching fields.
static tmElements_t fields() {
  tmElements_t tm;
  breakTime(now(), tm);
  return tm;
}

int hour() { return fields().Hour; }
int minute() { return fields().Minute; }
int second() { return fields().Second; }
int day() { return fields().Day; }
int month() { return fields().Month; }
int year() { return 1970 + fields().Year; }
int weekday() { return fields().Wday; }

void setSyncProvider(getExternalTime source) {
  sync_source = source;
  // Makes a sync due at once, so the now() below already asks the source.
  next_sync = sys_time;
  now();
}

void setSyncInterval(time_t interval) {
  sync_interval = interval;
  next_sync = sys_time + interval;
}

bool timeSet() { return time_is_set; }
