#include "platform/Threads.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

namespace threads {

namespace {

struct Census {
  std::mutex lock;
  std::condition_variable changed;
  int running = 0;
};

// Never destroyed: a worker may still be leaving it while the process's
// static objects go.
Census& TheCensus()
{
  static Census* census = new Census;
  return *census;
}

}  // namespace

ThreadFaults& Faults()
{
  thread_local ThreadFaults faults;
  return faults;
}

void StartDetached(std::function<void()> body)
{
  if (ThreadFaults& faults = Faults(); faults.refusedStarts > 0) {
    --faults.refusedStarts;
    throw std::system_error(faults.startError, std::generic_category(), "Cannot start a thread");
  }
  Census& census = TheCensus();
  {
    std::lock_guard lock(census.lock);
    ++census.running;
  }
  try {
    std::thread([body = std::move(body), &census]() mutable {
      try {
        body();
      } catch (...) {
        // A worker's failure is its own; it must not end the program.
      }
      body = nullptr;
      // The last touch: notified under the lock, so that whoever sees the
      // count reach 0 finds this thread gone from the census.
      std::lock_guard lock(census.lock);
      --census.running;
      census.changed.notify_all();
    }).detach();
  } catch (...) {
    std::lock_guard lock(census.lock);
    --census.running;
    census.changed.notify_all();
    throw;
  }
}

int Running()
{
  Census& census = TheCensus();
  std::lock_guard lock(census.lock);
  return census.running;
}

bool WaitUntilNoneRunning(std::chrono::milliseconds timeout)
{
  Census& census = TheCensus();
  std::unique_lock lock(census.lock);
  return census.changed.wait_for(lock, timeout, [&] { return census.running == 0; });
}

void LeaveIfWorkersRemain(int code, std::chrono::milliseconds grace)
{
  if (WaitUntilNoneRunning(grace))
    return;
  std::fflush(nullptr);
  std::quick_exit(code);
}

}  // namespace threads
