// One picture at a time decoded on a worker thread of its own: the viewer's
// loaders and the add-pictures dialog's read-ahead are each one of these.
//
// Contract:
//  - Request() makes a picture the wanted one; the newest request wins. A
//    decode of another picture that is running is cancelled (a JPEG stops
//    at its next line or scan, see DecodeCancel.h; other formats finish and
//    are thrown away); the same picture asked again goes on where it is.
//    When no worker can be started (no thread, no memory) the request is
//    forgotten, and the caller decodes by itself.
//  - The worker looks at the file (its Stamp) before it reads it, runs the
//    head stage when there is one, then decodes. What it found travels with
//    the picture: its stamp, what its head says (the date and the camera),
//    and a decode's error, which whoever takes the result receives as it was
//    thrown.
//  - When the wanted decode ends, and when its stand-in is ready, `done` is
//    called on the context object's thread, through its event loop; a decode
//    no longer wanted tells nobody. The context must outlive the job.
//  - TakeIfDone() never waits. WaitFor() waits up to a deadline: never from
//    the UI thread, where a read that hangs would freeze the window.
//  - Cancel() forgets the request. The destructor waits for nothing: a decode
//    still running (perhaps in a read that hangs) ends on its worker, which
//    owns all it touches (see platform/Threads.h).
// All members are called from the owner's thread.
#pragma once

#include "display/planydec.h"
#include "display/plbmp.h"
#include "platform/Files.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <pthread.h>

#include <QObject>

// A picture on the screen now comes before one read ahead on a guess: a
// worker decoding ahead runs as a batch job, which the scheduler lets wait
// when the window's threads want the processor.
enum class DecodePriority { Shown, Ahead };

struct DecodeRequest {
  std::string path;
  std::optional<PLReduceWish> wish;  // none: the whole picture
  DecodePriority priority = DecodePriority::Shown;

  // The same picture at the same size, whatever its priority.
  bool SamePicture(const DecodeRequest& other) const { return path == other.path && wish == other.wish; }
};

// What the worker learnt of the file beside its pixels, so that nobody else
// has to open it again.
struct PictureFacts {
  std::optional<files::Stamp> stamp;  // nothing when the file could not be looked at
  std::string dateTaken;              // EXIF "YYYY:MM:DD HH:MM:SS"
  std::string make, model;
};

struct DecodedPicture {
  std::unique_ptr<PLBmp> bitmap;  // null when the decode failed
  PLSize full;                    // the whole upright size
  PictureFacts facts;
  std::exception_ptr error;
};

// What stands in for a picture until it is decoded, from its file's head:
// its size, and a small preview when there is one.
struct DecodeStandIn {
  std::unique_ptr<PLBmp> preview;  // null without one
  PLSize full;
  PictureFacts facts;
};

// The worker's notice, a signal connected on the owner's thread: what a
// thread checker must follow from the worker to the owner is then only Qt's
// own queued call, never a functor the worker made.
class DecodeNotice : public QObject {
  Q_OBJECT
signals:
  void Ended();
};

class DecodeJob {
public:
  // Runs on the worker before the decode. Returns true when it made the
  // picture itself (result.bitmap and result.full); may add to result.facts,
  // and fills standIn when it found one (a size of at least 1 x 1).
  using HeadStage = std::function<bool(const DecodeRequest&, DecodedPicture& result, DecodeStandIn& standIn)>;

  explicit DecodeJob(QObject* context = nullptr, std::function<void()> done = {}, HeadStage headStage = {});
  DecodeJob(const DecodeJob&) = delete;
  DecodeJob& operator=(const DecodeJob&) = delete;
  ~DecodeJob();

  void Request(const DecodeRequest& request);
  void Cancel();
  // Whether that picture is the wanted one: running, or ended and not taken.
  bool Wants(const DecodeRequest& request) const;
  // Whether it is wanted and its decode has ended.
  bool Done(const DecodeRequest& request) const;
  // The result of the wanted decode when it is that picture and has ended;
  // taken once.
  std::optional<DecodedPicture> TakeIfDone(const DecodeRequest& request);
  // As TakeIfDone, after waiting for the decode up to the deadline.
  std::optional<DecodedPicture> WaitFor(const DecodeRequest& request, std::chrono::steady_clock::duration deadline);
  // The stand-in of the wanted picture once the head stage found it; taken once.
  std::optional<DecodeStandIn> TakeStandIn(const DecodeRequest& request);

private:
  struct Job {
    std::uint64_t number = 0;
    DecodeRequest request;
  };
  struct Shared {
    mutable std::mutex lock;
    std::condition_variable changed;
    std::unique_ptr<DecodeNotice> notice;  // null without a context; the owner's, gone with it
    HeadStage headStage;
    std::optional<Job> wanted;
    std::uint64_t started = 0;  // the newest job the worker took up
    std::optional<DecodedPicture> finished;
    std::optional<DecodeStandIn> standIn;
    std::atomic<bool> cancel = false;
    bool stopping = false;
    std::optional<pthread_t> worker;  // once it runs, until stopping
    std::optional<DecodePriority> runningAs;
  };

  static void WorkerLoop(Shared& shared);
  // Under the lock.
  static bool WantedIs(const Shared& shared, const DecodeRequest& request);
  static bool WantedNumberIs(const Shared& shared, std::uint64_t number);
  static void CancelRunning(Shared& shared);
  static void Tell(Shared& shared);
  // Under the lock: the worker's scheduling, for the decode it runs.
  static void SetPriority(Shared& shared, DecodePriority priority);
  std::optional<DecodedPicture> TakeLocked();

  std::shared_ptr<Shared> m_Shared;
  std::uint64_t m_LastNumber = 0;
  bool m_WorkerStarted = false;
};
