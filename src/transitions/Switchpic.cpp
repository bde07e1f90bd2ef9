#include "transitions/Switchpic.h"

#include "platform/MMTimer.h"

#include <QThread>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

const std::array<TransitionEngine::TransitionEffect, 16> TransitionEngine::TransitionEffects = {
  &TransitionEngine::SlideFromLeft,
  &TransitionEngine::SlideFromRight,
  &TransitionEngine::SlideFromTop,
  &TransitionEngine::SlideFromBottom,
  &TransitionEngine::OpenFromVerticalCentre,
  &TransitionEngine::CloseToVerticalCentre,
  &TransitionEngine::OpenFromHorizontalCentre,
  &TransitionEngine::CloseToHorizontalCentre,
  &TransitionEngine::WipeFromRight,
  &TransitionEngine::WipeFromLeft,
  &TransitionEngine::WipeFromTop,
  &TransitionEngine::WipeFromBottom,
  &TransitionEngine::VerticalBlinds,
  &TransitionEngine::HorizontalBlinds,
  &TransitionEngine::BoxOut,
  &TransitionEngine::BoxIn,
};

const std::array<const char*, 16> TransitionEngine::TransitionEffectNames = {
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

// True on a thread while it runs a tick, which holds its view's SurfaceLock.
thread_local bool InTick = false;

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

TransitionEngine::TransitionEngine(TransitionView& view) : m_View(view)
{
  connect(this, &TransitionEngine::EndedInTick, this, &TransitionEngine::TransitionEnded, Qt::QueuedConnection);
}

TransitionEngine::~TransitionEngine()
{
  if (m_TransitionRunning.exchange(false)) {
    mmtimer::timeKillEvent(m_TimerId);
    mmtimer::timeEndPeriod(m_TimerPeriod);
  } else if (!InTick) {
    // A finishing effect's tick may still be making its last copies.
    std::lock_guard wait(m_View.SurfaceLock());
  }
}

int32_t TransitionEngine::StartTransition(int width, int height)
{
  return StartTransition(width, height, std::rand() & 15);
}

int32_t TransitionEngine::StartTransition(int width, int height, int effect)
{
  // A transition that ended itself may still be finishing its last tick on
  // the timer thread; the lock waits for it, and hands the state written
  // here to the first tick of this one.
  std::lock_guard lock(m_View.SurfaceLock());
  assert(!m_TransitionRunning);

  m_EffectWidth = width;
  m_EffectHeight = height;
  m_CurrentEffect = TransitionEffects[std::size_t(effect) & 15];
  m_StepNumber = 1;
  mmtimer::TIMECAPS caps;
  if (mmtimer::MMRESULT error = mmtimer::timeGetDevCaps(&caps, sizeof(caps)))
    return int32_t(error);
  m_TimerPeriod = caps.wPeriodMin;
  mmtimer::timeBeginPeriod(m_TimerPeriod);
  m_TimerId = mmtimer::timeSetEvent(TickDelay, m_TimerPeriod, TimerCallback, reinterpret_cast<uintptr_t>(this),
                                    mmtimer::TIME_PERIODIC);
  m_TransitionRunning = true;
  return int32_t(m_TimerId);
}

void TransitionEngine::StopTransition()
{
  if (!m_TransitionRunning.exchange(false)) {
    // Nothing runs, or a finishing effect stopped the engine first. Its
    // tick, which holds the surface lock to its end and has killed the timer
    // before that, may still be making its last copies: off the timer
    // thread, wait for it.
    if (!InTick) {
      std::lock_guard wait(m_View.SurfaceLock());
    }
    return;
  }

  // From the UI thread this waits for a tick in flight; from a tick it only
  // marks the timer dead, and the timer's thread ends after the tick.
  mmtimer::timeKillEvent(m_TimerId);
  mmtimer::timeEndPeriod(m_TimerPeriod);

  // A tick holds SurfaceLock, which the owner may want when it hears of the
  // end, so a stop made by a tick queues the notice even when the tick runs
  // on the UI thread.
  if (!InTick && QThread::currentThread() == thread())
    emit TransitionEnded();
  else
    emit EndedInTick();
}

void TransitionEngine::TimerCallback(uint32_t, uint32_t, uintptr_t user, uintptr_t, uintptr_t)
{
  reinterpret_cast<TransitionEngine*>(user)->TransitionTick();
}

void TransitionEngine::TransitionTick()
{
  std::lock_guard lock(m_View.SurfaceLock());
  if (!m_TransitionRunning)
    return;

  InTick = true;
  m_Damage = QRect();
  (this->*m_CurrentEffect)();
  ++m_StepNumber;
  InTick = false;
  // Under the lock, so that a stop waiting for this tick returns after the
  // view has been told of its last copies.
  if (!m_Damage.isEmpty())
    m_View.SurfaceChanged(m_Damage);
}

void TransitionEngine::Copy(int x, int y, int w, int h, int sx, int sy)
{
  m_Damage |= CopyRect(m_View.TransitionDestination(), x, y, w, h, m_View.TransitionSource(), sx, sy);
}

void TransitionEngine::Copy(int x, int y, int w, int h)
{
  Copy(x, y, w, h, x, y);
}

// The effects: n is the step, and every division truncates. The arithmetic
// is kept exactly as the effects were first drawn, also where it leaves a
// line or overshoots the picture, so that they look and time as they always
// have.

void TransitionEngine::SlideFromLeft()
{
  const int n = m_StepNumber;
  Copy(0, 0, 4 * n, m_EffectHeight, m_EffectWidth - 4 * n, 0);
  if (4 * n >= m_EffectWidth)
    StopTransition();
}

void TransitionEngine::SlideFromRight()
{
  const int n = m_StepNumber;
  Copy(m_EffectWidth - 4 * n, 0, 4 * n, m_EffectHeight, 0, 0);
  if (4 * n >= m_EffectWidth)
    StopTransition();
}

void TransitionEngine::SlideFromTop()
{
  const int n = m_StepNumber;
  Copy(0, 0, m_EffectWidth, 3 * n, 0, m_EffectHeight - 3 * n);
  if (3 * n >= m_EffectHeight)
    StopTransition();
}

void TransitionEngine::SlideFromBottom()
{
  const int n = m_StepNumber;
  Copy(0, m_EffectHeight - 3 * n, m_EffectWidth, 3 * n, 0, 0);
  if (3 * n >= m_EffectHeight)
    StopTransition();
}

void TransitionEngine::OpenFromVerticalCentre()
{
  const int n = m_StepNumber;
  const int a = m_EffectWidth / 2 - 2 * n;
  Copy(a, 0, 2, m_EffectHeight);
  const int b = m_EffectWidth / 2 + 2 * n - 2;
  Copy(b, 0, 2, m_EffectHeight);
  if (a <= 0)
    StopTransition();
}

void TransitionEngine::CloseToVerticalCentre()
{
  const int n = m_StepNumber;
  const int a = m_EffectWidth - 2 * n;
  Copy(a, 0, 2, m_EffectHeight);
  const int b = 2 * n - 2;
  Copy(b, 0, 2, m_EffectHeight);
  if (a <= m_EffectWidth / 2)
    StopTransition();
}

void TransitionEngine::OpenFromHorizontalCentre()
{
  const int n = m_StepNumber;
  const int a = m_EffectHeight / 2 - 2 * n;
  Copy(0, a, m_EffectWidth, 2);
  const int b = m_EffectHeight / 2 + 2 * n - 2;
  Copy(0, b, m_EffectWidth, 2);
  if (a <= 0)
    StopTransition();
}

void TransitionEngine::CloseToHorizontalCentre()
{
  const int n = m_StepNumber;
  const int a = 2 * n - 2;
  Copy(0, a, m_EffectWidth, 2);
  const int b = m_EffectHeight - 2 * n;
  Copy(0, b, m_EffectWidth, 2);
  if (a >= m_EffectHeight / 2)
    StopTransition();
}

void TransitionEngine::WipeFromRight()
{
  const int a = m_EffectWidth - 4 * m_StepNumber;
  Copy(a, 0, 4, m_EffectHeight);
  if (a <= 0)
    StopTransition();
}

void TransitionEngine::WipeFromLeft()
{
  const int a = 4 * m_StepNumber - 4;
  Copy(a, 0, 4, m_EffectHeight);
  if (a >= m_EffectWidth)
    StopTransition();
}

void TransitionEngine::WipeFromTop()
{
  const int a = 4 * m_StepNumber - 4;
  Copy(0, a, m_EffectWidth, 4);
  if (a >= m_EffectHeight)
    StopTransition();
}

void TransitionEngine::WipeFromBottom()
{
  const int a = m_EffectHeight - 4 * m_StepNumber;
  Copy(0, a, m_EffectWidth, 4);
  if (a <= 0)
    StopTransition();
}

// The blinds move one line every fourth step, and test for their end before
// drawing: the last step stops the engine and still draws its lines.
void TransitionEngine::VerticalBlinds()
{
  if (m_StepNumber % 4 != 0)
    return;
  const int k = m_StepNumber / 4;
  if (k >= 50)
    StopTransition();
  for (int i = 0; i <= m_EffectWidth / 50; ++i)
    Copy(50 * i + k, 0, 1, m_EffectHeight);
}

void TransitionEngine::HorizontalBlinds()
{
  if (m_StepNumber % 4 != 0)
    return;
  const int k = m_StepNumber / 4;
  if (k >= 50)
    StopTransition();
  for (int i = 0; i <= m_EffectHeight / 50; ++i)
    Copy(0, 50 * i + k, m_EffectWidth, 1);
}

// Its last rectangle may start left of or above the picture; CopyRect clips.
void TransitionEngine::BoxOut()
{
  const int n = m_StepNumber;
  const int x = m_EffectWidth / 2 - 2 * n;
  const int y = m_EffectHeight / 2 - 6 * n / 4;
  Copy(x, y, 4 * n, 3 * n);
  if (x <= 0 && y <= 0)
    StopTransition();
}

void TransitionEngine::BoxIn()
{
  const int n = m_StepNumber;
  const int a = 2 * n - 2;
  Copy(a, 0, 2, m_EffectHeight);
  const int b = m_EffectWidth - 2 * n;
  Copy(b, 0, 2, m_EffectHeight);
  const int t = (6 * n - 6) / 4;
  Copy(0, t, m_EffectWidth, 2);
  const int u = m_EffectHeight - 6 * n / 4;
  Copy(0, u, m_EffectWidth, 2);
  if (b <= m_EffectWidth / 2 && u <= m_EffectHeight / 2)
    StopTransition();
}
