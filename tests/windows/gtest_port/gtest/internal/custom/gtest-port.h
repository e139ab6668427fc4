/*
** GoogleTest's port settings for the Windows tests, found ahead of its own
** empty file of the same name.
**
** The win32 thread model's C++ runtime (cmake/mingw-common.cmake) has no
** std::mutex or std::condition_variable, and GoogleTest's Notification is
** their one user on Windows (its locks and thread-local values are Win32
** calls already). Given here over a Win32 event, GoogleTest keeps its
** thread safety and its death tests, which need each other on Windows.
*/
#ifndef TAVRINKIT_GTEST_CUSTOM_PORT_H
#define TAVRINKIT_GTEST_CUSTOM_PORT_H

#include <windows.h>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

/* Made and destroyed by the controlling thread, which calls Notify once;
** the threads it started wait for that. */
class Notification {
public:
  Notification() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Notification() { CloseHandle(event_); }
  Notification(const Notification &) = delete;
  Notification &operator=(const Notification &) = delete;

  void Notify() { SetEvent(event_); }
  void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

private:
  HANDLE event_;
};

} // namespace internal
} // namespace testing

#endif /* TAVRINKIT_GTEST_CUSTOM_PORT_H */
