#include "shell/LoadImage.h"

#include "platform/DataFolder.h"
#include "platform/Threads.h"

#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <unordered_map>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

int LoadingCount = 0;

namespace {

constexpr int WorkerNiceness = 5;
constexpr int MaxPerDelivery = 2048;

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
  // Finished by a worker, not yet delivered. Room is kept for every loader
  // not yet delivered, so that handing one over never allocates.
  std::vector<std::shared_ptr<TLoadImageThread>> done;
  // A delivery is posted and has not yet found done empty: the results that
  // follow ride on it, so that a large album posts a handful of deliveries,
  // not one per picture.
  bool deliveryPosted = false;
};

void TLoadImageThread::Execute(const ThumbnailColours& colours, const ThumbnailCache& cache, ThumbnailFlavour flavour,
                               bool wantCell)
{
  try {
    Thumbnail thumbnail = MakeThumbnail(Path, colours, cache, flavour, wantCell);
    Cell = std::move(thumbnail.cell);
    Info = std::move(thumbnail.info);
  } catch (...) {
    // A picture that cannot be read keeps its placeholder; nothing is shown.
    Failed = true;
  }
}

TThumbnailLoaders::TThumbnailLoaders(QObject* parent)
  : QObject(parent), m_Queue(std::make_shared<Queue>()), m_Cores(std::max(1, QThread::idealThreadCount()))
{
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
    m_Queue->done.clear();
  }
  m_Queue->wake.notify_all();
  // Queued, running and undelivered loaders alike end their share here.
  LoadingCount -= m_Outstanding;
}

void TThumbnailLoaders::SetColours(const ThumbnailColours& colours)
{
  std::lock_guard lock(m_Queue->lock);
  m_Queue->colours = colours;
}

void TThumbnailLoaders::SetCache(std::string folder, ThumbnailFlavour flavour)
{
  auto cache = std::make_shared<const ThumbnailCache>(std::move(folder));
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

void TThumbnailLoaders::ForgetWindow()
{
  std::lock_guard lock(m_Queue->lock);
  m_Queue->window.clear();
  m_Queue->windowKnown = false;
}

void TThumbnailLoaders::Start(std::uint64_t key, std::string path)
{
  // Counted first: every way out below ends the loader's share as a failed
  // loader's would.
  Count(1);
  if (ReserveDone() && Enqueue(key, std::move(path)) && Launch())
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
    while (queued < jobs.size() && Enqueue(jobs[queued].key, std::move(jobs[queued].path)))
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
  LoadingCount += loaders;
  emit LoadingCountChanged(LoadingCount);
}

bool TThumbnailLoaders::ReserveDone()
{
  try {
    std::lock_guard lock(m_Queue->lock);
    // Grown by halves at least: room made for one more loader at a time
    // would move the whole vector for every loader of a large album.
    const std::size_t needed = std::size_t(m_Outstanding);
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

bool TThumbnailLoaders::Enqueue(std::uint64_t key, std::string path)
{
  try {
    auto loader = std::make_shared<TLoadImageThread>(key, std::move(path));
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
  if (rank == m_Queue->rankOf.end())
    return nullptr;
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

void TThumbnailLoaders::WorkerLoop(Queue& queue)
{
  // Below the UI thread, which must not wait for a core while the list is
  // scrolled: one worker per core would otherwise take them all.
  setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), WorkerNiceness);
  std::unique_lock lock(queue.lock);
  for (;;) {
    queue.wake.wait(lock, [&] { return queue.stopping || !queue.waiting.empty(); });
    if (queue.stopping)
      return;
    auto first = queue.waiting.begin();
    std::shared_ptr<TLoadImageThread> loader = std::move(first->second);
    queue.waiting.erase(first);
    queue.rankOf.erase(loader->Key);
    const ThumbnailColours colours = queue.colours;
    const std::shared_ptr<const ThumbnailCache> cache = queue.cache;
    const ThumbnailFlavour flavour = queue.flavour;
    const bool wantCell = !queue.windowKnown || queue.window.count(loader->Key) > 0;

    lock.unlock();
    loader->Execute(colours, *cache, flavour, wantCell);
    lock.lock();
    // The owner went meanwhile: the result is nobody's.
    if (queue.stopping)
      return;
    queue.done.push_back(std::move(loader));
    if (queue.deliveryPosted)
      continue;
    // Only a wake-up crosses through Qt's event queue; the results stay
    // behind the lock. Should posting fail, the next one carries this result.
    try {
      QMetaObject::invokeMethod(queue.owner, "DeliverFinished", Qt::QueuedConnection);
      queue.deliveryPosted = true;
    } catch (...) {
    }
  }
}

void TThumbnailLoaders::DeliverFinished()
{
  // Everything finished so far, one at a time, so that a delivery's handler
  // may run the event loop; the count is reported once for the lot.
  int delivered = 0;
  for (;;) {
    if (delivered == MaxPerDelivery) {
      // The rest after a turn of the event loop: a paint or a scroll does
      // not wait for a whole large album's results.
      try {
        QMetaObject::invokeMethod(this, "DeliverFinished", Qt::QueuedConnection);
      } catch (...) {
        std::lock_guard lock(m_Queue->lock);
        m_Queue->deliveryPosted = false;
      }
      break;
    }
    std::shared_ptr<TLoadImageThread> loader;
    {
      std::lock_guard lock(m_Queue->lock);
      if (m_Queue->done.empty()) {
        // Found empty under the lock: the next result posts a delivery.
        m_Queue->deliveryPosted = false;
        break;
      }
      loader = std::move(m_Queue->done.back());
      m_Queue->done.pop_back();
    }
    try {
      if (m_Wanted.erase(loader->Key) > 0 && !loader->Failed)
        emit Delivered(loader->Key, loader->Cell, QString::fromStdString(loader->Info));
    } catch (const std::exception&) {
      // No memory to show it: the item keeps its placeholder, like a picture
      // that cannot be read.
    }
    m_Outstanding -= 1;
    LoadingCount -= 1;
    ++delivered;
  }
  if (delivered > 0)
    Finished(0);
}

void TThumbnailLoaders::Finished(int loaders)
{
  m_Outstanding -= loaders;
  LoadingCount -= loaders;
  emit LoadingCountChanged(LoadingCount);
#ifdef __GLIBC__
  // The workers' decoding leaves their malloc arenas full of free space that
  // glibc keeps for later; once every loader is done, give it back.
  if (m_Outstanding == 0)
    malloc_trim(0);
#endif
}
