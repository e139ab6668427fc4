/*
** A private X server for window tests: each test process starts its own
** Xvfb (-displayfd picks a free display), so tests that ctest runs in
** parallel never click into each other's windows.
*/
#ifndef TK_TEST_XVFB_ENV_H
#define TK_TEST_XVFB_ENV_H

#include <FL/Fl.H>

/* Starts Xvfb and sets DISPLAY; returns false when it cannot. */
bool start_private_xvfb(void);
void stop_private_xvfb(void);

/* Runs the event loop until pred() holds or seconds pass; returns pred(). */
template <class Pred> bool pump_until(Pred pred, double seconds = 5.0) {
  double waited = 0;
  while (!pred() && waited < seconds) {
    Fl::wait(0.02);
    waited += 0.02;
  }
  return pred();
}

#endif
