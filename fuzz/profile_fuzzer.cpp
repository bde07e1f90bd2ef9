// libFuzzer target: any bytes as an embedded ICC profile, through the
// profile reader and the transform maker for every kind of pixels, and the
// transform (when one is made) over a row of varied pixels. Whatever the
// bytes, nothing crashes; a transform keeps an RGB picture's alpha and makes
// a CMYK one opaque.
#include "display/ColourProfile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  for (const ColourPixels pixels :
       {ColourPixels::Bgra, ColourPixels::Grey, ColourPixels::Cmyk, ColourPixels::CmykInverted}) {
    const auto transform = SrgbTransformFor(data, size, pixels);
    if (!transform)
      continue;
    uint8_t row[256 * 4];
    for (unsigned i = 0; i < sizeof row; ++i)
      row[i] = uint8_t(i * 37 + i / 4);
    transform->ConvertRows(row, sizeof row, 256, 1);
    for (unsigned x = 0; x < 256; ++x) {
      const uint8_t expected = pixels == ColourPixels::Cmyk || pixels == ColourPixels::CmykInverted
                                 ? uint8_t(255)
                                 : uint8_t((x * 4 + 3) * 37 + x);
      if (row[x * 4 + 3] != expected)
        __builtin_trap();
    }
  }
  return 0;
}
