#include "display/AnimationPlayer.h"

#include "display/frames/FrameSource.h"
#include "platform/Files.h"
#include "platform/Threads.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <vector>

struct AnimationPlayer::Shared {
  // A decoded frame, or, with no bitmap, the end of a loop.
  struct Decoded {
    std::unique_ptr<PLWinBmpEx> bitmap;
    int delayMs = 0;
  };

  std::mutex lock;
  std::condition_variable changed;
  std::unique_ptr<AnimationNotice> notice;  // the owner's; gone with it
  bool stopping = false;
  int ahead = 1;
  int framesReady = 0;  // frames in ready, the loop ends not counted
  std::deque<Decoded> ready;
  std::vector<std::unique_ptr<PLWinBmpEx>> spare;
  bool ended = false;  // nothing more comes

  void Tell()
  {
    changed.notify_all();
    if (notice)
      emit notice->Changed();
  }
};

namespace {

std::vector<uint8_t> ReadAnimationFile(const std::string& path)
{
  // A still picture (a large PNG, say) is told from its head, not read
  // whole a second time.
  if (!IsAnimationFile(path))
    return {};
  const files::Handle file = files::OpenForReading(path);
  if (!file.IsOpen())
    return {};
  const long long size = files::Size(file);
  if (size <= 0)
    return {};
  std::vector<uint8_t> data(static_cast<std::size_t>(size));
  const long long got = files::ReadAt(file, data.data(), data.size(), 0);
  if (got <= 0)
    return {};
  data.resize(std::size_t(got));
  return data;
}

}  // namespace

int AnimationPlayer::FramesAhead(PLSize canvas)
{
  const std::size_t frame = std::size_t(PLBmp::PaddedLineBytes(uint64_t(std::max(canvas.width, 1)), 32)) *
                            std::size_t(std::max(canvas.height, 1));
  return int(std::clamp<std::size_t>(AheadBytes / frame, 1, 4));
}

AnimationPlayer::AnimationPlayer(QObject* parent) : QObject(parent), m_Frame(std::make_unique<PLWinBmpEx>())
{
  m_Timer.setSingleShot(true);
  m_Timer.setTimerType(Qt::PreciseTimer);
  connect(&m_Timer, &QTimer::timeout, this, &AnimationPlayer::TimerDue);
}

AnimationPlayer::~AnimationPlayer()
{
  Stop();
}

void AnimationPlayer::Stop()
{
  m_Timer.stop();
  if (m_Shared) {
    {
      std::lock_guard lock(m_Shared->lock);
      m_Shared->stopping = true;
      m_Shared->notice.reset();
      m_Shared->ready.clear();
      m_Shared->spare.clear();
    }
    m_Shared->changed.notify_all();
    m_Shared.reset();
  }
  m_Path.clear();
  m_Showing = false;
  m_Waiting = false;
  m_Ended = false;
  m_Loops = 0;
  m_Delay = 0;
}

