#include "slideshow/ViewerLoader.h"

#include "display/decoders/Exif.h"
#include "display/decoders/JpegPreview.h"
#include "platform/Files.h"

#include <utility>
#include <vector>

#include <malloc.h>

// The callback captures only the flag, by value, so it does not touch the loader's members.
ViewerLoader::ViewerLoader(QObject* receiver, std::function<void()> done, bool standIns)
  : m_Job(receiver, std::move(done),
          [standIns](const DecodeRequest& request, DecodedPicture& result, DecodeStandIn& standIn) {
            return ReadHead(standIns, request, result, standIn);
          })
{
}

void ViewerLoader::Request(const std::string& path, const std::optional<PLReduceWish>& wish, DecodePriority priority)
{
  m_Job.Request(DecodeRequest{path, wish, priority});
}

std::optional<PLSize> ViewerLoader::TakeIfDone(const std::string& path, const std::optional<PLReduceWish>& wish,
                                               PLBmp& bitmap, PictureFacts* facts)
{
  std::optional<DecodedPicture> result = m_Job.TakeIfDone(DecodeRequest{path, wish});
  if (!result)
    return std::nullopt;
  // Handed over before the rethrow, so the caller has the facts of a failed picture too; its
  // bitmap is then left untouched.
  if (facts)
    *facts = result->facts;
  if (result->error)
    std::rethrow_exception(result->error);
  bitmap.Swap(*result->bitmap);
  return result->full;
}

std::optional<ViewerLoader::StandIn> ViewerLoader::TakeStandIn(const std::string& path,
                                                               const std::optional<PLReduceWish>& wish, PLBmp& bitmap)
{
  std::optional<DecodeStandIn> held = m_Job.TakeStandIn(DecodeRequest{path, wish});
  if (!held)
    return std::nullopt;
  // Without a preview the caller's bitmap keeps its old content; the flag returned below tells the
  // two cases apart.
  if (held->preview)
    bitmap.Swap(*held->preview);
  return StandIn{held->full, held->preview != nullptr, std::move(held->facts)};
}

bool ViewerLoader::Wants(const std::string& path, const std::optional<PLReduceWish>& wish) const
{
  return m_Job.Wants(DecodeRequest{path, wish});
}

bool ViewerLoader::Done(const std::string& path, const std::optional<PLReduceWish>& wish) const
{
  return m_Job.Done(DecodeRequest{path, wish});
}

void ViewerLoader::Drop()
{
  m_Job.Cancel();
}

namespace {

void AddCamera(const std::vector<uint8_t>& exif, PictureFacts& facts)
{
  ExifCameraDetails camera = ExifDetails(exif.data(), exif.size());
  facts.dateTaken = std::move(camera.dateTimeOriginal);
  facts.make = std::move(camera.make);
  facts.model = std::move(camera.model);
}

}  // namespace

PictureFacts ViewerLoader::FactsOf(const std::string& path)
{
  PictureFacts facts;
  // Stamped before reading, so a file replaced in between does not get a new stamp with old
  // details.
  facts.stamp = files::Stamp::Of(path);
  AddCamera(JpegExifSegment(path), facts);
  return facts;
}

bool ViewerLoader::ReadHead(bool standIns, const DecodeRequest& request, DecodedPicture& result, DecodeStandIn& standIn)
{
  const std::vector<uint8_t> head = files::ReadHead(request.path, JpegHeadBytes);
  if (head.size() < 4)
    return false;
  AddCamera(JpegExifSegment(head.data(), head.size()), result.facts);
  if (!standIns)
    return false;
  // Only a preview that satisfies the wish makes the result complete and returns true; without a
  // wish none does.
  if (request.wish)
    if (const std::optional<PLSize> full = DecodeJpegPreview(head.data(), head.size(), *result.bitmap, *request.wish)) {
      result.full = *full;
      return true;
    }
  // Any preview beats a black screen, and the size alone tells the details
  // line what is coming.
  standIn.preview = std::make_unique<PLBmp>();
  if (!DecodeJpegPreview(head.data(), head.size(), *standIn.preview, PLReduceWish{{1, 1}, 1}, &standIn.full))
    standIn.preview.reset();
  return false;
}

namespace {

// glibc's defaults, as its manual gives them.
constexpr int DefaultMmapMax = 65536;
constexpr int DefaultTrimThreshold = 128 * 1024;
// Above any decode the viewer makes of a camera's photo.
constexpr int KeptTrimThreshold = 512 << 20;

}  // namespace

KeepFreedBlocks::KeepFreedBlocks()
{
  // No mapping of its own for a large block: it comes from the heap, and
  // freed it stays there for the next. A worker's arena still maps what
  // its heaps cannot hold.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, KeptTrimThreshold);
}

KeepFreedBlocks::~KeepFreedBlocks()
{
  // Sets the defaults, not the values found at construction: of two overlapping objects, the first
  // destroyed ends the effect for both.
  mallopt(M_MMAP_MAX, DefaultMmapMax);
  mallopt(M_TRIM_THRESHOLD, DefaultTrimThreshold);
  // The lowered threshold acts only at a later free, so memory already kept is given back here.
  malloc_trim(0);
}
