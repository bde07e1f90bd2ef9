#include "slideshow/ViewerLoader.h"

#include "display/DecodeCancel.h"
#include "display/decoders/JpegPreview.h"
#include "platform/Files.h"
#include "platform/Threads.h"

#include <QMetaObject>
#include <QObject>

#include <new>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <malloc.h>
#include <sys/stat.h>

ViewerLoader::ViewerLoader(QObject* receiver, const char* slot, bool standIns) : m_Shared(std::make_shared<Shared>())
{
  m_Shared->receiver = receiver;
  m_Shared->slot = slot;
  m_Shared->standIns = standIns;
}

ViewerLoader::~ViewerLoader()
{
  {
    std::lock_guard lock(m_Shared->lock);
    m_Shared->stopping = true;
    m_Shared->receiver = nullptr;
    m_Shared->wanted.reset();
    m_Shared->finished.reset();
    m_Shared->standIn.reset();
    m_Shared->cancel = true;
  }
  m_Shared->changed.notify_all();
}

bool ViewerLoader::WantedIs(const Shared& shared, const std::string& path, const std::optional<PLReduceWish>& wish)
{
  return shared.wanted && shared.wanted->path == path && shared.wanted->wish == wish;
}

void ViewerLoader::CancelRunning(Shared& shared)
{
  // The worker clears the flag as it takes up the next job, under the lock.
  if (shared.started != 0 && !shared.finished)
    shared.cancel = true;
}

void ViewerLoader::Request(const std::string& path, const std::optional<PLReduceWish>& wish)
{
  try {
    {
      std::lock_guard lock(m_Shared->lock);
      if (WantedIs(*m_Shared, path, wish))
        return;
      CancelRunning(*m_Shared);
      m_Shared->wanted = Job{++m_LastNumber, path, wish};
      m_Shared->finished.reset();
      m_Shared->standIn.reset();
    }
    if (!m_WorkerStarted) {
      threads::StartDetached([shared = m_Shared] { WorkerLoop(*shared); });
      m_WorkerStarted = true;
    }
    m_Shared->changed.notify_all();
  } catch (const std::bad_alloc&) {
    Drop();
  } catch (const std::system_error&) {
    // No worker: the viewer keeps the quick picture it drew.
    Drop();
  }
}

std::optional<PLSize> ViewerLoader::TakeIfDone(const std::string& path, const std::optional<PLReduceWish>& wish,
                                               PLBmp& bitmap)
{
  Result result;
  {
    std::lock_guard lock(m_Shared->lock);
    if (!WantedIs(*m_Shared, path, wish) || !m_Shared->finished)
      return std::nullopt;
    result = std::move(*m_Shared->finished);
    m_Shared->finished.reset();
    m_Shared->wanted.reset();
    m_Shared->standIn.reset();
  }
  if (result.failed || !result.stamp || result.stamp != Stamp(path))
    return std::nullopt;
  bitmap.Swap(*result.bitmap);
  return result.full;
}

std::optional<ViewerLoader::StandIn> ViewerLoader::TakeStandIn(const std::string& path,
                                                               const std::optional<PLReduceWish>& wish, PLBmp& bitmap)
{
  HeldStandIn held;
  {
    std::lock_guard lock(m_Shared->lock);
    if (!WantedIs(*m_Shared, path, wish) || !m_Shared->standIn)
      return std::nullopt;
    held = std::move(*m_Shared->standIn);
    m_Shared->standIn.reset();
  }
  if (held.preview)
    bitmap.Swap(*held.preview);
  return StandIn{held.full, held.preview != nullptr};
}

bool ViewerLoader::Wants(const std::string& path, const std::optional<PLReduceWish>& wish)
{
  std::lock_guard lock(m_Shared->lock);
  return WantedIs(*m_Shared, path, wish);
}

bool ViewerLoader::Done(const std::string& path, const std::optional<PLReduceWish>& wish) const
{
  std::lock_guard lock(m_Shared->lock);
  return WantedIs(*m_Shared, path, wish) && m_Shared->finished.has_value();
}

