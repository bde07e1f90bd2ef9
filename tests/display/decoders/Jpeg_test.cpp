// JPEG decoding: fixtures are made with libjpeg's own compressor (jpeg_fixture.h).
#include "common/byte_writer.h"
#include "display/DecodeCancel.h"
#include "display/decoders/Decoders.h"
#include "display/planydec.h"
#include "display/plexcept.h"
#include "exif_fixture.h"
#include "jpeg_fixture.h"
#include "orientation_cases.h"
#include "pixel_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include <jpeglib.h>

namespace Jpeg_test {

namespace {

// Four 16x16 quadrants, so that each is whole MCUs and chroma does not bleed.
const Rgba QuadrantColours[4] = {{220, 30, 30}, {30, 200, 40}, {40, 50, 210}, {250, 250, 250}};

int Quadrant(int x, int y)
{
  return (y >= 16 ? 2 : 0) + (x >= 16 ? 1 : 0);
}

JpegFill RgbQuadrants()
{
  return [](int x, int y, uint8_t* s) {
    const Rgba& c = QuadrantColours[Quadrant(x, y)];
    s[0] = uint8_t(c.r);
    s[1] = uint8_t(c.g);
    s[2] = uint8_t(c.b);
  };
}

// Ink amounts of the CMYK quadrants and the colours they must come out as.
const uint8_t QuadrantInks[4][4] = {{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}, {0, 0, 0, 255}};
const Rgba QuadrantInkColours[4] = {{0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {0, 0, 0}};

// Photoshop stores CMYK inverted (255 = no ink) and marks it with an Adobe
// segment; without the segment the values are the ink amounts themselves.
JpegFill CmykQuadrants(bool inverted)
{
  return [inverted](int x, int y, uint8_t* s) {
    for (int i = 0; i < 4; ++i)
      s[i] = inverted ? uint8_t(255 - QuadrantInks[Quadrant(x, y)][i]) : QuadrantInks[Quadrant(x, y)][i];
  };
}

std::size_t FindMarker(const std::vector<uint8_t>& data, uint8_t marker, bool last = false)
{
  std::size_t found = std::string::npos;
  for (std::size_t i = 0; i + 1 < data.size(); ++i)
    if (data[i] == 0xFF && data[i + 1] == marker) {
      found = i;
      if (!last)
        break;
    }
  return found;
}

// The start-of-frame segment of a baseline or progressive file.
std::size_t FindFrame(const std::vector<uint8_t>& data)
{
  const std::size_t baseline = FindMarker(data, 0xC0);
  return baseline != std::string::npos ? baseline : FindMarker(data, 0xC2);
}

std::vector<uint8_t> WithFrameSize(std::vector<uint8_t> data, int width, int height)
{
  const std::size_t sof = FindFrame(data);
  SetBe16(data, sof + 5, unsigned(height));
  SetBe16(data, sof + 7, unsigned(width));
  return data;
}

std::vector<uint8_t> SmallRgbJpeg(bool progressive = false)
{
  JpegOptions options;
  options.progressive = progressive;
  return EncodeJpeg(32, 32, options, RgbQuadrants());
}

struct ColourCase {
  const char* name;
  JpegOptions options;
  JpegFill fill;
  const Rgba* expected;  // the four quadrant colours
};

TEST(JpegDecode, ColourPicturesBecome32BitsWithOpaqueAlpha)
{
  JpegOptions rgb;
  JpegOptions progressive;
  progressive.progressive = true;
  JpegOptions adobeCmyk;
  adobeCmyk.input = JCS_CMYK;
  adobeCmyk.stored = JCS_CMYK;
  JpegOptions adobeYcck = adobeCmyk;
  adobeYcck.stored = JCS_YCCK;
  JpegOptions plainCmyk = adobeCmyk;
  plainCmyk.adobeMarker = false;
  const ColourCase cases[] = {
    {"YCbCr baseline", rgb, RgbQuadrants(), QuadrantColours},
    {"YCbCr progressive", progressive, RgbQuadrants(), QuadrantColours},
    {"Adobe inverted CMYK", adobeCmyk, CmykQuadrants(true), QuadrantInkColours},
    {"Adobe inverted YCCK", adobeYcck, CmykQuadrants(true), QuadrantInkColours},
    {"CMYK without Adobe segment", plainCmyk, CmykQuadrants(false), QuadrantInkColours},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = EncodeJpeg(32, 32, c.options, c.fill);
    PLBmp bmp;
    DecodeJpeg(file.data(), file.size(), bmp);
    ASSERT_EQ(bmp.GetWidth(), 32);
    ASSERT_EQ(bmp.GetHeight(), 32);
    ASSERT_EQ(bmp.GetBitsPerPixel(), 32);
    EXPECT_FALSE(bmp.HasAlpha());
    for (int q = 0; q < 4; ++q) {
      const int x = (q & 1) * 16, y = (q >> 1) * 16;
      EXPECT_TRUE(PixelNear(bmp, x + 8, y + 8, c.expected[q], 8));
      EXPECT_TRUE(PixelNear(bmp, x + 1, y + 14, c.expected[q], 12));
    }
  }
}

TEST(JpegDecode, GreyBecomes8BitsWithGreyRamp)
{
  JpegOptions options;
  options.input = JCS_GRAYSCALE;
  options.quality = 100;
  // A horizontal ramp, odd size so that partial MCUs are cropped right.
  const std::vector<uint8_t> file = EncodeJpeg(37, 11, options, [](int x, int, uint8_t* s) { *s = uint8_t(x * 7); });
  PLBmp bmp;
  DecodeJpeg(file.data(), file.size(), bmp);
  ASSERT_EQ(bmp.GetWidth(), 37);
  ASSERT_EQ(bmp.GetHeight(), 11);
  ASSERT_EQ(bmp.GetBitsPerPixel(), 8);
  for (int i = 0; i < 256; i += 51)
    EXPECT_EQ(bmp.GetPalette()[i], (PLPixel32{uint8_t(i), uint8_t(i), uint8_t(i), 255})) << i;
  for (int x : {0, 10, 20, 36})
    for (int y : {0, 10}) {
      const int v = x * 7;
      EXPECT_TRUE(PixelNear(bmp, x, y, {v, v, v}, 3));
    }
}

TEST(JpegDecode, OddSizedColourPictureKeepsItsSize)
{
  const std::vector<uint8_t> file =
    EncodeJpeg(33, 17, {}, [](int x, int y, uint8_t* s) { s[0] = uint8_t(x * 7), s[1] = uint8_t(y * 15), s[2] = 128; });
  PLBmp bmp;
  DecodeJpeg(file.data(), file.size(), bmp);
  EXPECT_EQ(bmp.GetWidth(), 33);
  EXPECT_EQ(bmp.GetHeight(), 17);
  EXPECT_TRUE(PixelNear(bmp, 32, 16, {224, 240, 128}, 12));
  EXPECT_TRUE(PixelNear(bmp, 0, 0, {0, 0, 128}, 12));
}

TEST(JpegDecode, RecoverableDamageDecodesWithoutPrintingWarnings)
{
  // Bytes between two segments make libjpeg warn ("extraneous bytes before
  // marker") and carry on; the warning must not reach stderr.
  std::vector<uint8_t> file = SmallRgbJpeg();
  const std::size_t sof = FindFrame(file);
  file.insert(file.begin() + std::ptrdiff_t(sof), {0x12, 0x34, 0x56});
  PLBmp bmp;
  ::testing::internal::CaptureStderr();
  DecodeJpeg(file.data(), file.size(), bmp);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, "");
  EXPECT_TRUE(PixelNear(bmp, 8, 8, QuadrantColours[0], 8));
}

TEST(JpegDecode, HugeFrameFailsBeforeAllocating)
{
  // 65500 x 65500 passes libjpeg's own limit, but not the bitmap's 1 GiB.
  const std::vector<uint8_t> file = WithFrameSize(SmallRgbJpeg(), 65500, 65500);
  std::string message;
  ASSERT_TRUE(FailsCleanly(DecodeJpeg, file, &message));
  EXPECT_EQ(message, "Out of memory creating bitmap.");
}

TEST(JpegDecode, EndlessProgressiveScansAreRefused)
{
  // Repeating the last scan is legal enough for libjpeg to keep going,
  // scan after scan; past a thousand the file is treated as hostile.
  const std::vector<uint8_t> file = SmallRgbJpeg(true);
  const std::size_t lastScan = FindMarker(file, 0xDA, true);
  const std::size_t end = file.size() - 2;  // the final EOI marker
  std::vector<uint8_t> hostile(file.begin(), file.begin() + std::ptrdiff_t(end));
  for (int i = 0; i < 1100; ++i)
    hostile.insert(hostile.end(), file.begin() + std::ptrdiff_t(lastScan), file.begin() + std::ptrdiff_t(end));
  hostile.push_back(0xFF);
  hostile.push_back(0xD9);
  std::string message;
  ASSERT_TRUE(FailsCleanly(DecodeJpeg, hostile, &message));
  EXPECT_NE(message.find("Too many scans"), std::string::npos) << message;
}

TEST(JpegDecode, DamagedFilesFailCleanly)
{
  const std::vector<uint8_t> good = SmallRgbJpeg();
  const std::vector<uint8_t> goodProgressive = SmallRgbJpeg(true);
  const std::size_t sof = FindFrame(good);
  const std::size_t sos = FindMarker(good, 0xDA);
  // Also tells the optimiser that the patches below land inside the file.
  ASSERT_LT(sof + 11, good.size());
  ASSERT_LT(sos + 1, good.size());

  std::vector<uint8_t> noScan = good;
  noScan[sos + 1] = 0xD9;  // the scan becomes an end of image
  std::vector<uint8_t> badSampling = good;
  badSampling[sof + 11] = 0x00;  // first component's sampling factors
  std::vector<uint8_t> badFrameLength = good;
  badFrameLength[sof + 2] = 0;
  badFrameLength[sof + 3] = 2;
  std::vector<uint8_t> noComponents = good;
  noComponents[sof + 9] = 0;

  struct Case {
    const char* name;
    std::vector<uint8_t> data;
  };
  const Case cases[] = {
    {"empty", {}},
    {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
    {"start marker only", {0xFF, 0xD8}},
    {"cut after the scan header", std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(sos + 14))},
    {"cut in the middle of the scan",
     std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(good.size() * 3 / 4))},
    {"progressive cut after two scans",
     std::vector<uint8_t>(goodProgressive.begin(),
                          goodProgressive.begin() + std::ptrdiff_t(goodProgressive.size() / 2))},
    {"zero width", WithFrameSize(good, 0, 32)},
    {"width past libjpeg's limit", WithFrameSize(good, 65535, 16)},
    {"no scan at all", noScan},
    {"zero sampling factors", badSampling},
    {"frame segment too short", badFrameLength},
    {"no components", noComponents},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(FailsCleanly(DecodeJpeg, c.data));
  }
}

struct LayoutCase {
  std::string name;
  JpegOptions options;
};

std::vector<LayoutCase> Layouts()
{
  JpegOptions grey;
  grey.input = JCS_GRAYSCALE;
  JpegOptions cmyk;
  cmyk.input = JCS_CMYK;
  cmyk.stored = JCS_CMYK;
  std::vector<LayoutCase> cases;
  for (const auto& [name, base] : {std::pair{"grey", grey}, std::pair{"YCbCr", JpegOptions{}}, std::pair{"CMYK", cmyk}})
    for (bool progressive : {false, true}) {
      JpegOptions options = base;
      options.progressive = progressive;
      // Tables made for the picture give a flat one the shortest codes.
      options.optimize = true;
      cases.push_back({std::string(name) + (progressive ? ", progressive" : ", baseline"), options});
    }
  return cases;
}

// One colour all over: grey 60, RGB (60, 100, 140), or CMYK light amounts
// (60, 100, 140, 180) as an Adobe file stores them.
JpegFill Flat(J_COLOR_SPACE input)
{
  return [input](int, int, uint8_t* s) {
    const int n = input == JCS_GRAYSCALE ? 1 : input == JCS_CMYK ? 4 : 3;
    for (int i = 0; i < n; ++i)
      s[i] = uint8_t(60 + 40 * i);
  };
}

Rgba FlatColour(J_COLOR_SPACE input)
{
  if (input == JCS_GRAYSCALE)
    return {60, 60, 60};
  if (input == JCS_CMYK)
    return {60 * 180 / 255, 100 * 180 / 255, 140 * 180 / 255};
  return {60, 100, 140};
}

// A small file whose frame claims 16000 x 16000 (a bitmap just under the
// limit) must be refused for want of data before anything is allocated.
TEST(JpegDecode, TooLittleDataForTheClaimedSizeFailsBeforeDecoding)
{
  for (const LayoutCase& c : Layouts()) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = WithFrameSize(EncodeJpeg(32, 32, c.options, Flat(c.options.input)), 16000, 16000);
    std::string message;
    EXPECT_TRUE(FailsCleanly(DecodeJpeg, file, &message));
    EXPECT_EQ(message, "JPEG: the file holds too little data for a 16000 x 16000 picture.");
  }
}

