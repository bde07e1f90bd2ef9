// Pictures with a colour profile come out of every decoder in sRGB. Each
// file is written twice by the codec's own encoder, once untagged and once
// with the profile embedded; the untagged decode is what the codec gives,
// and the tagged one must be that, taken to sRGB by Little CMS itself. So a
// lossy codec's own error does not enter the comparison.
#include "display/ColourProfile.h"
#include "display/decoders/Decoders.h"
#include "display/plbmp.h"

#include "exif_fixture.h"
#include "heif_fixture.h"
#include "jpeg_fixture.h"
#include "tiff_fixture.h"
#include "webp_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <lcms2.h>
#include <png.h>
#include <webp/mux.h>

namespace ColourProfile_test {

namespace {

using Bytes = std::vector<uint8_t>;

// HEIF needs a picture at least as large as the codec's smallest block.
constexpr int Width = 64, Height = 32;

Bytes ReadProfile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty())
    ADD_FAILURE() << "missing profile " << path << " (tools/deps.sh installs it)";
  return bytes;
}

const std::string ColordDir = "/usr/share/color/icc/colord/";
Bytes AdobeRgb()
{
  return ReadProfile(ColordDir + "AdobeRGB1998.icc");
}
Bytes ProPhoto()
{
  return ReadProfile(ColordDir + "ProPhotoRGB.icc");
}
Bytes SrgbFile()
{
  return ReadProfile(ColordDir + "sRGB.icc");
}
Bytes Grey()
{
  return ReadProfile("/usr/share/color/icc/ghostscript/sgray.icc");
}
Bytes Cmyk()
{
  return ReadProfile("/usr/share/color/icc/ghostscript/default_cmyk.icc");
}

