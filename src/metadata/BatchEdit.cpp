/*
 * Applies one metadata edit to a list of pictures on a detached thread. Worker and owner share a
 * State through a shared_ptr, so it outlives whichever of them goes first. The worker looks at the
 * atomic cancel flag before each picture, records the outcome under one lock and sends the notice
 * under another.
 */
#include "metadata/BatchEdit.h"

#include "platform/Exception.h"
#include "platform/Threads.h"

#include <atomic>
#include <mutex>

namespace metadata {

struct BatchEdit::State {
  std::atomic<bool> cancel = false;
  mutable std::mutex lock;  // the progress
  BatchProgress progress;
  // Apart from the progress's lock, so that the notice may read the progress.
  std::mutex notifyLock;
  Notify notify;

  void Tell()
  {
    const std::lock_guard hold(notifyLock);
    if (notify)
      notify();
  }
};

BatchEdit::~BatchEdit()
{
  if (!m_State)
    return;
  m_State->cancel = true;
  // Waits for a notice that is already running; after this, Tell finds nothing to call. The notice
  // itself must therefore not destroy the BatchEdit, as it would lock the same mutex twice.
  const std::lock_guard hold(m_State->notifyLock);
  m_State->notify = nullptr;
}

void BatchEdit::Start(std::vector<std::string> pictures, MetadataEdit edit, WriteTarget target, Notify notify)
{
  auto state = std::make_shared<State>();
  state->progress.total = int(pictures.size());
  state->notify = std::move(notify);
  threads::StartDetached([state, pictures = std::move(pictures), edit = std::move(edit), target] {
    for (const std::string& picture : pictures) {
      if (state->cancel)
        break;
      std::string failure;
      try {
        WriteMetadata(picture, edit, target);
      } catch (const Exception& error) {
        failure = error.Message();
      } catch (const std::exception& error) {
        failure = picture + "\n" + error.what();
      }
      {
        const std::lock_guard hold(state->lock);
        ++state->progress.done;
        if (!failure.empty())
          state->progress.failures.push_back({picture, failure});
      }
      state->Tell();
    }
    {
      const std::lock_guard hold(state->lock);
      // Judged by the count, not the flag: a cancel that comes during the last picture still ends
      // as complete.
      state->progress.cancelled = state->progress.done < state->progress.total;
      state->progress.finished = true;
    }
    state->Tell();
  });
  // Set only after the thread has started, so a refused start leaves m_State as it was.
  m_State = std::move(state);
}

void BatchEdit::Cancel()
{
  if (m_State)
    m_State->cancel = true;
}

BatchProgress BatchEdit::Progress() const
{
  if (!m_State)
    return {};
  const std::lock_guard hold(m_State->lock);
  return m_State->progress;
}

}  // namespace metadata
