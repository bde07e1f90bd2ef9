#include "shell/LoadImage.h"

#include "platform/DataFolder.h"
#include "platform/Threads.h"

#include <QThread>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <unordered_map>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int WorkerNiceness = 5;
// A turn of deliveries ends after this long, so that a paint or a scroll
// does not wait for a large album's results; the rest follow a turn later.
constexpr std::chrono::milliseconds DeliveryTurn{2};
constexpr std::size_t DeliveryBatch = 64;

}  // namespace

// Every hand-over between the workers and the UI thread goes through lock,
// where the thread checkers see it.
struct TThumbnailLoaders::Queue {
  std::mutex lock;
  std::condition_variable wake;
  bool stopping = false;
  // Deliveries are posted only while it is set; the owner clears it first
  // thing when it goes, and Qt drops what was posted before.
  TThumbnailLoaders* owner = nullptr;
  ThumbnailColours colours{};
  std::shared_ptr<const ThumbnailCache> cache;
  ThumbnailFlavour flavour = ThumbnailFlavour::Normal;
  // The items whose cells are kept; before the view is known, every loader
  // makes its cell.
  std::unordered_set<std::uint64_t> window;
  bool windowKnown = false;
  // Waiting loaders by rank: list order from 0 up, moved-ahead ones below.
  std::map<std::int64_t, std::shared_ptr<TLoadImageThread>> waiting;
  std::unordered_map<std::uint64_t, std::int64_t> rankOf;
  std::int64_t nextRank = 0;
  std::int64_t frontRank = 0;
  // Loaders whose preview cell is made, waiting for their decode, which
  // comes after the loaders of the items near the view.
  std::deque<std::shared_ptr<TLoadImageThread>> sharp;
  // Finished by a worker, or its preview cell made, not yet delivered. Room
  // is kept for two results of every loader not yet delivered, so that
  // handing one over never allocates.
  struct Result {
    std::shared_ptr<TLoadImageThread> loader;
    // The preview's cell; null for the loader's own result.
    QImage preview;
  };
  std::vector<Result> done;
  // A delivery is posted and has not yet found done empty: the results that
  // follow ride on it, so that a large album posts a handful of deliveries,
  // not one per picture.
  bool deliveryPosted = false;
};

void TLoadImageThread::Execute(const ThumbnailColours& colours, const ThumbnailCache& cache, ThumbnailFlavour flavour,
                               bool wantCell)
{
  try {
    Thumbnail thumbnail = MakeThumbnail(Request, colours, cache, flavour, wantCell);
    Cell = std::move(thumbnail.cell);
    Info = std::move(thumbnail.info);
  } catch (...) {
    Error = std::current_exception();
  }
}

void TLoadImageThread::ReadMetadataOnce()
{
  if (!ReadsMetadata || MetadataTried)
    return;
  MetadataTried = true;
  try {
    Metadata = std::make_shared<const metadata::PhotoMetadata>(metadata::ReadMetadata(Request.path));
  } catch (const std::bad_alloc&) {
    // Nothing told: the item is read again when its loader next runs.
  } catch (const std::exception&) {
    // The picture cannot be read (its loader's decode says why); it says
    // nothing, then.
    try {
      Metadata = std::make_shared<const metadata::PhotoMetadata>();
    } catch (const std::bad_alloc&) {
    }
  }
}

TThumbnailLoaders::TThumbnailLoaders(QObject* parent)
  : QObject(parent), m_Queue(std::make_shared<Queue>()), m_Cores(std::max(1, QThread::idealThreadCount()))
{
  connect(this, &TThumbnailLoaders::ResultsWaiting, this, &TThumbnailLoaders::DeliverFinished, Qt::QueuedConnection);
  m_MoreResults.setSingleShot(true);
  m_MoreResults.setInterval(0);
  connect(&m_MoreResults, &QTimer::timeout, this, &TThumbnailLoaders::DeliverFinished);
  m_Queue->owner = this;
  m_Queue->cache = std::make_shared<const ThumbnailCache>(ThumbnailCacheFolder());
}

