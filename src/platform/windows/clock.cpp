/*
** clock_gettime for the Windows build.
**
** The runtime has no clock_gettime; mingw-w64 takes it from winpthreads,
** which the programs do not link (its clock calls GetTickCount64, which
** Windows XP lacks). This one reads the calls XP already has: the
** performance counter for CLOCK_MONOTONIC (the tick count where the
** counter fails, which no XP or later system does) and the system time
** for CLOCK_REALTIME.
*/
#include <windows.h>

#include <errno.h>
#include <time.h>

namespace {

/* 100-nanosecond units from 1601-01-01 to 1970-01-01. */
const unsigned long long unix_epoch_in_filetime = 116444736000000000ULL;

void split(unsigned long long count, unsigned long long per_second, struct timespec *t) {
  t->tv_sec = (time_t)(count / per_second);
  /* The remainder is below per_second, so the product stays in 64 bits for
  ** any counter of up to 18 GHz. */
  t->tv_nsec = (long)((count % per_second) * 1000000000ULL / per_second);
}

} // namespace

extern "C" int clock_gettime(clockid_t clock, struct timespec *t) {
  if (clock == CLOCK_MONOTONIC) {
    LARGE_INTEGER frequency, counter;
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0 &&
        QueryPerformanceCounter(&counter))
      split((unsigned long long)counter.QuadPart, (unsigned long long)frequency.QuadPart,
            t);
    else
      split(GetTickCount(), 1000, t);
    return 0;
  }
  if (clock == CLOCK_REALTIME) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    unsigned long long units =
        ((unsigned long long)now.dwHighDateTime << 32 | now.dwLowDateTime) -
        unix_epoch_in_filetime;
    split(units, 10000000ULL, t);
    return 0;
  }
  errno = EINVAL;
  return -1;
}
