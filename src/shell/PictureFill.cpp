#include "shell/PictureFill.h"

#include "platform/Files.h"
#include "platform/Threads.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace {

// A turn of listing ends after this long, so that a paint or a scroll waits
// at most about one turn; the rest follow a turn later.
constexpr std::chrono::milliseconds ListTurn{2};
constexpr std::size_t ListBatch = 512;
// The worker hands over its first pictures early, for the first screen, and
// more at a time after that, for fewer hand-overs.
constexpr std::size_t FirstHandOver = 64;
constexpr std::size_t LargestHandOver = 4096;

void MoveAppend(std::vector<std::string>& to, std::vector<std::string>& from)
{
  if (to.empty())
    to.swap(from);
  else
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  from.clear();
}

}  // namespace

// Every hand-over between the worker and the UI thread goes through lock.
struct TPictureFill::Shared {
  std::mutex lock;
  // Cleared when the fill is cancelled: the worker hands nothing over after.
  TPictureFill* owner = nullptr;
  std::vector<std::string> found;
  std::vector<std::string> missing;
  std::exception_ptr failure;
  bool checked = false;
  // A turn is due (posted by the worker, or running, or the next one timed):
  // the worker posts no other.
  bool turnPosted = false;
};

TPictureFill::TPictureFill(ListFunction list, EndFunction ended, FailFunction failed, QObject* parent)
  : QObject(parent), m_List(std::move(list)), m_Ended(std::move(ended)), m_Failed(std::move(failed))
{
  connect(this, &TPictureFill::TurnDue, this, &TPictureFill::Turn, Qt::QueuedConnection);
  m_NextTurn.setSingleShot(true);
  m_NextTurn.setInterval(0);
  connect(&m_NextTurn, &QTimer::timeout, this, &TPictureFill::Turn);
}

TPictureFill::~TPictureFill()
{
  Cancel();
}

void TPictureFill::Cancel()
{
  if (m_Shared) {
    std::lock_guard lock(m_Shared->lock);
    m_Shared->owner = nullptr;
  }
  m_Shared.reset();
  m_NextTurn.stop();
  m_Running = false;
  m_Found.clear();
  m_FoundAt = 0;
}

void TPictureFill::Start(std::vector<std::string> paths)
{
  auto pathsShared = std::make_shared<std::vector<std::string>>(std::move(paths));
  Start([pathsShared] { return std::move(*pathsShared); });
}

void TPictureFill::Start(ReadFunction read)
{
  Cancel();
  m_Shared = std::make_shared<Shared>();
  m_Shared->owner = this;
  m_Running = true;
  auto readShared = std::make_shared<ReadFunction>(std::move(read));
  try {
    threads::StartDetached([shared = m_Shared, readShared] { ReadAndCheck(*shared, *readShared); });
    return;
  } catch (...) {
    // No worker: read and checked here, as the window did before it had
    // workers.
  }
  ReadAndCheck(*m_Shared, *readShared);
  while (m_Running)
    Turn();
}

void TPictureFill::PostTurnLocked(Shared& shared)
{
  if (shared.turnPosted)
    return;
  // Should posting fail, the next hand-over posts again.
  try {
    emit shared.owner->TurnDue();
    shared.turnPosted = true;
  } catch (...) {
  }
}

void TPictureFill::ReadAndCheck(Shared& shared, const ReadFunction& read)
{
  std::vector<std::string> paths;
  try {
    paths = read();
  } catch (...) {
    std::lock_guard lock(shared.lock);
    if (!shared.owner)
      return;
    shared.failure = std::current_exception();
    shared.checked = true;
    PostTurnLocked(shared);
    return;
  }
  Check(shared, std::move(paths));
}

void TPictureFill::Check(Shared& shared, std::vector<std::string> paths)
{
  std::vector<std::string> found;
  std::vector<std::string> missing;
  std::size_t handOver = FirstHandOver;
  // False once the fill has been cancelled.
  const auto handOverChecked = [&](bool last) {
    std::lock_guard lock(shared.lock);
    if (!shared.owner)
      return false;
    try {
      MoveAppend(shared.found, found);
      MoveAppend(shared.missing, missing);
    } catch (...) {
      // No memory to hand them over: not listed, as if not checked yet,
      // unless this is the last hand-over, which ends the fill regardless.
      if (!last)
        throw;
    }
    shared.checked = last;
    PostTurnLocked(shared);
    return true;
  };
  std::size_t next = 0;
  try {
    // One listing per folder instead of a stat() per picture.
    files::ExistenceCheck existence;
    std::unordered_set<std::string> foldersListed;
    std::string folder;
    for (; next < paths.size(); ++next) {
      // A folder not yet listed may be on a stalled mount: what was found
      // before it is listed meanwhile.
      const std::string& path = paths[next];
      const std::string_view pathFolder(path.data(), std::min(path.size(), path.rfind('/')));
      if (pathFolder != folder) {
        folder.assign(pathFolder);
        if (foldersListed.insert(folder).second && !found.empty() && !handOverChecked(false))
          return;
      }
      (existence.Exists(path) ? found : missing).push_back(std::move(paths[next]));
      if (found.size() + missing.size() >= handOver) {
        if (!handOverChecked(false))
          return;
        handOver = std::min(handOver * 2, LargestHandOver);
      }
    }
  } catch (...) {
    // No memory to check the rest: they are listed, and a picture that is
    // not there keeps its placeholder.
    try {
      for (; next < paths.size(); ++next)
        if (!paths[next].empty())
          found.push_back(std::move(paths[next]));
    } catch (...) {
    }
  }
  handOverChecked(true);
}

void TPictureFill::PostTurn()
{
  m_NextTurn.start();
}

void TPictureFill::Turn()
{
  if (!m_Running)
    return;
  const std::shared_ptr<Shared> shared = m_Shared;
  {
    // The worker's turn stays posted until this one ends: while the list
    // has more to take, the next turn is this one's timer, not an event per
    // hand-over.
    std::lock_guard lock(shared->lock);
    if (m_FoundAt == m_Found.size()) {
      m_Found.clear();
      m_FoundAt = 0;
    }
    MoveAppend(m_Found, shared->found);
  }
  const auto turnEnd = std::chrono::steady_clock::now() + ListTurn;
  bool first = true;
  while (m_FoundAt < m_Found.size() && (first || std::chrono::steady_clock::now() < turnEnd)) {
    first = false;
    const std::size_t count = std::min(ListBatch, m_Found.size() - m_FoundAt);
    const auto begin = m_Found.begin() + std::ptrdiff_t(m_FoundAt);
    std::vector<std::string> batch(std::make_move_iterator(begin),
                                   std::make_move_iterator(begin + std::ptrdiff_t(count)));
    m_FoundAt += count;
    m_List(std::move(batch));
    // Listing may have run the event loop, and a new fill begun.
    if (m_Shared != shared)
      return;
  }
  std::vector<std::string> missing;
  std::exception_ptr failure;
  {
    std::lock_guard lock(shared->lock);
    if (m_FoundAt < m_Found.size() || !shared->found.empty()) {
      PostTurn();
      return;
    }
    if (!shared->checked) {
      // The worker's next hand-over posts the next turn.
      shared->turnPosted = false;
      return;
    }
    missing.swap(shared->missing);
    failure = shared->failure;
  }
  m_Running = false;
  m_Found.clear();
  m_FoundAt = 0;
  if (failure)
    m_Failed(failure);
  else
    m_Ended(std::move(missing));
}
