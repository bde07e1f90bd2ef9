// The UI thread's longest stall, for the timing tools: a 1 ms timer on the
// UI thread and the longest gap between its ticks. On a busy machine a gap
// is as much the scheduler's as ours, so the most processor time the UI
// thread spent between two ticks is kept too: the stall a quiet machine
// would see.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <thread>

class StallMeter {
public:
  StallMeter()
  {
    QObject::connect(&m_Ticker, &QTimer::timeout, [this] {
      m_Longest = std::max(m_Longest, m_SinceTick.nsecsElapsed());
      m_SinceTick.restart();
      const qint64 worked = ThreadNs();
      m_LongestWork = std::max(m_LongestWork, worked - m_WorkAtTick);
      m_WorkAtTick = worked;
    });
    m_SinceTick.start();
    m_WorkAtTick = ThreadNs();
    m_Ticker.start(1);
  }
  double LongestMs() const { return double(m_Longest) / 1e6 - 1.0; }
  // The most processor time the UI thread used between two ticks.
  double LongestWorkMs() const { return double(m_LongestWork) / 1e6; }

private:
  static qint64 ThreadNs()
  {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
  }

  QTimer m_Ticker;
  QElapsedTimer m_SinceTick;
  qint64 m_Longest = 0;
  qint64 m_WorkAtTick = 0;
  qint64 m_LongestWork = 0;
};

// The machine's own floor: the same timer for 2 s beside one busy thread
// that is not ours.
inline double MachineFloorMs()
{
  std::atomic<bool> stop = false;
  std::thread busy([&stop] {
    volatile unsigned spin = 0;
    while (!stop.load(std::memory_order_relaxed))
      spin = spin + 1;
  });
  StallMeter meter;
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 2000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  stop = true;
  busy.join();
  return meter.LongestMs();
}
