// Holds every open of one picture file, as a stalled network mount would
// (files::StallOpensForReading), and lifts the stall by itself after a
// deadline: a test of something that must not wait for the stalled reader
// then fails instead of hanging.
#pragma once

#include "platform/Files.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class StalledOpen {
public:
  explicit StalledOpen(const std::string& path, std::chrono::seconds deadline = std::chrono::seconds(60))
  {
    files::StallOpensForReading(path);
    m_Watchdog = std::thread([this, deadline] {
      std::unique_lock lock(m_Lock);
      if (!m_Done.wait_for(lock, deadline, [this] { return m_Lifted; })) {
        m_LiftedByDeadline = true;
        files::StallOpensForReading({});
      }
    });
  }
  ~StalledOpen()
  {
    Lift();
    m_Watchdog.join();
  }
  StalledOpen(const StalledOpen&) = delete;
  StalledOpen& operator=(const StalledOpen&) = delete;

  void Lift()
  {
    {
      std::lock_guard lock(m_Lock);
      m_Lifted = true;
    }
    files::StallOpensForReading({});
    m_Done.notify_all();
  }
  // True when the deadline had to end the stall: something waited for it.
  bool LiftedByDeadline()
  {
    std::lock_guard lock(m_Lock);
    return m_LiftedByDeadline;
  }

private:
  std::mutex m_Lock;
  std::condition_variable m_Done;
  bool m_Lifted = false;
  bool m_LiftedByDeadline = false;
  std::thread m_Watchdog;
};
