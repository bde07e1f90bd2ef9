// Profiles are read and transforms made by Little CMS, with its default
// context, whose error handler prints nothing: a profile it cannot read
// only means the picture is shown as if it had none.
//
// Three kinds of transform:
//   - RGB matrix-shaper profiles (Adobe RGB, Display P3, ProPhoto: nearly
//     every camera and phone) go through tables of our own: three curves to
//     linear light, one 3 x 3 matrix to linear sRGB, sRGB's curve back. That
//     is what Little CMS computes for them (perceptual is colorimetric
//     there), at a fraction of its cost per pixel on a whole photo;
//   - grey profiles become a table of 256 colours: a grey curve's made as
//     the matrix-shaper tables take a neutral colour (the curve to linear
//     light, sRGB's curve back), so that a grey picture and the same picture
//     stored as RGB agree; a grey profile of lookup tables by Little CMS,
//     unoptimised;
//   - everything else (profiles with lookup tables, CMYK) runs through
//     Little CMS itself, made with cmsFLAGS_NOCACHE: without its one-pixel
//     cache a transform may be used by many threads at once.
#include "display/ColourProfile.h"

#include "display/plbmp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include <lcms2.h>

#if defined(__SSE2__) && defined(__x86_64__)
#define FOTAVO_SSE2_X64 1
#include <emmintrin.h>
#else
#define FOTAVO_SSE2_X64 0
#endif

namespace {

// Real profiles stay far below this, CMYK ones included; larger is taken as
// damage rather than parsed.
constexpr std::size_t MaxProfileBytes = std::size_t(8) << 20;
// The fixed header and the tag count.
constexpr std::size_t HeaderBytes = 132;
// Distinct profiles kept at once: an album rarely holds more than a few.
constexpr std::size_t MaxCachedProfiles = 16;

struct ProfileClose {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileClose>;

struct TransformDelete {
  void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using LcmsTransform = std::unique_ptr<void, TransformDelete>;

// Linear light in this fixed point, 1.0 = 1 << LinearBits.
constexpr int LinearBits = 14;
constexpr int32_t LinearOne = 1 << LinearBits;
// A row of the matrix whose absolute values add up to less than this keeps
// its sums of three products of LinearOne-scaled numbers inside 32 bits.
constexpr double MaxRowWeight = 7.9;

double SrgbEncode(double linear)
{
  return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

// Four 32-bit lanes: what one source value adds to the output's red, green
// and blue before the curve back (the fourth lane is unused). GCC's and
// Clang's vector extension: one SSE2 or NEON addition for the three sums.
using Shares = int32_t __attribute__((vector_size(16)));

class MatrixShaperTransform final : public ColourTransform {
public:
  // curves: the source's red, green and blue curves; matrix: from the
  // source's linear RGB to linear sRGB, row by row.
  MatrixShaperTransform(const std::array<const cmsToneCurve*, 3>& curves, const double (&matrix)[3][3])
  {
    int32_t fixedMatrix[3][3];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        fixedMatrix[r][c] = int32_t(std::lround(matrix[r][c] * LinearOne));
    // The products of the matrix with every linear value are made here, so
    // that a pixel costs three table reads and two additions instead of nine
    // multiplications; the sums are the same integers. The rounding half is
    // carried by red's share.
    for (int c = 0; c < 3; ++c)
      for (int v = 0; v < 256; ++v) {
        const double linear = std::clamp<double>(cmsEvalToneCurveFloat(curves[c], float(v / 255.0)), 0, 1);
        const auto fixedLinear = int32_t(std::lround(linear * LinearOne));
        for (int r = 0; r < 3; ++r)
          m_Shares[c][v][r] = fixedMatrix[r][c] * fixedLinear + (c == 0 ? LinearOne / 2 : 0);
        m_Shares[c][v][3] = 0;
      }
    for (int i = 0; i <= LinearOne; ++i)
      m_Encode[i] = uint8_t(std::lround(255 * SrgbEncode(double(i) / LinearOne)));
  }

  void ConvertRows(uint8_t* first, std::size_t stride, int width, int rows) const override
  {
    for (int y = 0; y < rows; ++y) {
      uint8_t* p = first + std::size_t(y) * stride;
      int x = 0;
#if FOTAVO_SSE2_X64
      // Two pixels at a time: their sums are narrowed and clamped together
      // in one register, and come out as two 64-bit words of three indices.
      const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(LinearOne);
      const auto* red = reinterpret_cast<const __m128i*>(m_Shares[0]);
      const auto* green = reinterpret_cast<const __m128i*>(m_Shares[1]);
      const auto* blue = reinterpret_cast<const __m128i*>(m_Shares[2]);
      for (; x + 2 <= width; x += 2, p += 8) {
        const __m128i a = _mm_add_epi32(_mm_add_epi32(_mm_load_si128(red + p[2]), _mm_load_si128(green + p[1])),
                                        _mm_load_si128(blue + p[0]));
        const __m128i b = _mm_add_epi32(_mm_add_epi32(_mm_load_si128(red + p[6]), _mm_load_si128(green + p[5])),
                                        _mm_load_si128(blue + p[4]));
        // Saturating to 16 bits before the clamp keeps out-of-range sums out
        // of range.
        __m128i both = _mm_packs_epi32(_mm_srai_epi32(a, LinearBits), _mm_srai_epi32(b, LinearBits));
        both = _mm_min_epi16(_mm_max_epi16(both, zero), one);
        const auto left = uint64_t(_mm_cvtsi128_si64(both));
        const auto right = uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(both, both)));
        p[2] = m_Encode[left & 0xFFFF];
        p[1] = m_Encode[(left >> 16) & 0xFFFF];
        p[0] = m_Encode[(left >> 32) & 0xFFFF];
        p[6] = m_Encode[right & 0xFFFF];
        p[5] = m_Encode[(right >> 16) & 0xFFFF];
        p[4] = m_Encode[(right >> 32) & 0xFFFF];
      }
#endif
      for (; x < width; ++x, p += 4) {
        const Shares sum = (m_Shares[0][p[2]] + m_Shares[1][p[1]] + m_Shares[2][p[0]]) >> LinearBits;
        p[2] = m_Encode[Clamped(sum[0])];
        p[1] = m_Encode[Clamped(sum[1])];
        p[0] = m_Encode[Clamped(sum[2])];
      }
    }
  }

private:
  static uint32_t Clamped(int32_t v)
  {
    return uint32_t(std::min(std::max(v, 0), LinearOne));
  }