// Flat pictures with tables made for them are the smallest files a size
// can have; progressive CMYK also holds the most coefficients a pixel.
TEST(JpegDecode, LargeFlatPicturesInEveryLayoutStillDecode)
{
  for (const LayoutCase& c : Layouts()) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = EncodeJpeg(2048, 2048, c.options, Flat(c.options.input));
    PLBmp bmp;
    try {
      DecodeJpeg(file.data(), file.size(), bmp);
    } catch (const PLTextException& e) {
      ADD_FAILURE() << file.size() << " bytes refused: " << e.what();
      continue;
    }
    ASSERT_EQ(bmp.GetWidth(), 2048);
    ASSERT_EQ(bmp.GetHeight(), 2048);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{2047, 2047}, std::pair{700, 1500}})
      EXPECT_TRUE(PixelNear(bmp, x, y, FlatColour(c.options.input), 3));
  }
}

}  // namespace

namespace {

TEST(DecodeJpeg, TwelveBitSamplesAreAVariantWeDoNotRead)
{
  std::vector<uint8_t> file = EncodeJpeg(8, 8, JpegOptions{}, [](int, int, uint8_t* s) { s[0] = s[1] = s[2] = 90; });
  // The frame header of a baseline file: FF C0, length, then the precision.
  const uint8_t marker[] = {0xFF, 0xC0};
  const auto sof = std::search(file.begin(), file.end(), std::begin(marker), std::end(marker));
  ASSERT_NE(sof, file.end());
  ASSERT_EQ(sof[4], 8);
  sof[4] = 12;
  PLBmp bmp;
  try {
    DecodeJpeg(file.data(), file.size(), bmp);
    ADD_FAILURE() << "decoded";
  } catch (const PLTextException& e) {
    EXPECT_EQ(e.GetCode(), PL_ERRFORMAT_NOT_SUPPORTED) << e.what();
    EXPECT_EQ(std::string(e.what()).rfind("JPEG: ", 0), 0u) << e.what();
  }
}

}  // namespace

