// Plays an animation: its frames are read and decoded a few ahead on a
// worker thread of its own (a FrameSource), and each is handed to the owner
// when it is due, on the owner's thread, by a precise timer. The windows
// that show pictures (the viewer, the add-pictures dialog's preview) hold
// one each and draw the frame it tells them of; a still picture makes it
// say nothing.
//
// Timing: the first frame shows as soon as it is decoded; each next one is
// due its predecessor's delay (ShownDelay) after the predecessor was due,
// so that the small lateness of each timer does not add up. A frame that
// is not decoded by then shows as it comes, and the times after it count
// from then. The loops the file asks for are played, then the last frame
// stays.
//
// Memory: the worker holds at most FramesAhead frames decoded beyond the
// one shown (fewer for a larger canvas), so an animation of any length
// plays in the memory of a few frames, the file's bytes and what its
// format's decoder keeps.
//
// Threads: every member is called on the owner's thread, which must run an
// event loop. Stop() and the destructor wait for nothing: a worker busy on
// a frame (or stuck reading the file) ends by itself, owning all it uses.
#pragma once

#include "display/winbmpex.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

// The worker's notice, a signal connected on the owner's thread, as the
// decode jobs tell theirs.
class AnimationNotice : public QObject {
  Q_OBJECT
signals:
  void Changed();
};

class AnimationPlayer : public QObject {
  Q_OBJECT
public:
  using Clock = std::chrono::steady_clock;

  explicit AnimationPlayer(QObject* parent = nullptr);
  ~AnimationPlayer() override;

  // Plays the file when it is an animation, after stopping what played.
  // Of a still picture or a file that cannot be read only Finished is
  // said: the owner shows those as it would without a player.
  void Play(const std::string& path);
  void Stop();
  // The file being played, empty after Stop.
  const std::string& Path() const { return m_Path; }

  // Whether a frame of the animation is on show: from its first frame
  // until Stop.
  bool Showing() const { return m_Showing; }
  // The frame on show, the canvas of the animation, 32 bits.
  const PLWinBmpEx& Frame() const { return *m_Frame; }
  PLWinBmpEx& Frame() { return *m_Frame; }
  // Whole loops shown since Play.
  int LoopsShown() const { return m_Loops; }
  // Whether no more frames come: the loops are over, the data broke off,
  // or the file is no animation (nor one that can be read).
  bool Ended() const { return m_Ended; }
  // When the frame on show was due and when it was handed over (for the
  // benchmark of its lateness).
  Clock::time_point DueAt() const { return m_Due; }
  Clock::time_point ShownAt() const { return m_ShownAt; }

  // Frames decoded and waiting to be shown, at most FramesAhead.
  int FramesWaiting() const;

  // How many frames of a canvas that size are decoded ahead: 4, fewer when
  // four would pass AheadBytes, at least 1.
  static constexpr std::size_t AheadBytes = std::size_t(32) << 20;
  static int FramesAhead(PLSize canvas);

signals:
  // A new frame is on show (Frame()); the first one too.
  void FrameShown();
  // A whole loop has been shown (its last frame for its whole delay).
  void LoopEnded();
  // Ended() has become true: after the last loop, or once the worker found
  // the file is no animation.
  void Finished();

private:
  struct Shared;
  void NoticeArrived();
  void TimerDue();
  // Shows the next frame when there is one, taking loop ends on the way;
  // false when none is decoded yet.
  bool ShowNext(Clock::time_point now);
  void Schedule(Clock::time_point now);

  std::shared_ptr<Shared> m_Shared;
  std::string m_Path;
  std::unique_ptr<PLWinBmpEx> m_Frame;
  int m_Delay = 0;  // of the frame on show, as it is shown
  Clock::time_point m_Due{};
  Clock::time_point m_ShownAt{};
  bool m_Showing = false;
  bool m_Waiting = false;  // the next frame is due and not yet decoded
  bool m_Ended = false;
  int m_Loops = 0;
  QTimer m_Timer;
};
