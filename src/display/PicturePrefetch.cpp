#include "display/PicturePrefetch.h"

#include "platform/Threads.h"

#include <new>
#include <system_error>

#include <sys/stat.h>

PicturePrefetch::~PicturePrefetch()
{
  if (!m_Shared)
    return;
  {
    std::lock_guard lock(m_Shared->lock);
    m_Shared->stopping = true;
    m_Shared->wanted.reset();
    m_Shared->finished.reset();
  }
  m_Shared->changed.notify_all();
}

void PicturePrefetch::Request(const std::filesystem::path& path, const std::optional<PLReduceWish>& wish)
{
  try {
    if (!m_Shared)
      m_Shared = std::make_shared<Shared>();
    Job job{++m_LastNumber, path, wish};
    {
      std::lock_guard lock(m_Shared->lock);
      m_Shared->wanted = std::move(job);
      m_Shared->finished.reset();
    }
    if (!m_WorkerStarted) {
      threads::StartDetached([shared = m_Shared] { WorkerLoop(*shared); });
      m_WorkerStarted = true;
    }
    m_Shared->changed.notify_all();
  } catch (const std::bad_alloc&) {
    Drop();
  } catch (const std::system_error&) {
    // No worker: the caller decodes the picture itself when it comes to it.
    Drop();
  }
}

std::optional<PLSize> PicturePrefetch::Take(const std::filesystem::path& path, PLBmp& bitmap,
                                            const std::optional<PLReduceWish>& wish)
{
  if (!m_Shared)
    return std::nullopt;
  Result result;
  {
    std::unique_lock lock(m_Shared->lock);
    const std::optional<Job>& wanted = m_Shared->wanted;
    if (!wanted || wanted->path != path || wanted->wish != wish)
      return std::nullopt;
    const std::uint64_t number = wanted->number;
    m_Shared->changed.wait(lock, [&] { return m_Shared->finished && m_Shared->finished->number == number; });
    result = std::move(*m_Shared->finished);
    m_Shared->finished.reset();
    m_Shared->wanted.reset();
  }
  // Decoded from another file than the one there now: the caller reads it.
  if (!result.stamp || result.stamp != Stamp(path))
    return std::nullopt;
  if (result.error)
    std::rethrow_exception(result.error);
  bitmap.Swap(*result.bitmap);
  return result.full;
}

void PicturePrefetch::Drop()
{
  if (!m_Shared)
    return;
  std::lock_guard lock(m_Shared->lock);
  m_Shared->wanted.reset();
  m_Shared->finished.reset();
}

void PicturePrefetch::WorkerLoop(Shared& shared)
{
  std::unique_lock lock(shared.lock);
  for (;;) {
    shared.changed.wait(lock,
                        [&] { return shared.stopping || (shared.wanted && shared.wanted->number > shared.started); });
    if (shared.stopping)
      return;
    const std::uint64_t number = shared.wanted->number;
    shared.started = number;
    // Every step that can fail is inside the try: a request the worker took
    // up always ends in a result, or Take() would wait for it for ever.
    Result result;
    result.number = number;
    try {
      const Job job = *shared.wanted;
      lock.unlock();
      result.stamp = Stamp(job.path);
      PLAnyPicDecoder decoder;
      result.bitmap = std::make_unique<PLBmp>();
      result.full = decoder.DecodeFile(job.path, *result.bitmap, job.wish);
    } catch (...) {
      result.error = std::current_exception();
    }

    if (!lock.owns_lock())
      lock.lock();
    // A newer request came meanwhile, or the owner went: this one is
    // nobody's any more.
    if (shared.wanted && shared.wanted->number == number) {
      shared.finished = std::move(result);
      shared.changed.notify_all();
    }
  }
}

std::optional<PicturePrefetch::FileStamp> PicturePrefetch::Stamp(const std::filesystem::path& path)
{
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return std::nullopt;
  return FileStamp{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino), std::uint64_t(info.st_size),
                   std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}
