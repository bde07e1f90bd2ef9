#include "catalogue/BackupKeeper.h"

#include "platform/Threads.h"

#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace {

// A copy disturbed by writes is made again this many times, later each time.
constexpr int FreshCopyAttempts = 20;

}  // namespace

struct BackupKeeper::Job {
  enum class Kind { Stage, Keep } kind = Kind::Stage;
  // Stage: the revision to copy. Keep: the revision whose staged copy will
  // do; without one, a fresh copy.
  std::optional<std::uint64_t> revision;
  BackupTime time;
};

struct BackupKeeper::Shared {
  CatalogueCopySource source;
  std::string folder;  // backups/

  mutable std::mutex lock;
  std::deque<Job> jobs;
  bool running = false;
  bool cleaned = false;  // copies left by an earlier run removed
  std::optional<StagedCopy> staged;
  Report report;
};

BackupKeeper::BackupKeeper(AlbumDB& catalogue, BackupKeeperOptions options)
  : m_Catalogue(catalogue), m_Options(std::move(options)), m_Shared(std::make_shared<Shared>())
{
  if (!m_Options.start)
    m_Options.start = [](std::function<void()> job) { threads::StartDetached(std::move(job)); };
  m_Shared->source = m_Catalogue.CopySource();
  m_Shared->folder = BackupFolder(m_Catalogue.Folder());
  m_Catalogue.SetWatch(this);
}

BackupKeeper::~BackupKeeper()
{
  m_Catalogue.SetWatch(nullptr);
}

void BackupKeeper::CatalogueOpened()
{
  // A new run of changes begins: the catalogue as it is now is copied
  // aside at once, while the user has yet to change anything.
  m_KeptThisRun = false;
  Request({Job::Kind::Stage, m_Shared->source.Revision->load(), {}});
}

void BackupKeeper::BeforeChange()
{
  const auto now = m_Options.clock();
  if (!m_KeptThisRun) {
    m_KeptThisRun = true;
    m_LastKept = now;
    // No write is under way on this thread: the revision now is the
    // catalogue before the change.
    Request({Job::Kind::Keep, m_Shared->source.Revision->load(), m_Options.wallClock()});
  } else if (now - m_LastKept >= m_Options.interval) {
    m_LastKept = now;
    Request({Job::Kind::Keep, std::nullopt, m_Options.wallClock()});
  }
}

BackupKeeper::Report BackupKeeper::Progress() const
{
  std::lock_guard lock(m_Shared->lock);
  Report report = m_Shared->report;
  report.busy = m_Shared->running;
  return report;
}

void BackupKeeper::Request(Job job)
{
  {
    std::lock_guard lock(m_Shared->lock);
    m_Shared->jobs.push_back(std::move(job));
    if (m_Shared->running)
      return;  // the worker takes it in turn
    m_Shared->running = true;
  }
  try {
    m_Options.start([shared = m_Shared] { Work(shared); });
  } catch (const std::exception& error) {
    // No worker to be had: the jobs are dropped; the next change asks again
    // only when its hour has come, and the user's change goes on.
    std::lock_guard lock(m_Shared->lock);
    m_Shared->running = false;
    m_Shared->jobs.clear();
    ++m_Shared->report.failed;
    m_Shared->report.lastError = error.what();
  }
}

void BackupKeeper::Work(const std::shared_ptr<Shared>& shared)
{
  Shared& s = *shared;
  for (;;) {
    Job job;
    bool clean = false;
    {
      std::lock_guard lock(s.lock);
      if (s.jobs.empty()) {
        s.running = false;
        return;
      }
      job = std::move(s.jobs.front());
      s.jobs.pop_front();
      clean = !std::exchange(s.cleaned, true);
    }
    try {
      if (clean)
        RemoveStagedCopies(s.folder);
      std::optional<StagedCopy> staged;
      {
        std::lock_guard lock(s.lock);
        staged = std::exchange(s.staged, std::nullopt);
      }
      if (job.kind == Job::Kind::Stage) {
        if (staged)
          files::Remove(staged->path);
        staged = StageCopy(s.source, s.folder, job.revision, 1);
        std::lock_guard lock(s.lock);
        s.staged = std::move(staged);
        continue;
      }
      // The copy made when the catalogue was opened is the catalogue before
      // the first change as long as nothing was written since.
      if (staged && (!job.revision || staged->revision != *job.revision)) {
        files::Remove(staged->path);
        staged.reset();
      }
      if (!staged)
        staged = StageCopy(s.source, s.folder, std::nullopt, FreshCopyAttempts);
      if (!staged)
        throw Exception("the catalogue was written throughout every copy");
      std::string path;
      try {
        path = PlaceCopy(*staged, s.folder, job.time);
      } catch (...) {
        files::Remove(staged->path);
        throw;
      }
      RemoveExpiredBackups(s.folder, job.time.Day());
      std::lock_guard lock(s.lock);
      ++s.report.kept;
      s.report.lastKept = path;
    } catch (const std::exception& error) {
      std::lock_guard lock(s.lock);
      ++s.report.failed;
      s.report.lastError = error.what();
    }
  }
}