  alignas(16) Shares m_Shares[3][256];  // by source channel: red, green, blue
  uint8_t m_Encode[LinearOne + 1];
};

// A table of the 256 greys' colours.
class GreyTransform final : public ColourTransform {
public:
  // A grey profile's curve: each level to linear light and back through
  // sRGB's curve, as the matrix-shaper tables take a neutral colour, in
  // double precision: there are only 256 to make. (Little CMS's 8-bit grey
  // transforms interpolate a sampled curve, which near black is off by up
  // to ten levels where the curve is steep.)
  explicit GreyTransform(const cmsToneCurve* curve)
  {
    for (int v = 0; v < 256; ++v) {
      const double linear = std::clamp<double>(cmsEvalToneCurveFloat(curve, float(v / 255.0)), 0, 1);
      const auto level = uint8_t(std::lround(255 * SrgbEncode(linear)));
      std::fill_n(m_Bgr[v], 3, level);
    }
  }

  // A transform of Little CMS from grey, made without its optimisations.
  explicit GreyTransform(void* transform)
  {
    uint8_t grey[256];
    for (int v = 0; v < 256; ++v)
      grey[v] = uint8_t(v);
    cmsDoTransform(transform, grey, m_Bgr, 256);
  }

  void ConvertRows(uint8_t* first, std::size_t stride, int width, int rows) const override
  {
    for (int y = 0; y < rows; ++y) {
      uint8_t* p = first + std::size_t(y) * stride;
      for (int x = 0; x < width; ++x, p += 4) {
        const uint8_t* bgr = m_Bgr[p[1]];
        p[0] = bgr[0];
        p[1] = bgr[1];
        p[2] = bgr[2];
      }
    }
  }

private:
  uint8_t m_Bgr[256][3];
};

class LcmsRowTransform final : public ColourTransform {
public:
  LcmsRowTransform(LcmsTransform transform, bool opaque) : m_Transform(std::move(transform)), m_Opaque(opaque) {}

