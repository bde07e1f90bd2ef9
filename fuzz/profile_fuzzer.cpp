// libFuzzer target: any bytes as an embedded ICC profile, through the
// profile reader and the transform maker for every kind of pixels, and the
// transform (when one is made) over a row of varied pixels; and the first
// bytes as the colour descriptions a profile is made of. Whatever the
// bytes, nothing crashes; a transform keeps an RGB picture's alpha and makes
// a CMYK one opaque.
#include "display/ColourProfile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// A transform from a profile made of a colour description, when there is
// one, over a row of varied pixels: alpha stays.
void RunMade(const std::vector<uint8_t>& profile, ColourPixels pixels)
{
  const auto transform = SrgbTransformFor(profile.data(), profile.size(), pixels);
  if (!transform)
    return;
  uint8_t row[256 * 4];
  for (unsigned i = 0; i < sizeof row; ++i)
    row[i] = uint8_t(i * 37 + i / 4);
  transform->ConvertRows(row, sizeof row, 256, 1);
  for (unsigned x = 0; x < 256; ++x)
    if (row[x * 4 + 3] != uint8_t((x * 4 + 3) * 37 + x))
      __builtin_trap();
}

// The first bytes as the colour descriptions pictures give instead of a
// profile: H.273 code points (HEIF's nclx), and chromaticities with an
// exponent (PNG's cHRM and gAMA), any doubles at all.
void DescriptionsOf(const uint8_t* data, size_t size)
{
  if (size >= 2)
    RunMade(RgbProfileForCodePoints(data[0], data[1]), ColourPixels::Bgra);
  double values[9];
  if (size < sizeof values)
    return;
  std::memcpy(values, data, sizeof values);
  const Chromaticities c{values[0], values[1], values[2], values[3], values[4], values[5], values[6], values[7]};
  RunMade(RgbProfileFor(c, values[8]), ColourPixels::Bgra);
  RunMade(GreyProfileFor(values[8]), ColourPixels::Grey);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  DescriptionsOf(data, size);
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