namespace {

const PLReduceWish Thumbnails{{80, 80}, 2};

struct ReductionCase {
  int width, height;  // of the file
  int decodedWidth, decodedHeight;
};

// The smallest of 1/8, 1/4, 1/2 (sides rounded up) that leaves both sides at
// least twice the 80 x 80 fit, else the full size.
const ReductionCase Reductions[] = {
  {2048, 1536, 256, 192},                        // 1/8; the fit is 80 x 60
  {1024, 768, 256, 192},                         // 1/8 would leave 128 < 160
  {640, 480, 160, 120},                          // 1/4 leaves exactly twice the fit
  {2592, 1944, 324, 243},                        // the fit is 79 x 59
  {1300, 100, 163, 13},                          // the fit is 80 x 6
  {100, 1300, 13, 163},   {200, 150, 200, 150},  // 1/2 would leave 100
  {50, 30, 50, 30},                              // fits already
};

TEST(DecodeJpeg, PicksTheSmallestReductionThatKeepsTwiceTheFittedSize)
{
  const Rgba colour{60, 100, 140};
  for (const bool progressive : {false, true})
    for (const ReductionCase& c : Reductions) {
      SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) +
                   (progressive ? " progressive" : " baseline"));
      JpegOptions options;
      options.progressive = progressive;
      const std::vector<uint8_t> file = EncodeJpeg(c.width, c.height, options, Flat(JCS_RGB));
      PLBmp bmp;
      const PLSize full = DecodeJpeg(file.data(), file.size(), bmp, Thumbnails);
      EXPECT_EQ(full, (PLSize{c.width, c.height}));
      EXPECT_EQ(bmp.GetWidth(), c.decodedWidth);
      EXPECT_EQ(bmp.GetHeight(), c.decodedHeight);
      EXPECT_EQ(bmp.GetBitsPerPixel(), 32);
      for (const auto& [x, y] : {std::pair{0, 0}, std::pair{c.decodedWidth - 1, c.decodedHeight - 1}})
        EXPECT_TRUE(PixelNear(bmp, x, y, colour, 3));
    }
}

