#include "transitions/Switchpic.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

TransitionView* FullScr = nullptr;

int32_t EffectWidth = 0;
int32_t EffectHeight = 0;
int32_t StepNumber = 0;
TransitionEffect CurrentEffect = nullptr;
std::atomic<bool> TransitionRunning{false};
uint32_t TimerId = 0;
uint32_t TimerPeriod = 1;

const std::array<TransitionEffect, 16> TransitionEffects = {
  SlideFromLeft,
  SlideFromRight,
  SlideFromTop,
  SlideFromBottom,
  OpenFromVerticalCentre,
  CloseToVerticalCentre,
  OpenFromHorizontalCentre,
  CloseToHorizontalCentre,
  WipeFromRight,
  WipeFromLeft,
  WipeFromTop,
  WipeFromBottom,
  VerticalBlinds,
  HorizontalBlinds,
  BoxOut,
  BoxIn,
};

const std::array<const char*, 16> TransitionEffectNames = {
  "SlideFromLeft",
  "SlideFromRight",
  "SlideFromTop",
  "SlideFromBottom",
  "OpenFromVerticalCentre",
  "CloseToVerticalCentre",
  "OpenFromHorizontalCentre",
  "CloseToHorizontalCentre",
  "WipeFromRight",
  "WipeFromLeft",
  "WipeFromTop",
  "WipeFromBottom",
  "VerticalBlinds",
  "HorizontalBlinds",
  "BoxOut",
  "BoxIn",
};

namespace {

// True on a thread while it runs a tick, which holds SurfaceLock.
thread_local bool InTick = false;

// What the tick in progress has drawn; touched only by ticks, under
// SurfaceLock.
QRect Damage;

// Copies from the back image to the surface at the same place, or from
// (sx, sy), and keeps what was drawn for SurfaceChanged.
void Copy(int x, int y, int w, int h, int sx, int sy)
{
  Damage |= CopyRect(FullScr->TransitionDestination(), x, y, w, h, FullScr->TransitionSource(), sx, sy);
}

void Copy(int x, int y, int w, int h)
{
  Copy(x, y, w, h, x, y);
}

}  // namespace

QRect CopyRect(QImage& dst, int x, int y, int w, int h, const QImage& src, int sx, int sy)
{
  assert(&dst != &src);
  // In 64 bits, so that no offset or size near the ends of int overflows.
  using Wide = long long;
  const Wide left = std::max({Wide(0), -Wide(x), -Wide(sx)});
  const Wide top = std::max({Wide(0), -Wide(y), -Wide(sy)});
  const Wide dx = Wide(x) + left, sxx = Wide(sx) + left;
  const Wide dy = Wide(y) + top, syy = Wide(sy) + top;
  const Wide width = std::min({Wide(w) - left, dst.width() - dx, src.width() - sxx});
  const Wide height = std::min({Wide(h) - top, dst.height() - dy, src.height() - syy});
  if (width <= 0 || height <= 0)
    return {};
  assert(dst.depth() == 32 && src.depth() == 32);

  uchar* to = dst.bits() + dy * dst.bytesPerLine() + dx * 4;
  const uchar* from = src.constBits() + syy * src.bytesPerLine() + sxx * 4;
  const size_t bytes = size_t(width) * 4;
  for (Wide row = 0; row < height; ++row) {
    std::memcpy(to, from, bytes);
    to += dst.bytesPerLine();
    from += src.bytesPerLine();
  }
  return QRect(int(dx), int(dy), int(width), int(height));
}

int32_t StartTransition(int width, int height)
{
  assert(FullScr);
  // A transition that ended itself may still be finishing its last tick on
  // the timer thread; the lock waits for it, and hands the state written
  // here to the first tick of this one.
  std::lock_guard lock(FullScr->SurfaceLock());
  assert(!TransitionRunning);
  assert(FullScr->ViewObject()->metaObject()->indexOfSlot("ResumeAutoPlay()") >= 0);

  EffectWidth = width;
  EffectHeight = height;
  CurrentEffect = TransitionEffects[std::rand() & 15];
  StepNumber = 1;
  mmtimer::TIMECAPS caps;
  if (mmtimer::MMRESULT error = mmtimer::timeGetDevCaps(&caps, sizeof(caps)))
    return int32_t(error);
  TimerPeriod = caps.wPeriodMin;
  mmtimer::timeBeginPeriod(TimerPeriod);
  TimerId = mmtimer::timeSetEvent(TickDelay, TimerPeriod, TransitionTick, 0, mmtimer::TIME_PERIODIC);
  TransitionRunning = true;
  return int32_t(TimerId);
}

void StopTransition()
{
  if (!TransitionRunning.exchange(false)) {
    // Nothing runs, or a finishing effect stopped the engine first. Its
    // tick, which holds the surface lock to its end and has killed the timer
    // before that, may still be making its last copies: off the timer
    // thread, wait for it.
    if (!InTick && FullScr) {
      std::lock_guard wait(FullScr->SurfaceLock());
    }
    return;
  }

  // From the UI thread this waits for a tick in flight; from a tick it only
  // marks the timer dead, and the timer's thread ends after the tick.
  mmtimer::timeKillEvent(TimerId);
  mmtimer::timeEndPeriod(TimerPeriod);

  TransitionView* view = FullScr;
  QObject* object = view->ViewObject();
  // A tick holds SurfaceLock, which the viewer may want in ResumeAutoPlay, so
  // a stop made by a tick posts even when the tick runs on the UI thread.
  if (!InTick && QThread::currentThread() == object->thread())
    view->ResumeAutoPlay();
  else
    QMetaObject::invokeMethod(object, "ResumeAutoPlay", Qt::QueuedConnection);
}