  void ConvertRows(uint8_t* first, std::size_t stride, int width, int rows) const override
  {
    for (int y = 0; y < rows; ++y) {
      uint8_t* line = first + std::size_t(y) * stride;
      // In place: the formats on both sides take four bytes a pixel.
      cmsDoTransform(m_Transform.get(), line, line, cmsUInt32Number(width));
      // Little CMS leaves the output's extra byte alone; CMYK's K was there.
      if (m_Opaque)
        for (int x = 0; x < width; ++x)
          line[std::size_t(x) * 4 + 3] = 255;
    }
  }

private:
  LcmsTransform m_Transform;
  bool m_Opaque;
};

const cmsCIEXYZ* Colorant(void* profile, cmsTagSignature tag)
{
  return static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tag));
}

// The columns are the red, green and blue colorants.
bool ColorantMatrix(void* profile, double (&m)[3][3])
{
  const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
  for (int c = 0; c < 3; ++c) {
    const cmsCIEXYZ* xyz = Colorant(profile, tags[c]);
    if (!xyz)
      return false;
    m[0][c] = xyz->X;
    m[1][c] = xyz->Y;
    m[2][c] = xyz->Z;
  }
  return true;
}

bool Inverse(const double (&m)[3][3], double (&inv)[3][3])
{
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  if (!std::isfinite(det) || std::fabs(det) < 1e-9)
    return false;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      inv[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
    }
  return true;
}

std::array<const cmsToneCurve*, 3> Curves(void* profile)
{
  return {static_cast<const cmsToneCurve*>(cmsReadTag(profile, cmsSigRedTRCTag)),
          static_cast<const cmsToneCurve*>(cmsReadTag(profile, cmsSigGreenTRCTag)),
          static_cast<const cmsToneCurve*>(cmsReadTag(profile, cmsSigBlueTRCTag))};
}

// Little CMS's own sRGB, opened once; its tags are only read.
void* Srgb()
{
  static const Profile srgb(cmsCreate_sRGBProfile());
  return srgb.get();
}

bool UsesMatrixShaper(void* profile)
{
  return cmsIsMatrixShaper(profile) && !cmsIsCLUT(profile, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT);
}

// sRGB by name, or a matrix-shaper profile whose colorants and curves are
// sRGB's: pictures tagged so stay exactly as they were decoded.
bool IsSrgb(void* profile)
{
  char description[256] = {};
  cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", description, sizeof description);
  if (std::strstr(description, "sRGB IEC61966-2") != nullptr)
    return true;
  if (!UsesMatrixShaper(profile))
    return false;
  double mine[3][3], srgb[3][3];
  if (!ColorantMatrix(profile, mine) || !ColorantMatrix(Srgb(), srgb))
    return false;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (std::fabs(mine[r][c] - srgb[r][c]) > 0.002)
        return false;
  const auto curves = Curves(profile), srgbCurves = Curves(Srgb());
  for (int c = 0; c < 3; ++c) {
    if (!curves[c] || !srgbCurves[c])
      return false;
    for (int v = 0; v < 256; ++v) {
      const float x = float(v / 255.0);
      if (std::fabs(cmsEvalToneCurveFloat(curves[c], x) - cmsEvalToneCurveFloat(srgbCurves[c], x)) > 0.5f / 255)
        return false;
    }
  }
  return true;
}

