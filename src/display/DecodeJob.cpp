#include "display/DecodeJob.h"

#include "display/DecodeCancel.h"
#include "platform/Threads.h"

#include <new>
#include <stdexcept>
#include <system_error>

#include <pthread.h>
#include <sched.h>

namespace {

// Switching between the two ordinary policies needs no privilege, either
// way, so one worker serves both kinds of request.
bool RunAs(pthread_t thread, DecodePriority priority)
{
  const sched_param none{};
  return pthread_setschedparam(thread, priority == DecodePriority::Ahead ? SCHED_BATCH : SCHED_OTHER, &none) == 0;
}

}  // namespace

void DecodeJob::SetPriority(Shared& shared, DecodePriority priority)
{
  if (shared.worker && shared.runningAs != priority && RunAs(*shared.worker, priority))
    shared.runningAs = priority;
}

DecodeJob::DecodeJob(QObject* context, std::function<void()> done, HeadStage headStage)
  : m_Shared(std::make_shared<Shared>())
{
  if (context && done) {
    m_Shared->notice = std::make_unique<DecodeNotice>();
    QObject::connect(m_Shared->notice.get(), &DecodeNotice::Ended, context, std::move(done), Qt::QueuedConnection);
  }
  m_Shared->headStage = std::move(headStage);
}

DecodeJob::~DecodeJob()
{
  {
    std::lock_guard lock(m_Shared->lock);
    m_Shared->stopping = true;
    m_Shared->notice.reset();
    m_Shared->wanted.reset();
    m_Shared->finished.reset();
    m_Shared->standIn.reset();
    m_Shared->cancel = true;
  }
  m_Shared->changed.notify_all();
}

bool DecodeJob::WantedIs(const Shared& shared, const DecodeRequest& request)
{
  return shared.wanted && shared.wanted->request.SamePicture(request);
}

bool DecodeJob::WantedNumberIs(const Shared& shared, std::uint64_t number)
{
  return shared.wanted && shared.wanted->number == number;
}

void DecodeJob::CancelRunning(Shared& shared)
{
  // The worker clears the flag as it takes up the next job, under the lock.
  if (shared.started != 0 && !shared.finished)
    shared.cancel = true;
}

void DecodeJob::Tell(Shared& shared)
{
  shared.changed.notify_all();
  if (shared.notice)
    emit shared.notice->Ended();
}

void DecodeJob::Request(const DecodeRequest& request)
{
  try {
    {
      std::lock_guard lock(m_Shared->lock);
      if (WantedIs(*m_Shared, request)) {
        // A picture read ahead that is now shown: its decode under way
        // takes the shown one's place at once.
        m_Shared->wanted->request.priority = request.priority;
        if (m_Shared->started == m_Shared->wanted->number && !m_Shared->finished)
          SetPriority(*m_Shared, request.priority);
        return;
      }
      CancelRunning(*m_Shared);
      m_Shared->wanted = Job{++m_LastNumber, request};
      m_Shared->finished.reset();
      m_Shared->standIn.reset();
    }
    if (!m_WorkerStarted) {
      threads::StartDetached([shared = m_Shared] { WorkerLoop(*shared); });
      m_WorkerStarted = true;
    }
    m_Shared->changed.notify_all();
  } catch (const std::bad_alloc&) {
    Cancel();
  } catch (const std::system_error&) {
    Cancel();
  }
}

void DecodeJob::Cancel()
{
  std::lock_guard lock(m_Shared->lock);
  CancelRunning(*m_Shared);
  m_Shared->wanted.reset();
  m_Shared->finished.reset();
  m_Shared->standIn.reset();
}

bool DecodeJob::Wants(const DecodeRequest& request) const
{
  std::lock_guard lock(m_Shared->lock);
  return WantedIs(*m_Shared, request);
}

bool DecodeJob::Done(const DecodeRequest& request) const
{
  std::lock_guard lock(m_Shared->lock);
  return WantedIs(*m_Shared, request) && m_Shared->finished.has_value();
}