TThumbnailLoaders::~TThumbnailLoaders()
{
  {
    std::lock_guard lock(m_Queue->lock);
    m_Queue->owner = nullptr;
    m_Queue->stopping = true;
    m_Queue->waiting.clear();
    m_Queue->rankOf.clear();
    m_Queue->sharp.clear();
    m_Queue->done.clear();
  }
  m_Queue->wake.notify_all();
}

void TThumbnailLoaders::SetColours(const ThumbnailColours& colours)
{
  std::lock_guard lock(m_Queue->lock);
  m_Queue->colours = colours;
}

void TThumbnailLoaders::SetCache(std::string folder, ThumbnailFlavour flavour)
{
  auto cache = std::make_shared<const ThumbnailCache>(std::move(folder));
  m_Flavour = flavour;
  std::lock_guard lock(m_Queue->lock);
  m_Queue->cache = std::move(cache);
  m_Queue->flavour = flavour;
}

void TThumbnailLoaders::SetWindow(std::unordered_set<std::uint64_t> keys)
{
  std::lock_guard lock(m_Queue->lock);
  m_Queue->window = std::move(keys);
  m_Queue->windowKnown = true;
}

void TThumbnailLoaders::Start(std::uint64_t key, std::string path, bool readMetadata)
{
  // Counted first: every way out below ends the loader's share as a failed
  // loader's would.
  Count(1);
  if (ReserveDone() && Enqueue(key, std::move(path), readMetadata) && Launch())
    return;
  // No memory or no worker to run it: it fails, keeping the placeholder.
  TakeWaiting(key);
  m_Wanted.erase(key);
  Finished(1);
}

void TThumbnailLoaders::Start(std::vector<Job> jobs)
{
  if (jobs.empty())
    return;
  const int count = int(jobs.size());
  Count(count);
  std::size_t queued = 0;
  if (ReserveDone())
    while (queued < jobs.size() && Enqueue(jobs[queued].key, std::move(jobs[queued].path), jobs[queued].readMetadata))
      ++queued;
  if (queued > 0 && !Launch())
    queued = 0;
  for (std::size_t i = queued; i < jobs.size(); ++i) {
    TakeWaiting(jobs[i].key);
    m_Wanted.erase(jobs[i].key);
  }
  if (queued < jobs.size())
    Finished(count - int(queued));
}

void TThumbnailLoaders::Count(int loaders)
{
  m_Outstanding += loaders;
  emit LoadingCountChanged(m_Outstanding);
}

