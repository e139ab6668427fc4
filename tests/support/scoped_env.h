/*
** One environment variable set (or unset, for a null value) for the life of
** the object, then given back as it was: for the test fixtures that point
** our Linux layer somewhere of their own.
*/
#ifndef TK_TEST_SCOPED_ENV_H
#define TK_TEST_SCOPED_ENV_H

#include <stdlib.h>

#include <string>

class ScopedEnv {
public:
  ScopedEnv(const char *name, const char *value) : name_(name) {
    const char *old = getenv(name);
    had_old_ = old != nullptr;
    if (old)
      old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_old_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
  std::string name_;
  bool had_old_ = false;
  std::string old_;
};

#endif
