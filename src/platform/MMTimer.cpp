#include "platform/MMTimer.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace mmtimer {

namespace {

using Clock = std::chrono::steady_clock;

struct Event {
  uint32_t id = 0;
  bool periodic = false;
  LPTIMECALLBACK callback = nullptr;
  uintptr_t user = 0;
  Clock::time_point start;
  Clock::duration delay{};

  // Guards the fields below. Never held while the callback runs, so that the
  // callback may kill its own event.
  std::mutex lock;
  std::condition_variable changed;
  bool killed = false;      // no further call will start
  bool inCallback = false;  // a call is running now
  std::thread thread;       // empty once a killer has taken it to join
  std::thread::id threadId;
};

// Lives for the whole process: a thread that has killed its own event may
// still be leaving it while the program exits.
struct Registry {
  std::mutex lock;
  std::map<uint32_t, std::shared_ptr<Event>> events;
  uint32_t lastId = 0;
  std::map<uint32_t, int> periods;  // begins not yet ended, by period
};

Registry& TheRegistry()
{
  static Registry* registry = new Registry;
  return *registry;
}

// The tick to wait for after tick `done` has returned at `now`: the next one
// on the grid, or, when that is already past, the latest deadline already
// past, so that one late tick follows at once and the earlier missed ones
// are dropped.
int64_t NextTick(const Event& ev, int64_t done, Clock::time_point now)
{
  const int64_t next = done + 1;
  if (ev.start + next * ev.delay > now)
    return next;
  return (now - ev.start) / ev.delay;
}

void Run(std::shared_ptr<Event> ev)
{
  std::unique_lock lock(ev->lock);
  int64_t tick = 1;
  for (;;) {
    // The condition variable waits on CLOCK_MONOTONIC to an absolute
    // deadline, like clock_nanosleep with TIMER_ABSTIME, and a kill can wake
    // it, so that the killer need not wait out the delay.
    if (ev->changed.wait_until(lock, ev->start + tick * ev->delay, [&] { return ev->killed; }))
      break;
    ev->inCallback = true;
    lock.unlock();
    ev->callback(ev->id, 0, ev->user, 0, 0);
    lock.lock();
    ev->inCallback = false;
    ev->changed.notify_all();
    if (ev->killed)
      break;
    if (!ev->periodic) {
      // Ended on its own: nobody will join this thread.
      ev->killed = true;
      ev->thread.detach();
      break;
    }
    tick = NextTick(*ev, tick, Clock::now());
  }
  lock.unlock();
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  registry.events.erase(ev->id);
}

}  // namespace

TimerFaults& Faults()
{
  thread_local TimerFaults faults;
  return faults;
}

MMRESULT timeGetDevCaps(TIMECAPS* caps, uint32_t size)
{
  if (MMRESULT fault = std::exchange(Faults().devCapsError, TIMERR_NOERROR))
    return fault;
  if (!caps || size < sizeof(TIMECAPS))
    return TIMERR_NOCANDO;
  caps->wPeriodMin = 1;
  caps->wPeriodMax = MaxPeriod;
  return TIMERR_NOERROR;
}

MMRESULT timeBeginPeriod(uint32_t ms)
{
  if (ms == 0 || ms > MaxPeriod)
    return TIMERR_NOCANDO;
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  ++registry.periods[ms];
  return TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(uint32_t ms)
{
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  auto it = registry.periods.find(ms);
  if (it == registry.periods.end())
    return TIMERR_NOCANDO;
  if (--it->second == 0)
    registry.periods.erase(it);
  return TIMERR_NOERROR;
}

int BegunPeriods()
{
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  int begun = 0;
  for (const auto& [period, count] : registry.periods)
    begun += count;
  return begun;
}

uint32_t timeSetEvent(uint32_t delay, uint32_t /*resolution*/, LPTIMECALLBACK cb, uintptr_t user, uint32_t flags)
{
  if (std::exchange(Faults().setEventFails, false))
    return 0;
  if (delay == 0 || delay > MaxPeriod || !cb)
    return 0;

  auto ev = std::make_shared<Event>();
  ev->periodic = (flags & TIME_PERIODIC) != 0;
  ev->callback = cb;
  ev->user = user;
  ev->delay = std::chrono::milliseconds(delay);
  ev->start = Clock::now();

  // The registry stays locked until the thread exists, so that no kill finds
  // an event without its thread; the event's lock keeps the thread from
  // starting before it knows its own id.
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  do
    ev->id = ++registry.lastId;
  while (ev->id == 0 || registry.events.count(ev->id));
  std::lock_guard eventGuard(ev->lock);
  try {
    ev->thread = std::thread(Run, ev);
  } catch (const std::system_error&) {
    return 0;
  }
  ev->threadId = ev->thread.get_id();
  registry.events.emplace(ev->id, ev);
  return ev->id;
}

MMRESULT timeKillEvent(uint32_t id)
{
  std::shared_ptr<Event> ev;
  {
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    auto it = registry.events.find(id);
    if (it == registry.events.end())
      return TIMERR_NOCANDO;
    ev = it->second;
  }

  std::thread thread;
  {
    std::unique_lock lock(ev->lock);
    const bool ownThread = std::this_thread::get_id() == ev->threadId;
    if (ev->killed) {
      // Someone else killed it first, or it has ended; a call still in
      // flight is waited for all the same, unless it is our own.
      if (!ownThread)
        ev->changed.wait(lock, [&] { return !ev->inCallback; });
      return TIMERR_NOCANDO;
    }
    ev->killed = true;
    ev->changed.notify_all();
    if (ownThread) {
      // The thread ends when our caller, its callback, returns.
      ev->thread.detach();
      return TIMERR_NOERROR;
    }
    thread = std::move(ev->thread);
  }
  thread.join();
  return TIMERR_NOERROR;
}

std::size_t EventCount()
{
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  return registry.events.size();
}

}  // namespace mmtimer
