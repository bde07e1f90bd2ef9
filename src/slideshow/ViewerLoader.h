// Decodes the viewer's pictures at the size the screen (or the zoom) needs,
// on one worker thread of its own, and tells the viewer when one is ready.
//
// Contract:
//  - Request() makes a picture the one wanted. A decode of another one that
//    is running is cancelled (a JPEG stops at its next line or scan, see
//    display/DecodeCancel.h; other formats finish and are thrown away); the
//    same picture asked again goes on where it is.
//  - When the wanted decode ends, successfully or not, the slot named at
//    construction is called on the receiver through the receiver's event
//    loop; a decode that is no longer wanted tells nobody.
//  - A loader made with stand-ins reads the file's head first, on its
//    worker: a camera's EXIF preview as large as the wish is the result
//    itself; a smaller one, or the picture's size alone, is held as the
//    request's stand-in (TakeStandIn) and the receiver is told, before the
//    picture is decoded. The receiver's thread never opens the file.
//  - TakeIfDone() never waits: it hands over the result of the wanted
//    decode when that has ended and is for the same file and wish, and
//    otherwise returns nothing. A decode that failed returns nothing too:
//    the caller's own decode tells why. A file changed on disk since it was
//    decoded is not handed over.
//  - The destructor waits for nothing: a decode still running (perhaps in a
//    read that hangs) ends on its worker, which owns all it touches.
// All members are called from the receiver's thread.
#pragma once

#include "display/planydec.h"
#include "display/plbmp.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

class QObject;

class ViewerLoader {
public:
  ViewerLoader(QObject* receiver, const char* slot, bool standIns = false);
  ViewerLoader(const ViewerLoader&) = delete;
  ViewerLoader& operator=(const ViewerLoader&) = delete;
  ~ViewerLoader();

  // Without a wish the picture is decoded whole.
  void Request(const std::string& path, const std::optional<PLReduceWish>& wish);
  // On a hit the bitmap is swapped with the decoded one and the picture's
  // full upright size is returned.
  std::optional<PLSize> TakeIfDone(const std::string& path, const std::optional<PLReduceWish>& wish, PLBmp& bitmap);
  // What stands in for the wanted picture until it is decoded: its full
  // upright size as the file's head gives it, and whether the bitmap was
  // swapped with its preview. Nothing before the worker has read the head,
  // once taken, or when the head says nothing.
  struct StandIn {
    PLSize full;
    bool preview = false;
  };
  std::optional<StandIn> TakeStandIn(const std::string& path, const std::optional<PLReduceWish>& wish, PLBmp& bitmap);
  // Whether that decode is still wanted, running or ended and not taken.
  bool Wants(const std::string& path, const std::optional<PLReduceWish>& wish);
  // Whether that decode is wanted and has ended, not yet taken.
  bool Done(const std::string& path, const std::optional<PLReduceWish>& wish) const;
  // Forgets the request and cancels its decode.
  void Drop();

private:
  struct Job {
    std::uint64_t number = 0;
    std::string path;
    std::optional<PLReduceWish> wish;
  };
  // Size and modification time: enough to see a file was rewritten.
  using FileStamp = std::pair<std::int64_t, std::int64_t>;
  struct Result {
    std::uint64_t number = 0;
    std::unique_ptr<PLBmp> bitmap;
    PLSize full;
    bool failed = false;
    std::optional<FileStamp> stamp;
  };
  struct HeldStandIn {
    std::uint64_t number = 0;
    std::unique_ptr<PLBmp> preview;  // null without one
    PLSize full;
  };
  struct Shared {
    std::mutex lock;
    std::condition_variable changed;
    QObject* receiver = nullptr;  // cleared by the owner as it goes
    const char* slot = nullptr;
    std::optional<Job> wanted;
    std::uint64_t started = 0;  // the newest job the worker took up
    std::optional<Result> finished;
    bool standIns = false;
    std::optional<HeldStandIn> standIn;  // only ever the newest request's
    std::atomic<bool> cancel = false;
    bool stopping = false;
  };

  static std::optional<FileStamp> Stamp(const std::string& path);
  static void WorkerLoop(Shared& shared);
  // On the worker: the picture from its EXIF preview when that covers the
  // wish; otherwise hands over the stand-in and returns nothing.
  static std::optional<PLSize> ReadHead(Shared& shared, const Job& job, PLBmp& bitmap);
  // Under the lock: the newest request is for this file and wish.
  static bool WantedIs(const Shared& shared, const std::string& path, const std::optional<PLReduceWish>& wish);
  // Under the lock: a decode is running for a request other than the newest.
  static void CancelRunning(Shared& shared);

  std::shared_ptr<Shared> m_Shared;
  std::uint64_t m_LastNumber = 0;
  bool m_WorkerStarted = false;
};

// While one lives, large freed blocks stay in the process's heap rather
// than going back to the system. A camera's progressive JPEG takes some
// 72 MB of coefficient buffers for every sharp decode, which the C library
// would otherwise map anew each time, for the kernel to fault in and zero
// page by page: on a busy machine that is as slow as the decoding itself.
// The viewer holds one; as it goes, the defaults come back and what was
// kept is given back. One at a time, on the UI thread.
class KeepFreedBlocks {
public:
  KeepFreedBlocks();
  KeepFreedBlocks(const KeepFreedBlocks&) = delete;
  KeepFreedBlocks& operator=(const KeepFreedBlocks&) = delete;
  ~KeepFreedBlocks();
};