std::optional<DecodedPicture> DecodeJob::TakeLocked()
{
  DecodedPicture result = std::move(*m_Shared->finished);
  m_Shared->finished.reset();
  m_Shared->wanted.reset();
  m_Shared->standIn.reset();
  return result;
}

std::optional<DecodedPicture> DecodeJob::TakeIfDone(const DecodeRequest& request)
{
  std::lock_guard lock(m_Shared->lock);
  if (!WantedIs(*m_Shared, request) || !m_Shared->finished)
    return std::nullopt;
  return TakeLocked();
}

std::optional<DecodedPicture> DecodeJob::WaitFor(const DecodeRequest& request,
                                                 std::chrono::steady_clock::duration deadline)
{
  std::unique_lock lock(m_Shared->lock);
  if (!WantedIs(*m_Shared, request))
    return std::nullopt;
  const std::uint64_t number = m_Shared->wanted->number;
  const auto ended = [&] { return !WantedNumberIs(*m_Shared, number) || m_Shared->finished.has_value(); };
  // A deadline too far to add to the clock is no deadline.
  if (deadline >= std::chrono::steady_clock::duration::max() / 2)
    m_Shared->changed.wait(lock, ended);
  else if (!m_Shared->changed.wait_for(lock, deadline, ended))
    return std::nullopt;
  if (!WantedNumberIs(*m_Shared, number) || !m_Shared->finished)
    return std::nullopt;
  return TakeLocked();
}

std::optional<DecodeStandIn> DecodeJob::TakeStandIn(const DecodeRequest& request)
{
  std::lock_guard lock(m_Shared->lock);
  if (!WantedIs(*m_Shared, request) || !m_Shared->standIn)
    return std::nullopt;
  std::optional<DecodeStandIn> standIn = std::move(m_Shared->standIn);
  m_Shared->standIn.reset();
  return standIn;
}

void DecodeJob::WorkerLoop(Shared& shared)
{
  decodecancel::Watch(&shared.cancel);
  std::unique_lock lock(shared.lock);
  // Only while the owner lives, which the lock tells, is the thread there
  // for the owner to reach.
  shared.worker = pthread_self();
  for (;;) {
    shared.changed.wait(lock,
                        [&] { return shared.stopping || (shared.wanted && shared.wanted->number > shared.started); });
    if (shared.stopping)
      break;
    const std::uint64_t number = shared.wanted->number;
    shared.started = number;
    shared.cancel = false;
    SetPriority(shared, shared.wanted->request.priority);
    // Every step that can fail is inside the try: a request the worker took
    // up always ends in a result, or a wait for it would never end.
    DecodedPicture result;
    try {
      const DecodeRequest request = shared.wanted->request;
      lock.unlock();
      result.facts.stamp = files::Stamp::Of(request.path);
      result.bitmap = std::make_unique<PLBmp>();
      bool made = false;
      if (shared.headStage) {
        DecodeStandIn standIn;
        made = shared.headStage(request, result, standIn);
        if (!made && standIn.full.width > 0 && standIn.full.height > 0) {
          standIn.facts = result.facts;
          std::lock_guard relock(shared.lock);
          if (WantedNumberIs(shared, number)) {
            shared.standIn = std::move(standIn);
            Tell(shared);
          }
        }
      }
      // Skipped while its head was read (perhaps from a mount that
      // stalled): not decoded at all.
      if (!made && decodecancel::Requested())
        throw std::runtime_error("Decoding cancelled.");
      if (!made)
        result.full = PLAnyPicDecoder::DecodeFile(request.path, *result.bitmap, request.wish);
    } catch (...) {
      result.error = std::current_exception();
      result.bitmap.reset();
    }
    if (!lock.owns_lock())
      lock.lock();
    // A newer request came meanwhile, or the owner went: nobody wants it.
    if (WantedNumberIs(shared, number)) {
      shared.finished = std::move(result);
      Tell(shared);
    }
  }
  decodecancel::Watch(nullptr);
}
