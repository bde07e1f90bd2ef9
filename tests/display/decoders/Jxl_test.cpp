// JPEG XL decoding: fixtures are made here with libjxl's own encoder.
#include "common/byte_writer.h"
#include "damaged_files.h"
#include "display/DecodeCancel.h"
#include "display/decoders/Decoders.h"
#include "display/plexcept.h"
#include "jxl_fixture.h"
#include "orientation_cases.h"
#include "pixel_match.h"

#include <gtest/gtest.h>

#include <lcms2.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace Jxl_test {

namespace {

// A pattern in which every pixel differs from its neighbours, so that a
// picture turned or mirrored the wrong way shows.
void Pattern(int x, int y, uint8_t* s)
{
  s[0] = uint8_t(x * 37 + y * 11);
  s[1] = uint8_t(x * 5 + y * 53 + 7);
  s[2] = uint8_t(x * 91 + y * 3 + 100);
  s[3] = uint8_t(255 - (x * 13 + y * 29) % 256);
}

::testing::AssertionResult EqualsPattern(const PLBmp& bmp, bool alpha)
{
  for (int y = 0; y < bmp.GetHeight(); ++y)
    for (int x = 0; x < bmp.GetWidth(); ++x) {
      uint8_t s[4] = {0, 0, 0, 255};
      Pattern(x, y, s);
      if (!PixelNear(bmp, x, y, {s[0], s[1], s[2], alpha ? s[3] : 255}))
        return PixelNear(bmp, x, y, {s[0], s[1], s[2], alpha ? s[3] : 255});
    }
  return ::testing::AssertionSuccess();
}

const Rgba Quadrants[4] = {{200, 30, 40}, {20, 180, 60}, {30, 60, 210}, {230, 220, 40}};

void QuadrantFill(int width, int height, int x, int y, uint8_t* s)
{
  const Rgba& c = Quadrants[(x < width / 2 ? 0 : 1) + (y < height / 2 ? 0 : 2)];
  s[0] = uint8_t(c.r), s[1] = uint8_t(c.g), s[2] = uint8_t(c.b);
}

::testing::AssertionResult QuadrantsNear(const PLBmp& bmp, int tolerance)
{
  const int w = bmp.GetWidth(), h = bmp.GetHeight();
  for (int q = 0; q < 4; ++q) {
    const int x = q % 2 == 0 ? w / 4 : 3 * w / 4, y = q < 2 ? h / 4 : 3 * h / 4;
    if (!PixelNear(bmp, x, y, Quadrants[q], tolerance))
      return ::testing::AssertionFailure() << "quadrant " << q << ": " << PixelNear(bmp, x, y, Quadrants[q], tolerance);
  }
  return ::testing::AssertionSuccess();
}

// A bare codestream that declares a picture of this size and then ends:
// the size header (no multiple of 8, sides coded in 30 bits), then image
// metadata left at its defaults. Bits are written from the least
// significant up.
Bytes CodestreamClaiming(uint32_t width, uint32_t height)
{
  std::vector<bool> bits;
  const auto put = [&bits](uint32_t value, int count) {
    for (int i = 0; i < count; ++i)
      bits.push_back((value >> i) & 1);
  };
  put(0, 1);            // div8
  put(3, 2);            // height: the 30-bit selector
  put(height - 1, 30);  //
  put(0, 3);            // no ratio: the width follows
  put(3, 2);            //
  put(width - 1, 30);   //
  put(1, 1);            // image metadata: all defaults
  ByteWriter b{0xFF, 0x0A};
  for (std::size_t i = 0; i < bits.size(); i += 8) {
    unsigned byte = 0;
    for (std::size_t j = 0; j < 8 && i + j < bits.size(); ++j)
      byte |= unsigned(bits[i + j]) << j;
    b.U8(byte);
  }
  return b.Repeat(0, 16).bytes;
}

}  // namespace

TEST(JxlDecode, LosslessPicturesComeOutExactInBothWrappings)
{
  for (bool container : {false, true})
    for (bool alpha : {false, true}) {
      SCOPED_TRACE(std::string(container ? "container" : "bare codestream") + (alpha ? ", alpha" : ""));
      JxlOptions options;
      options.container = container;
      options.alpha = alpha;
      const Bytes file = EncodeJxl(7, 5, options, Pattern);
      // The container starts with its signature box, the codestream with FF 0A.
      ASSERT_EQ(file[0], container ? 0x00 : 0xFF);
      PLBmp bmp;
      EXPECT_EQ(DecodeJxl(file.data(), file.size(), bmp), (PLSize{7, 5}));
      ASSERT_EQ(bmp.GetBitsPerPixel(), 32);
      EXPECT_EQ(bmp.HasAlpha(), alpha);
      EXPECT_TRUE(EqualsPattern(bmp, alpha));
    }
}

TEST(JxlDecode, OrientationTurnsThePictureUpright)
{
  PLBmp stored;
  const Bytes plain = EncodeJxl(5, 3, {}, Pattern);
  ASSERT_EQ(DecodeJxl(plain.data(), plain.size(), stored), (PLSize{5, 3}));
  for (const OrientationCase& c : OrientationCases) {
    SCOPED_TRACE(c.name);
    JxlOptions options;
    options.orientation = c.orientation;
    const Bytes file = EncodeJxl(5, 3, options, Pattern);
    PLBmp upright;
    EXPECT_EQ(DecodeJxl(file.data(), file.size(), upright), UprightSize(c, {5, 3}));
    EXPECT_TRUE(IsUprightOf(upright, stored, c));
    // The thumbnails' decode turns it alike and reports the same size.
    PLBmp reduced;
    EXPECT_EQ(DecodeJxl(file.data(), file.size(), reduced, PLReduceWish{{2, 2}, 1}), UprightSize(c, {5, 3}));
    EXPECT_TRUE(IsUprightOf(reduced, stored, c));
  }
}

