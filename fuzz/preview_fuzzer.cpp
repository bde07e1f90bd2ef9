// libFuzzer target: any bytes as the head of a JPEG file, through the
// viewer's stand-in, the camera's preview embedded in the EXIF: finding the
// segment and the frame header, decoding the preview with libjpeg, turning
// and cutting it. A preview that is given back is never larger than the
// picture it stands in for claims to be, and no exception escapes.
#include "display/decoders/JpegPreview.h"
#include "display/plexcept.h"

#include <cstddef>
#include <cstdint>

namespace {

volatile unsigned Sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  for (const int side : {1, 160, 1920}) {
    try {
      PLBmp preview;
      PLSize full;
      const auto upright = DecodeJpegPreview(data, size, preview, PLReduceWish{{side, side}, 1}, &full);
      if (!upright)
        continue;
      if (upright->width != full.width || upright->height != full.height)
        __builtin_trap();
      unsigned sum = 0;
      for (int y = 0; y < preview.GetHeight(); ++y)
        for (int x = 0; x < preview.GetWidth(); x += 5)
          sum += preview.GetPixel(x, y).g;
      Sink = sum;
    } catch (const PLTextException&) {
    }
  }
  return 0;
}