Bytes SaveProfile(cmsHPROFILE profile)
{
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  Bytes bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// sRGB's primaries with red and green exchanged: every colour visibly moves.
Bytes SwappedRedGreen()
{
  const cmsCIExyY white{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.30, 0.60, 1.0}, {0.64, 0.33, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(gamma);
  return SaveProfile(profile);
}

Bytes Cut(Bytes profile, std::size_t size)
{
  profile.resize(size);
  return profile;
}

// The same profile with a size field far past its end.
Bytes WithSizeField(Bytes profile, uint32_t size)
{
  const uint8_t be[4] = {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)};
  std::memcpy(profile.data(), be, 4);
  return profile;
}

// The same profile claiming an unknown class.
Bytes WithClass(Bytes profile, const char* deviceClass)
{
  std::memcpy(profile.data() + 12, deviceClass, 4);
  return profile;
}

enum class Space { Rgb, Grey, Cmyk };
enum class Format { Jpeg, Png, Tiff, Webp, Heif, Psd };

const char* Name(Format f)
{
  switch (f) {
  case Format::Jpeg:
    return "JPEG";
  case Format::Png:
    return "PNG";
  case Format::Tiff:
    return "TIFF";
  case Format::Webp:
    return "WebP";
  case Format::Heif:
    return "HEIF";
  case Format::Psd:
    return "PSD";
  }
  return "?";
}

PLPictureFormat Id(Format f)
{
  switch (f) {
  case Format::Jpeg:
    return PLPictureFormat::Jpeg;
  case Format::Png:
    return PLPictureFormat::Png;
  case Format::Tiff:
    return PLPictureFormat::Tiff;
  case Format::Webp:
    return PLPictureFormat::Webp;
  case Format::Heif:
    return PLPictureFormat::Heif;
  case Format::Psd:
    return PLPictureFormat::Psd;
  }
  return PLPictureFormat::Unknown;
}

// The source samples: R, G, B; grey; or C, M, Y, K with 255 for full ink.
// Smooth enough for lossy codecs, varied enough to reach every corner.
void Sample(Space space, int x, int y, uint8_t* out)
{
  const auto a = uint8_t(x * 255 / (Width - 1)), b = uint8_t(y * 255 / (Height - 1));
  switch (space) {
  case Space::Rgb:
    out[0] = a, out[1] = b, out[2] = uint8_t(255 - (a + b) / 2);
    break;
  case Space::Grey:
    out[0] = uint8_t((x * Height + y) * 255 / (Width * Height - 1));
    break;
  case Space::Cmyk:
    out[0] = a, out[1] = b, out[2] = uint8_t(255 - a), out[3] = uint8_t(b / 2);
    break;
  }
}

int Channels(Space space)
{
  return space == Space::Rgb ? 3 : space == Space::Grey ? 1 : 4;
}

// chunks, when given, sets the chunks other than the profile.
Bytes EncodePng(Space space, const Bytes& profile, const std::function<void(png_structp, png_infop)>& chunks = {})
{
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Bytes out;
  png_set_write_fn(
    png, &out,
    [](png_structp p, png_bytep data, png_size_t n) {
      auto* bytes = static_cast<Bytes*>(png_get_io_ptr(p));
      bytes->insert(bytes->end(), data, data + n);
    },
    nullptr);
  png_set_IHDR(png, info, Width, Height, 8, space == Space::Grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!profile.empty())
    png_set_iCCP(png, info, "icc", PNG_COMPRESSION_TYPE_BASE, profile.data(), png_uint_32(profile.size()));
  if (chunks)
    chunks(png, info);
  png_write_info(png, info);
  const int n = Channels(space);
  Bytes line(std::size_t(Width * n));
  for (int y = 0; y < Height; ++y) {
    for (int x = 0; x < Width; ++x)
      Sample(space, x, y, &line[std::size_t(x * n)]);
    png_write_row(png, line.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

void PutBE(Bytes& out, uint32_t v, int bytes)
{
  for (int i = bytes - 1; i >= 0; --i)
    out.push_back(uint8_t(v >> (8 * i)));
}

// A raw (uncompressed) PSD with the profile as image resource 1039.
Bytes EncodePsd(Space space, const Bytes& profile)
{
  const int n = Channels(space);
  Bytes out = {'8', 'B', 'P', 'S'};
  PutBE(out, 1, 2);
  out.insert(out.end(), 6, 0);
  PutBE(out, uint32_t(n), 2);
  PutBE(out, Height, 4);
  PutBE(out, Width, 4);
  PutBE(out, 8, 2);
  PutBE(out, space == Space::Rgb ? 3 : space == Space::Grey ? 1 : 4, 2);
  PutBE(out, 0, 4);  // colour mode data
  Bytes resources;
  if (!profile.empty()) {
    resources = {'8', 'B', 'I', 'M'};
    PutBE(resources, 1039, 2);
    PutBE(resources, 0, 2);  // empty name, padded
    PutBE(resources, uint32_t(profile.size()), 4);
    resources.insert(resources.end(), profile.begin(), profile.end());
    if (profile.size() % 2)
      resources.push_back(0);
  }
  PutBE(out, uint32_t(resources.size()), 4);
  out.insert(out.end(), resources.begin(), resources.end());
  PutBE(out, 0, 4);  // layers
  PutBE(out, 0, 2);  // raw
  for (int c = 0; c < n; ++c)
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x) {
        uint8_t s[4];
        Sample(space, x, y, s);
        out.push_back(space == Space::Cmyk ? uint8_t(255 - s[c]) : s[c]);  // Photoshop stores CMYK inverted
      }
  return out;
}

Bytes EncodeWebpWithProfile(const Bytes& profile)
{
  const Bytes plain = EncodeWebp(Width, Height, WebpOptions{true, false, 100}, [](int x, int y, uint8_t* rgba) {
    Sample(Space::Rgb, x, y, rgba);
    rgba[3] = 255;
  });
  if (profile.empty())
    return plain;
  WebPMux* mux = WebPMuxNew();
  const WebPData image{plain.data(), plain.size()};
  const WebPData icc{profile.data(), profile.size()};
  WebPMuxSetImage(mux, &image, 1);
  WebPMuxSetChunk(mux, "ICCP", &icc, 1);
  WebPData assembled;
  WebPDataInit(&assembled);
  const bool ok = WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
  Bytes out(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  EXPECT_TRUE(ok);
  return out;
}

Bytes Encode(Format format, Space space, const Bytes& profile)
{
  switch (format) {
  case Format::Jpeg: {
    JpegOptions options;
    options.input = space == Space::Rgb ? JCS_RGB : space == Space::Grey ? JCS_GRAYSCALE : JCS_CMYK;
    options.quality = 100;
    options.iccProfile = profile;
    // Adobe's writers store CMYK inverted and say so in their marker.
    return EncodeJpeg(Width, Height, options, [space](int x, int y, uint8_t* s) {
      Sample(space, x, y, s);
      if (space == Space::Cmyk)
        for (int c = 0; c < 4; ++c)
          s[c] = uint8_t(255 - s[c]);
    });
  }
  case Format::Png:
    return EncodePng(space, profile);
  case Format::Tiff: {
    TiffFixture f;
    f.width = Width;
    f.height = Height;
    f.photometric = space == Space::Rgb    ? PHOTOMETRIC_RGB
                    : space == Space::Grey ? PHOTOMETRIC_MINISBLACK
                                           : PHOTOMETRIC_SEPARATED;
    f.samples = uint16_t(Channels(space));
    f.iccProfile = profile;
    f.value = [space](uint32_t x, uint32_t y, uint16_t sample) {
      uint8_t s[4];
      Sample(space, int(x), int(y), s);
      return unsigned(s[sample]);
    };
    return EncodeTiff(f);
  }
  case Format::Webp:
    return EncodeWebpWithProfile(profile);
  case Format::Heif: {
    HeifOptions options;
    options.iccProfile = profile;
    return EncodeHeif(Width, Height, options, [](int x, int y, uint8_t* rgba) { Sample(Space::Rgb, x, y, rgba); });
  }
  case Format::Psd:
    return EncodePsd(space, profile);
  }
  return {};
}

void Decode(Format format, const Bytes& file, PLBmp& bmp)
{
  PLFindFormat(Id(format))->decode(file.data(), file.size(), bmp, std::nullopt);
}

// Little CMS's own conversion to sRGB, made straight from the profile.
class LcmsToSrgb {
public:
  // Pixels given as B, G, R (an untagged decode), grey, or C, M, Y, K with
  // 255 for full ink.
  LcmsToSrgb(const Bytes& profile, Space space)
  {
    cmsHPROFILE from = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    const cmsUInt32Number input = space == Space::Rgb ? TYPE_BGR_8 : space == Space::Grey ? TYPE_GRAY_8 : TYPE_CMYK_8;
    // Little CMS's 8-bit grey transforms interpolate a sampled curve, off by
    // up to ten levels near black: the reference for grey is the exact one.
    const cmsUInt32Number flags = space == Space::Grey ? cmsFLAGS_NOOPTIMIZE : 0;
    m_Transform = cmsCreateTransform(from, input, srgb, TYPE_BGR_8, INTENT_PERCEPTUAL, flags);
    cmsCloseProfile(srgb);
    cmsCloseProfile(from);
  }
  ~LcmsToSrgb()
  {
    if (m_Transform)
      cmsDeleteTransform(m_Transform);
  }
  LcmsToSrgb(const LcmsToSrgb&) = delete;
  LcmsToSrgb& operator=(const LcmsToSrgb&) = delete;

  bool Valid() const { return m_Transform != nullptr; }
  PLPixel32 operator()(const uint8_t* source) const
  {
    uint8_t bgr[3] = {};
    cmsDoTransform(m_Transform, source, bgr, 1);
    return PLPixel32{bgr[0], bgr[1], bgr[2], 255};
  }

private:
  cmsHTRANSFORM m_Transform = nullptr;
};

struct Case {
  Format format;
  Space space;
  const char* profileName;
  Bytes (*profile)();
  double meanTolerance;  // mean absolute difference per channel
  int maxTolerance;
};

std::ostream& operator<<(std::ostream& os, const Case& c)
{
  return os << Name(c.format) << " with " << c.profileName;
}

class TaggedPicture : public ::testing::TestWithParam<Case> {};

TEST_P(TaggedPicture, ComesOutInSrgbAsLittleCmsConvertsIt)
{
  const Case& c = GetParam();
  const Bytes profile = c.profile();
  ASSERT_FALSE(profile.empty());
  PLBmp untagged, tagged;
  Decode(c.format, Encode(c.format, c.space, {}), untagged);
  Decode(c.format, Encode(c.format, c.space, profile), tagged);
  ASSERT_EQ(tagged.GetSize(), untagged.GetSize());
  const LcmsToSrgb toSrgb(profile, c.space);
  ASSERT_TRUE(toSrgb.Valid());

  double sum = 0;
  int worst = 0, moved = 0;
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      const PLPixel32 before = untagged.GetPixel(x, y), after = tagged.GetPixel(x, y);
      uint8_t source[4];
      if (c.space == Space::Cmyk) {
        Sample(Space::Cmyk, x, y, source);
      } else {
        source[0] = before.b, source[1] = before.g, source[2] = before.r;
        if (c.space == Space::Grey)
          source[0] = before.g;
      }
      const PLPixel32 want = toSrgb(source);
      ASSERT_EQ(after.a, before.a) << "alpha at " << x << ", " << y;
      for (const auto& [got, expected] : {std::pair{after.b, want.b}, {after.g, want.g}, {after.r, want.r}}) {
        const int d = std::abs(int(got) - int(expected));
        sum += d;
        worst = std::max(worst, d);
      }
      moved += !(after == before);
    }
  const double mean = sum / (3.0 * Width * Height);
  EXPECT_LE(mean, c.meanTolerance);
  EXPECT_LE(worst, c.maxTolerance);
  // A profile that changes nothing would let a decoder that ignores it pass.
  EXPECT_GT(moved, Width * Height / 4);
}

// Our own tables for matrix-shaper profiles round once more than Little
// CMS: one level. Lossy codecs add nothing, being compared with their own
// untagged decode; CMYK JPEG is compared with the source samples.
const Case Cases[] = {
  {Format::Jpeg, Space::Rgb, "Adobe RGB", AdobeRgb, 0.5, 1},
  {Format::Jpeg, Space::Rgb, "ProPhoto", ProPhoto, 0.5, 1},
  {Format::Jpeg, Space::Rgb, "red and green swapped", SwappedRedGreen, 0.5, 1},
  {Format::Jpeg, Space::Grey, "grey", Grey, 0, 0},
  {Format::Jpeg, Space::Cmyk, "CMYK", Cmyk, 1.5, 8},
  {Format::Png, Space::Rgb, "Adobe RGB", AdobeRgb, 0.5, 1},
  {Format::Png, Space::Rgb, "red and green swapped", SwappedRedGreen, 0.5, 1},
  {Format::Png, Space::Grey, "grey", Grey, 0, 0},
  {Format::Tiff, Space::Rgb, "ProPhoto", ProPhoto, 0.5, 1},
  {Format::Tiff, Space::Rgb, "red and green swapped", SwappedRedGreen, 0.5, 1},
  {Format::Tiff, Space::Grey, "grey", Grey, 0, 0},
  {Format::Tiff, Space::Cmyk, "CMYK", Cmyk, 0, 0},
  {Format::Webp, Space::Rgb, "Adobe RGB", AdobeRgb, 0.5, 1},
  {Format::Webp, Space::Rgb, "red and green swapped", SwappedRedGreen, 0.5, 1},
  {Format::Heif, Space::Rgb, "ProPhoto", ProPhoto, 0.5, 1},
  {Format::Heif, Space::Rgb, "red and green swapped", SwappedRedGreen, 0.5, 1},
  {Format::Psd, Space::Rgb, "Adobe RGB", AdobeRgb, 0.5, 1},
  {Format::Psd, Space::Grey, "grey", Grey, 0, 0},
  {Format::Psd, Space::Cmyk, "CMYK", Cmyk, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Formats, TaggedPicture, ::testing::ValuesIn(Cases));

// Profiles that must leave the picture exactly as an untagged one: sRGB
// itself, and every kind of damage or mismatch.
struct Ignored {
  const char* name;
  Bytes (*profile)();
  Space space;
};

const Ignored IgnoredProfiles[] = {
  {"sRGB", SrgbFile, Space::Rgb},
  {"sRGB made by Little CMS", [] { return SaveProfile(cmsCreate_sRGBProfile()); }, Space::Rgb},
  {"cut to 100 bytes", [] { return Cut(AdobeRgb(), 100); }, Space::Rgb},
  {"cut in its tags", [] { return WithSizeField(Cut(AdobeRgb(), 300), 300); }, Space::Rgb},
  {"size field past the end", [] { return WithSizeField(AdobeRgb(), 0x7FFFFFF0); }, Space::Rgb},
  {"unknown class", [] { return WithClass(AdobeRgb(), "zzzz"); }, Space::Rgb},
  {"grey profile on RGB", Grey, Space::Rgb},
  {"RGB profile on grey", AdobeRgb, Space::Grey},
  {"CMYK profile on RGB", Cmyk, Space::Rgb},
  {"noise", [] { return Bytes(600, 0xA5); }, Space::Rgb},
};

TEST(ColourProfile, UntaggedSrgbAndUnusableProfilesDecodeExactlyAsUntagged)
{
  // PNG is left out: libpng itself drops an iCCP chunk it finds wrong.
  for (const Format format : {Format::Jpeg, Format::Tiff, Format::Webp, Format::Heif, Format::Psd})
    for (const Ignored& ignored : IgnoredProfiles) {
      if (format == Format::Webp || format == Format::Heif)
        if (ignored.space != Space::Rgb)
          continue;
      SCOPED_TRACE(std::string(Name(format)) + " with " + ignored.name);
      PLBmp untagged, tagged;
      Decode(format, Encode(format, ignored.space, {}), untagged);
      Decode(format, Encode(format, ignored.space, ignored.profile()), tagged);
      ASSERT_EQ(tagged.GetSize(), untagged.GetSize());
      ASSERT_EQ(tagged.GetBitsPerPixel(), untagged.GetBitsPerPixel());
      for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
          ASSERT_EQ(tagged.GetPixel(x, y), untagged.GetPixel(x, y)) << "at " << x << ", " << y;
    }
}

TEST(ColourProfile, PngWithAnSrgbChunkIsNotConverted)
{
  // An sRGB chunk beside the profile says the pixels are sRGB already.
  Bytes file = EncodePng(Space::Rgb, SwappedRedGreen());
  Bytes plain = EncodePng(Space::Rgb, {});
  PLBmp converted, asSrgb, untagged;
  Decode(Format::Png, file, converted);
  Decode(Format::Png, plain, untagged);
  // The sRGB chunk goes right after IHDR (8 + 25 bytes).
  const uint8_t chunk[] = {0, 0, 0, 1, 's', 'R', 'G', 'B', 0, 0xAE, 0xCE, 0x1C, 0xE9};
  file.insert(file.begin() + 33, std::begin(chunk), std::end(chunk));
  Decode(Format::Png, file, asSrgb);
  EXPECT_FALSE(converted.GetPixel(3, 3) == untagged.GetPixel(3, 3));
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x)
      ASSERT_EQ(asSrgb.GetPixel(x, y), untagged.GetPixel(x, y)) << "at " << x << ", " << y;
}

struct NamedProfile {
  const char* name;
  Bytes (*profile)();
};

const NamedProfile MatrixShapers[] = {
  {"Adobe RGB", AdobeRgb}, {"ProPhoto", ProPhoto}, {"red and green swapped", SwappedRedGreen}};

// Rows of every width the two-pixel loop and its tail meet, padded past
// their last pixel: colours as Little CMS makes them, alpha and the padding
// untouched.
TEST(ColourProfile, MatrixShaperRowsMatchLittleCmsAtEveryWidth)
{
  std::minstd_rand random(11);
  for (const NamedProfile& named : MatrixShapers)
    for (const int width : {1, 2, 3, 4, 63, 64}) {
      SCOPED_TRACE(std::string(named.name) + ", " + std::to_string(width) + " pixels a row");
      const Bytes profile = named.profile();
      const auto transform = SrgbTransformFor(profile.data(), profile.size(), ColourPixels::Bgra);
      ASSERT_NE(transform, nullptr);
      constexpr int Rows = 300;
      const std::size_t stride = std::size_t(width) * 4 + 8;
      Bytes source(stride * Rows);
      for (uint8_t& byte : source)
        byte = uint8_t(random());
      Bytes pixels = source;
      transform->ConvertRows(pixels.data(), stride, width, Rows);

      cmsHPROFILE from = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
      cmsHPROFILE srgb = cmsCreate_sRGBProfile();
      cmsHTRANSFORM lcms = cmsCreateTransform(from, TYPE_BGRA_8, srgb, TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
      cmsCloseProfile(srgb);
      cmsCloseProfile(from);
      ASSERT_NE(lcms, nullptr);
      Bytes expected = source;
      for (int y = 0; y < Rows; ++y)
        cmsDoTransform(lcms, &expected[std::size_t(y) * stride], &expected[std::size_t(y) * stride],
                       cmsUInt32Number(width));
      cmsDeleteTransform(lcms);

      int worst = 0;
      for (int y = 0; y < Rows; ++y)
        for (std::size_t i = 0; i < stride; ++i) {
          const std::size_t at = std::size_t(y) * stride + i;
          if (i >= std::size_t(width) * 4 || i % 4 == 3)
            ASSERT_EQ(pixels[at], source[at]) << "alpha or padding changed at row " << y << ", byte " << i;
          else
            worst = std::max(worst, std::abs(int(pixels[at]) - int(expected[at])));
        }
      EXPECT_LE(worst, 1);
    }
}

// A tagged JPEG large enough to be converted in many bands, stored as is
// and turned: every line is converted once, the last short band included.
TEST(ColourProfile, TaggedJpegIsConvertedWholeAndOnceWhateverItsOrientation)
{
  constexpr int W = 1000, H = 300;
  const auto fill = [](int x, int y, uint8_t* rgb) {
    rgb[0] = uint8_t(x * 255 / (W - 1));
    rgb[1] = uint8_t(y * 255 / (H - 1));
    rgb[2] = uint8_t((x + y) % 256);
  };
  const Bytes profile = SwappedRedGreen();
  const LcmsToSrgb toSrgb(profile, Space::Rgb);
  ASSERT_TRUE(toSrgb.Valid());
  for (const unsigned orientation : {1u, 3u, 6u, 8u}) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    JpegOptions options;
    options.app1 = {WriteExif(CameraExif(orientation))};
    PLBmp untagged, tagged;
    const Bytes plain = EncodeJpeg(W, H, options, fill);
    DecodeJpeg(plain.data(), plain.size(), untagged);
    options.iccProfile = profile;
    const Bytes file = EncodeJpeg(W, H, options, fill);
    DecodeJpeg(file.data(), file.size(), tagged);
    ASSERT_EQ(tagged.GetSize(), untagged.GetSize());
    int worst = 0;
    for (int y = 0; y < tagged.GetHeight(); ++y)
      for (int x = 0; x < tagged.GetWidth(); ++x) {
        const PLPixel32 before = untagged.GetPixel(x, y), after = tagged.GetPixel(x, y);
        const uint8_t source[3] = {before.b, before.g, before.r};
        const PLPixel32 want = toSrgb(source);
        worst = std::max({worst, std::abs(int(after.b) - int(want.b)), std::abs(int(after.g) - int(want.g)),
                          std::abs(int(after.r) - int(want.r))});
      }
    EXPECT_LE(worst, 1);
  }
}

const Chromaticities DisplayP3{0.3127, 0.3290, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060};
const Chromaticities RedGreenSwapped{0.3127, 0.3290, 0.30, 0.60, 0.64, 0.33, 0.15, 0.06};

// The profile the picture's description stands for, made here with Little
// CMS: a power curve, or sRGB's when the exponent is 0.
Bytes DescribedProfile(Space space, const Chromaticities& c, double exponent)
{
  const double srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* curve =
    exponent == 0 ? cmsBuildParametricToneCurve(nullptr, 4, srgb) : cmsBuildGamma(nullptr, exponent);
  cmsHPROFILE profile = nullptr;
  if (space == Space::Grey) {
    profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  } else {
    const cmsCIExyY white{c.whiteX, c.whiteY, 1.0};
    const cmsCIExyYTRIPLE primaries{{c.redX, c.redY, 1.0}, {c.greenX, c.greenY, 1.0}, {c.blueX, c.blueY, 1.0}};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    profile = cmsCreateRGBProfile(&white, &primaries, curves);
  }
  cmsFreeToneCurve(curve);
  return SaveProfile(profile);
}

// Compares a decode with an untagged one: exactly equal when expected is
// empty, else as Little CMS takes the untagged pixels from expected to sRGB.
::testing::AssertionResult ConvertedAs(const PLBmp& decoded, const PLBmp& untagged, Space space, const Bytes& expected)
{
  if (decoded.GetSize() != untagged.GetSize() || decoded.GetBitsPerPixel() != untagged.GetBitsPerPixel())
    return ::testing::AssertionFailure() << "another size or depth than the untagged decode";
  if (expected.empty()) {
    for (int y = 0; y < decoded.GetHeight(); ++y)
      for (int x = 0; x < decoded.GetWidth(); ++x)
        if (!(decoded.GetPixel(x, y) == untagged.GetPixel(x, y)))
          return ::testing::AssertionFailure() << "changed at " << x << ", " << y;
    return ::testing::AssertionSuccess();
  }
  const LcmsToSrgb toSrgb(expected, space);
  if (!toSrgb.Valid())
    return ::testing::AssertionFailure() << "Little CMS refuses the expected profile";
  int worst = 0, moved = 0;
  for (int y = 0; y < decoded.GetHeight(); ++y)
    for (int x = 0; x < decoded.GetWidth(); ++x) {
      const PLPixel32 before = untagged.GetPixel(x, y), after = decoded.GetPixel(x, y);
      const uint8_t source[3] = {space == Space::Grey ? before.g : before.b, before.g, before.r};
      const PLPixel32 want = toSrgb(source);
      worst = std::max({worst, std::abs(int(after.b) - int(want.b)), std::abs(int(after.g) - int(want.g)),
                        std::abs(int(after.r) - int(want.r))});
      moved += !(after == before);
    }
  if (worst > 1)
    return ::testing::AssertionFailure() << "off by up to " << worst << " levels";
  // A description that changes nothing would let a decoder that ignores it pass.
  if (moved < decoded.GetWidth() * decoded.GetHeight() / 4)
    return ::testing::AssertionFailure() << "only " << moved << " pixels changed";
  return ::testing::AssertionSuccess();
}

struct PngChunks {
  const char* name;
  Space space;
  png_fixed_point gamma;                 // 0: no gAMA
  const Chromaticities* chromaticities;  // null: no cHRM
  bool unchanged;
  double exponent;  // of the expected profile's curve, 0 for sRGB's
};

TEST(ColourProfile, PngGammaAndChromaticitiesWithoutAProfile)
{
  const PngChunks cases[] = {
    {"gAMA 1/2.2 alone", Space::Rgb, 45455, nullptr, true, 0},
    {"gAMA 1/2.2 alone on grey", Space::Grey, 45455, nullptr, true, 0},
    {"gAMA 1/2.2 with Display P3's cHRM", Space::Rgb, 45455, &DisplayP3, false, 100000.0 / 45455},
    {"gAMA 1/1.8 with cHRM of red and green swapped", Space::Rgb, 55556, &RedGreenSwapped, false, 100000.0 / 55556},
    {"gAMA 1 alone", Space::Rgb, 100000, nullptr, false, 1},
    {"gAMA 1/1.8 on grey", Space::Grey, 55556, nullptr, false, 100000.0 / 55556},
    {"cHRM of red and green swapped alone", Space::Rgb, 0, &RedGreenSwapped, false, 0},
  };
  for (const PngChunks& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = EncodePng(c.space, {}, [&c](png_structp png, png_infop info) {
      if (c.gamma)
        png_set_gAMA_fixed(png, info, c.gamma);
      if (const Chromaticities* h = c.chromaticities)
        png_set_cHRM(png, info, h->whiteX, h->whiteY, h->redX, h->redY, h->greenX, h->greenY, h->blueX, h->blueY);
    });
    PLBmp untagged, decoded;
    Decode(Format::Png, EncodePng(c.space, {}), untagged);
    Decode(Format::Png, file, decoded);
    const Bytes expected =
      c.unchanged ? Bytes()
                  : DescribedProfile(c.space, c.chromaticities ? *c.chromaticities : SrgbChromaticities, c.exponent);
    EXPECT_TRUE(ConvertedAs(decoded, untagged, c.space, expected));
  }
}

// A ramp of the 256 levels, one pixel each, as grey or as R = G = B.
Bytes EncodeRamp(Space space, const Bytes& profile, png_fixed_point gamma)
{
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Bytes out;
  png_set_write_fn(
    png, &out,
    [](png_structp p, png_bytep data, png_size_t n) {
      auto* bytes = static_cast<Bytes*>(png_get_io_ptr(p));
      bytes->insert(bytes->end(), data, data + n);
    },
    nullptr);
  png_set_IHDR(png, info, 256, 1, 8, space == Space::Grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!profile.empty())
    png_set_iCCP(png, info, "icc", PNG_COMPRESSION_TYPE_BASE, profile.data(), png_uint_32(profile.size()));
  if (gamma)
    png_set_gAMA_fixed(png, info, gamma);
  png_write_info(png, info);
  const int n = Channels(space);
  Bytes line;
  for (int v = 0; v < 256; ++v)
    line.insert(line.end(), std::size_t(n), uint8_t(v));
  png_write_row(png, line.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

struct RampCase {
  const char* name;
  bool byProfile;   // an iCCP profile of the curve, else a gAMA chunk
  double exponent;  // the stored levels' power to linear light
};

// A grey picture with a curve comes out as sRGB's curve takes that light,
// within a level, near black too, and as the same picture stored as RGB.
TEST(ColourProfile, GreyWithACurveComesOutAsTheSameRgbAndAsSrgbsCurve)
{
  const RampCase cases[] = {
    {"gAMA 1", false, 1.0},
    {"gAMA 1/1.8", false, 1.8},
    {"gAMA 1/2.6", false, 2.6},
    {"a profile of gamma 1", true, 1.0},
    {"a profile of gamma 1.8", true, 1.8},
  };
  for (const RampCase& c : cases) {
    PLBmp ramps[2];
    for (const Space space : {Space::Grey, Space::Rgb}) {
      SCOPED_TRACE(std::string(c.name) + (space == Space::Grey ? " on grey" : " on RGB"));
      const Bytes profile = c.byProfile ? DescribedProfile(space, SrgbChromaticities, c.exponent) : Bytes();
      const auto gamma = c.byProfile ? 0 : png_fixed_point(std::lround(100000 / c.exponent));
      PLBmp& ramp = ramps[space == Space::Rgb];
      Decode(Format::Png, EncodeRamp(space, profile, gamma), ramp);
      ASSERT_EQ(ramp.GetWidth(), 256);
      int worst = 0, worstAt = 0;
      for (int v = 0; v < 256; ++v) {
        // The curve as written down, in PNG's own rounding of the exponent.
        const double exponent = c.byProfile ? c.exponent : 100000.0 / gamma;
        const double linear = std::pow(v / 255.0, exponent);
        const double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
        const int want = int(std::lround(255 * encoded));
        const PLPixel32 got = ramp.GetPixel(v, 0);
        for (const int channel : {int(got.r), int(got.g), int(got.b)})
          if (std::abs(channel - want) > worst)
            worst = std::abs(channel - want), worstAt = v;
      }
      EXPECT_LE(worst, 1) << "at level " << worstAt;
    }
    SCOPED_TRACE(c.name);
    for (int v = 0; v < 256; ++v) {
      const PLPixel32 grey = ramps[0].GetPixel(v, 0), rgb = ramps[1].GetPixel(v, 0);
      ASSERT_LE(std::abs(int(grey.g) - int(rgb.g)), 1) << "grey and RGB apart at level " << v;
      ASSERT_TRUE(grey.r == grey.g && grey.b == grey.g) << "a grey stays grey at level " << v;
    }
  }
}

// The primary image's pixels as libheif itself gives them, B, G, R, A, with
// no colour conversion of ours.
bool LibheifPixels(const Bytes& file, PLBmp& bmp)
{
  heif_context* context = heif_context_alloc();
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  bool ok =
    heif_context_read_from_memory_without_copy(context, file.data(), file.size(), nullptr).code == heif_error_Ok &&
    heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok &&
    heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code == heif_error_Ok;
  if (ok) {
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    const int w = heif_image_get_width(image, heif_channel_interleaved);
    const int h = heif_image_get_height(image, heif_channel_interleaved);
    bmp.Create(w, h, 32);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* rgb = plane + std::size_t(y) * std::size_t(stride) + std::size_t(x) * 3;
        bmp.GetLine32(y)[x] = PLPixel32{rgb[2], rgb[1], rgb[0], 255};
      }
  }
  if (image)
    heif_image_release(image);
  if (handle)
    heif_image_handle_release(handle);
  heif_context_free(context);
  return ok;
}

struct Nclx {
  const char* name;
  int primaries, transfer;
  const Chromaticities* converted;  // null: shown as libheif decodes it
};

const Chromaticities Bt2020{0.3127, 0.3290, 0.708, 0.292, 0.170, 0.797, 0.131, 0.046};

TEST(ColourProfile, HeifNclxOfOtherPrimariesIsConvertedAndSrgbsLeftAlone)
{
  // BT.709's camera curve is shown as sRGB's, as displays do; HDR curves
  // cannot be shown faithfully by a profile and are left as decoded.
  const Nclx cases[] = {
    {"Display P3", 12, 13, &DisplayP3},
    {"BT.2020 with BT.2020's curve", 9, 14, &Bt2020},
    {"sRGB", 1, 13, nullptr},
    {"BT.709", 1, 1, nullptr},
    {"Display P3 with PQ", 12, 16, nullptr},
    {"primaries of film, not handled", 8, 13, nullptr},
  };
  for (const heif_compression_format codec : {heif_compression_HEVC, heif_compression_AV1})
    for (const Nclx& c : cases) {
      SCOPED_TRACE(std::string(codec == heif_compression_HEVC ? "HEIC" : "AVIF") + " with nclx " + c.name);
      HeifOptions options;
      options.codec = codec;
      options.nclxPrimaries = c.primaries;
      options.nclxTransfer = c.transfer;
      const Bytes file =
        EncodeHeif(Width, Height, options, [](int x, int y, uint8_t* rgba) { Sample(Space::Rgb, x, y, rgba); });
      PLBmp asDecoded, decoded;
      ASSERT_TRUE(LibheifPixels(file, asDecoded));
      PLFindFormat(codec == heif_compression_HEVC ? PLPictureFormat::Heif : PLPictureFormat::Avif)
        ->decode(file.data(), file.size(), decoded, std::nullopt);
      EXPECT_TRUE(ConvertedAs(decoded, asDecoded, Space::Rgb,
                              c.converted ? DescribedProfile(Space::Rgb, *c.converted, 0) : Bytes()));
    }
}

TEST(ColourProfile, OneTransformPerProfileIsSharedAcrossPicturesAndThreads)
{
  const Bytes profile = ProPhoto();
  const auto first = SrgbTransformFor(profile.data(), profile.size(), ColourPixels::Bgra);
  ASSERT_NE(first, nullptr);
  const Bytes copy = profile;  // equal bytes elsewhere in memory
  EXPECT_EQ(SrgbTransformFor(copy.data(), copy.size(), ColourPixels::Bgra), first);
  // The same bytes for other pixels are another transform (or none).
  EXPECT_NE(SrgbTransformFor(profile.data(), profile.size(), ColourPixels::Cmyk), first);

  // Many decodes of tagged pictures at once give what one decode gives.
  const Bytes file = Encode(Format::Tiff, Space::Cmyk, Cmyk());
  PLBmp reference;
  Decode(Format::Tiff, file, reference);
  std::vector<PLBmp> results(4);
  std::vector<std::thread> workers;
  for (PLBmp& result : results)
    workers.emplace_back([&file, &result] { Decode(Format::Tiff, file, result); });
  for (std::thread& worker : workers)
    worker.join();
  for (const PLBmp& result : results)
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x)
        ASSERT_EQ(result.GetPixel(x, y), reference.GetPixel(x, y));
}

}  // namespace

}  // namespace ColourProfile_test