// The viewer's wishes: the picture must still cover what it is drawn as on
// a 480 x 270 screen, fitted with its proportions or stretched over it.
TEST(DecodeJpeg, ScreenWishesCoverTheDrawnSize)
{
  struct Case {
    int width, height;
    bool stretch;
    PLSize decoded;
  };
  const Case cases[] = {
    {1920, 1080, false, {480, 270}},  // 1/4 is exactly the fit
    {1920, 1080, true, {480, 270}},   //
    {1600, 1200, false, {400, 300}},  // the fit is 360 x 270
    {1600, 1200, true, {800, 600}},   // 1/4 would leave 400 < 480 across
    {400, 300, false, {400, 300}},    // fits already
    {400, 300, true, {400, 300}},     // never enlarged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + (c.stretch ? " stretched" : " fitted"));
    const std::vector<uint8_t> file = EncodeJpeg(c.width, c.height, {}, Flat(JCS_RGB));
    PLBmp bmp;
    EXPECT_EQ(DecodeJpeg(file.data(), file.size(), bmp, PLReduceWish{{480, 270}, 1, c.stretch}),
              (PLSize{c.width, c.height}));
    EXPECT_EQ(bmp.GetSize(), c.decoded);
  }
}

TEST(DecodeJpeg, GreyAndCmykKeepTheirDepthWhenReduced)
{
  JpegOptions grey;
  grey.input = JCS_GRAYSCALE;
  JpegOptions cmyk;
  cmyk.input = JCS_CMYK;
  cmyk.stored = JCS_CMYK;
  for (const auto& [options, bpp] : {std::pair{grey, 8}, std::pair{cmyk, 32}})
    for (const bool progressive : {false, true}) {
      SCOPED_TRACE(std::to_string(bpp) + (progressive ? " progressive" : " baseline"));
      JpegOptions o = options;
      o.progressive = progressive;
      const std::vector<uint8_t> file = EncodeJpeg(1024, 768, o, Flat(o.input));
      PLBmp bmp;
      EXPECT_EQ(DecodeJpeg(file.data(), file.size(), bmp, Thumbnails), (PLSize{1024, 768}));
      EXPECT_EQ(bmp.GetWidth(), 256);
      EXPECT_EQ(bmp.GetBitsPerPixel(), bpp);
      EXPECT_TRUE(PixelNear(bmp, 100, 100, FlatColour(o.input), 3));
    }
}

