// The multimedia-timer layer: ticks, kills from every side, the period
// counts and the fault seam.
#include "platform/MMTimer.h"

#include "common/wait_until.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace MMTimer_test {

using namespace mmtimer;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// What a callback saw, handed to it through the user value.
struct Probe {
  std::atomic<int> calls{0};
  std::atomic<uint32_t> lastId{0};
  std::atomic<uintptr_t> lastUser{0};
  std::atomic<bool> killReturned{false};  // set by the test once its kill is back
  std::atomic<int> callsAfterKill{0};
  std::function<void(Probe&, uint32_t id, int call)> body;  // run in each call when set
};

void Record(uint32_t id, uint32_t msg, uintptr_t user, uintptr_t dw1, uintptr_t dw2)
{
  auto& probe = *reinterpret_cast<Probe*>(user);
  EXPECT_EQ(msg, 0u);
  EXPECT_EQ(dw1, 0u);
  EXPECT_EQ(dw2, 0u);
  if (probe.killReturned)
    ++probe.callsAfterKill;
  probe.lastId = id;
  probe.lastUser = user;
  const int call = ++probe.calls;
  if (probe.body)
    probe.body(probe, id, call);
}

uintptr_t UserOf(Probe& probe)
{
  return reinterpret_cast<uintptr_t>(&probe);
}

class TimerTest : public testing::Test {
protected:
  void TearDown() override
  {
    Faults() = {};
    // Every test ends its events; a thread left behind would disturb the next.
    EXPECT_TRUE(WaitUntil([] { return EventCount() == 0; }));
    EXPECT_EQ(BegunPeriods(), 0);
  }
};

TEST_F(TimerTest, PeriodicTicksCountUpUntilKilled)
{
  Probe probe;
  std::atomic<int> lastSeen{0};
  std::atomic<bool> outOfOrder{false};
  probe.body = [&](Probe&, uint32_t, int call) {
    if (call != lastSeen.exchange(call) + 1)
      outOfOrder = true;
  };
  const uint32_t id = timeSetEvent(2, 1, Record, UserOf(probe), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(EventCount(), 1u);
  ASSERT_TRUE(WaitUntil([&] { return probe.calls >= 5; }));

  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  probe.killReturned = true;
  const int calls = probe.calls;
  // The kill has joined the event's thread: it is gone, and so are its calls.
  EXPECT_EQ(EventCount(), 0u);
  EXPECT_EQ(probe.calls, calls);
  EXPECT_EQ(probe.callsAfterKill, 0);
  EXPECT_FALSE(outOfOrder);
  EXPECT_EQ(probe.lastId, id);
  EXPECT_EQ(probe.lastUser, UserOf(probe));
}

TEST_F(TimerTest, EventsGetDistinctIds)
{
  Probe a, b;
  const uint32_t first = timeSetEvent(1, 1, Record, UserOf(a), TIME_PERIODIC);
  const uint32_t second = timeSetEvent(1, 1, Record, UserOf(b), TIME_PERIODIC);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  EXPECT_NE(first, second);
  ASSERT_TRUE(WaitUntil([&] { return a.calls > 0 && b.calls > 0; }));
  EXPECT_EQ(timeKillEvent(first), TIMERR_NOERROR);
  EXPECT_EQ(timeKillEvent(second), TIMERR_NOERROR);
  EXPECT_EQ(a.lastId, first);
  EXPECT_EQ(b.lastId, second);
}

TEST_F(TimerTest, OneShotCallsOnceAndThenHasNoId)
{
  Probe probe;
  const uint32_t id = timeSetEvent(1, 1, Record, UserOf(probe), TIME_ONESHOT);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(WaitUntil([] { return EventCount() == 0; }));
  EXPECT_EQ(probe.calls, 1);
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOCANDO);
}

TEST_F(TimerTest, KillFromItsOwnCallbackEndsAfterThatCall)
{
  Probe probe;
  std::atomic<MMRESULT> first{999}, second{999};
  probe.body = [&](Probe&, uint32_t id, int call) {
    if (call == 3) {
      first = timeKillEvent(id);
      // Asking twice must neither wait for ourselves nor succeed again.
      second = timeKillEvent(id);
    }
  };
  const uint32_t id = timeSetEvent(1, 1, Record, UserOf(probe), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(WaitUntil([] { return EventCount() == 0; }));
  EXPECT_EQ(probe.calls, 3);
  EXPECT_EQ(first, TIMERR_NOERROR);
  EXPECT_EQ(second, TIMERR_NOCANDO);
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOCANDO);
}

// A callback that stays a while once it has started, so that a kill is sure
// to find it in flight; `left` tells whether it has finished.
struct SlowCall {
  std::atomic<bool> entered{false};
  std::atomic<bool> left{false};
};

