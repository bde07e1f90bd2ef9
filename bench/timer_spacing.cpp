// How evenly our periodic timer ticks at the transition engine's 8 ms: runs
// 1,000 ticks and prints the spacing between them (median, 99th percentile,
// extremes), how late the ticks are against start + k x 8 ms and against
// their own deadlines, and the drift of the last tick.
// Usage: timer_spacing [ticks] [delay ms]
#include "platform/MMTimer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Record {
  std::vector<Clock::time_point> times;
  std::atomic<int> count{0};
};

void Tick(uint32_t id, uint32_t, uintptr_t user, uintptr_t, uintptr_t)
{
  const Clock::time_point now = Clock::now();
  auto& record = *reinterpret_cast<Record*>(user);
  const int k = record.count;
  if (k >= int(record.times.size()))
    return;
  record.times[size_t(k)] = now;
  if (k + 1 == int(record.times.size()))
    mmtimer::timeKillEvent(id);
  record.count = k + 1;
}

double Ms(Clock::duration d)
{
  return std::chrono::duration<double, std::milli>(d).count();
}

// The value below which the given share of the sorted values lie.
double Percentile(const std::vector<double>& sorted, double share)
{
  const size_t at = std::min(sorted.size() - 1, size_t(share * double(sorted.size() - 1) + 0.5));
  return sorted[at];
}

void Print(const char* what, std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  std::printf("%-22s min %7.3f  median %7.3f  p99 %7.3f  max %7.3f ms\n", what, values.front(), Percentile(values, 0.5),
              Percentile(values, 0.99), values.back());
}

}  // namespace

int main(int argc, char** argv)
{
  const int ticks = argc > 1 ? std::atoi(argv[1]) : 1000;
  const uint32_t delay = argc > 2 ? uint32_t(std::atoi(argv[2])) : 8;
  if (ticks < 2 || delay == 0) {
    std::fprintf(stderr, "usage: timer_spacing [ticks >= 2] [delay ms > 0]\n");
    return 2;
  }

  Record record;
  record.times.resize(size_t(ticks));
  mmtimer::TIMECAPS caps{};
  mmtimer::timeGetDevCaps(&caps, sizeof caps);
  mmtimer::timeBeginPeriod(caps.wPeriodMin);
  const Clock::time_point start = Clock::now();
  if (mmtimer::timeSetEvent(delay, caps.wPeriodMin, Tick, reinterpret_cast<uintptr_t>(&record),
                            mmtimer::TIME_PERIODIC) == 0) {
    std::fprintf(stderr, "no timer\n");
    return 1;
  }
  while (mmtimer::EventCount() != 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  mmtimer::timeEndPeriod(caps.wPeriodMin);

  // Tick k is due at start + k x delay. After a stall the timer fires the
  // late tick and one more at once, and drops the other missed deadlines; so
  // each tick is also measured against the latest deadline before it, its
  // place on the grid, and the dropped deadlines are counted at the end.
  const std::chrono::milliseconds period(delay);
  std::vector<double> spacing, lateness, offGrid;
  for (int k = 0; k < ticks; ++k) {
    const Clock::duration since = record.times[size_t(k)] - start;
    if (k > 0)
      spacing.push_back(Ms(record.times[size_t(k)] - record.times[size_t(k - 1)]));
    lateness.push_back(Ms(since - (k + 1) * period));
    offGrid.push_back(Ms(since % period));
  }
  const long long lastSlot = (record.times.back() - start) / period;
  std::printf("%d ticks of %u ms\n", ticks, delay);
  Print("spacing", spacing);
  Print("lateness, tick k", lateness);
  Print("lateness, grid", offGrid);
  std::printf("last tick at %.3f ms, %+.3f ms from start + %d x %u ms: %lld deadlines dropped after stalls, "
              "%.3f ms behind its own deadline\n",
              Ms(record.times.back() - start), lateness.back(), ticks, delay, lastSlot - ticks, offGrid.back());
  return 0;
}
