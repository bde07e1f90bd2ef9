// Decodes the viewer's pictures at the size the screen (or the zoom) needs,
// on one worker thread of its own (a DecodeJob, whose contract holds), and
// tells the viewer when one is ready.
//
// Beyond the job:
//  - The worker reads the file's head first: what it says of the photo (the
//    date, the camera) comes with the picture and its stand-in, so that the
//    viewer never opens the file for its details line.
//  - A loader made with stand-ins also looks at the head's camera preview:
//    a preview as large as the wish is the result itself; a smaller one, or
//    the picture's size alone, is held as the request's stand-in
//    (TakeStandIn) and the viewer is told, before the picture is decoded.
//  - TakeIfDone() never waits and never looks at the disk: it hands over the
//    result of the wanted decode when that has ended and is for the same file
//    and wish, and otherwise returns nothing. A decode that failed throws its
//    error there, as the viewer's own decode would have.
// All members are called from the receiver's thread.
#pragma once

#include "display/DecodeJob.h"

#include <functional>
#include <optional>
#include <string>

class QObject;

class ViewerLoader {
public:
  // done is called on the receiver's thread when the wanted decode ends or
  // its stand-in is ready.
  ViewerLoader(QObject* receiver, std::function<void()> done, bool standIns = false);

  // Without a wish the picture is decoded whole.
  void Request(const std::string& path, const std::optional<PLReduceWish>& wish,
               DecodePriority priority = DecodePriority::Shown);
  // On a hit the bitmap is swapped with the decoded one and the picture's
  // full upright size is returned, with what the worker learnt of the file
  // in facts when given.
  std::optional<PLSize> TakeIfDone(const std::string& path, const std::optional<PLReduceWish>& wish, PLBmp& bitmap,
                                   PictureFacts* facts = nullptr);
  // What stands in for the wanted picture until it is decoded: its full
  // upright size as the file's head gives it, whether the bitmap was swapped
  // with its preview, and the file's facts. Nothing before the worker has
  // read the head, once taken, or when the head says nothing.
  struct StandIn {
    PLSize full;
    bool preview = false;
    PictureFacts facts;
  };
  std::optional<StandIn> TakeStandIn(const std::string& path, const std::optional<PLReduceWish>& wish, PLBmp& bitmap);
  // Whether that decode is still wanted, running or ended and not taken.
  bool Wants(const std::string& path, const std::optional<PLReduceWish>& wish) const;
  // Whether that decode is wanted and has ended, not yet taken.
  bool Done(const std::string& path, const std::optional<PLReduceWish>& wish) const;
  // Forgets the request and cancels its decode.
  void Drop();

  // What the worker learns of a file, for a picture decoded elsewhere: it
  // looks at the disk, so only where the file is read anyway.
  static PictureFacts FactsOf(const std::string& path);

private:
  // On the worker: the head's facts; with stand-ins, the picture from its
  // EXIF preview when that covers the wish, or else the stand-in.
  static bool ReadHead(bool standIns, const DecodeRequest& request, DecodedPicture& result, DecodeStandIn& standIn);

  DecodeJob m_Job;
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
