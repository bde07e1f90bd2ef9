// Our multimedia-timer service: periodic and one-shot timer events that call
// a plain function on a thread of their own, with the calls and result codes
// the transition engine was written against.
//
// Each event has its own thread, which sleeps to absolute deadlines on the
// monotonic clock: tick k of a periodic event is due at start + k x delay,
// whatever the callbacks cost, so the ticks do not drift. When a callback
// overruns past one or more deadlines, the next tick comes at once, once;
// any further deadlines already past are dropped and the ticks go on from
// the next deadline still ahead, on the same grid. So a slow tick is made up
// for by at most one tick, never by a burst.
//
// Killing an event (timeKillEvent):
// - from any other thread, it returns once no callback of the event runs or
//   will run: a callback in flight is waited for. This also holds for a
//   caller that loses a race to kill the same event: its answer is
//   TIMERR_NOCANDO, but it still returns only after the callback in flight
//   has ended.
// - from the event's own callback, it marks the event dead and returns at
//   once; the callback finishes and no other call follows.
// A callback must therefore never wait for a thread that may be killing its
// event.
//
// Tests reach the failure paths through TimerFaults, armed per thread like
// files::Faults(): a fault fires once, on the thread that armed it, and then
// clears itself. For example:
//
//   mmtimer::Faults().setEventFails = true;  // the next timeSetEvent here fails
//   EXPECT_EQ(mmtimer::timeSetEvent(8, 1, Tick, 0, mmtimer::TIME_PERIODIC), 0u);
#pragma once

#include <cstddef>
#include <cstdint>

namespace mmtimer {

using MMRESULT = uint32_t;
constexpr MMRESULT TIMERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT TIMERR_NOCANDO = 97;

struct TIMECAPS {
  uint32_t wPeriodMin;  // ms
  uint32_t wPeriodMax;  // ms
};

// The longest delay and period we accept, as the classic service did.
constexpr uint32_t MaxPeriod = 1000000;

// Fills caps with the range of periods and delays the service supports.
// TIMERR_NOCANDO when caps is null or size is smaller than TIMECAPS.
MMRESULT timeGetDevCaps(TIMECAPS* caps, uint32_t size);

// Ask for, and give back, a timer resolution of ms. The requests are counted
// per period so that each end must match a begin; they change nothing else,
// because our timers already sleep to absolute deadlines on CLOCK_MONOTONIC,
// which the kernel serves with high-resolution timers, so there is no coarse
// system tick to refine. TIMERR_NOCANDO for 0, a period beyond MaxPeriod, or
// an end without a matching begin.
MMRESULT timeBeginPeriod(uint32_t ms);
MMRESULT timeEndPeriod(uint32_t ms);
// Begins not yet ended, over all periods.
int BegunPeriods();

using LPTIMECALLBACK = void (*)(uint32_t id, uint32_t msg, uintptr_t user, uintptr_t dw1, uintptr_t dw2);
constexpr uint32_t TIME_ONESHOT = 0;
constexpr uint32_t TIME_PERIODIC = 1;

// Starts an event that calls cb(id, 0, user, 0, 0) after delay ms, and then
// every delay ms when flags has TIME_PERIODIC. The resolution is accepted and
// not needed (see timeBeginPeriod). Returns the event's id, never 0, or 0
// when delay is 0 or beyond MaxPeriod, cb is null, or no thread can be
// started. A one-shot event ends by itself after its call.
uint32_t timeSetEvent(uint32_t delay, uint32_t resolution, LPTIMECALLBACK cb, uintptr_t user, uint32_t flags);

// Ends an event (see the top of this file for when it returns). TIMERR_NOCANDO
// for an id that names no event: never issued, already killed, or a one-shot
// that has run.
MMRESULT timeKillEvent(uint32_t id);

// Events whose threads have not ended yet, killed ones included.
std::size_t EventCount();

struct TimerFaults {
  MMRESULT devCapsError = TIMERR_NOERROR;  // returned by the next timeGetDevCaps
  bool setEventFails = false;              // the next timeSetEvent returns 0, as when no thread can be started
};
// This thread's faults.
TimerFaults& Faults();

}  // namespace mmtimer