void TransitionTick(uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t)
{
  TransitionView* view = FullScr;
  std::lock_guard lock(view->SurfaceLock());
  if (!TransitionRunning)
    return;

  InTick = true;
  Damage = QRect();
  CurrentEffect();
  ++StepNumber;
  InTick = false;
  // Under the lock, so that a stop waiting for this tick returns after the
  // viewer has been told of its last copies.
  if (!Damage.isEmpty())
    view->SurfaceChanged(Damage);
}

// The effects: n is the step, and every division truncates. The arithmetic
// is kept exactly as the effects were first drawn, also where it leaves a
// line or overshoots the picture, so that they look and time as they always
// have.

void SlideFromLeft()
{
  const int n = StepNumber;
  Copy(0, 0, 4 * n, EffectHeight, EffectWidth - 4 * n, 0);
  if (4 * n >= EffectWidth)
    StopTransition();
}

void SlideFromRight()
{
  const int n = StepNumber;
  Copy(EffectWidth - 4 * n, 0, 4 * n, EffectHeight, 0, 0);
  if (4 * n >= EffectWidth)
    StopTransition();
}

void SlideFromTop()
{
  const int n = StepNumber;
  Copy(0, 0, EffectWidth, 3 * n, 0, EffectHeight - 3 * n);
  if (3 * n >= EffectHeight)
    StopTransition();
}

void SlideFromBottom()
{
  const int n = StepNumber;
  Copy(0, EffectHeight - 3 * n, EffectWidth, 3 * n, 0, 0);
  if (3 * n >= EffectHeight)
    StopTransition();
}

void OpenFromVerticalCentre()
{
  const int n = StepNumber;
  const int a = EffectWidth / 2 - 2 * n;
  Copy(a, 0, 2, EffectHeight);
  const int b = EffectWidth / 2 + 2 * n - 2;
  Copy(b, 0, 2, EffectHeight);
  if (a <= 0)
    StopTransition();
}

void CloseToVerticalCentre()
{
  const int n = StepNumber;
  const int a = EffectWidth - 2 * n;
  Copy(a, 0, 2, EffectHeight);
  const int b = 2 * n - 2;
  Copy(b, 0, 2, EffectHeight);
  if (a <= EffectWidth / 2)
    StopTransition();
}

void OpenFromHorizontalCentre()
{
  const int n = StepNumber;
  const int a = EffectHeight / 2 - 2 * n;
  Copy(0, a, EffectWidth, 2);
  const int b = EffectHeight / 2 + 2 * n - 2;
  Copy(0, b, EffectWidth, 2);
  if (a <= 0)
    StopTransition();
}

void CloseToHorizontalCentre()
{
  const int n = StepNumber;
  const int a = 2 * n - 2;
  Copy(0, a, EffectWidth, 2);
  const int b = EffectHeight - 2 * n;
  Copy(0, b, EffectWidth, 2);
  if (a >= EffectHeight / 2)
    StopTransition();
}

void WipeFromRight()
{
  const int a = EffectWidth - 4 * StepNumber;
  Copy(a, 0, 4, EffectHeight);
  if (a <= 0)
    StopTransition();
}

void WipeFromLeft()
{
  const int a = 4 * StepNumber - 4;
  Copy(a, 0, 4, EffectHeight);
  if (a >= EffectWidth)
    StopTransition();
}

void WipeFromTop()
{
  const int a = 4 * StepNumber - 4;
  Copy(0, a, EffectWidth, 4);
  if (a >= EffectHeight)
    StopTransition();
}

void WipeFromBottom()
{
  const int a = EffectHeight - 4 * StepNumber;
  Copy(0, a, EffectWidth, 4);
  if (a <= 0)
    StopTransition();
}

// The blinds move one line every fourth step, and test for their end before
// drawing: the last step stops the engine and still draws its lines.
void VerticalBlinds()
{
  if (StepNumber % 4 != 0)
    return;
  const int k = StepNumber / 4;
  if (k >= 50)
    StopTransition();
  for (int i = 0; i <= EffectWidth / 50; ++i)
    Copy(50 * i + k, 0, 1, EffectHeight);
}

void HorizontalBlinds()
{
  if (StepNumber % 4 != 0)
    return;
  const int k = StepNumber / 4;
  if (k >= 50)
    StopTransition();
  for (int i = 0; i <= EffectHeight / 50; ++i)
    Copy(0, 50 * i + k, EffectWidth, 1);
}

// Its last rectangle may start left of or above the picture; CopyRect clips.
void BoxOut()
{
  const int n = StepNumber;
  const int x = EffectWidth / 2 - 2 * n;
  const int y = EffectHeight / 2 - 6 * n / 4;
  Copy(x, y, 4 * n, 3 * n);
  if (x <= 0 && y <= 0)
    StopTransition();
}

void BoxIn()
{
  const int n = StepNumber;
  const int a = 2 * n - 2;
  Copy(a, 0, 2, EffectHeight);
  const int b = EffectWidth - 2 * n;
  Copy(b, 0, 2, EffectHeight);
  const int t = (6 * n - 6) / 4;
  Copy(0, t, EffectWidth, 2);
  const int u = EffectHeight - 6 * n / 4;
  Copy(0, u, EffectWidth, 2);
  if (b <= EffectWidth / 2 && u <= EffectHeight / 2)
    StopTransition();
}
