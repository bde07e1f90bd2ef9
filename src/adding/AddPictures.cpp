#include "adding/AddPictures.h"

#include "adding/PictureCopy.h"
#include "catalogue/Albumdb.h"
#include "platform/Files.h"
#include "platform/Threads.h"

#include <QEventLoop>
#include <QSet>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

namespace {

AdditionOutcome RecordInPlace(AlbumDB& catalogue, const PictureAddition& addition)
{
  AdditionOutcome outcome;
  const std::vector<std::string> held = catalogue.Pictures(addition.album.c_str());
  std::set<std::string> taken(held.begin(), held.end());
  std::vector<std::string> paths;
  for (const std::string& source : addition.sources) {
    if (!taken.insert(source).second)
      ++outcome.alreadyInAlbum;
    else if (source.size() > AlbumPathMaxBytes)
      outcome.tooLong.push_back(source);
    else
      paths.push_back(source);
  }
  if (!paths.empty())
    catalogue.AppendPictures(addition.album.c_str(), paths);
  return outcome;
}

// What the caller and the recorder share, under its lock. The recorder
// writes the copies into the album on a worker of its own, a group at a
// time, so that the catalogue's writes and syncs, which wait long while the
// copies fill the disk, never hold up the windows.
struct CopyRecording {
  CopyRecording(AlbumDB& catalogue, std::string album, const files::FileFaults& faults)
    : catalogue(catalogue), album(std::move(album)), faults(faults)
  {
  }
  AlbumDB& catalogue;  // touched by the recorder alone until it has ended
  const std::string album;
  files::FileFaults faults;  // the caller's, for the catalogue's file calls
  std::mutex lock;
  std::condition_variable wake;
  std::vector<std::string> pending;  // copied and not yet recorded, in order
  std::chrono::steady_clock::time_point firstPending;
  bool done = false;         // nothing more comes: record the rest and end
  bool ended = false;        // the recorder has recorded all it will
  std::exception_ptr error;  // the catalogue failed: nothing more is recorded
};

void Record(const std::shared_ptr<CopyRecording>& recording)
{
  CopyRecording& r = *recording;
  const auto within = std::chrono::milliseconds(RecordCopiesWithinMs);
  std::unique_lock guard(r.lock);
  for (;;) {
    const auto full = [&] { return r.done || r.pending.size() >= RecordCopiesAtOnce; };
    if (r.pending.empty())
      r.wake.wait(guard, [&] { return r.done || !r.pending.empty(); });
    else
      r.wake.wait_until(guard, r.firstPending + within, full);
    const bool due = full() || std::chrono::steady_clock::now() >= r.firstPending + within;
    if (!r.pending.empty() && !r.error && due) {
      // Out of the lock: the copy worker queues more meanwhile, and its
      // reports reach the caller without waiting for the disk.
      const std::vector<std::string> group = std::exchange(r.pending, {});
      files::FileFaults faults = r.faults;
      guard.unlock();
      const files::FileFaults own = std::exchange(files::Faults(), faults);
      std::exception_ptr error;
      try {
        r.catalogue.AppendPictures(r.album.c_str(), group);
      } catch (...) {
        error = std::current_exception();
      }
      faults = std::exchange(files::Faults(), own);
      guard.lock();
      r.faults = faults;
      r.error = error;
    }
    if (r.done && (r.pending.empty() || r.error)) {
      r.ended = true;
      return;
    }
  }
}

AdditionOutcome CopyAndRecord(AlbumDB& catalogue, const PictureAddition& addition, const CopyView& view)
{
  AdditionOutcome outcome;
  QEventLoop loop;
  const auto advance = [&](int done) {
    if (view.advance)
      view.advance(done);
  };
  // Ends the wait, once; nothing is waiting any more after it.
  bool waiting = false;
  const auto finish = [&] {
    if (!std::exchange(waiting, false))
      return;
    if (view.finish)
      view.finish();
    else
      loop.quit();
  };
  advance(0);
  PictureCopier copier(addition.sources, addition.copyFolder, AlbumPathMaxBytes);

  const auto recording = std::make_shared<CopyRecording>(catalogue, addition.album, files::Faults());
  copier.OnWorkerReport([recording](const PictureCopy& copy) {
    if (copy.outcome != CopyOutcome::Copied && copy.outcome != CopyOutcome::AlreadyThere)
      return;
    const std::lock_guard guard(recording->lock);
    if (recording->pending.empty())
      recording->firstPending = std::chrono::steady_clock::now();
    recording->pending.push_back(copy.destination);
    recording->wake.notify_one();
  });
  const auto failed = [&] {
    const std::lock_guard guard(recording->lock);
    return recording->error != nullptr;
  };
  // A catalogue that cannot be written ends the copying.
  QTimer failureWatch;
  failureWatch.setInterval(RecordCopiesWithinMs / 5);
  QObject::connect(&failureWatch, &QTimer::timeout, &copier, [&] {
    if (failed()) {
      copier.Cancel();
      finish();
    }
  });

  QObject::connect(&copier, &PictureCopier::Copied, &copier, [&](int index, const PictureCopy& copy) {
    switch (copy.outcome) {
    case CopyOutcome::Copied:
    case CopyOutcome::AlreadyThere:
      ++outcome.copied;
      break;
    case CopyOutcome::TooLong:
      outcome.tooLong.push_back(copy.destination);
      break;
    case CopyOutcome::Failed:
      outcome.failed = index;
      outcome.error = copy.error;
      break;
    case CopyOutcome::Dropped:
      break;
    }
    advance(index + 1);
  });
  QObject::connect(&copier, &PictureCopier::Finished, &copier, finish);

  threads::StartDetached([recording] { Record(recording); });
  copier.Start();
  failureWatch.start();
  waiting = true;
  if (view.wait)
    view.wait();
  else
    loop.exec();
  // Still waiting: nobody called finish, the user gave up.
  outcome.cancelled = std::exchange(waiting, false) && !failed();
  failureWatch.stop();
  copier.Cancel();
  {
    const std::lock_guard guard(recording->lock);
    recording->done = true;
    recording->wake.notify_one();
  }
  // The recorder writes what was copied until now; the windows go on
  // drawing meanwhile, and nothing waits for the copy in hand.
  const auto ended = [&] {
    const std::lock_guard guard(recording->lock);
    return recording->ended;
  };
  if (!ended()) {
    QEventLoop settle;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &settle, [&] {
      if (ended())
        settle.quit();
    });
    poll.start();
    settle.exec();
  }
  if (recording->error)
    std::rethrow_exception(recording->error);
  return outcome;
}

}  // namespace

QStringList NewChoices(const QStringList& chosen, const QStringList& paths)
{
  // Folded once, so that adding a folder of thousands stays quick.
  QSet<QString> taken;
  for (const QString& path : chosen)
    taken.insert(path.toCaseFolded());
  QStringList added;
  for (const QString& path : paths) {
    if (path.isEmpty() || taken.contains(path.toCaseFolded()))
      continue;
    taken.insert(path.toCaseFolded());
    added << path;
  }
  return added;
}

AdditionOutcome AddPicturesToAlbum(AlbumDB& catalogue, const PictureAddition& addition, const CopyView& view)
{
  if (addition.copyFolder.empty())
    return RecordInPlace(catalogue, addition);
  return CopyAndRecord(catalogue, addition, view);
}
