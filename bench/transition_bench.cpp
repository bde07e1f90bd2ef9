// What a tick of the transition engine costs on a 1920 x 1080 screen, for
// each of the sixteen effects: whole transitions are run tick by tick without
// the timer, and each is reported per tick on average and at its worst (the
// median over the transitions run of each one's slowest tick). The
// budget is the 8 ms between ticks, and the UI thread's repaint shares it.
// A plain full-screen copy is timed alongside, as the floor of the worst tick.
#include "transitions/Switchpic.h"

#include "platform/MMTimer.h"

#include <QCoreApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;

class BenchView : public TransitionView {
public:
  BenchView() : m_Source(Width, Height, QImage::Format_RGB32), m_Destination(Width, Height, QImage::Format_RGB32)
  {
    m_Source.fill(0xFF336699);
    m_Destination.fill(0xFF000000);
  }

  QImage& TransitionSource() override { return m_Source; }
  QImage& TransitionDestination() override { return m_Destination; }
  std::mutex& SurfaceLock() override { return m_Lock; }
  void SurfaceChanged(const QRect&) override {}

private:
  QImage m_Source;
  QImage m_Destination;
  std::mutex m_Lock;
};

void Transition(benchmark::State& state)
{
  const int slot = int(state.range(0));
  int argc = 1;
  char name[] = "transition_bench";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  BenchView view;
  TransitionEngine engine(view);
  // A seed whose first number, rand() & 15, picks the slot.
  unsigned seed = 1;
  for (;; ++seed) {
    std::srand(seed);
    if ((std::rand() & 15) == slot)
      break;
  }

  using Micro = std::chrono::duration<double, std::micro>;
  long long ticks = 0;
  Micro ticking{};
  // The slowest tick of each transition; their median keeps one preempted
  // tick from standing for the effect.
  std::vector<double> worst;
  for (auto _ : state) {
    state.PauseTiming();
    view.TransitionDestination().fill(0xFF000000);
    // A timer that cannot be set leaves the ticks to us.
    mmtimer::Faults().setEventFails = true;
    std::srand(seed);
    engine.StartTransition(Width, Height);
    state.ResumeTiming();
    Micro slowest{};
    while (engine.TransitionRunning()) {
      const auto start = std::chrono::steady_clock::now();
      engine.TransitionTick();
      const Micro tick = std::chrono::steady_clock::now() - start;
      ticking += tick;
      slowest = std::max(slowest, tick);
      ++ticks;
    }
    state.PauseTiming();
    worst.push_back(slowest.count());
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }

  std::sort(worst.begin(), worst.end());
  state.SetLabel(TransitionEngine::TransitionEffectNames[size_t(slot)]);
  state.counters["ticks"] = double(ticks) / double(state.iterations());
  state.counters["mean_tick_us"] = ticking.count() / double(ticks);
  state.counters["worst_tick_us"] = worst[worst.size() / 2];
}
BENCHMARK(Transition)->DenseRange(0, 15)->Unit(benchmark::kMillisecond);

void FullScreenCopy(benchmark::State& state)
{
  QImage source(Width, Height, QImage::Format_RGB32);
  QImage destination(Width, Height, QImage::Format_RGB32);
  source.fill(0xFF336699);
  destination.fill(0xFF000000);
  for (auto _ : state) {
    CopyRect(destination, 0, 0, Width, Height, source, 0, 0);
    benchmark::DoNotOptimize(destination.constBits());
  }
  state.SetBytesProcessed(state.iterations() * Width * Height * 4);
}
BENCHMARK(FullScreenCopy)->Unit(benchmark::kMicrosecond);

}  // namespace