void AnimationPlayer::Play(const std::string& path)
{
  Stop();
  m_Path = path;
  try {
    auto shared = std::make_shared<Shared>();
    shared->notice = std::make_unique<AnimationNotice>();
    connect(shared->notice.get(), &AnimationNotice::Changed, this, &AnimationPlayer::NoticeArrived,
            Qt::QueuedConnection);
    threads::StartDetached([shared, path] {
      std::unique_ptr<FrameSource> source;
      try {
        source = OpenFrames(ReadAnimationFile(path));
      } catch (...) {
        // Damaged or unreadable: the still decoder says why, where it shows.
      }
      std::unique_lock lock(shared->lock);
      if (!source) {
        shared->ended = true;
        shared->Tell();
        return;
      }
      shared->ahead = FramesAhead(source->Canvas());
      int plays = 0;
      int framesThisLoop = 0;
      for (;;) {
        shared->changed.wait(lock, [&] { return shared->stopping || shared->framesReady < shared->ahead; });
        if (shared->stopping)
          return;
        std::unique_ptr<PLWinBmpEx> bitmap;
        if (!shared->spare.empty()) {
          bitmap = std::move(shared->spare.back());
          shared->spare.pop_back();
        }
        lock.unlock();
        bool got = false, failed = false;
        int delay = 0;
        try {
          if (!bitmap)
            bitmap = std::make_unique<PLWinBmpEx>();
          got = source->Next(*bitmap, delay);
        } catch (...) {
          failed = true;
        }
        if (!got && !failed) {
          ++plays;
          const int asked = source->Plays();
          // A loop of no frame would spin: it ends the animation too.
          if (framesThisLoop > 0 && (asked == 0 || plays < asked)) {
            try {
              source->Rewind();
            } catch (...) {
              failed = true;
            }
          } else {
            failed = true;
          }
        }
        lock.lock();
        if (shared->stopping)
          return;
        if (got) {
          shared->ready.push_back({std::move(bitmap), delay});
          ++shared->framesReady;
          ++framesThisLoop;
        } else {
          if (framesThisLoop > 0)
            shared->ready.push_back({nullptr, 0});
          framesThisLoop = 0;
          if (failed) {
            shared->ended = true;
            shared->Tell();
            return;
          }
        }
        shared->Tell();
      }
    });
    m_Shared = std::move(shared);
  } catch (const std::bad_alloc&) {
    m_Path.clear();  // no memory, or no thread: the still picture stays
  } catch (const std::system_error&) {
    m_Path.clear();
  }
}

int AnimationPlayer::FramesWaiting() const
{
  if (!m_Shared)
    return 0;
  std::lock_guard lock(m_Shared->lock);
  return m_Shared->framesReady;
}

void AnimationPlayer::NoticeArrived()
{
  if (!m_Shared)
    return;
  // The first frame as soon as it comes, a late one as it comes, and the
  // end of a file that is no animation.
  if (!m_Showing || m_Waiting)
    ShowNext(Clock::now());
}

void AnimationPlayer::TimerDue()
{
  if (m_Shared)
    ShowNext(Clock::now());
}

bool AnimationPlayer::ShowNext(Clock::time_point now)
{
  std::shared_ptr<Shared> shared = m_Shared;
  int loopsEnded = 0;
  bool shown = false;
  bool finished = false;
  {
    std::unique_lock lock(shared->lock);
    // The ends of loops before the next frame: they were due now.
    while (!shared->ready.empty() && !shared->ready.front().bitmap) {
      shared->ready.pop_front();
      ++loopsEnded;
    }
    if (!shared->ready.empty()) {
      Shared::Decoded next = std::move(shared->ready.front());
      shared->ready.pop_front();
      --shared->framesReady;
      if (m_Showing)
        shared->spare.push_back(std::move(m_Frame));
      m_Frame = std::move(next.bitmap);
      const int delay = ShownDelay(next.delayMs);
      // Due when the one before it had been shown its delay; a first frame,
      // or one that came late, counts from now.
      const Clock::time_point due = m_Showing ? m_Due + std::chrono::milliseconds(m_Delay) : now;
      m_Due = (!m_Showing || m_Waiting || now - due > std::chrono::milliseconds(delay)) ? now : due;
      m_Delay = delay;
      shown = true;
      shared->changed.notify_all();
    } else if (shared->ended && !m_Ended) {
      m_Ended = finished = true;
    }
  }
  if (shown) {
    m_ShownAt = now;
    m_Showing = true;
    m_Waiting = false;
    Schedule(now);
  } else {
    m_Waiting = m_Showing && !m_Ended;
  }
  // Told after the frame is taken: a handler may stop the player.
  for (int i = 0; i < loopsEnded && m_Shared == shared; ++i) {
    ++m_Loops;
    emit LoopEnded();
  }
  if (shown && m_Shared == shared)
    emit FrameShown();
  if (finished && m_Shared == shared)
    emit Finished();
  return shown;
}

void AnimationPlayer::Schedule(Clock::time_point now)
{
  const auto due = m_Due + std::chrono::milliseconds(m_Delay);
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - now);
  m_Timer.start(int(std::max<long long>(0, wait.count())));
}