std::shared_ptr<const ColourTransform> MakeMatrixShaper(void* profile)
{
  double source[3][3], srgb[3][3], toSrgb[3][3];
  const auto curves = Curves(profile);
  if (!curves[0] || !curves[1] || !curves[2] || !ColorantMatrix(profile, source) || !ColorantMatrix(Srgb(), srgb) ||
      !Inverse(srgb, toSrgb))
    return nullptr;
  double matrix[3][3] = {};
  for (int r = 0; r < 3; ++r) {
    double weight = 0;
    for (int c = 0; c < 3; ++c) {
      for (int k = 0; k < 3; ++k)
        matrix[r][c] += toSrgb[r][k] * source[k][c];
      weight += std::fabs(matrix[r][c]);
    }
    // A colorant that makes no sense (a damaged tag) would make no colour,
    // and its sums could overflow the fixed point (ProPhoto's largest row
    // weighs about 3).
    if (!std::isfinite(weight) || weight >= MaxRowWeight)
      return nullptr;
  }
  return std::make_shared<MatrixShaperTransform>(curves, matrix);
}

cmsColorSpaceSignature SpaceOf(ColourPixels pixels)
{
  switch (pixels) {
  case ColourPixels::Bgra:
    return cmsSigRgbData;
  case ColourPixels::Grey:
    return cmsSigGrayData;
  case ColourPixels::Cmyk:
  case ColourPixels::CmykInverted:
    break;
  }
  return cmsSigCmykData;
}

std::shared_ptr<const ColourTransform> MakeTransform(const uint8_t* data, std::size_t size, ColourPixels pixels)
{
  if (size < HeaderBytes || size > MaxProfileBytes)
    return nullptr;
  // A profile longer than its bytes was cut short; writers that pad the
  // bytes after it do no harm.
  const std::size_t declared =
    std::size_t(data[0]) << 24 | std::size_t(data[1]) << 16 | std::size_t(data[2]) << 8 | data[3];
  if (declared < HeaderBytes || declared > size)
    return nullptr;
  const Profile profile(cmsOpenProfileFromMem(data, cmsUInt32Number(declared)));
  if (!profile)
    return nullptr;
  const cmsProfileClassSignature deviceClass = cmsGetDeviceClass(profile.get());
  const bool usable = deviceClass == cmsSigInputClass || deviceClass == cmsSigDisplayClass ||
                      deviceClass == cmsSigOutputClass || deviceClass == cmsSigColorSpaceClass;
  const cmsColorSpaceSignature pcs = cmsGetPCS(profile.get());
  if (!usable || (pcs != cmsSigXYZData && pcs != cmsSigLabData) || cmsGetColorSpace(profile.get()) != SpaceOf(pixels))
    return nullptr;
  if (pixels == ColourPixels::Bgra) {
    if (IsSrgb(profile.get()))
      return nullptr;
    if (UsesMatrixShaper(profile.get()))
      return MakeMatrixShaper(profile.get());
  }
  cmsUInt32Number flags = cmsFLAGS_NOCACHE;
  cmsUInt32Number input = TYPE_BGRA_8;
  cmsUInt32Number output = TYPE_BGRA_8;
  if (pixels == ColourPixels::Grey) {
    if (const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile.get(), cmsSigGrayTRCTag));
        curve && !cmsIsCLUT(profile.get(), INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT))
      return std::make_shared<GreyTransform>(curve);
    // Made once for 256 values: exact beats quick here.
    flags |= cmsFLAGS_NOOPTIMIZE;
    input = TYPE_GRAY_8;
    output = TYPE_BGR_8;
  } else if (pixels == ColourPixels::Cmyk) {
    input = TYPE_CMYK_8;
  } else if (pixels == ColourPixels::CmykInverted) {
    input = TYPE_CMYK_8_REV;
  }
  LcmsTransform transform(cmsCreateTransform(profile.get(), input, Srgb(), output, INTENT_PERCEPTUAL, flags));
  if (!transform)
    return nullptr;
  if (pixels == ColourPixels::Grey)
    return std::make_shared<GreyTransform>(transform.get());
  return std::make_shared<LcmsRowTransform>(std::move(transform), pixels != ColourPixels::Bgra);
}

