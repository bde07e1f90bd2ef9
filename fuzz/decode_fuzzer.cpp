// libFuzzer target: any bytes through the any-format decoder. A picture that
// decodes is also shrunk and drawn, as a thumbnail would be, so that odd
// sizes and depths reach the resize filter and the display bitmap too. The
// same bytes then go through the thumbnails' reduced decode, whose JPEG path
// (DCT scaling, stopping a progressive file early) is a code path of its own.
#include "display/planydec.h"
#include "display/plexcept.h"
#include "display/plfilter.h"
#include "display/winbmpex.h"

#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>

namespace {

// Reading the pixels lets the sanitizers see any the decoder left unset or
// placed outside the buffer; the sum keeps the loop from being optimised away.
unsigned SumOfPixels(const PLBmp& bmp)
{
  unsigned sum = 0;
  for (int y = 0; y < bmp.GetHeight(); ++y)
    for (int x = 0; x < bmp.GetWidth(); x += 7) {
      const PLPixel32 p = bmp.GetPixel(x, y);
      sum += p.b + p.g + p.r + p.a;
    }
  return sum;
}

int DecodeReduced(const uint8_t* data, size_t size)
{
  PLBmp bmp;
  try {
    const PLSize full = PLAnyPicDecoder::DecodeMemory(data, size, bmp, PLReduceWish{{80, 80}, 2});
    if (full.width < bmp.GetWidth() || full.height < bmp.GetHeight())
      __builtin_trap();  // a reduced picture larger than the file's
  } catch (const PLTextException&) {
    return 0;
  }
  return SumOfPixels(bmp) == 0xFFFFFFFF ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (DecodeReduced(data, size) != 0)
    return 1;
  PLWinBmpEx bmp;
  try {
    PLAnyPicDecoder::DecodeMemory(data, size, bmp);
  } catch (const PLTextException&) {
    return 0;
  }
  if (SumOfPixels(bmp) == 0xFFFFFFFF)
    return 1;

  QImage canvas(16, 16, QImage::Format_RGB32);
  QPainter painter(&canvas);
  bmp.DrawSized(painter, 0, 0, 16, 16);
  painter.end();
  if (bmp.GetBitsPerPixel() == 32 && std::uint64_t(bmp.GetWidth()) * std::uint64_t(bmp.GetHeight()) <= 4000000)
    PLFilterResizeBilinear(7, 5).Apply(bmp);
  return 0;
}