TEST_F(TimerTest, KillWaitsForTheCallInFlight)
{
  Probe probe;
  SlowCall slow;
  probe.body = [&](Probe&, uint32_t, int call) {
    if (call != 1)
      return;
    slow.entered = true;
    std::this_thread::sleep_for(100ms);
    slow.left = true;
  };
  const uint32_t id = timeSetEvent(1, 1, Record, UserOf(probe), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(WaitUntil([&] { return slow.entered.load(); }));
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  EXPECT_TRUE(slow.left);
  EXPECT_EQ(probe.calls, 1);
}

// Two killers at once during a slow call: each returns only after the call
// has ended, and exactly one of them is told it killed the event. Either the
// killers are two other threads, or one of them is the callback itself,
// killing its own event before or after the other thread got in.
enum class Killers { TwoOthers, SelfThenOther, OtherThenSelf };

class ConcurrentKillTest : public TimerTest, public testing::WithParamInterface<Killers> {};

TEST_P(ConcurrentKillTest, BothReturnAfterTheCallAndOneWins)
{
  const Killers killers = GetParam();
  Probe probe;
  SlowCall slow;
  std::atomic<bool> otherKilling{false};
  std::atomic<MMRESULT> selfResult{999};
  probe.body = [&](Probe&, uint32_t id, int call) {
    if (call != 1)
      return;
    if (killers == Killers::SelfThenOther)
      selfResult = timeKillEvent(id);
    slow.entered = true;
    if (killers != Killers::TwoOthers)
      WaitUntil([&] { return otherKilling.load(); });
    // Long enough for the other killer to be inside timeKillEvent.
    std::this_thread::sleep_for(50ms);
    if (killers == Killers::OtherThenSelf)
      selfResult = timeKillEvent(id);
    slow.left = true;
  };
  const uint32_t id = timeSetEvent(1, 1, Record, UserOf(probe), TIME_PERIODIC);
  ASSERT_NE(id, 0u);

  std::array<MMRESULT, 2> results{999, 999};
  std::array<bool, 2> leftBeforeReturn{false, false};
  auto kill = [&](int k) {
    WaitUntil([&] { return slow.entered.load(); });
    otherKilling = true;
    results[k] = timeKillEvent(id);
    leftBeforeReturn[k] = slow.left;
  };
  std::thread a(kill, 0);
  if (killers == Killers::TwoOthers) {
    std::thread b(kill, 1);
    b.join();
  } else {
    a.join();
    ASSERT_TRUE(WaitUntil([] { return EventCount() == 0; }));
    results[1] = selfResult;
    leftBeforeReturn[1] = true;  // the callback cannot outlive itself
  }
  if (a.joinable())
    a.join();

  EXPECT_TRUE(leftBeforeReturn[0]) << "the other thread's kill returned while the call was still running";
  EXPECT_TRUE(leftBeforeReturn[1]) << "the second killer returned while the call was still running";
  EXPECT_EQ((results[0] == TIMERR_NOERROR) + (results[1] == TIMERR_NOERROR), 1)
    << "results " << results[0] << " and " << results[1];
  EXPECT_EQ((results[0] == TIMERR_NOCANDO) + (results[1] == TIMERR_NOCANDO), 1);
  EXPECT_EQ(probe.calls, 1);
}

INSTANTIATE_TEST_SUITE_P(Killers, ConcurrentKillTest,
                         testing::Values(Killers::TwoOthers, Killers::SelfThenOther, Killers::OtherThenSelf),
                         [](const testing::TestParamInfo<Killers>& info) {
                           switch (info.param) {
                           case Killers::TwoOthers:
                             return "TwoOtherThreads";
                           case Killers::SelfThenOther:
                             return "CallbackFirst";
                           case Killers::OtherThenSelf:
                             return "OtherThreadFirst";
                           }
                           return "";
                         });

TEST_F(TimerTest, KillOfAnIdThatNamesNoEventFails)
{
  EXPECT_EQ(timeKillEvent(0), TIMERR_NOCANDO);
  EXPECT_EQ(timeKillEvent(0xDEADBEEF), TIMERR_NOCANDO);
  Probe probe;
  const uint32_t id = timeSetEvent(5, 1, Record, UserOf(probe), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOCANDO);
}

TEST_F(TimerTest, SetEventRefusesBadArguments)
{
  struct Case {
    const char* what;
    uint32_t delay;
    LPTIMECALLBACK callback;
  };
  for (const Case& c : {Case{"no delay", 0, Record}, Case{"delay beyond the longest period", MaxPeriod + 1, Record},
                        Case{"no callback", 5, nullptr}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(timeSetEvent(c.delay, 1, c.callback, 0, TIME_PERIODIC), 0u);
    EXPECT_EQ(EventCount(), 0u);
  }
}

// After a call that overruns many deadlines one late tick follows at once,
// and the next keeps to the original grid: never a burst to catch up.
TEST_F(TimerTest, OverrunIsMadeUpByOneTickNotABurst)
{
  constexpr int Delay = 10;
  constexpr int Calls = 8;
  Probe probe;
  std::array<Clock::time_point, Calls + 1> started{};
  Clock::time_point slowEnded;
  probe.body = [&](Probe&, uint32_t id, int call) {
    started[call] = Clock::now();
    if (call == 2) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20 * Delay));
      slowEnded = Clock::now();
    }
    if (call == Calls)
      timeKillEvent(id);
  };
  ASSERT_NE(timeSetEvent(Delay, 1, Record, UserOf(probe), TIME_PERIODIC), 0u);
  ASSERT_TRUE(WaitUntil([] { return EventCount() == 0; }));
  ASSERT_EQ(probe.calls, Calls);

  // Ticks fire no earlier than their deadlines, so within half a period of
  // the overrun there is room for the late tick and at most one on the grid,
  // however the threads are scheduled; a burst would put all the missed
  // ticks there.
  int soon = 0;
  for (int call = 3; call <= Calls; ++call)
    soon += started[call] < slowEnded + std::chrono::milliseconds(Delay / 2);
  EXPECT_LE(soon, 2);
}

