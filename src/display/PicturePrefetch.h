// Decodes one picture ahead, on a worker thread of its own, so that a picture
// the user is about to ask for (the next file of a folder being stepped
// through, the next picture of a slide show) is ready when asked for.
//
// Contract:
//  - Request() replaces whatever was asked before. A decode already running
//    is not interrupted; its result is thrown away when it ends, and the
//    worker goes on with the newest request. When no worker can be started
//    (no thread, no memory) the request is forgotten and Take() misses.
//  - Take() hands over the result of the newest request when it is for the
//    same file and the same reduction, waiting for the decode to end if it
//    is still running (the caller asks for that very picture, and reading
//    refuses anything that could block for ever, such as a FIFO); otherwise
//    it returns nothing at once and the caller decodes by itself. A decode
//    that failed is thrown again by Take(), exactly as the caller's own
//    decode would have thrown it.
//  - A file changed on disk since it was decoded is not handed over.
//  - Drop() forgets the request. The destructor waits for nothing: a decode
//    still running finishes on its worker, which owns everything it touches,
//    throws the result away and ends (see platform/Threads.h).
// All members are called from one thread, the owner's.
#pragma once

#include "display/planydec.h"
#include "display/plbmp.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

class PicturePrefetch {
public:
  PicturePrefetch() = default;
  PicturePrefetch(const PicturePrefetch&) = delete;
  PicturePrefetch& operator=(const PicturePrefetch&) = delete;
  ~PicturePrefetch();

  // Without a wish the picture is decoded whole, as DecodeFile(path, bitmap).
  void Request(const std::filesystem::path& path, const std::optional<PLReduceWish>& wish = std::nullopt);
  // On a hit the bitmap is swapped with the decoded one and the picture's
  // full size is returned.
  std::optional<PLSize> Take(const std::filesystem::path& path, PLBmp& bitmap,
                             const std::optional<PLReduceWish>& wish = std::nullopt);
  void Drop();

private:
  // Enough of a file's identity to see that it was replaced or rewritten.
  struct FileStamp {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
  };
  struct Job {
    std::uint64_t number = 0;
    std::filesystem::path path;
    std::optional<PLReduceWish> wish;
  };
  struct Result {
    std::uint64_t number = 0;
    std::unique_ptr<PLBmp> bitmap;
    PLSize full;
    std::exception_ptr error;
    std::optional<FileStamp> stamp;
  };

  // What the owner and its worker share; the worker keeps it alive after
  // the owner is gone.
  struct Shared {
    std::mutex lock;
    std::condition_variable changed;
    std::optional<Job> wanted;       // the newest request
    std::uint64_t started = 0;       // the number of the newest job the worker took up
    std::optional<Result> finished;  // only ever the newest request's
    bool stopping = false;
  };

  static std::optional<FileStamp> Stamp(const std::filesystem::path& path);
  static void WorkerLoop(Shared& shared);

  std::shared_ptr<Shared> m_Shared;
  std::uint64_t m_LastNumber = 0;
  bool m_WorkerStarted = false;
};
