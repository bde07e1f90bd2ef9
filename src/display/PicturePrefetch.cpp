#include "display/PicturePrefetch.h"

#include <new>

DecodeRequest PicturePrefetch::RequestFor(const std::filesystem::path& path, const std::optional<PLReduceWish>& wish)
{
  return DecodeRequest{path.string(), wish, DecodePriority::Ahead};
}

void PicturePrefetch::Request(const std::filesystem::path& path, const std::optional<PLReduceWish>& wish)
{
  try {
    m_Job.Request(RequestFor(path, wish));
  } catch (const std::bad_alloc&) {
    // A miss: the caller decodes the picture itself when it comes to it.
    m_Job.Cancel();
  }
}

std::optional<PLSize> PicturePrefetch::Take(const std::filesystem::path& path, PLBmp& bitmap,
                                            const std::optional<PLReduceWish>& wish)
{
  std::optional<DecodedPicture> result =
    m_Job.WaitFor(RequestFor(path, wish), std::chrono::steady_clock::duration::max());
  // Decoded from another file than the one there now: the caller reads it.
  if (!result || !result->facts.stamp || result->facts.stamp != files::Stamp::Of(path.string()))
    return std::nullopt;
  if (result->error)
    std::rethrow_exception(result->error);
  bitmap.Swap(*result->bitmap);
  return result->full;
}

void PicturePrefetch::Drop()
{
  m_Job.Cancel();
}
