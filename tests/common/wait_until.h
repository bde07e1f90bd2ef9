// Waits for a condition that another thread, or a call posted to this one,
// makes true. The limit is only there so that a fault fails the test
// instead of hanging it; it says nothing of speed.
#pragma once

#ifdef QT_CORE_LIB
#include <QCoreApplication>
#endif

#include <chrono>
#include <functional>
#include <thread>

inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(30))
{
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
#ifdef QT_CORE_LIB
    // What the condition waits for often comes as a posted call or a queued
    // signal, which only the event loop delivers.
    if (QCoreApplication::instance())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
#endif
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
