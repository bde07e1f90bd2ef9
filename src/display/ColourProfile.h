// Colour management: pictures that carry an ICC profile are brought to
// sRGB while they are decoded, through Little CMS, so that every part that
// shows a picture shows its true colours without knowing of profiles.
//
// A decoder hands the profile it found to SrgbTransformFor, with what its
// pixels hold; it gets nothing back when there is nothing to do (no
// profile, an sRGB one, one that is damaged or of another colour space than
// the pixels: the picture is then shown as if it had none), and otherwise a
// transform to run over its rows. Transforms are made once per profile and
// kept for every later picture and thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class PLBmp;

// What the pixels handed to a transform hold, four bytes a pixel.
enum class ColourPixels {
  Bgra,          // B, G, R, A (also the entries of a colour table); A stays
  Grey,          // grey values in G (a grey ramp's entries, or B = G = R)
  Cmyk,          // C, M, Y, K with 255 for full ink; become B, G, R, 255
  CmykInverted,  // C, M, Y, K with 0 for full ink, as Adobe's writers store them
};

class ColourTransform {
public:
  virtual ~ColourTransform() = default;
  // Converts `rows` lines of `width` pixels, `stride` bytes apart, in
  // place. Safe to call from many threads at once.
  virtual void ConvertRows(uint8_t* first, std::size_t stride, int width, int rows) const = 0;
  // Converts a whole 32-bit bitmap's pixels, or the colour table of a 1- or
  // 8-bit one.
  void Convert(PLBmp& bmp) const;
};

// The transform from the profile's colours to sRGB for pixels of this kind;
// null when the picture is to be shown as it is.
std::shared_ptr<const ColourTransform> SrgbTransformFor(const uint8_t* profile, std::size_t size, ColourPixels pixels);

// Converts bmp from the profile when there is a transform for it: a grey
// profile for 8-bit grey ramps and B = G = R pixels, an RGB one otherwise.
void ConvertToSrgb(PLBmp& bmp, const uint8_t* profile, std::size_t size, bool grey);

// Pictures may describe their colours without an ICC profile: by the
// chromaticities of their primaries and white point and a tone curve (PNG's
// cHRM and gAMA), or by the code points of ITU-T H.273 (HEIF's nclx). These
// make a matrix-shaper profile of such a description, for SrgbTransformFor.
struct Chromaticities {
  double whiteX, whiteY, redX, redY, greenX, greenY, blueX, blueY;
};
// sRGB's, which are BT.709's.
extern const Chromaticities SrgbChromaticities;

// exponent: the power that takes the stored values to linear light, or 0
// for sRGB's own curve.
std::vector<uint8_t> RgbProfileFor(const Chromaticities& chromaticities, double exponent);
std::vector<uint8_t> GreyProfileFor(double exponent);
// An exponent within 1% of 2.2, which writers put down for sRGB's curve
// (PNG's gAMA of 1/2.2 with nothing else is taken for sRGB).
bool NearSrgbExponent(double exponent);

// H.273's colour primaries and transfer characteristics. Empty for sRGB and
// its equivalents (BT.709 primaries with BT.709's or sRGB's curve), and for
// what cannot be shown faithfully this way (unknown codes, HDR curves).
std::vector<uint8_t> RgbProfileForCodePoints(int primaries, int transfer);