void ViewerLoader::Drop()
{
  std::lock_guard lock(m_Shared->lock);
  CancelRunning(*m_Shared);
  m_Shared->wanted.reset();
  m_Shared->finished.reset();
  m_Shared->standIn.reset();
}

void ViewerLoader::WorkerLoop(Shared& shared)
{
  decodecancel::Watch(&shared.cancel);
  std::unique_lock lock(shared.lock);
  for (;;) {
    shared.changed.wait(lock,
                        [&] { return shared.stopping || (shared.wanted && shared.wanted->number > shared.started); });
    if (shared.stopping)
      break;
    const std::uint64_t number = shared.wanted->number;
    shared.started = number;
    shared.cancel = false;
    // Every step that can fail is inside the try: a request the worker took
    // up always ends in a result.
    Result result;
    result.number = number;
    try {
      const Job job = *shared.wanted;
      lock.unlock();
      result.stamp = Stamp(job.path);
      result.bitmap = std::make_unique<PLBmp>();
      std::optional<PLSize> full;
      if (shared.standIns)
        full = ReadHead(shared, job, *result.bitmap);
      // Skipped while its head was read (perhaps from a mount that stalled):
      // not decoded at all.
      if (!full && decodecancel::Requested())
        throw std::runtime_error("Decoding cancelled.");
      if (!full)
        full = PLAnyPicDecoder().DecodeFile(job.path, *result.bitmap, job.wish);
      result.full = *full;
    } catch (...) {
      result.failed = true;
    }
    if (!lock.owns_lock())
      lock.lock();
    // A newer request came meanwhile, or the owner went: nobody wants it.
    if (shared.wanted && shared.wanted->number == number) {
      shared.finished = std::move(result);
      if (shared.receiver)
        QMetaObject::invokeMethod(shared.receiver, shared.slot, Qt::QueuedConnection);
    }
  }
  decodecancel::Watch(nullptr);
}

std::optional<PLSize> ViewerLoader::ReadHead(Shared& shared, const Job& job, PLBmp& bitmap)
{
  const std::vector<uint8_t> head = files::ReadHead(job.path, JpegHeadBytes);
  if (head.size() < 4)
    return std::nullopt;
  if (job.wish)
    if (const std::optional<PLSize> full = DecodeJpegPreview(head.data(), head.size(), bitmap, *job.wish))
      return full;
  // Any preview beats a black screen, and the size alone tells the details
  // line what is coming.
  HeldStandIn standIn{job.number, std::make_unique<PLBmp>(), {}};
  if (!DecodeJpegPreview(head.data(), head.size(), *standIn.preview, PLReduceWish{{1, 1}, 1}, &standIn.full))
    standIn.preview.reset();
  if (standIn.full.width <= 0 || standIn.full.height <= 0)
    return std::nullopt;
  std::lock_guard lock(shared.lock);
  if (shared.wanted && shared.wanted->number == job.number) {
    shared.standIn = std::move(standIn);
    if (shared.receiver)
      QMetaObject::invokeMethod(shared.receiver, shared.slot, Qt::QueuedConnection);
  }
  return std::nullopt;
}

std::optional<ViewerLoader::FileStamp> ViewerLoader::Stamp(const std::string& path)
{
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return std::nullopt;
  return FileStamp{std::int64_t(info.st_size),
                   std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

namespace {

// glibc's defaults, as its manual gives them.
constexpr int DefaultMmapMax = 65536;
constexpr int DefaultTrimThreshold = 128 * 1024;
// Above any decode the viewer makes of a camera's photo.
constexpr int KeptTrimThreshold = 512 << 20;

}  // namespace

KeepFreedBlocks::KeepFreedBlocks()
{
  // No mapping of its own for a large block: it comes from the heap, and
  // freed it stays there for the next. A worker's arena still maps what
  // its heaps cannot hold.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, KeptTrimThreshold);
}

KeepFreedBlocks::~KeepFreedBlocks()
{
  mallopt(M_MMAP_MAX, DefaultMmapMax);
  mallopt(M_TRIM_THRESHOLD, DefaultTrimThreshold);
  malloc_trim(0);
}
