// How evenly the transition engine's 8 ms ticks come.
//
// timer_spacing [ticks] [delay ms]
//   Our periodic timer alone: runs 1,000 ticks and prints the spacing
//   between them (median, 99th percentile, extremes), how late the ticks are
//   against start + k x 8 ms and against their own deadlines, and the drift
//   of the last tick.
//
// timer_spacing --transitions [rounds]
//   The engine drawing 1920 x 1080 transitions, all sixteen effects a round,
//   ticked by our timer on its own thread (as the viewer runs it) and by a
//   Qt::PreciseTimer on the UI thread, one round of each in turn. In both,
//   the UI thread copies what each tick drew to a window-sized image, as the
//   viewer's repaint does. Prints the spacing of the ticks within each
//   transition and each transition's length against its ticks x 8 ms.
#include "platform/MMTimer.h"
#include "transitions/Switchpic.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QMetaObject>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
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

int TimerAlone(int ticks, uint32_t delay)
{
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

constexpr int Width = 1920;
constexpr int Height = 1080;

// The viewer's two images, and its repaint: what a tick drew is copied to
// the window (here an image of its size) on the UI thread, once for however
// many ticks came before the repaint did.
class Screen : public TransitionView {
public:
  Screen() : m_Source(Width, Height, QImage::Format_RGB32), m_Surface(Width, Height, QImage::Format_RGB32)
  {
    m_Window = QImage(Width, Height, QImage::Format_RGB32);
    m_Window.fill(Qt::black);
  }

  void Reset(int round)
  {
    std::lock_guard lock(m_Lock);
    m_Source.fill(round % 2 ? 0xFF336699 : 0xFF996633);
    m_Surface.fill(round % 2 ? 0xFF996633 : 0xFF336699);
  }

  QImage& TransitionSource() override { return m_Source; }
  QImage& TransitionDestination() override { return m_Surface; }
  std::mutex& SurfaceLock() override { return m_Lock; }
  void SurfaceChanged(const QRect& area) override
  {
    m_Dirty |= area;
    if (!m_RepaintPosted.exchange(true))
      QMetaObject::invokeMethod(
        &m_Context, [this] { Repaint(); }, Qt::QueuedConnection);
  }

  // Ticks on the timer's thread stamp their start here.
  std::vector<Clock::time_point> stamps;

private:
  void Repaint()
  {
    m_RepaintPosted = false;
    std::lock_guard lock(m_Lock);
    const QRect dirty = std::exchange(m_Dirty, QRect());
    if (dirty.isEmpty())
      return;
    QPainter painter(&m_Window);
    painter.drawImage(dirty, m_Surface, dirty);
  }

  QObject m_Context;
  QImage m_Source;
  QImage m_Surface;
  QImage m_Window;
  std::mutex m_Lock;
  QRect m_Dirty;
  std::atomic<bool> m_RepaintPosted = false;
};

// A seed whose first number, rand() & 15, picks the slot.
unsigned SeedFor(int slot)
{
  for (unsigned seed = 1;; ++seed) {
    std::srand(seed);
    if ((std::rand() & 15) == slot)
      return seed;
  }
}

// The engine started with its own timer refused, so that the ticks come
// from the timer under test.
void Start(TransitionEngine& engine, int slot)
{
  std::srand(SeedFor(slot));
  mmtimer::Faults().setEventFails = true;
  engine.StartTransition(Width, Height);
}

struct Run {
  std::vector<double> spacing;
  std::vector<double> overrun;  // a transition's length against its ticks x 8 ms
};

void Add(Run& run, const std::vector<Clock::time_point>& stamps)
{
  for (size_t k = 1; k < stamps.size(); ++k)
    run.spacing.push_back(Ms(stamps[k] - stamps[k - 1]));
  if (stamps.size() > 1)
    run.overrun.push_back(Ms(stamps.back() - stamps.front()) -
                          double((stamps.size() - 1) * TransitionEngine::TickDelay));
}

struct TimerTicks {
  TransitionEngine* engine;
  Screen* screen;
  std::atomic<bool> done{false};
};

void TimerThreadTick(uint32_t id, uint32_t, uintptr_t user, uintptr_t, uintptr_t)
{
  auto& ticks = *reinterpret_cast<TimerTicks*>(user);
  if (ticks.done)
    return;
  ticks.screen->stamps.push_back(Clock::now());
  ticks.engine->TransitionTick();
  if (!ticks.engine->TransitionRunning()) {
    ticks.done = true;
    mmtimer::timeKillEvent(id);
  }
}

// One transition ticked by our timer on its thread; the UI thread repaints.
void OnTimerThread(Screen& screen, TransitionEngine& engine, int slot, Run& run)
{
  screen.stamps.clear();
  Start(engine, slot);
  TimerTicks ticks{&engine, &screen};
  mmtimer::TIMECAPS caps{};
  mmtimer::timeGetDevCaps(&caps, sizeof caps);
  mmtimer::timeBeginPeriod(caps.wPeriodMin);
  mmtimer::timeSetEvent(TransitionEngine::TickDelay, caps.wPeriodMin, TimerThreadTick,
                        reinterpret_cast<uintptr_t>(&ticks), mmtimer::TIME_PERIODIC);
  QEventLoop loop;
  while (mmtimer::EventCount() != 0)
    loop.processEvents(QEventLoop::WaitForMoreEvents, 5);
  mmtimer::timeEndPeriod(caps.wPeriodMin);
  QCoreApplication::processEvents();
  Add(run, screen.stamps);
}

// One transition ticked by a precise Qt timer on the UI thread, which also
// repaints.
void OnUiThread(Screen& screen, TransitionEngine& engine, int slot, Run& run)
{
  screen.stamps.clear();
  Start(engine, slot);
  QEventLoop loop;
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  timer.setInterval(int(TransitionEngine::TickDelay));
  QObject::connect(&timer, &QTimer::timeout, [&] {
    screen.stamps.push_back(Clock::now());
    engine.TransitionTick();
    if (!engine.TransitionRunning()) {
      timer.stop();
      loop.quit();
    }
  });
  timer.start();
  loop.exec();
  QCoreApplication::processEvents();
  Add(run, screen.stamps);
}

void Report(const char* what, const Run& run)
{
  std::vector<double> spacing = run.spacing;
  std::sort(spacing.begin(), spacing.end());
  const auto late = std::count_if(spacing.begin(), spacing.end(), [](double ms) { return ms > 12; });
  std::printf("%s\n", what);
  Print("  spacing", spacing);
  std::printf("  %zu ticks, %ld (%.2f%%) more than 12 ms after the one before\n", spacing.size(), long(late),
              100.0 * double(late) / double(spacing.size()));
  Print("  length - ticks x 8 ms", run.overrun);
}

int Transitions(int rounds)
{
  Screen screen;
  TransitionEngine engine(screen);
  Run onTimer, onUi;
  for (int round = 0; round < rounds; ++round) {
    for (int slot = 0; slot < 16; ++slot) {
      screen.Reset(round);
      OnTimerThread(screen, engine, slot, onTimer);
      screen.Reset(round);
      OnUiThread(screen, engine, slot, onUi);
    }
  }
  std::printf("%d rounds of the sixteen effects at %d x %d\n", rounds, Width, Height);
  Report("our timer, its own thread", onTimer);
  Report("Qt::PreciseTimer, the UI thread", onUi);
  return 0;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc > 1 && std::strcmp(argv[1], "--transitions") == 0) {
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 1;
    if (rounds < 1) {
      std::fprintf(stderr, "usage: timer_spacing --transitions [rounds >= 1]\n");
      return 2;
    }
    QCoreApplication application(argc, argv);
    return Transitions(rounds);
  }
  const int ticks = argc > 1 ? std::atoi(argv[1]) : 1000;
  const uint32_t delay = argc > 2 ? uint32_t(std::atoi(argv[2])) : 8;
  if (ticks < 2 || delay == 0) {
    std::fprintf(stderr, "usage: timer_spacing [ticks >= 2] [delay ms > 0]\n");
    return 2;
  }
  return TimerAlone(ticks, delay);
}