bool TThumbnailLoaders::ReserveDone()
{
  try {
    std::lock_guard lock(m_Queue->lock);
    // Grown by halves at least: room made for one more loader at a time
    // would move the whole vector for every loader of a large album.
    const std::size_t needed = 2 * std::size_t(m_Outstanding);
    if (m_Queue->done.capacity() < needed)
      m_Queue->done.reserve(std::max(needed, m_Queue->done.capacity() * 3 / 2));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool TThumbnailLoaders::Launch()
{
  if (!StartWorkers())
    return false;
  m_Queue->wake.notify_all();
  return true;
}

bool TThumbnailLoaders::Enqueue(std::uint64_t key, std::string path, bool readMetadata)
{
  try {
    auto loader = std::make_shared<TLoadImageThread>(key, ThumbnailRequest(std::move(path), m_Flavour), readMetadata);
    m_Wanted.insert(key);
    std::lock_guard lock(m_Queue->lock);
    const std::int64_t rank = m_Queue->nextRank++;
    m_Queue->rankOf[key] = rank;
    try {
      m_Queue->waiting.emplace(rank, std::move(loader));
    } catch (const std::bad_alloc&) {
      m_Queue->rankOf.erase(key);
      throw;
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool TThumbnailLoaders::StartWorkers()
{
  while (m_Workers < m_Cores) {
    try {
      threads::StartDetached([queue = m_Queue] { WorkerLoop(*queue); });
      ++m_Workers;
    } catch (const std::system_error&) {
      break;
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  return m_Workers > 0;
}

void TThumbnailLoaders::MoveAhead(const std::vector<std::uint64_t>& keys)
{
  std::lock_guard lock(m_Queue->lock);
  // Backwards, so that the first of them ends up first.
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
    const auto rank = m_Queue->rankOf.find(*key);
    if (rank == m_Queue->rankOf.end())
      continue;  // running or done
    auto node = m_Queue->waiting.extract(rank->second);
    rank->second = node.key() = --m_Queue->frontRank;
    m_Queue->waiting.insert(std::move(node));
  }
}

std::shared_ptr<TLoadImageThread> TThumbnailLoaders::TakeWaiting(std::uint64_t key)
{
  std::lock_guard lock(m_Queue->lock);
  const auto rank = m_Queue->rankOf.find(key);
  if (rank == m_Queue->rankOf.end()) {
    const auto sharp = std::find_if(m_Queue->sharp.begin(), m_Queue->sharp.end(),
                                    [key](const auto& loader) { return loader->Key == key; });
    if (sharp == m_Queue->sharp.end())
      return nullptr;
    std::shared_ptr<TLoadImageThread> loader = std::move(*sharp);
    m_Queue->sharp.erase(sharp);
    return loader;
  }
  auto node = m_Queue->waiting.extract(rank->second);
  m_Queue->rankOf.erase(rank);
  return std::move(node.mapped());
}

void TThumbnailLoaders::Forget(std::uint64_t key)
{
  if (m_Wanted.erase(key) == 0)
    return;
  if (TakeWaiting(key))
    Finished(1);  // never started: its share ends here, without decoding
}

void TThumbnailLoaders::ForgetAll()
{
  std::map<std::int64_t, std::shared_ptr<TLoadImageThread>> dropped;
  std::deque<std::shared_ptr<TLoadImageThread>> droppedSharp;
  {
    std::lock_guard lock(m_Queue->lock);
    dropped.swap(m_Queue->waiting);
    droppedSharp.swap(m_Queue->sharp);
    m_Queue->rankOf.clear();
  }
  // Running loaders deliver to nobody; their share ends as they do.
  m_Wanted.clear();
  const int count = int(dropped.size() + droppedSharp.size());
  // Freed outside the lock, which the workers wait on.
  dropped.clear();
  droppedSharp.clear();
  if (count > 0)
    Finished(count);
}

void TThumbnailLoaders::WorkerLoop(Queue& queue)
{
  // Below the UI thread, which must not wait for a core while the list is
  // scrolled: one worker per core would otherwise take them all.
  setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), WorkerNiceness);
  std::unique_lock lock(queue.lock);
  const auto nearView = [&](std::uint64_t key) { return !queue.windowKnown || queue.window.count(key) > 0; };
  // Only a wake-up crosses through Qt's event queue; the results stay
  // behind the lock. Should posting fail, the next one carries this result.
  const auto postDelivery = [&] {
    if (queue.deliveryPosted)
      return;
    try {
      emit queue.owner->ResultsWaiting();
      queue.deliveryPosted = true;
    } catch (...) {
    }
  };
  for (;;) {
    queue.wake.wait(lock, [&] { return queue.stopping || !queue.waiting.empty() || !queue.sharp.empty(); });
    if (queue.stopping)
      return;
    // The items near the view first, each its preview's cell or its cached
    // one; then the decodes behind the previews shown; then the rest.
    std::shared_ptr<TLoadImageThread> loader;
    if (!queue.waiting.empty() && (queue.sharp.empty() || nearView(queue.waiting.begin()->second->Key))) {
      auto first = queue.waiting.begin();
      loader = std::move(first->second);
      queue.waiting.erase(first);
      queue.rankOf.erase(loader->Key);
    } else {
      loader = std::move(queue.sharp.front());
      queue.sharp.pop_front();
    }
    const ThumbnailColours colours = queue.colours;
    const std::shared_ptr<const ThumbnailCache> cache = queue.cache;
    const ThumbnailFlavour flavour = queue.flavour;
    const bool wantCell = nearView(loader->Key);

    if (wantCell && !loader->PreviewTried) {
      loader->PreviewTried = true;
      lock.unlock();
      // Read before the preview's cell is handed over, so that it comes
      // with the first cell; the file's head is read for both.
      loader->ReadMetadataOnce();
      std::optional<QImage> preview;
      try {
        preview = PreviewCell(loader->Request.path, colours, *cache, flavour);
      } catch (...) {
        // No preview, then: the decode below makes the cell.
      }
      lock.lock();
      if (queue.stopping)
        return;
      if (preview) {
        loader->PreviewAt = queue.done.size();
        queue.done.push_back({loader, std::move(*preview)});
        postDelivery();
        try {
          queue.sharp.push_back(std::move(loader));
          continue;
        } catch (const std::bad_alloc&) {
          // No room to wait: decoded now.
        }
      }
    }

    lock.unlock();
    loader->Execute(colours, *cache, flavour, wantCell);
    loader->ReadMetadataOnce();
    lock.lock();
    // The owner went meanwhile: the result is nobody's.
    if (queue.stopping)
      return;
    const std::size_t previewAt = loader->PreviewAt;
    queue.done.push_back({loader, QImage()});
    // The deliveries take the newest results first: a preview's cell still
    // waiting trades places with its loader's own result, so that it is
    // delivered first and never covers the sharp cell.
    if (previewAt < queue.done.size() - 1 && queue.done[previewAt].loader == loader &&
        !queue.done[previewAt].preview.isNull())
      std::swap(queue.done[previewAt], queue.done.back());
    postDelivery();
  }
}

void TThumbnailLoaders::DeliverFinished()
{
  // Taken from the workers a batch at a time, each under one hold of the
  // lock: a worker that loses its core while holding it then holds up the UI
  // thread once a batch, not once a picture. Delivered one at a time outside
  // the lock, so that a delivery's handler may run the event loop; the count
  // is reported once for the lot.
  const auto turnEnd = std::chrono::steady_clock::now() + DeliveryTurn;
  std::array<Queue::Result, DeliveryBatch> batch;
  int delivered = 0;
  bool drained = false;
  while (!drained && (delivered == 0 || std::chrono::steady_clock::now() < turnEnd)) {
    std::size_t taken = 0;
    {
      std::lock_guard lock(m_Queue->lock);
      for (; taken < batch.size() && !m_Queue->done.empty(); ++taken) {
        batch[taken] = std::move(m_Queue->done.back());
        m_Queue->done.pop_back();
      }
      if (m_Queue->done.empty()) {
        // Found empty under the lock: the next result posts a delivery.
        m_Queue->deliveryPosted = false;
        drained = true;
      }
    }
    for (std::size_t i = 0; i < taken; ++i) {
      const Queue::Result result = std::move(batch[i]);
      const std::shared_ptr<TLoadImageThread>& loader = result.loader;
      ++delivered;
      // A preview's cell: the loader goes on to decode the picture.
      const bool preview = !result.preview.isNull();
      try {
        if (loader->Metadata && !loader->MetadataTold && m_Wanted.count(loader->Key) > 0) {
          loader->MetadataTold = true;
          emit MetadataRead(loader->Key, loader->Metadata);
        }
        if (preview) {
          if (m_Wanted.count(loader->Key) > 0)
            emit Delivered(loader->Key, result.preview, QString());
        } else if (m_Wanted.erase(loader->Key) > 0) {
          if (loader->Error)
            emit Broken(loader->Key, loader->Error);
          else
            emit Delivered(loader->Key, loader->Cell, QString::fromStdString(loader->Info));
        }
      } catch (const std::exception&) {
        // No memory to show it: the item keeps its placeholder, like a
        // picture that cannot be read.
      }
      if (!preview)
        m_Outstanding -= 1;
    }
  }
  // The rest after the timers that are due, which a delivery posted as an
  // event would hold up for as long as the workers keep up.
  if (!drained)
    m_MoreResults.start();
  if (delivered > 0)
    Finished(0);
}

void TThumbnailLoaders::Finished(int loaders)
{
  m_Outstanding -= loaders;
  emit LoadingCountChanged(m_Outstanding);
#ifdef __GLIBC__
  // The workers' decoding leaves their malloc arenas full of free space that
  // glibc keeps for later; once every loader is done, give it back.
  if (m_Outstanding == 0)
    malloc_trim(0);
#endif
}