// Where the scans of a progressive file start, with their spectral start
// and successive-approximation high bit.
struct ScanStart {
  std::size_t offset;
  int spectralStart, approximationHigh;
};

std::vector<ScanStart> Scans(const std::vector<uint8_t>& data)
{
  std::vector<ScanStart> scans;
  // Coded data escapes every FF byte, so FF DA only ever starts a scan.
  for (std::size_t i = 0; i + 4 < data.size(); ++i)
    if (data[i] == 0xFF && data[i + 1] == 0xDA) {
      const std::size_t components = data[i + 4];
      const std::size_t params = i + 5 + 2 * components;
      if (params + 2 < data.size())
        scans.push_back({i, data[params], data[params + 2] >> 4});
    }
  return scans;
}

TEST(DecodeJpeg, ProgressiveAtOneEighthReadsOnlyTheDcScans)
{
  // Damaged AC scans make decoding at full size fail; at 1/8 they are never
  // read. They are left out before libjpeg sees them, all of them; junk
  // between two segments makes that filter give up, and then reading stops
  // once the DC is complete, so that only the scans after it go unread.
  // Tables made for the picture put a table segment before every scan,
  // which must survive the filter.
  const JpegFill texture = [](int x, int y, uint8_t* s) {
    s[0] = uint8_t(x * 5 + y), s[1] = uint8_t(y * 3), s[2] = uint8_t((x ^ y) & 0xFF);
  };
  for (const bool optimize : {false, true}) {
    SCOPED_TRACE(optimize ? "tables made for the picture" : "standard tables");
    JpegOptions options;
    options.progressive = true;
    options.optimize = optimize;
    const std::vector<uint8_t> good = EncodeJpeg(1280, 960, options, texture);
    const std::vector<ScanStart> scans = Scans(good);
    const auto lastDc =
      std::find_if(scans.rbegin(), scans.rend(), [](const ScanStart& s) { return s.spectralStart == 0; });
    ASSERT_NE(lastDc, scans.rend());
    ASSERT_NE(lastDc, scans.rbegin()) << "the DC scans should not come last";
    ASSERT_NE(lastDc->approximationHigh, 0) << "expected a DC refinement scan";
    // Spectral start after the spectral end: an illegal scan.
    const auto damage = [](std::vector<uint8_t>& file, const ScanStart& scan) {
      const std::size_t params = scan.offset + 5 + 2 * std::size_t(file[scan.offset + 4]);
      file[params] = 40;
      file[params + 1] = 20;
    };
    std::vector<uint8_t> afterDc = good, everyAc = good;
    for (auto scan = scans.rbegin(); scan != lastDc; ++scan)
      damage(afterDc, *scan);
    for (const ScanStart& scan : scans)
      if (scan.spectralStart != 0)
        damage(everyAc, scan);
    const auto withJunk = [](std::vector<uint8_t> file) {
      file.insert(file.begin() + std::ptrdiff_t(FindFrame(file)), {0x12, 0x34, 0x56});
      return file;
    };
    // The two ways differ a little in colour: the filter leaves chroma
    // without any AC, where reading stops after the first AC bits.
    const struct {
      const char* name;
      std::vector<uint8_t> good, damaged;
    } cases[] = {{"AC scans filtered", good, everyAc}, {"reading stopped", withJunk(good), withJunk(afterDc)}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_TRUE(FailsCleanly(DecodeJpeg, c.damaged));
      PLBmp fromGood, fromDamaged;
      DecodeJpeg(c.good.data(), c.good.size(), fromGood, Thumbnails);
      EXPECT_EQ(DecodeJpeg(c.damaged.data(), c.damaged.size(), fromDamaged, Thumbnails), (PLSize{1280, 960}));
      ASSERT_EQ(fromDamaged.GetSize(), (PLSize{160, 120}));
      for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x)
          ASSERT_EQ(fromDamaged.GetPixel(x, y), fromGood.GetPixel(x, y)) << x << ", " << y;
    }
  }
}

TEST(DecodeJpeg, PlainDecodeKeepsTheFullSize)
{
  // The plain decoder keeps the full size for every other caller.
  const std::vector<uint8_t> file = EncodeJpeg(1024, 768, {}, Flat(JCS_RGB));
  PLBmp bmp;
  DecodeJpeg(file.data(), file.size(), bmp);
  EXPECT_EQ(bmp.GetWidth(), 1024);
  EXPECT_EQ(bmp.GetHeight(), 768);
}

