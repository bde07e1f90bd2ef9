// Copying chosen pictures into a new album's folder without ever losing a
// file: each copy is written whole and flushed before it takes a name, and it
// takes the first free name, never the place of a file already in the folder.
#pragma once

#include "platform/Files.h"

#include <QObject>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class CopyOutcome {
  Copied,        // a new file in the folder
  AlreadyThere,  // the source is the file in the folder: nothing copied
  TooLong,       // the copy's path would pass the limit: nothing copied
  Failed,        // nothing left behind; error says why
  Dropped,       // given up before it took a name: nothing left behind
};

struct PictureCopy {
  CopyOutcome outcome = CopyOutcome::Failed;
  std::string destination;  // the path to record (Copied, AlreadyThere, TooLong)
  int error = 0;            // errno of the failure (Failed)
};

// Copies source into folder (which ends in "/") under the source's name, or
// "name (2).ext", "name (3).ext"... when a different file has that name.
// mayPlace, when given, is asked right before each try to name the copy;
// false drops the copy. tryUnnamed says whether the folder may take an
// unnamed file; it is set false once it did not.
PictureCopy CopyPictureInto(const std::string& source, const std::string& folder, std::size_t maxPathBytes,
                            const std::function<bool(const std::string& path)>& mayPlace = {},
                            bool* tryUnnamed = nullptr);

// The name part of a path: what follows its last "/".
std::string NamePart(const std::string& path);

// For tests: what the next PictureCopier's worker starts with. Start takes
// it, on the thread that arms it, and leaves it empty.
struct CopyWorkerSeam {
  files::FileFaults faults;  // become the worker thread's files::Faults()
  // Called on the worker right before each try to name a copy, with the
  // index of its source and the name it is about to take.
  std::function<void(int index, const std::string& path)> beforePlacing;
};
CopyWorkerSeam& NextCopyWorker();

// Copies the sources into a folder one after the other, in order, on a
// worker thread of its own, and reports each one on the thread that made the
// copier: the worker queues its report under a lock and posts a call, bound
// to the copier, that hands the queue over (Copied is sent there, on the
// copier's thread; a call still queued when the copier goes is dropped).
//
// What happens to the copies when the copier is cancelled (Cancel, or the
// copier destroyed):
// - reported by the worker: Cancel sends Copied for every one that was not
//   yet delivered, before it returns. Their files stay.
// - in hand: the copy being made is not named; one that took its name
//   meanwhile is removed again. It is never reported.
// - not begun: never made.
// Cancel never waits for the worker, which may be stuck in a read or a
// write: the worker owns what it touches and ends on its own.
class PictureCopier : public QObject {
  Q_OBJECT
public:
  PictureCopier(std::vector<std::string> sources, std::string folder, std::size_t maxPathBytes,
                QObject* parent = nullptr);
  ~PictureCopier() override;

  // Called on the worker for each copy as its report is queued, under the
  // copier's lock, so that once Cancel has returned it is never called
  // again: quick, and no file calls. Set before Start.
  void OnWorkerReport(std::function<void(const PictureCopy& copy)> reported);

  // The worker counts among threads::Running() until it has ended, so that
  // the end of the program does not destroy what a copy in hand may use.
  void Start();
  void Cancel();

signals:
  // One source done, in the order of the sources. A Failed copy is the last.
  void Copied(int index, const PictureCopy& copy);
  // Every source is done or one failed; sent once, and never once Cancel
  // has returned.
  void Finished();
  // The worker's notice that reports wait, sent from the worker and
  // received queued on the copier's thread; not for other listeners.
  void ReportsWaiting();

private:
  struct Report {
    int index;
    PictureCopy copy;
  };
  struct Shared;
  static void Work(std::shared_ptr<Shared> shared);
  // Sends what the worker reported since the last time, in order also when
  // a receiver cancels meanwhile.
  void Deliver();
  std::shared_ptr<Shared> m_Shared;
  std::deque<Report> m_Pending;
  bool m_Finished = false;
  bool m_Delivering = false;
  bool m_Started = false;
  bool m_Cancelled = false;
};
