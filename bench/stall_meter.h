// The UI thread's longest stall, for the timing tools: a 1 ms timer on the
// UI thread and the longest gap between its ticks.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <thread>

class StallMeter {
public:
  StallMeter()
  {
    QObject::connect(&m_Ticker, &QTimer::timeout, [this] {
      m_Longest = std::max(m_Longest, m_SinceTick.nsecsElapsed());
      m_SinceTick.restart();
    });
    m_SinceTick.start();
    m_Ticker.start(1);
  }
  double LongestMs() const { return double(m_Longest) / 1e6 - 1.0; }

private:
  QTimer m_Ticker;
  QElapsedTimer m_SinceTick;
  qint64 m_Longest = 0;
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
