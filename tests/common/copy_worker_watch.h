// Watches the next copy worker through the seam it takes at Start
// (NextCopyWorker(), armed on the thread that starts the copier): whether it
// has ended, and, for HeldCopy, a copy held in hand until released. Where
// other workers run beside it (the main window's loaders), threads::Running()
// cannot tell the copy's worker from theirs; this can.
#pragma once

#include "adding/PictureCopy.h"

#include <atomic>
#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <utility>

class CopyWorkerWatch {
public:
  explicit CopyWorkerWatch(std::function<void(int index, const std::string& path)> beforePlacing = {})
  {
    NextCopyWorker().beforePlacing = [token = m_Token, inner = std::move(beforePlacing)](int index,
                                                                                         const std::string& path) {
      if (inner)
        inner(index, path);
    };
  }
  // The worker and its copier are gone, with everything they held.
  bool Ended() const { return m_Token.use_count() == 1; }

private:
  std::shared_ptr<const int> m_Token = std::make_shared<const int>(0);
};

// Holds the copy worker right before the copy of one source takes its name,
// until released (at the latest when the holder goes): a copy stuck in hand.
class HeldCopy {
public:
  explicit HeldCopy(int index)
    : m_Watch([state = m_State, index](int at, const std::string&) {
        if (at != index || state->held.exchange(true))
          return;
        state->reached.count_down();
        state->release.wait();
      })
  {
  }
  ~HeldCopy() { Release(); }
  HeldCopy(const HeldCopy&) = delete;
  HeldCopy& operator=(const HeldCopy&) = delete;
  bool Reached() const { return m_State->reached.try_wait(); }
  // Blocks until the copy is held, without running the event loop, so that
  // what the worker posted meanwhile stays queued.
  void AwaitReached() const { m_State->reached.wait(); }
  void Release()
  {
    if (!std::exchange(m_Released, true))
      m_State->release.count_down();
  }
  bool WorkerEnded() const { return m_Watch.Ended(); }

private:
  struct State {
    std::atomic<bool> held{false};
    std::latch reached{1};
    std::latch release{1};
  };
  std::shared_ptr<State> m_State = std::make_shared<State>();
  bool m_Released = false;
  CopyWorkerWatch m_Watch;
};