uint64_t HashOf(const uint8_t* data, std::size_t size)
{
  uint64_t hash = 14695981039346656037ull;
  for (std::size_t i = 0; i < size; ++i)
    hash = (hash ^ data[i]) * 1099511628211ull;
  return hash;
}

struct CachedTransform {
  ColourPixels pixels;
  uint64_t hash;
  std::vector<uint8_t> profile;
  std::shared_ptr<const ColourTransform> transform;  // null: show the picture as it is
};

std::mutex CacheMutex;
std::deque<CachedTransform>& Cache()
{
  static std::deque<CachedTransform> cache;
  return cache;
}

}  // namespace

void ColourTransform::Convert(PLBmp& bmp) const
{
  if (bmp.GetBitsPerPixel() == 32) {
    ConvertRows(bmp.GetBits(), std::size_t(bmp.GetBytesPerLine()), bmp.GetWidth(), bmp.GetHeight());
    return;
  }
  const int count = bmp.GetNumColors();
  if (count == 0)
    return;
  std::vector<PLPixel32> table(bmp.GetPalette(), bmp.GetPalette() + count);
  ConvertRows(reinterpret_cast<uint8_t*>(table.data()), table.size() * sizeof(PLPixel32), count, 1);
  for (int i = 0; i < count; ++i)
    bmp.SetPaletteEntry(i, table[std::size_t(i)].r, table[std::size_t(i)].g, table[std::size_t(i)].b,
                        table[std::size_t(i)].a);
}

std::shared_ptr<const ColourTransform> SrgbTransformFor(const uint8_t* profile, std::size_t size, ColourPixels pixels)
{
  if (profile == nullptr || size == 0)
    return nullptr;
  const uint64_t hash = HashOf(profile, size);
  const auto same = [&](const CachedTransform& entry) {
    return entry.pixels == pixels && entry.hash == hash && entry.profile.size() == size &&
           std::equal(entry.profile.begin(), entry.profile.end(), profile);
  };
  {
    const std::lock_guard lock(CacheMutex);
    const auto& cache = Cache();
    if (const auto found = std::find_if(cache.begin(), cache.end(), same); found != cache.end())
      return found->transform;
  }
  // Made outside the lock: a CMYK profile takes a while, and other pictures
  // need not wait for it. Two threads may make the same one; the first kept
  // wins.
  std::shared_ptr<const ColourTransform> made = MakeTransform(profile, size, pixels);
  const std::lock_guard lock(CacheMutex);
  auto& cache = Cache();
  if (const auto found = std::find_if(cache.begin(), cache.end(), same); found != cache.end())
    return found->transform;
  if (cache.size() == MaxCachedProfiles)
    cache.pop_front();
  cache.push_back({pixels, hash, std::vector<uint8_t>(profile, profile + size), made});
  return made;
}

namespace {

// Exponents past these are damage, not a picture's tone curve.
constexpr double LeastExponent = 0.2, GreatestExponent = 5;

struct CurveFree {
  void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};
using Curve = std::unique_ptr<cmsToneCurve, CurveFree>;

Curve ToneCurve(double exponent)
{
  if (exponent == 0) {
    // IEC 61966-2-1: Y = ((X + 0.055) / 1.055) ^ 2.4 above 0.04045, X / 12.92 below.
    const double srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return Curve(cmsBuildParametricToneCurve(nullptr, 4, srgb));
  }
  if (!(exponent >= LeastExponent && exponent <= GreatestExponent))
    return nullptr;
  return Curve(cmsBuildGamma(nullptr, exponent));
}

// The profile's bytes, without the creation time that Little CMS stamps in
// its header: the same description makes the same bytes, and so finds the
// transform already made.
std::vector<uint8_t> Saved(cmsHPROFILE made)
{
  const Profile profile(made);
  cmsUInt32Number size = 0;
  if (!profile || !cmsSaveProfileToMem(profile.get(), nullptr, &size) || size < HeaderBytes)
    return {};
  std::vector<uint8_t> bytes(size);
  if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size))
    return {};
  constexpr std::size_t DateOffset = 24, DateBytes = 12;
  std::fill_n(bytes.begin() + DateOffset, DateBytes, uint8_t(0));
  return bytes;
}