TEST(JxlDecode, LossyPictureWholeAndForAThumbnail)
{
  const int w = 512, h = 384;
  JxlOptions options;
  options.lossless = false;
  const Bytes file = EncodeJxl(w, h, options, [&](int x, int y, uint8_t* s) { QuadrantFill(w, h, x, y, s); });
  PLBmp whole;
  EXPECT_EQ(DecodeJxl(file.data(), file.size(), whole), (PLSize{w, h}));
  EXPECT_EQ(whole.GetSize(), (PLSize{w, h}));
  EXPECT_TRUE(QuadrantsNear(whole, 6));
  EXPECT_FALSE(whole.HasAlpha());

  PLBmp reduced;
  EXPECT_EQ(DecodeJxl(file.data(), file.size(), reduced, PLReduceWish{{64, 48}, 2}), (PLSize{w, h}));
  EXPECT_LE(reduced.GetWidth(), w);
  EXPECT_LE(reduced.GetHeight(), h);
  EXPECT_GE(reduced.GetWidth(), 128);
  EXPECT_TRUE(QuadrantsNear(reduced, 6));
  // Rendered from the DC alone, the thumbnail's picture is blurred where
  // the quadrants meet: the AC groups were skipped, not decoded.
  ASSERT_EQ(reduced.GetSize(), whole.GetSize());
  int blurred = 0;
  for (int x = 0; x < w; ++x)
    blurred += std::abs(int(reduced.GetPixel(x, h / 2).g) - int(whole.GetPixel(x, h / 2).g)) > 8;
  EXPECT_GT(blurred, 0);
}

// A lossless picture keeps its own colour space, which libjxl cannot render
// in sRGB; its profile is converted from as any other format's.
TEST(JxlDecode, LosslessPictureWithItsOwnProfileComesOutInSrgb)
{
  const cmsCIExyY white{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};  // Adobe RGB
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE adobe = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(gamma);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(adobe, nullptr, &size);
  Bytes profile(size);
  cmsSaveProfileToMem(adobe, profile.data(), &size);

  const uint8_t rgb[3] = {40, 190, 90};
  JxlOptions options;
  options.icc = profile;
  const Bytes file =
    EncodeJxl(4, 4, options, [&](int, int, uint8_t* s) { s[0] = rgb[0], s[1] = rgb[1], s[2] = rgb[2]; });

  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM transform = cmsCreateTransform(adobe, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  uint8_t want[3];
  cmsDoTransform(transform, rgb, want, 1);
  cmsDeleteTransform(transform);
  cmsCloseProfile(srgb);
  cmsCloseProfile(adobe);
  // Adobe RGB's green lies well outside sRGB's: the conversion shows.
  ASSERT_GT(std::abs(int(want[1]) - int(rgb[1])) + std::abs(int(want[0]) - int(rgb[0])), 10);

  PLBmp bmp;
  DecodeJxl(file.data(), file.size(), bmp);
  EXPECT_TRUE(PixelNear(bmp, 2, 2, {want[0], want[1], want[2]}, 3));
}

TEST(JxlDecode, DamagedFilesFailCleanly)
{
  const Bytes file = EncodeJxl(64, 48, {}, Pattern);
  JxlOptions inBox;
  inBox.container = true;
  const Bytes boxed = EncodeJxl(64, 48, inBox, Pattern);
  Bytes wrongSignature = file;
  wrongSignature[1] = 0x0B;
  Bytes scrambled = file;
  for (std::size_t i = 12; i < scrambled.size(); ++i)
    scrambled[i] = uint8_t(scrambled[i] * 7 + 0x55);
  const std::vector<DamagedFile> files = {
    {"empty", {}, PL_ERREND_OF_FILE},
    {"only the signature's first byte", {0xFF}, PL_ERREND_OF_FILE},
    {"cut in half", Cut(file, file.size() / 2), PL_ERREND_OF_FILE},
    {"cut after its size header", Cut(file, 8), PL_ERREND_OF_FILE},
    {"container cut in half", Cut(boxed, boxed.size() / 2), PL_ERREND_OF_FILE},
    {"not a JPEG XL signature", wrongSignature, PL_ERRWRONG_SIGNATURE},
    {"scrambled after the headers", scrambled, PL_ERRCORRUPT},
    // Refused from the header alone, before libjxl or we allocate for it.
    {"a side of 60,000 both ways", CodestreamClaiming(60000, 60000), PL_ERRNO_MEMORY},
  };
  ExpectEachRefused(DecodeJxl, files, "JPEG XL");
  ExpectEachRefused(ReducedForThumbnail(DecodeJxl), files, "JPEG XL");
}

TEST(JxlDecode, AWatchedFlagStopsTheDecode)
{
  const Bytes file = EncodeJxl(32, 16, {}, Pattern);
  std::atomic<bool> cancel = true;
  decodecancel::Watch(&cancel);
  EXPECT_TRUE(FailsWithCode(DecodeJxl, file, PL_ERRCORRUPT, "JPEG XL"));
  cancel = false;
  PLBmp bmp;
  EXPECT_EQ(DecodeJxl(file.data(), file.size(), bmp), (PLSize{32, 16}));
  decodecancel::Watch(nullptr);
}

}  // namespace Jxl_test
