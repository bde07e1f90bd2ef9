// Decodes one picture ahead, on a worker thread of its own, so that a picture
// the user is about to ask for (the next file of a folder being stepped
// through) is ready when asked for. A DecodeJob whose requests are read
// ahead on a guess.
//
// Contract:
//  - Request() replaces whatever was asked before; a decode of another
//    picture that is running is abandoned (see DecodeJob.h). When no worker
//    can be started (no thread, no memory) the request is forgotten and
//    Take() misses.
//  - Take() hands over the result of the newest request when it is for the
//    same file and the same reduction, waiting for the decode to end if it
//    is still running (the caller asks for that very picture, and reading
//    refuses anything that could block for ever, such as a FIFO); otherwise
//    it returns nothing at once and the caller decodes by itself. A decode
//    that failed is thrown again by Take(), exactly as the caller's own
//    decode would have thrown it.
//  - A file changed on disk since it was decoded is not handed over: Take()
//    compares its stamp (the caller reads the file next anyway).
//  - Drop() forgets the request. The destructor waits for nothing: a decode
//    still running finishes on its worker, which owns everything it touches,
//    throws the result away and ends (see platform/Threads.h).
// All members are called from one thread, the owner's.
#pragma once

#include "display/DecodeJob.h"

#include <filesystem>
#include <optional>

class PicturePrefetch {
public:
  // Without a wish the picture is decoded whole, as DecodeFile(path, bitmap).
  void Request(const std::filesystem::path& path, const std::optional<PLReduceWish>& wish = std::nullopt);
  // On a hit the bitmap is swapped with the decoded one and the picture's
  // full size is returned.
  std::optional<PLSize> Take(const std::filesystem::path& path, PLBmp& bitmap,
                             const std::optional<PLReduceWish>& wish = std::nullopt);
  void Drop();

private:
  static DecodeRequest RequestFor(const std::filesystem::path& path, const std::optional<PLReduceWish>& wish);

  DecodeJob m_Job;
};
