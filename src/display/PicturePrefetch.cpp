#include "display/PicturePrefetch.h"

#include <sys/stat.h>

PicturePrefetch::~PicturePrefetch()
{
  {
    std::lock_guard lock(m_Lock);
    m_Stopping = true;
    m_Wanted.reset();
  }
  m_Changed.notify_all();
  if (m_Worker.joinable())
    m_Worker.join();
}

void PicturePrefetch::Request(const std::filesystem::path& path, const std::optional<PLReduceWish>& wish)
{
  {
    std::lock_guard lock(m_Lock);
    m_Wanted = Job{++m_LastNumber, path, wish};
    m_Finished.reset();
    if (!m_Worker.joinable())
      m_Worker = std::thread([this] { WorkerLoop(); });
  }
  m_Changed.notify_all();
}

std::optional<PLSize> PicturePrefetch::Take(const std::filesystem::path& path, PLBmp& bitmap,
                                            const std::optional<PLReduceWish>& wish)
{
  Result result;
  {
    std::unique_lock lock(m_Lock);
    if (!m_Wanted || m_Wanted->path != path || m_Wanted->wish != wish)
      return std::nullopt;
    const std::uint64_t number = m_Wanted->number;
    m_Changed.wait(lock, [&] { return m_Finished && m_Finished->number == number; });
    result = std::move(*m_Finished);
    m_Finished.reset();
    m_Wanted.reset();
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
  std::lock_guard lock(m_Lock);
  m_Wanted.reset();
  m_Finished.reset();
}

void PicturePrefetch::WorkerLoop()
{
  PLAnyPicDecoder decoder;
  std::unique_lock lock(m_Lock);
  for (;;) {
    m_Changed.wait(lock, [this] { return m_Stopping || (m_Wanted && m_Wanted->number > m_Started); });
    if (m_Stopping)
      return;
    const Job job = *m_Wanted;
    m_Started = job.number;
    lock.unlock();

    Result result;
    result.number = job.number;
    result.stamp = Stamp(job.path);
    try {
      result.bitmap = std::make_unique<PLBmp>();
      if (job.wish) {
        result.full = decoder.DecodeFile(job.path, *result.bitmap, *job.wish);
      } else {
        decoder.DecodeFile(job.path, *result.bitmap);
        result.full = result.bitmap->GetSize();
      }
    } catch (...) {
      result.error = std::current_exception();
    }

    lock.lock();
    // A newer request came meanwhile: this one is nobody's any more.
    if (m_Wanted && m_Wanted->number == job.number) {
      m_Finished = std::move(result);
      m_Changed.notify_all();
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
