// libFuzzer target for one decoder, chosen at build time, fed straight past
// the format sniffing so that every mutation is spent inside that format.
#include "display/decoders/Decoders.h"
#include "display/plexcept.h"

#include <cstddef>
#include <cstdint>

#ifndef FOTAVO_FUZZ_DECODER
#error "FOTAVO_FUZZ_DECODER names the decoder function to fuzz"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  PLBmp bmp;
  try {
    FOTAVO_FUZZ_DECODER(data, size, bmp);
  } catch (const PLTextException&) {
    return 0;
  }
  unsigned sum = 0;
  for (int y = 0; y < bmp.GetHeight(); ++y)
    for (int x = 0; x < bmp.GetWidth(); x += 5)
      sum += bmp.GetPixel(x, y).g;
  return sum == 0xFFFFFFFF;  // keeps the reads from being optimised away
}
