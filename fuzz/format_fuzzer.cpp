// Fuzz target for one decoder, chosen at build time by its id in
// display/decoders/Formats.def, fed straight past the format sniffing so
// that every mutation is spent inside that format. The bytes go through the
// whole decode and then through the thumbnails' reduced one, which is a code
// path of its own for the formats that shrink while decoding.
#include "display/decoders/Decoders.h"
#include "display/plexcept.h"

#include <cstddef>
#include <cstdint>

#ifndef FOTAVO_FUZZ_FORMAT
#error "FOTAVO_FUZZ_FORMAT names the format to fuzz, as in Formats.def"
#endif

namespace {

// Does not compile for an id that is not in the list.
constexpr PLFormatEntry Format = *PLFindFormat(PLPictureFormat::FOTAVO_FUZZ_FORMAT);

// Reading the pixels lets the sanitizers see any the decoder left unset.
volatile unsigned Sink;

void ReadPixels(const PLBmp& bmp)
{
  unsigned sum = 0;
  for (int y = 0; y < bmp.GetHeight(); ++y)
    for (int x = 0; x < bmp.GetWidth(); x += 5)
      sum += bmp.GetPixel(x, y).g;
  Sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  try {
    PLBmp whole;
    Format.decode(data, size, whole, std::nullopt);
    ReadPixels(whole);
  } catch (const PLTextException&) {
  }
  try {
    PLBmp reduced;
    const PLSize full = Format.decode(data, size, reduced, PLReduceWish{{80, 80}, 2});
    if (full.width < reduced.GetWidth() || full.height < reduced.GetHeight())
      __builtin_trap();  // a reduced picture larger than the file's
    ReadPixels(reduced);
  } catch (const PLTextException&) {
  }
  return 0;
}