bool Sensible(double x, double y)
{
  return std::isfinite(x) && std::isfinite(y) && x >= 0 && x <= 1 && y > 0 && y <= 1;
}

}  // namespace

bool NearSrgbExponent(double exponent)
{
  return std::fabs(exponent - 2.2) <= 0.022;
}

const Chromaticities SrgbChromaticities{0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};

std::vector<uint8_t> RgbProfileFor(const Chromaticities& c, double exponent)
{
  if (!Sensible(c.whiteX, c.whiteY) || !Sensible(c.redX, c.redY) || !Sensible(c.greenX, c.greenY) ||
      !Sensible(c.blueX, c.blueY))
    return {};
  const Curve curve = ToneCurve(exponent);
  if (!curve)
    return {};
  const cmsCIExyY white{c.whiteX, c.whiteY, 1.0};
  const cmsCIExyYTRIPLE primaries{{c.redX, c.redY, 1.0}, {c.greenX, c.greenY, 1.0}, {c.blueX, c.blueY, 1.0}};
  cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
  return Saved(cmsCreateRGBProfile(&white, &primaries, curves));
}

std::vector<uint8_t> GreyProfileFor(double exponent)
{
  const Curve curve = ToneCurve(exponent);
  if (!curve)
    return {};
  return Saved(cmsCreateGrayProfile(cmsD50_xyY(), curve.get()));
}

std::vector<uint8_t> RgbProfileForCodePoints(int primaries, int transfer)
{
  // Curves by H.273's transfer characteristics. BT.709's camera curve (1, and
  // 6, 14, 15, its copies) is shown as sRGB's, as displays and browsers do.
  double exponent = 0;
  switch (transfer) {
  case 1:
  case 2:  // unspecified
  case 6:
  case 13:
  case 14:
  case 15:
    break;
  case 4:
    exponent = 2.2;
    break;
  case 5:
    exponent = 2.8;
    break;
  case 8:
    exponent = 1;
    break;
  default:  // HDR (PQ, HLG), logarithmic and unknown curves
    return {};
  }
  switch (primaries) {
  case 1:  // BT.709, sRGB
    return exponent == 0 ? std::vector<uint8_t>() : RgbProfileFor(SrgbChromaticities, exponent);
  case 4:  // BT.470 System M, white C
    return RgbProfileFor({0.310, 0.316, 0.67, 0.33, 0.21, 0.71, 0.14, 0.08}, exponent);
  case 5:  // BT.601 625 lines
    return RgbProfileFor({0.3127, 0.3290, 0.64, 0.33, 0.29, 0.60, 0.15, 0.06}, exponent);
  case 6:  // BT.601 525 lines
  case 7:  // SMPTE 240M
    return RgbProfileFor({0.3127, 0.3290, 0.630, 0.340, 0.310, 0.595, 0.155, 0.070}, exponent);
  case 9:  // BT.2020, BT.2100
    return RgbProfileFor({0.3127, 0.3290, 0.708, 0.292, 0.170, 0.797, 0.131, 0.046}, exponent);
  case 11:  // SMPTE RP 431-2, DCI-P3 with its own white
    return RgbProfileFor({0.314, 0.351, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060}, exponent);
  case 12:  // SMPTE EG 432-1, Display P3
    return RgbProfileFor({0.3127, 0.3290, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060}, exponent);
  default:
    return {};
  }
}

void ConvertToSrgb(PLBmp& bmp, const uint8_t* profile, std::size_t size, bool grey)
{
  if (const auto transform = SrgbTransformFor(profile, size, grey ? ColourPixels::Grey : ColourPixels::Bgra))
    transform->Convert(bmp);
}