TEST(DecodeJpeg, DamagedFilesStillFailCleanly)
{
  const std::vector<uint8_t> good = EncodeJpeg(1024, 768, {}, Flat(JCS_RGB));
  const auto reduced = [](const uint8_t* data, std::size_t size, PLBmp& bmp) {
    DecodeJpeg(data, size, bmp, Thumbnails);
  };
  EXPECT_TRUE(
    FailsCleanly(reduced, std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2))));
  EXPECT_TRUE(FailsCleanly(reduced, {}));
  EXPECT_TRUE(FailsCleanly(reduced, WithFrameSize(good, 16000, 16000)));
}

}  // namespace

namespace {

// A stored picture of four flat quadrants in the colours of
// QuadrantColours: top left, top right, bottom left, bottom right. They
// meet on the MCU boundary nearest the middle, so that chroma does not bleed.
JpegFill StoredQuadrants(int width, int height)
{
  const int splitX = width / 2 / 16 * 16, splitY = height / 2 / 16 * 16;
  return [=](int x, int y, uint8_t* s) {
    const Rgba& c = QuadrantColours[(y >= splitY ? 2 : 0) + (x >= splitX ? 1 : 0)];
    s[0] = uint8_t(c.r);
    s[1] = uint8_t(c.g);
    s[2] = uint8_t(c.b);
  };
}

JpegOptions WithExif(JpegOptions options, const ExifBlock& block)
{
  options.app1.push_back(WriteExif(block));
  return options;
}

// The middle of each quadrant of the upright picture shows the colour of
// the stored corner the orientation puts there.
::testing::AssertionResult QuadrantsUpright(const PLBmp& bmp, const OrientationCase& c)
{
  const int w = bmp.GetWidth(), h = bmp.GetHeight();
  for (const QuadrantProbe& p : QuadrantProbes(c, w, h)) {
    const ::testing::AssertionResult r = PixelNear(bmp, p.x, p.y, QuadrantColours[p.from], 8);
    if (!r)
      return r;
  }
  return ::testing::AssertionSuccess();
}

TEST(JpegOrientation, EveryOrientationComesOutUprightWholeAndReduced)
{
  struct Layout {
    const char* name;
    int width, height;  // as stored
    bool progressive, reduced;
    PLSize decoded;  // the bitmap as stored, before turning
  };
  const Layout layouts[] = {
    // 40 lines: two bands of 16 and a last one of 8 when turned.
    {"whole", 64, 40, false, false, {64, 40}},
    {"1/8 baseline", 1280, 640, false, true, {160, 80}},
    // At 1/8 a progressive file is decoded from its DC scans alone, through
    // a copy of the file with the AC scans left out.
    {"1/8 progressive", 1280, 640, true, true, {160, 80}},
  };
  for (const Layout& layout : layouts)
    for (const OrientationCase& c : OrientationCases) {
      // Motorola byte order for the odd values, Intel for the even.
      const bool bigEndian = c.orientation % 2 == 1;
      SCOPED_TRACE(std::string(layout.name) + ", " + c.name + (bigEndian ? ", MM" : ", II"));
      JpegOptions options;
      options.progressive = layout.progressive;
      const std::vector<uint8_t> file =
        EncodeJpeg(layout.width, layout.height, WithExif(options, CameraExif(unsigned(c.orientation), bigEndian)),
                   StoredQuadrants(layout.width, layout.height));
      PLBmp bmp;
      PLSize full;
      if (layout.reduced) {
        full = DecodeJpeg(file.data(), file.size(), bmp, Thumbnails);
      } else {
        DecodeJpeg(file.data(), file.size(), bmp);
        full = bmp.GetSize();
      }
      EXPECT_EQ(full, UprightSize(c, {layout.width, layout.height}));
      ASSERT_EQ(bmp.GetSize(), UprightSize(c, layout.decoded));
      EXPECT_EQ(bmp.GetBitsPerPixel(), 32);
      EXPECT_TRUE(QuadrantsUpright(bmp, c));
    }
}

TEST(JpegOrientation, GreyPicturesTurnAndKeepTheirDepth)
{
  JpegOptions grey;
  grey.input = JCS_GRAYSCALE;
  // Darker to the right and much darker down, so that every turn shows.
  const JpegFill fill = [](int x, int y, uint8_t* s) { *s = uint8_t(250 - (x >= 32 ? 40 : 0) - (y >= 16 ? 160 : 0)); };
  const int stored[4] = {250, 210, 90, 50};
  for (const OrientationCase& c : OrientationCases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = EncodeJpeg(64, 32, WithExif(grey, CameraExif(unsigned(c.orientation))), fill);
    PLBmp bmp;
    DecodeJpeg(file.data(), file.size(), bmp);
    ASSERT_EQ(bmp.GetSize(), UprightSize(c, {64, 32}));
    EXPECT_EQ(bmp.GetBitsPerPixel(), 8);
    const int w = bmp.GetWidth(), h = bmp.GetHeight();
    for (const auto& [x, y, from] : {std::tuple{w / 4, h / 4, c.topLeft}, std::tuple{w * 3 / 4, h / 4, c.topRight},
                                     std::tuple{w / 4, h * 3 / 4, c.bottomLeft}})
      EXPECT_TRUE(PixelNear(bmp, x, y, Rgba{stored[from], stored[from], stored[from]}, 4));
  }
}

// 65500 x 16393 grey fits the bitmap's 1 GiB with a line of 65500 bytes;
// upright, each of its 65500 lines is padded from 16393 to 16396 bytes,
// and that does not fit. Said before the data is weighed: the file is tiny.
TEST(JpegOrientation, UprightSizeThatNoBitmapMayHoldFailsBeforeDecoding)
{
  JpegOptions grey;
  grey.input = JCS_GRAYSCALE;
  const struct {
    unsigned orientation;
    const char* message;
  } cases[] = {
    {6, "Out of memory creating bitmap."},
    {1, "JPEG: the file holds too little data for a 65500 x 16393 picture."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    const std::vector<uint8_t> file =
      WithFrameSize(EncodeJpeg(32, 32, WithExif(grey, CameraExif(c.orientation)), Flat(JCS_GRAYSCALE)), 65500, 16393);
    std::string message;
    EXPECT_TRUE(FailsCleanly(DecodeJpeg, file, &message));
    EXPECT_EQ(message, c.message);
  }
}

// The reduction is chosen for the picture as it will be shown: a portrait
// photo stored on its side is fitted, or stretched, as a portrait.
TEST(JpegOrientation, ReductionIsJudgedByTheUprightSize)
{
  struct Case {
    int width, height, orientation;
    PLReduceWish wish;
    PLSize full, decoded;
  };
  const PLReduceWish screen{{480, 270}, 1}, stretched{{480, 270}, 1, true};
  const Case cases[] = {
    // Upright the fit is 180 x 270, which 1/4 covers; as stored it would
    // be 405 x 270, which needs 1/2.
    {1500, 1000, 6, screen, {1000, 1500}, {250, 375}},
    {1500, 1000, 8, screen, {1000, 1500}, {250, 375}},
    {1500, 1000, 1, screen, {1500, 1000}, {750, 500}},
    // Stretched over the screen, 600 across must stay 480 or more: no
    // reduction at all, where the stored sides would allow 1/2.
    {2000, 600, 6, stretched, {600, 2000}, {600, 2000}},
    {2000, 600, 1, stretched, {2000, 600}, {1000, 300}},
    {1280, 640, 5, Thumbnails, {640, 1280}, {80, 160}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", orientation " +
                 std::to_string(c.orientation) + (c.wish.stretch ? ", stretched" : ""));
    const std::vector<uint8_t> file =
      EncodeJpeg(c.width, c.height, WithExif({}, CameraExif(unsigned(c.orientation))), Flat(JCS_RGB));
    PLBmp bmp;
    EXPECT_EQ(DecodeJpeg(file.data(), file.size(), bmp, c.wish), c.full);
    EXPECT_EQ(bmp.GetSize(), c.decoded);
  }
}

TEST(JpegOrientation, TheFirstExifSegmentCountsAndOtherApp1SegmentsAreSkipped)
{
  const std::vector<uint8_t> xmp = ByteWriter().Text("http://ns.adobe.com/xap/1.0/").U8(0).Text("<x:xmpmeta/>").bytes;
  const struct {
    const char* name;
    std::vector<std::vector<uint8_t>> app1;
    PLSize upright;
  } cases[] = {
    {"XMP before EXIF", {xmp, WriteExif(CameraExif(6))}, {32, 64}},
    {"two EXIF segments", {WriteExif(CameraExif(6)), WriteExif(CameraExif(1))}, {32, 64}},
    {"two EXIF segments the other way", {WriteExif(CameraExif(1)), WriteExif(CameraExif(6))}, {64, 32}},
    {"XMP only", {xmp}, {64, 32}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JpegOptions options;
    options.app1 = c.app1;
    const std::vector<uint8_t> file = EncodeJpeg(64, 32, options, StoredQuadrants(64, 32));
    PLBmp bmp;
    DecodeJpeg(file.data(), file.size(), bmp);
    EXPECT_EQ(bmp.GetSize(), c.upright);
  }
}

// A damaged EXIF block costs the picture nothing: it decodes pixel for
// pixel as the same file without one, whole and reduced.
TEST(JpegOrientation, DamagedExifDecodesAsStoredWithoutError)
{
  const auto with = [](auto change) {
    ExifBlock block = CameraExif(6);
    change(block);
    return WriteExif(block);
  };
  const Bytes good = WriteExif(CameraExif(6));
  const struct {
    const char* name;
    Bytes block;
  } cases[] = {
    {"orientation 0", with([](ExifBlock& b) { b.entries[1].value = 0; })},
    {"orientation 9", with([](ExifBlock& b) { b.entries[1].value = 9; })},
    {"orientation a LONG", with([](ExifBlock& b) { b.entries[1].type = ExifLong; })},
    {"huge entry count", with([](ExifBlock& b) { b.entryCount = 0xFFFF; })},
    {"IFD offset past the end", with([](ExifBlock& b) { b.ifdOffset = 0xFFFFFFF0; })},
    {"IFD0 linked to itself", with([](ExifBlock& b) {
       b.entries.erase(b.entries.begin() + 1);
       b.nextIfd = 8;
     })},
    {"IFD cut short", Cut(good, 6 + 8 + 2 + 12 + 6)},
    {"signature only", Cut(good, 6)},
  };
  const int width = 1280, height = 640;
  const std::vector<uint8_t> plain = EncodeJpeg(width, height, {}, StoredQuadrants(width, height));
  PLBmp plainWhole, plainReduced;
  DecodeJpeg(plain.data(), plain.size(), plainWhole);
  DecodeJpeg(plain.data(), plain.size(), plainReduced, Thumbnails);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JpegOptions options;
    options.app1 = {c.block};
    const std::vector<uint8_t> file = EncodeJpeg(width, height, options, StoredQuadrants(width, height));
    PLBmp whole, reduced;
    ASSERT_NO_THROW(DecodeJpeg(file.data(), file.size(), whole));
    ASSERT_NO_THROW(EXPECT_EQ(DecodeJpeg(file.data(), file.size(), reduced, Thumbnails), (PLSize{width, height})));
    for (const auto& [decoded, reference] : {std::pair{&whole, &plainWhole}, std::pair{&reduced, &plainReduced}}) {
      ASSERT_EQ(decoded->GetSize(), reference->GetSize());
      for (int y = 0; y < reference->GetHeight(); ++y)
        ASSERT_EQ(std::memcmp(decoded->GetLine(y), reference->GetLine(y), std::size_t(reference->GetBytesPerLine())), 0)
          << "line " << y;
    }
  }
}

// The hostile EXIF blocks kept among the fuzz regressions sit in 32 x 16
// pictures, red on the left and blue on the right: each decodes, unturned.
TEST(JpegOrientation, SavedHostileExifFilesDecodeAsStored)
{
  const std::filesystem::path folder = std::filesystem::path(FOTAVO_TEST_DATA) / "fuzz-regressions";
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("jpeg-exif-", 0) != 0)
      continue;
    SCOPED_TRACE(name);
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const bool reduced : {false, true}) {
      PLBmp bmp;
      if (reduced)
        EXPECT_EQ(DecodeJpeg(file.data(), file.size(), bmp, PLReduceWish{{2, 1}, 1}), (PLSize{32, 16}));
      else
        DecodeJpeg(file.data(), file.size(), bmp);
      ASSERT_EQ(bmp.GetSize(), (reduced ? PLSize{4, 2} : PLSize{32, 16}));
      EXPECT_TRUE(PixelNear(bmp, 0, 0, Rgba{220, 30, 30}, 24));
      EXPECT_TRUE(PixelNear(bmp, bmp.GetWidth() - 1, bmp.GetHeight() - 1, Rgba{30, 30, 220}, 24));
    }
    ++checked;
  }
  EXPECT_GE(checked, 5);
}

}  // namespace

