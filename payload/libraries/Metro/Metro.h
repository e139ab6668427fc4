/*
 * Metro: a metronome for sketches. It answers "is it time yet?" without
 * blocking, so several jobs can run at their own pace inside loop().
 */
#ifndef Metro_h
#define Metro_h

class Metro {
public:
  explicit Metro(unsigned long interval_ms);
  // True once per interval; the next interval counts from the planned
  // tick, not from the call, so the pace does not drift.
  bool check();
  void interval(unsigned long interval_ms);
  // Starts a new interval now.
  void reset();

private:
  unsigned long previous;
  unsigned long length;
};

#endif