TEST_F(TimerTest, DevCapsNeedsRoomForTheWholeStruct)
{
  static_assert(sizeof(TIMECAPS) == 8);
  TIMECAPS caps{0, 0};
  EXPECT_EQ(timeGetDevCaps(nullptr, sizeof(TIMECAPS)), TIMERR_NOCANDO);
  EXPECT_EQ(timeGetDevCaps(&caps, 0), TIMERR_NOCANDO);
  EXPECT_EQ(timeGetDevCaps(&caps, sizeof(TIMECAPS) - 1), TIMERR_NOCANDO);
  EXPECT_EQ(caps.wPeriodMin, 0u);
  ASSERT_EQ(timeGetDevCaps(&caps, sizeof(TIMECAPS)), TIMERR_NOERROR);
  EXPECT_EQ(caps.wPeriodMin, 1u);
  EXPECT_EQ(caps.wPeriodMax, MaxPeriod);
}

TEST_F(TimerTest, PeriodsAreValidatedAndCountedInPairs)
{
  struct Step {
    const char* call;
    MMRESULT result;
    int begunAfter;
  };
  auto run = [](const std::string& call) {
    const uint32_t ms = uint32_t(std::stoul(call.substr(call.find(' ') + 1)));
    return call.rfind("begin", 0) == 0 ? timeBeginPeriod(ms) : timeEndPeriod(ms);
  };
  const std::string tooLong = std::to_string(MaxPeriod + 1);
  const Step steps[] = {
    {"begin 0", TIMERR_NOCANDO, 0}, {"end 0", TIMERR_NOCANDO, 0},   {"end 1", TIMERR_NOCANDO, 0},  // nothing begun
    {"begin 1", TIMERR_NOERROR, 1}, {"begin 1", TIMERR_NOERROR, 2}, {"begin 5", TIMERR_NOERROR, 3},
    {"end 2", TIMERR_NOCANDO, 3},  // no begin of that period
    {"end 1", TIMERR_NOERROR, 2},   {"end 5", TIMERR_NOERROR, 1},   {"end 5", TIMERR_NOCANDO, 1},
    {"end 1", TIMERR_NOERROR, 0},   {"end 1", TIMERR_NOCANDO, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.call);
    EXPECT_EQ(run(step.call), step.result);
    EXPECT_EQ(BegunPeriods(), step.begunAfter);
  }
  EXPECT_EQ(timeBeginPeriod(MaxPeriod + 1), TIMERR_NOCANDO);
  EXPECT_EQ(timeBeginPeriod(MaxPeriod), TIMERR_NOERROR);
  EXPECT_EQ(timeEndPeriod(MaxPeriod), TIMERR_NOERROR);
}

TEST_F(TimerTest, FaultsFireOnceOnTheirOwnThread)
{
  TIMECAPS caps{};
  Faults().devCapsError = TIMERR_NOCANDO;
  Faults().setEventFails = true;

  // Another thread neither fires nor clears them.
  Probe probe;
  std::thread other([&] {
    EXPECT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
    const uint32_t id = timeSetEvent(5, 1, Record, UserOf(probe), TIME_PERIODIC);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  });
  other.join();

  EXPECT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOCANDO);
  EXPECT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
  EXPECT_EQ(timeSetEvent(5, 1, Record, UserOf(probe), TIME_PERIODIC), 0u);
  EXPECT_EQ(EventCount(), 0u);
  const uint32_t id = timeSetEvent(5, 1, Record, UserOf(probe), TIME_PERIODIC);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);

  // Any code can be made to come back.
  Faults().devCapsError = MMSYSERR_INVALPARAM;
  EXPECT_EQ(timeGetDevCaps(&caps, sizeof caps), MMSYSERR_INVALPARAM);
}

}  // namespace

}  // namespace MMTimer_test
