// The transition engine: animates the change from one picture to the next in
// the full-screen viewer. The new picture is complete in the viewer's back
// image (the source) while its surface (the destination) still shows the old
// one; at every tick of an 8 ms periodic timer the current effect copies one
// or more rectangles from source to destination, and when the effect has
// covered the picture it stops the engine, which gives the timer back and
// tells its owner (TransitionEnded).
//
// One engine per viewer, made with the viewer's TransitionView and living on
// the viewer's (UI) thread; at most one transition of an engine runs at a
// time.
//
// The ticks come from our timer on a thread of its own rather than from a
// precise Qt timer on the UI thread. Timed drawing 1920 x 1080 transitions on
// a busy machine (bench/timer_spacing --transitions), the Qt timer was late
// less often, but its longest gaps were as long, its ticks came 8.1 to 8.2 ms
// apart where ours keep 8, and it does not make up a tick it missed, so its
// transitions ran longer; in the viewer the UI thread also decodes, draws and
// paints, which the timer's thread leaves to it.
//
// Threads. StartTransition runs on the UI thread; the ticks run on the
// timer's thread; StopTransition may be called from either: by the viewer,
// or by an effect that has finished. The rules that hold:
// - A tick holds the view's SurfaceLock for its whole length, copies, step
//   count and SurfaceChanged included; so while the UI thread holds it, no
//   tick draws, and the viewer may read or redraw either image.
// - Of two stops racing, one from the UI thread and one from a finishing
//   effect, exactly one kills the timer, ends the period and tells the owner.
// - When StopTransition returns on the UI thread no tick is running and none
//   will come, also when a finishing effect won the race and its tick was
//   still making its last copies.
// - TransitionEnded is emitted on the UI thread: directly by a stop made
//   there, through the engine's event queue by a stop made inside a tick.
//   A notice still queued when the engine goes is dropped with it.
// - When a queued TransitionEnded arrives, the last tick may still be ending
//   on the timer thread; StartTransition waits for it, and the viewer reads
//   the images under SurfaceLock as always.
// - The viewer never holds SurfaceLock while it calls StartTransition or
//   StopTransition: both may wait for a tick, and a tick waits for the lock.
// - StartTransition is called only while no transition runs.
#pragma once

#include <QImage>
#include <QObject>
#include <QRect>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

// What the engine draws on. Implemented by the full-screen viewer.
class TransitionView {
public:
  // The back image holding the new picture, and the window's surface image.
  // Both of the same 32-bit format; the engine copies pixels as they are.
  virtual QImage& TransitionSource() = 0;
  virtual QImage& TransitionDestination() = 0;
  // Held by a tick for its whole length; the viewer holds it while it
  // redraws either image or copies the surface to the screen.
  virtual std::mutex& SurfaceLock() = 0;
  // Called on the timer thread, inside the tick and so under SurfaceLock,
  // with the part of the surface the tick has just drawn. Must only post a
  // repaint: taking SurfaceLock or waiting for the UI thread would deadlock.
  virtual void SurfaceChanged(const QRect& area) = 0;

protected:
  ~TransitionView() = default;
};

class TransitionEngine : public QObject {
  Q_OBJECT
public:
  // The view must outlive the engine.
  explicit TransitionEngine(TransitionView& view);
  // Stops a transition still running, without telling anyone.
  ~TransitionEngine() override;

  using TransitionEffect = void (TransitionEngine::*)();
  static constexpr uint32_t TickDelay = 8;  // ms between ticks
  static const std::array<TransitionEffect, 16> TransitionEffects;
  // Their names, slot by slot, for benchmarks and test reports.
  static const std::array<const char*, 16> TransitionEffectNames;

  // Starts covering a width x height picture with an effect picked at random
  // (rand() & 15). Returns the timer's id, or, when the timer's capabilities
  // cannot be read, that error code with nothing started. The two can share
  // a value: whether a transition runs is told by TransitionRunning. When the
  // timer cannot be set the transition counts as running without ever
  // drawing a step, until the next StopTransition ends it as usual; a test or
  // a benchmark then makes the ticks itself.
  int32_t StartTransition(int width, int height);
  // The same with the effect of that slot of TransitionEffects.
  int32_t StartTransition(int width, int height, int effect);

  // Ends the running transition: kills the timer, gives its period back and
  // emits TransitionEnded (see the top of this file for threads). Does
  // nothing, and tells nobody, when no transition runs.
  void StopTransition();

  // One tick: under SurfaceLock, draws step StepNumber of the current effect
  // and counts it, then reports what it drew. A tick that finds the
  // transition already stopped draws nothing: it is the one a stop from the
  // UI thread is waiting for.
  void TransitionTick();

  bool TransitionRunning() const { return m_TransitionRunning; }
  // What the last start set and the ticks have counted. While the timer
  // runs, read them under SurfaceLock.
  int32_t EffectWidth() const { return m_EffectWidth; }    // the size of the picture being covered
  int32_t EffectHeight() const { return m_EffectHeight; }  //
  int32_t StepNumber() const { return m_StepNumber; }      // the step the next tick draws, from 1
  TransitionEffect CurrentEffect() const { return m_CurrentEffect; }
  uint32_t TimerId() const { return m_TimerId; }          // 0 when the timer could not be set
  uint32_t TimerPeriod() const { return m_TimerPeriod; }  // ms; 1 until the first start

signals:
  // The transition has ended, by its effect or by StopTransition; UI thread.
  void TransitionEnded();

  // Sent by a stop made inside a tick, and queued on to TransitionEnded by a
  // connection made on the engine's thread: what crosses threads is then
  // Qt's own queued call alone, never an object a tick made, which the
  // thread checkers could not follow through Qt's queue.
  void EndedInTick();

private:
  static void TimerCallback(uint32_t id, uint32_t msg, uintptr_t user, uintptr_t dw1, uintptr_t dw2);

  // Copies from the back image to the surface at the same place, or from
  // (sx, sy), and keeps what was drawn for SurfaceChanged.
  void Copy(int x, int y, int w, int h, int sx, int sy);
  void Copy(int x, int y, int w, int h);

  // The effects, in the order of TransitionEffects. Each draws step
  // StepNumber and stops the engine after its last step.
  void SlideFromLeft();
  void SlideFromRight();
  void SlideFromTop();
  void SlideFromBottom();
  void OpenFromVerticalCentre();
  void CloseToVerticalCentre();
  void OpenFromHorizontalCentre();
  void CloseToHorizontalCentre();
  void WipeFromRight();
  void WipeFromLeft();
  void WipeFromTop();
  void WipeFromBottom();
  void VerticalBlinds();
  void HorizontalBlinds();
  void BoxOut();
  void BoxIn();

  TransitionView& m_View;
  int32_t m_EffectWidth = 0;
  int32_t m_EffectHeight = 0;
  int32_t m_StepNumber = 0;
  TransitionEffect m_CurrentEffect = nullptr;
  std::atomic<bool> m_TransitionRunning{false};
  uint32_t m_TimerId = 0;
  uint32_t m_TimerPeriod = 1;
  // What the tick in progress has drawn; touched only by ticks, under
  // SurfaceLock.
  QRect m_Damage;
};

// Copies the w x h rectangle at (sx, sy) of src to (x, y) of dst, pixel for
// pixel; whatever falls outside either image is left out. Both images are
// 32-bit and distinct. Returns the part of dst written, empty when none.
QRect CopyRect(QImage& dst, int x, int y, int w, int h, const QImage& src, int sx, int sy);