// A decode on a thread watching a set flag gives up with its message, at
// every reduction and in both kinds of file; the flag cleared, it decodes.
TEST(JpegCancel, AWatchedFlagStopsTheDecode)
{
  for (const bool progressive : {false, true}) {
    SCOPED_TRACE(progressive);
    JpegOptions options;
    options.progressive = progressive;
    const std::vector<uint8_t> file = EncodeJpeg(256, 192, options, [](int x, int y, uint8_t* rgb) {
      rgb[0] = uint8_t(x);
      rgb[1] = uint8_t(y);
      rgb[2] = 90;
    });
    std::atomic<bool> cancel = true;
    decodecancel::Watch(&cancel);
    for (const int box : {1, 256}) {
      PLBmp bitmap;
      try {
        PLAnyPicDecoder::DecodeMemory(file.data(), file.size(), bitmap, PLReduceWish{{box, box}, 1});
        ADD_FAILURE() << "decoded in spite of the flag, box " << box;
      } catch (const PLTextException& error) {
        EXPECT_NE(std::string(error.what()).find("Decoding cancelled."), std::string::npos) << error.what();
      }
    }
    cancel = false;
    PLBmp bitmap;
    EXPECT_EQ(PLAnyPicDecoder::DecodeMemory(file.data(), file.size(), bitmap, PLReduceWish{{256, 256}, 1}),
              (PLSize{256, 192}));
    decodecancel::Watch(nullptr);
  }
}

}  // namespace Jpeg_test
