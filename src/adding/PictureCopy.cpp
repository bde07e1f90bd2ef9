#include "adding/PictureCopy.h"

#include "platform/SafeCopy.h"
#include "platform/Threads.h"

#include <cerrno>
#include <mutex>
#include <sys/stat.h>
#include <utility>

namespace {

bool SameFile(const std::string& a, const std::string& b)
{
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// "name (n).ext"; a leading dot does not start an extension.
std::string Numbered(const std::string& name, int n)
{
  if (n == 1)
    return name;
  const std::size_t dot = name.find_last_of('.');
  const std::string suffix = " (" + std::to_string(n) + ")";
  if (dot == std::string::npos || dot == 0)
    return name + suffix;
  return name.substr(0, dot) + suffix + name.substr(dot);
}

bool Taken(const std::string& path)
{
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string NamePart(const std::string& path)
{
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

PictureCopy CopyPictureInto(const std::string& source, const std::string& folder, std::size_t maxPathBytes,
                            const std::function<bool(const std::string& path)>& mayPlace, bool* tryUnnamed)
{
  const std::string name = NamePart(source);
  PictureCopy result;
  if (SameFile(source, folder + name)) {
    result.outcome = CopyOutcome::AlreadyThere;
    result.destination = folder + name;
    if (result.destination.size() > maxPathBytes)
      result.outcome = CopyOutcome::TooLong;
    return result;
  }

  if ((folder + name).size() > maxPathBytes) {
    result.outcome = CopyOutcome::TooLong;
    result.destination = folder + name;
    return result;
  }

  // Whatever way this returns without naming the copy, the copy goes with it.
  files::UnnamedCopy copy;
  if (!copy.Make(source, folder, tryUnnamed ? *tryUnnamed : true)) {
    result.error = errno;
    return result;
  }
  if (tryUnnamed)
    *tryUnnamed = copy.Unnamed();
  for (int n = 1;; ++n) {
    const std::string candidate = folder + Numbered(name, n);
    if (candidate.size() > maxPathBytes) {
      result.outcome = CopyOutcome::TooLong;
      result.destination = candidate;
      return result;
    }
    if (Taken(candidate))
      continue;
    if (mayPlace && !mayPlace(candidate)) {
      result.outcome = CopyOutcome::Dropped;
      return result;
    }
    // Refused when a file took the name since it was found free.
    if (copy.Place(candidate)) {
      result.outcome = CopyOutcome::Copied;
      result.destination = candidate;
      return result;
    }
    if (errno != EEXIST) {
      result.error = errno;
      return result;
    }
  }
}

CopyWorkerSeam& NextCopyWorker()
{
  thread_local CopyWorkerSeam seam;
  return seam;
}

// What the worker and the copier share. The lock is held only to look at
// the state and to queue a report, never across a file call.
struct PictureCopier::Shared {
  std::vector<std::string> sources;
  std::string folder;
  std::size_t maxPathBytes = 0;
  CopyWorkerSeam seam;
  std::function<void(const PictureCopy&)> reported;
  std::mutex lock;
  PictureCopier* copier = nullptr;  // null once cancelled
  std::vector<Report> reports;      // queued and not yet handed over
  bool finished = false;            // the worker is done, nothing cancelled
};

PictureCopier::PictureCopier(std::vector<std::string> sources, std::string folder, std::size_t maxPathBytes,
                             QObject* parent)
  : QObject(parent), m_Shared(std::make_shared<Shared>())
{
  m_Shared->sources = std::move(sources);
  m_Shared->folder = std::move(folder);
  m_Shared->maxPathBytes = maxPathBytes;
  m_Shared->copier = this;
  connect(this, &PictureCopier::ReportsWaiting, this, &PictureCopier::Deliver, Qt::QueuedConnection);
}

PictureCopier::~PictureCopier()
{
  // Whoever listens may be going too: nothing more is sent.
  const std::lock_guard guard(m_Shared->lock);
  m_Shared->copier = nullptr;
}

void PictureCopier::OnWorkerReport(std::function<void(const PictureCopy& copy)> reported)
{
  m_Shared->reported = std::move(reported);
}

void PictureCopier::Start()
{
  if (m_Started)
    return;
  m_Started = true;
  m_Shared->seam = std::exchange(NextCopyWorker(), {});
  threads::StartDetached([shared = m_Shared] { Work(shared); });
}

void PictureCopier::Cancel()
{
  if (m_Cancelled)
    return;
  {
    const std::lock_guard guard(m_Shared->lock);
    m_Shared->copier = nullptr;
  }
  // What the worker reported before it could see the cancel.
  Deliver();
  m_Cancelled = true;
}

void PictureCopier::Deliver()
{
  if (m_Cancelled)
    return;
  {
    const std::lock_guard guard(m_Shared->lock);
    for (Report& report : m_Shared->reports)
      m_Pending.push_back(std::move(report));
    m_Shared->reports.clear();
    m_Finished = m_Finished || std::exchange(m_Shared->finished, false);
  }
  if (m_Delivering)
    return;
  m_Delivering = true;
  while (!m_Pending.empty()) {
    const Report report = std::move(m_Pending.front());
    m_Pending.pop_front();
    emit Copied(report.index, report.copy);
  }
  const bool finished = std::exchange(m_Finished, false);
  m_Delivering = false;
  if (finished)
    emit Finished();
}

void PictureCopier::Work(std::shared_ptr<Shared> shared)
{
  files::Faults() = shared->seam.faults;
  const auto cancelled = [&] {
    const std::lock_guard guard(shared->lock);
    return shared->copier == nullptr;
  };
  // Under the lock: the copier is alive while it is set, and the notice is
  // its own, so Qt drops it should the copier go before it arrives. A signal
  // connected on the copier's thread, not a call posted from here: what a
  // posted call holds is written here and read there across Qt's event
  // queue, a hand-over the thread checker cannot see.
  const auto post = [&] {
    if (shared->reports.size() == 1 || shared->finished)
      emit shared->copier->ReportsWaiting();
  };
  bool tryUnnamed = true;
  for (int index = 0; index < int(shared->sources.size()) && !cancelled(); ++index) {
    const PictureCopy copy = CopyPictureInto(
      shared->sources[std::size_t(index)], shared->folder, shared->maxPathBytes,
      [&](const std::string& path) {
        if (shared->seam.beforePlacing)
          shared->seam.beforePlacing(index, path);
        return !cancelled();
      },
      &tryUnnamed);
    std::unique_lock guard(shared->lock);
    if (!shared->copier) {
      guard.unlock();
      // Cancelled while the copy took its name: it was never reported, so
      // it must not stay in the folder either.
      if (copy.outcome == CopyOutcome::Copied) {
        files::Remove(copy.destination);
        files::SyncFolder(shared->folder);
      }
      break;
    }
    shared->reports.push_back({index, copy});
    if (shared->reported)
      shared->reported(copy);
    post();
    if (copy.outcome == CopyOutcome::Failed)
      break;
  }
  {
    const std::lock_guard guard(shared->lock);
    if (shared->copier) {
      shared->finished = true;
      post();
    }
  }
}
