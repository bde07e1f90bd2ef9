#include "shell/LoadImage.h"

#include <QThread>

#include <algorithm>
#include <exception>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

int LoadingCount = 0;

namespace {

constexpr int WorkerNiceness = 5;

}  // namespace

void TLoadImageThread::Execute(const ThumbnailColours& colours)
{
  try {
    Thumbnail thumbnail = MakeThumbnail(Path, colours);
    Cell = std::move(thumbnail.cell);
    Info = std::move(thumbnail.info);
  } catch (const std::exception&) {
    // A picture that cannot be read keeps its placeholder; nothing is shown.
    Failed = true;
  }
}

TThumbnailLoaders::TThumbnailLoaders(QObject* parent) : QObject(parent) {}

TThumbnailLoaders::~TThumbnailLoaders()
{
  {
    std::lock_guard lock(m_Lock);
    m_Stopping = true;
  }
  m_Wake.notify_all();
  for (std::thread& worker : m_Workers)
    worker.join();
  // Deliveries still posted go with this object; the loaders they and the
  // queue hold end their share of the count here.
  LoadingCount -= m_Outstanding;
}

void TThumbnailLoaders::SetColours(const ThumbnailColours& colours)
{
  std::lock_guard lock(m_Lock);
  m_Colours = colours;
}

void TThumbnailLoaders::Start(std::uint64_t key, std::string path)
{
  {
    std::lock_guard lock(m_Lock);
    const std::int64_t rank = m_NextRank++;
    m_Waiting.emplace(rank, std::make_shared<TLoadImageThread>(key, std::move(path)));
    m_RankOf[key] = rank;
  }
  m_Wake.notify_one();
  if (m_Workers.empty()) {
    const int cores = std::max(1, QThread::idealThreadCount());
    for (int i = 0; i < cores; ++i)
      m_Workers.emplace_back([this] { WorkerLoop(); });
  }
  m_Wanted.insert(key);
  ++m_Outstanding;
  ++LoadingCount;
  emit LoadingCountChanged(LoadingCount);
}

void TThumbnailLoaders::MoveAhead(const std::vector<std::uint64_t>& keys)
{
  std::lock_guard lock(m_Lock);
  // Backwards, so that the first of them ends up first.
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
    const auto rank = m_RankOf.find(*key);
    if (rank == m_RankOf.end())
      continue;  // running or done
    auto node = m_Waiting.extract(rank->second);
    rank->second = node.key() = --m_FrontRank;
    m_Waiting.insert(std::move(node));
  }
}

std::shared_ptr<TLoadImageThread> TThumbnailLoaders::TakeWaiting(std::uint64_t key)
{
  std::lock_guard lock(m_Lock);
  const auto rank = m_RankOf.find(key);
  if (rank == m_RankOf.end())
    return nullptr;
  auto node = m_Waiting.extract(rank->second);
  m_RankOf.erase(rank);
  return std::move(node.mapped());
}

void TThumbnailLoaders::Forget(std::uint64_t key)
{
  if (m_Wanted.erase(key) == 0)
    return;
  if (TakeWaiting(key))
    Finished(1);  // never started: its share ends here, without decoding
}

void TThumbnailLoaders::WorkerLoop()
{
  // Below the UI thread, which must not wait for a core while the list is
  // scrolled: one worker per core would otherwise take them all.
  setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), WorkerNiceness);
  std::unique_lock lock(m_Lock);
  for (;;) {
    m_Wake.wait(lock, [this] { return m_Stopping || !m_Waiting.empty(); });
    if (m_Stopping)
      return;
    auto first = m_Waiting.begin();
    std::shared_ptr<TLoadImageThread> loader = std::move(first->second);
    m_Waiting.erase(first);
    m_RankOf.erase(loader->Key);
    const ThumbnailColours colours = m_Colours;

    lock.unlock();
    loader->Execute(colours);
    lock.lock();
    m_Done.push_back(std::move(loader));
    // Only a wake-up crosses through Qt's event queue; the results stay
    // behind m_Lock.
    QMetaObject::invokeMethod(this, "DeliverFinished", Qt::QueuedConnection);
  }
}

void TThumbnailLoaders::DeliverFinished()
{
  std::vector<std::shared_ptr<TLoadImageThread>> done;
  {
    std::lock_guard lock(m_Lock);
    done.swap(m_Done);
  }
  for (const std::shared_ptr<TLoadImageThread>& loader : done) {
    if (m_Wanted.erase(loader->Key) > 0 && !loader->Failed)
      emit Delivered(loader->Key, loader->Cell, QString::fromStdString(loader->Info));
    Finished(1);
  }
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
