// TIFF decoding: fixtures are written here with libtiff itself, in every
// layout and compression the decoder has a path for.
#include "common/byte_writer.h"
#include "display/decoders/Decoders.h"
#include "display/plexcept.h"
#include "orientation_cases.h"
#include "pixel_match.h"
#include "tiff_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace Tiff_test {

namespace {

// The x * y term makes neighbouring rows differ by more than a constant, and s * 50 separates the
// samples of one pixel: (2, 1) in sample 1 gives 14 + 13 + 50 + 2 = 79. The result is not limited
// to any depth, so callers reduce it with a modulo.
unsigned Mixed(uint32_t x, uint32_t y, uint16_t s)
{
  return x * 7 + y * 13 + s * 50u + x * y;
}

// Samples spread over every level of the depth.
std::function<unsigned(uint32_t, uint32_t, uint16_t)> Spread(int bits)
{
  // The factor makes neighbouring values differ by thousands, so the high byte that To8 keeps
  // changes too: a Mixed value of 7 becomes 18339, whose high byte is 71. Without it, nearby
  // 16-bit samples would mostly look alike after the reduction to 8 bits.
  if (bits == 16)
    return [](uint32_t x, uint32_t y, uint16_t s) { return (Mixed(x, y, s) * 2477u + 1000u) % 65536u; };
  const unsigned levels = 1u << bits;
  // levels is captured by value because the returned function outlives this call.
  return [levels](uint32_t x, uint32_t y, uint16_t s) { return Mixed(x, y, s) % levels; };
}

// Brings a stored sample to the 0 to 255 range of the decoded bitmap. At 1, 2, 4 and 8 bits the
// highest level divides 255 exactly, so the division loses nothing: 2-bit 1 becomes 85 and 4-bit 7
// becomes 119. At 16 bits the low byte is dropped.
int To8(const TiffFixture& f, unsigned v)
{
  return f.bits == 16 ? int(v >> 8) : int(v * 255 / ((1u << f.bits) - 1));
}

using Expect = std::function<Rgba(const TiffFixture&, uint32_t x, uint32_t y)>;

Rgba Grey(const TiffFixture& f, uint32_t x, uint32_t y)
{
  int v = To8(f, f.value(x, y, 0));
  // Turning round after the scaling gives the same as doing it before, since the scaling is exact
  // at these depths: 4-bit 3 scales to 51 and shows as 204.
  if (f.photometric == PHOTOMETRIC_MINISWHITE)
    v = 255 - v;
  return {v, v, v};
}

// The expected colour of a palette pixel, worked out from the fixture's own map, so the same
// function serves 16-bit maps and maps of 8-bit values.
Rgba Palette(const TiffFixture& f, uint32_t x, uint32_t y)
{
  // A TIFF colour map holds all the reds, then all the greens, then all the blues, so n is the
  // number of entries and one colour is read at i, n + i and 2 * n + i.
  const std::size_t n = f.colourMap.size() / 3, i = f.value(x, y, 0);
  // Maps whose values all fit a byte are 8-bit maps from old writers.
  bool eightBit = true;
  for (uint16_t v : f.colourMap)
    eightBit = eightBit && v < 256;
  // Rounds to the nearest byte. A value that ColourMap made as r * 257 comes back as exactly r,
  // because 257 * 255 is 65535; this is why the palette cases can ask for a tolerance of 0.
  const auto scale = [&](uint16_t v) { return eightBit ? int(v) : int((v * 255u + 32767u) / 65535u); };
  return {scale(f.colourMap[i]), scale(f.colourMap[n + i]), scale(f.colourMap[2 * n + i])};
}

// The straight colour that the RGB(A) fixtures mean; see StoreRgba.
Rgba Straight(uint32_t x, uint32_t y, bool withAlpha)
{
  // No entry is 0, because a colour multiplied by zero alpha could not be recovered from an
  // associated-alpha file. The pattern changes along both axes: pixel (1, 1) takes index 3 and
  // gets 128.
  const int alpha[4] = {255, 200, 160, 128};
  return {int(Mixed(x, y, 0) % 256), int(Mixed(x, y, 1) % 256), int(Mixed(x, y, 2) % 256),
          withAlpha ? alpha[(x + 2 * y) % 4] : 255};
}

// Expects what the picture means, not what is stored. With associated alpha the stored samples are
// already multiplied, so at 8 bits the answer comes from Straight() and f.value is not consulted.
// A new 8-bit RGB fixture must therefore store the same colours as Straight(), as rgb() and
// StoreRgba() do, or bring its own expectation.
Rgba Rgb(const TiffFixture& f, uint32_t x, uint32_t y)
{
  if (f.bits == 16)
    return {int(f.value(x, y, 0) >> 8), int(f.value(x, y, 1) >> 8), int(f.value(x, y, 2) >> 8)};
  return Straight(x, y, f.samples == 4);
}

// Stores Straight(), multiplied by alpha when the fixture says so.
void StoreRgba(TiffFixture& f, int extraSample)
{
  f.samples = 4;
  f.extraSample = extraSample;
  const bool associated = extraSample == EXTRASAMPLE_ASSOCALPHA;
  f.value = [associated](uint32_t x, uint32_t y, uint16_t s) -> unsigned {
    const Rgba c = Straight(x, y, true);
    const int v = s == 0 ? c.r : s == 1 ? c.g : s == 2 ? c.b : c.a;
    // Only the three colours are multiplied; alpha itself is stored as it is. The rounding loses a
    // little: 100 at alpha 128 is stored as 50, which divides back to 99.6, so the
    // associated-alpha case needs a tolerance.
    return s < 3 && associated ? unsigned((v * c.a + 127) / 255) : unsigned(v);
  };
}

// Samples are amounts of ink, so 255 minus a sample is the light that ink lets through, and black
// dims all three colours. Cyan 55 with black 155 gives 200 * 100 / 255 = 78 for red.
Rgba Cmyk(const TiffFixture& f, uint32_t x, uint32_t y)
{
  const auto light = [&](uint16_t s) { return 255 - int(f.value(x, y, s)); };
  const int k = light(3);
  return {light(0) * k / 255, light(1) * k / 255, light(2) * k / 255};
}

// One layout together with what its decoded bitmap must look like. The expectation is a function
// of the fixture and is called with the case's own copy, so it follows whatever size, depth and
// values that fixture was given.
struct TiffCase {
  std::string name;
  TiffFixture fixture;
  // The depth of the decoded bitmap, not of the file: greys and palettes of 2 and 4 bits are
  // expected at 8, RGB at 32, and only 1-bit pictures stay at 1.
  int bpp;
  bool alpha;
  // Handed to PixelNear. It is 0 where the arithmetic is exact and larger where JPEG or a rounding
  // step comes between the stored and the shown value.
  int tolerance;
  Expect expect;
  // Pixels the comparison looks at; JPEG's upsampled chroma blurs the
  // pixels next to a change of colour, so those cases skip them.
  std::function<bool(uint32_t x, uint32_t y)> compared = [](uint32_t, uint32_t) { return true; };
};

std::vector<uint16_t> ColourMap(int bits, bool eightBitValues)
{
  const int n = 1 << bits;
  std::vector<uint16_t> map(std::size_t(3 * n));
  for (int i = 0; i < n; ++i) {
    // Three different steps, so that mixing up the channels or the entries shows: entry 1 is red
    // 37, green 250, blue 94.
    const int r = (i * 37) % 256, g = 255 - (i * 5) % 256, b = (i * 91 + 3) % 256;
    // Multiplying by 257 repeats the byte in both halves of the 16-bit value, so 37 becomes 9509
    // and 255 becomes 65535. Entry 0 has green 255, so a 16-bit map holds at least one value above
    // 255 and Palette() cannot take it for an 8-bit one.
    const int scale = eightBitValues ? 1 : 257;
    map[std::size_t(i)] = uint16_t(r * scale);
    map[std::size_t(n + i)] = uint16_t(g * scale);
    map[std::size_t(2 * n + i)] = uint16_t(b * scale);
  }
  return map;
}

// Builds the table that both the plain decoding test and the orientation test run through, so a
// layout added here is covered by both, provided it is stored top-left.
std::vector<TiffCase> Cases()
{
  std::vector<TiffCase> cases;
  const auto add = [&](std::string name, int bpp, bool alpha, int tolerance, Expect expect,
                       const std::function<void(TiffFixture&)>& setUp) {
    TiffFixture f;
    setUp(f);
    // The default pattern can be chosen only after setUp has run, because it depends on the depth
    // set there. A setUp that sets its own values keeps them.
    if (!f.value)
      f.value = Spread(f.bits);
    cases.push_back({std::move(name), f, bpp, alpha, tolerance, std::move(expect)});
  };
  const auto grey = [](uint16_t bits, uint16_t photometric, uint16_t compression) {
    // The captures are copies, since the returned set-up function is called after grey() has
    // returned; the same holds for the builders below.
    return [=](TiffFixture& f) {
      f.photometric = photometric;
      f.bits = bits;
      f.samples = 1;
      f.compression = compression;
    };
  };
  const auto tiled = [](const std::function<void(TiffFixture&)>& base) {
    return [=](TiffFixture& f) {
      // The base runs first, so the tiled size wins over any size it sets. A 37 x 21 picture in 16
      // x 16 tiles takes 3 x 2 tiles, of which the last column and the last row hold only 5 pixels
      // of picture each, so the decoder must cut off the padding.
      base(f);
      f.width = 37;
      f.height = 21;
      f.tileWidth = 16;
      f.tileHeight = 16;
    };
  };
  const auto palette = [](uint16_t bits, uint16_t compression, bool eightBitValues) {
    return [=](TiffFixture& f) {
      f.photometric = PHOTOMETRIC_PALETTE;
      f.bits = bits;
      f.samples = 1;
      f.compression = compression;
      f.colourMap = ColourMap(bits, eightBitValues);
    };
  };
  const auto rgb = [](uint16_t compression, uint32_t rowsPerStrip = 4) {
    return [=](TiffFixture& f) {
      f.compression = compression;
      f.rowsPerStrip = rowsPerStrip;
      // The same colours as Straight(), which is where Rgb() takes its expectation from; the
      // default Spread would also do at 8 bits, but the two must agree.
      f.value = [](uint32_t x, uint32_t y, uint16_t s) { return Mixed(x, y, s) % 256; };
    };
  };

  add("bilevel, min-is-black", 1, false, 0, Grey, grey(1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE));
  add("bilevel, min-is-white, CCITT group 4", 1, false, 0, Grey,
      grey(1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4));
  add("bilevel, min-is-white, tiles", 1, false, 0, Grey, tiled(grey(1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE)));
  add("grey 2 bits", 8, false, 0, Grey, grey(2, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE));
  add("grey 4 bits, min-is-white, PackBits", 8, false, 0, Grey, grey(4, PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS));
  add("grey 8 bits, LZW", 8, false, 0, Grey, grey(8, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW));
  add("grey 8 bits, Deflate, tiles", 8, false, 0, Grey,
      tiled(grey(8, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE)));
  add("grey 16 bits", 8, false, 0, Grey, grey(16, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE));
  add("grey 16 bits, tiles", 8, false, 0, Grey, tiled(grey(16, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW)));
  add("grey 8 bits, JPEG", 8, false, 6, Grey, [&](TiffFixture& f) {
    grey(8, PHOTOMETRIC_MINISBLACK, COMPRESSION_JPEG)(f);
    f.width = 24;
    f.height = 16;
    // JPEG works in blocks of 8 lines, so a strip must hold a multiple of 8.
    f.rowsPerStrip = 8;
    // A gentle slope that JPEG keeps within the tolerance, where the modulo jumps of Spread would
    // ring. It runs from 40 to 40 + 23 * 5 + 15 * 3 = 200 and so never wraps in a byte.
    f.value = [](uint32_t x, uint32_t y, uint16_t) { return 40 + x * 5 + y * 3; };
  });
  add(
    "grey 8 bits, stored bottom-up", 8, false, 0,
    [](const TiffFixture& f, uint32_t x, uint32_t y) { return Grey(f, x, f.height - 1 - y); },
    [&](TiffFixture& f) {
      grey(8, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE)(f);
      // The first stored row is the bottom one, which is why the expectation reads row height - 1
      // - y. The orientation test passes over this case, as it needs a baseline stored top-left.
      f.orientation = ORIENTATION_BOTLEFT;
    });
  add("palette 1 bit", 1, false, 0, Palette, palette(1, COMPRESSION_NONE, false));
  add("palette 2 bits", 8, false, 0, Palette, palette(2, COMPRESSION_NONE, false));
  add("palette 4 bits, tiles", 8, false, 0, Palette, tiled(palette(4, COMPRESSION_PACKBITS, false)));
  add("palette 8 bits, LZW", 8, false, 0, Palette, palette(8, COMPRESSION_LZW, false));
  add("palette 8 bits, map of 8-bit values", 8, false, 0, Palette, palette(8, COMPRESSION_NONE, true));
  add("RGB, uncompressed", 32, false, 0, Rgb, rgb(COMPRESSION_NONE));
  add("RGB, LZW, one line per strip", 32, false, 0, Rgb, rgb(COMPRESSION_LZW, 1));
  add("RGB, Deflate, one strip", 32, false, 0, Rgb, rgb(COMPRESSION_ADOBE_DEFLATE, 100));
  add("RGB, PackBits", 32, false, 0, Rgb, rgb(COMPRESSION_PACKBITS));
  add("RGB, tiles", 32, false, 0, Rgb, tiled(rgb(COMPRESSION_LZW)));
  add("RGB, planes", 32, false, 0, Rgb, [&](TiffFixture& f) {
    rgb(COMPRESSION_NONE)(f);
    // Each sample lies in a plane of its own, so the decoder has to gather a pixel from three
    // places; the expected picture is that of the interleaved cases.
    f.planar = PLANARCONFIG_SEPARATE;
  });
  // No values are set, so add() supplies the 16-bit Spread. The tolerance of 1 leaves room for
  // dropping the low byte or rounding: 4848 is 18 one way and 19 the other.
  add("RGB 16 bits", 32, false, 1, Rgb, [](TiffFixture& f) { f.bits = 16; });
  add("RGBA, unassociated alpha", 32, true, 0, Rgb, [](TiffFixture& f) { StoreRgba(f, EXTRASAMPLE_UNASSALPHA); });
  add("RGBA, associated alpha", 32, true, 2, Rgb, [](TiffFixture& f) { StoreRgba(f, EXTRASAMPLE_ASSOCALPHA); });
  add("RGBA, unassociated alpha, tiles", 32, true, 2, Rgb,
      tiled([](TiffFixture& f) { StoreRgba(f, EXTRASAMPLE_UNASSALPHA); }));
  add("CMYK", 32, false, 1, Cmyk, [](TiffFixture& f) {
    f.photometric = PHOTOMETRIC_SEPARATED;
    f.samples = 4;
  });
  // add() appends, so the size before the call is the index of the case it creates; the pixel
  // filter is set through it afterwards because add() has no parameter for one.
  const std::size_t beforeJpeg = cases.size();
  add(
    "YCbCr, JPEG", 32, false, 10,
    [](const TiffFixture& f, uint32_t x, uint32_t y) {
      return Rgba{int(f.value(x, y, 0)), int(f.value(x, y, 1)), int(f.value(x, y, 2))};
    },
    [](TiffFixture& f) {
      f.photometric = PHOTOMETRIC_YCBCR;
      f.compression = COMPRESSION_JPEG;
      // The fixture's values are RGB although the file is YCbCr, so the expectation compares them
      // with the decoded pixel directly.
      f.jpegFromRgb = true;
      f.width = 32;
      f.height = 32;
      f.rowsPerStrip = 16;
      // Whole 16 x 16 blocks of one colour, so subsampled chroma stays put.
      f.value = [](uint32_t x, uint32_t y, uint16_t s) {
        static const unsigned colours[4][3] = {{220, 30, 30}, {30, 200, 40}, {40, 50, 210}, {250, 250, 250}};
        // Pixel (20, 5) gives index 0 * 2 + 1, the green block. The 32 x 32 size keeps the index
        // within 0 to 3.
        return colours[(y / 16) * 2 + x / 16][s];
      };
    });
  cases[beforeJpeg].compared = [](uint32_t x, uint32_t y) {
    // Keeps columns and rows 2 to 13 of each block of 16, away from the edges where two colours
    // meet.
    const auto inside = [](uint32_t v) { return v % 16 >= 2 && v % 16 < 14; };
    return inside(x) && inside(y);
  };
  return cases;
}

TEST(TiffDecode, EveryLayoutGivesSizeDepthAndPixels)
{
  for (const TiffCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = EncodeTiff(c.fixture);
    PLBmp bmp;
    DecodeTiff(file.data(), file.size(), bmp);
    // The size must be right before pixels are read, so these are ASSERTs; a failure ends the
    // whole test, including the cases that would follow.
    ASSERT_EQ(bmp.GetWidth(), int(c.fixture.width));
    ASSERT_EQ(bmp.GetHeight(), int(c.fixture.height));
    ASSERT_EQ(bmp.GetBitsPerPixel(), c.bpp);
    EXPECT_EQ(bmp.HasAlpha(), c.alpha);
    // Stops a case at its first wrong pixel, so a broken layout is reported once instead of once
    // per pixel, and the next case still runs.
    bool allMatch = true;
    for (uint32_t y = 0; y < c.fixture.height && allMatch; ++y)
      for (uint32_t x = 0; x < c.fixture.width && allMatch; ++x) {
        if (!c.compared(x, y))
          continue;
        const ::testing::AssertionResult r = PixelNear(bmp, int(x), int(y), c.expect(c.fixture, x, y), c.tolerance);
        EXPECT_TRUE(r);
        allMatch = bool(r);
      }
  }
}

// Every layout, with each of the eight orientations, comes out as the same
// layout stored top-left turned as the orientation says, once: depth,
// colour table and every pixel.
TEST(TiffDecode, EveryOrientationInEveryLayoutComesOutUpright)
{
  for (const TiffCase& c : Cases()) {
    // The decoded baseline must be the stored picture itself, so a case that already carries
    // another orientation cannot serve.
    if (c.fixture.orientation != ORIENTATION_TOPLEFT)
      continue;
    const std::vector<uint8_t> file = EncodeTiff(c.fixture);
    PLBmp stored;
    // Comparing with a decoded picture rather than with computed values takes JPEG's losses out of
    // the question: the baseline has been through the same coding.
    DecodeTiff(file.data(), file.size(), stored);
    for (const OrientationCase& o : OrientationCases) {
      SCOPED_TRACE(c.name + ", " + o.name);
      TiffFixture f = c.fixture;
      f.orientation = uint16_t(o.orientation);
      const std::vector<uint8_t> turned = EncodeTiff(f);
      PLBmp bmp;
      DecodeTiff(turned.data(), turned.size(), bmp);
      EXPECT_TRUE(IsUprightOf(bmp, stored, o));
      EXPECT_EQ(bmp.HasAlpha(), stored.HasAlpha());
    }
  }
}

TEST(TiffDecode, MinIsWhiteTurnsTheTableAround)
{
  TiffFixture f;
  f.photometric = PHOTOMETRIC_MINISWHITE;
  f.bits = 1;
  f.samples = 1;
  // Odd columns are 1, so the first eight pixels are 01010101 with the leftmost in the highest
  // bit, which is the 0x55 checked below.
  f.value = [](uint32_t x, uint32_t, uint16_t) { return x % 2; };
  const std::vector<uint8_t> file = EncodeTiff(f);
  PLBmp bmp;
  DecodeTiff(file.data(), file.size(), bmp);
  ASSERT_EQ(bmp.GetBitsPerPixel(), 1);
  // The bits stay as stored; the table says what they mean.
  EXPECT_EQ(bmp.GetLine(0)[0], 0x55);
  EXPECT_EQ(bmp.GetPalette()[0], (PLPixel32{255, 255, 255, 255}));
  EXPECT_EQ(bmp.GetPalette()[1], (PLPixel32{0, 0, 0, 255}));
}

// Classic little-endian TIFF surgery: sets the value of a one-value SHORT
// or LONG entry of the first directory, or renumbers the entry's tag.
void PatchTag(std::vector<uint8_t>& file, uint16_t tag, uint32_t value, bool renumber = false)
{
  // ASSERT and FAIL leave only this helper, not the calling test, which goes on with an unpatched
  // file; the test is still marked as failed.
  ASSERT_EQ(file[0], 'I');
  // The header holds the directory's offset at byte 4. The directory is a 16-bit count followed by
  // entries of 12 bytes: tag, type, number of values, then the value at byte 8. With the directory
  // at 1000, the third entry starts at 1000 + 2 + 24 = 1026.
  const std::size_t ifd = GetLe32(file, 4);
  const unsigned count = GetLe16(file, ifd);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = ifd + 2 + 12 * i;
    if (GetLe16(file, entry) != tag)
      continue;
    // Here value is the new tag number. The entry keeps its place, so the original tag disappears
    // from the directory and the order of tags may be broken.
    if (renumber) {
      SetLe16(file, entry, value);
      return;
    }
    // A single SHORT sits in the first two bytes of the four-byte field, so it is written at its
    // own width.
    if (GetLe16(file, entry + 2) == 3)  // SHORT
      SetLe16(file, entry + 8, value);
    else
      SetLe32(file, entry + 8, value);
    return;
  }
  FAIL() << "no tag " << tag;
}

TiffFixture SmallGrey()
{
  TiffFixture f;
  f.photometric = PHOTOMETRIC_MINISBLACK;
  f.samples = 1;
  f.width = 40;
  f.height = 30;
  // One strip holds all 30 rows, so the strip's offset and byte count are single values kept in
  // their directory entries, where PatchTag can change them.
  f.rowsPerStrip = 30;
  f.value = Spread(8);
  return f;
}

TEST(TiffDecode, HugeSizeFailsBeforeAllocating)
{
  std::vector<uint8_t> file = EncodeTiff(SmallGrey());
  PatchTag(file, TIFFTAG_IMAGEWIDTH, 100000);
  PatchTag(file, TIFFTAG_IMAGELENGTH, 100000);
  // Grows with the height so that the file still describes a single strip, matching the one offset
  // it has.
  PatchTag(file, TIFFTAG_ROWSPERSTRIP, 100000);
  std::string message;
  ASSERT_TRUE(FailsCleanly(DecodeTiff, file, &message));
  EXPECT_EQ(message, "Out of memory creating bitmap.");
}

// libtiff refuses values outside 1 to 8 as it reads the directory; the
// picture is then read as stored, without a word.
TEST(TiffDecode, OrientationOutOfRangeDecodesAsStored)
{
  std::vector<uint8_t> file = EncodeTiff(SmallGrey());
  PLBmp stored;
  DecodeTiff(file.data(), file.size(), stored);
  for (const unsigned orientation : {0u, 9u, 65535u}) {
    SCOPED_TRACE(orientation);
    // Each pass overwrites the value set by the one before, so one encoded file serves all three.
    PatchTag(file, TIFFTAG_ORIENTATION, orientation);
    PLBmp bmp;
    ASSERT_NO_THROW(DecodeTiff(file.data(), file.size(), bmp));
    EXPECT_TRUE(IsUprightOf(bmp, stored, OrientationCases[0]));
  }
}

// As for JPEG: 65500 x 16393 grey fits, upright it does not, and that is
// said before the data is weighed against the size.
TEST(TiffDecode, UprightSizeThatNoBitmapMayHoldFailsBeforeAllocating)
{
  // Orientation 8 swaps the sides and 4 only flips the rows. With lines padded to four bytes the
  // pixels take 65500 * 16393 = 1073741500 bytes as stored, but 16396 * 65500 = 1073938000 with
  // the sides swapped; 2^30, which is 1073741824, lies between the two. So 4 gets past the size
  // check and fails on the data instead.
  const struct {
    unsigned orientation;
    const char* message;
  } cases[] = {
    {8, "Out of memory creating bitmap."},
    // libtiff stretches the uncompressed strip's byte count to the size.
    {4, "TIFF: the picture data lies beyond the end of the file."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    std::vector<uint8_t> file = EncodeTiff(SmallGrey());
    PatchTag(file, TIFFTAG_IMAGEWIDTH, 65500);
    PatchTag(file, TIFFTAG_IMAGELENGTH, 16393);
    PatchTag(file, TIFFTAG_ROWSPERSTRIP, 16393);
    PatchTag(file, TIFFTAG_ORIENTATION, c.orientation);
    std::string message;
    ASSERT_TRUE(FailsCleanly(DecodeTiff, file, &message));
    EXPECT_EQ(message, c.message);
  }
}

TEST(TiffDecode, LibraryWarningsArePrintedNowhere)
{
  // An unknown tag out of order draws two warnings from libtiff.
  TiffFixture f = SmallGrey();
  // Gives the directory an entry that can be renumbered without harming the picture.
  f.description = "fixture";
  std::vector<uint8_t> file = EncodeTiff(f);
  PatchTag(file, TIFFTAG_IMAGEDESCRIPTION, 40000, true);
  PLBmp bmp;
  ::testing::internal::CaptureStderr();
  DecodeTiff(file.data(), file.size(), bmp);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // Silence alone is not enough: the picture must still decode despite the odd entry.
  EXPECT_TRUE(PixelNear(bmp, 5, 7, Grey(f, 5, 7)));
}

TEST(TiffDecode, DamagedFilesFailCleanly)
{
  const std::vector<uint8_t> good = EncodeTiff(SmallGrey());
  TiffFixture lzw = SmallGrey();
  lzw.compression = COMPRESSION_LZW;
  // Thirty rows make six strips, so there are several compressed streams to damage.
  lzw.rowsPerStrip = 5;
  const std::vector<uint8_t> goodLzw = EncodeTiff(lzw);
  TiffFixture rgbTiles;
  rgbTiles.width = rgbTiles.height = 40;
  // A 40 x 40 picture needs 3 x 3 tiles. Nine offsets do not fit in a directory entry, so the
  // entry holds the position of their array, and patching it sends the array itself beyond the
  // end.
  rgbTiles.tileWidth = rgbTiles.tileHeight = 16;
  rgbTiles.value = Spread(8);
  const std::vector<uint8_t> goodTiles = EncodeTiff(rgbTiles);
  TiffFixture paletteFixture = SmallGrey();
  paletteFixture.photometric = PHOTOMETRIC_PALETTE;
  paletteFixture.bits = 4;
  paletteFixture.value = Spread(4);
  paletteFixture.colourMap = ColourMap(4, false);
  const std::vector<uint8_t> goodPalette = EncodeTiff(paletteFixture);

  // Takes the file by value, so each case damages its own copy and the good files stay usable for
  // the next one.
  const auto patched = [](std::vector<uint8_t> file, uint16_t tag, uint32_t value, bool renumber = false) {
    PatchTag(file, tag, value, renumber);
    return file;
  };
  const auto cut = [](const std::vector<uint8_t>& file, std::size_t n) {
    return std::vector<uint8_t>(file.begin(), file.begin() + std::ptrdiff_t(n));
  };
  // libtiff writes the pixels first and the directory after them; a copy
  // without its middle keeps the directory but loses pixels.
  const auto withoutPixels = [](std::vector<uint8_t> file) {
    // Starts after the 8-byte header, which holds the byte order and the directory's offset, and
    // stops halfway to leave the directory at the end alone.
    for (std::size_t i = 8; i < file.size() / 2; ++i)
      file[i] = 0;
    return file;
  };

  struct Case {
    const char* name;
    std::vector<uint8_t> data;
  };
  // Most of these are valid files with one entry changed afterwards, so that a single fault is
  // tested at a time and the encoder is never asked to write something it would refuse.
  // Renumbering the colour map leaves a picture that still calls itself a palette one but has no
  // palette.
  const Case cases[] = {
    {"empty", {}},
    {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
    {"byte order only", {'I', 'I', 42, 0}},
    {"directory beyond the end", {'I', 'I', 42, 0, 0xF0, 0xFF, 0xFF, 0x0F}},
    {"directory cut off", cut(good, good.size() - 20)},
    {"zero width", patched(good, TIFFTAG_IMAGEWIDTH, 0)},
    {"strip beyond the end", patched(good, TIFFTAG_STRIPOFFSETS, 0x7FFFFFF0)},
    {"compressed strip cut short", patched(EncodeTiff([] {
                                             TiffFixture g = SmallGrey();
                                             g.compression = COMPRESSION_ADOBE_DEFLATE;
                                             return g;
                                           }()),
                                           TIFFTAG_STRIPBYTECOUNTS, 10)},
    {"LZW strips zeroed", withoutPixels(goodLzw)},
    {"tiles beyond the end", patched(goodTiles, TIFFTAG_TILEOFFSETS, 0x7FFFFFF0)},
    {"tile width not a multiple of 16", patched(EncodeTiff([] {
                                                  TiffFixture g = SmallGrey();
                                                  g.tileWidth = g.tileHeight = 16;
                                                  return g;
                                                }()),
                                                TIFFTAG_TILEWIDTH, 15)},
    {"3-bit grey", patched(good, TIFFTAG_BITSPERSAMPLE, 3)},
    {"unknown photometric", patched(good, TIFFTAG_PHOTOMETRIC, 99)},
    {"unknown compression", patched(good, TIFFTAG_COMPRESSION, 12345)},
    {"palette without colour map", patched(goodPalette, TIFFTAG_COLORMAP, 40000, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(FailsCleanly(DecodeTiff, c.data));
  }
}

struct SizeClaimCase {
  const char* name;
  uint16_t compression;
  uint16_t bits;
  bool tiled;
};

// CCITT group 4 codes only black and white, hence its depth of 1.
const SizeClaimCase SizeClaimCases[] = {
  {"uncompressed", COMPRESSION_NONE, 8, false},
  {"PackBits", COMPRESSION_PACKBITS, 8, false},
  {"LZW", COMPRESSION_LZW, 8, false},
  {"Deflate", COMPRESSION_ADOBE_DEFLATE, 8, false},
  {"Deflate, tiles", COMPRESSION_ADOBE_DEFLATE, 8, true},
  {"CCITT group 4", COMPRESSION_CCITTFAX4, 1, false},
  {"JPEG", COMPRESSION_JPEG, 8, false},
};

// Makes a square picture in a single strip or tile, so that its data has one offset and one byte
// count however large the sides are. A tiled case needs a side that is a multiple of 16, as both
// 16 and 2048 are.
TiffFixture OneStripGrey(const SizeClaimCase& c, uint32_t side, std::function<unsigned(uint32_t, uint32_t)> value)
{
  TiffFixture f;
  f.photometric = c.bits == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
  f.bits = c.bits;
  f.samples = 1;
  f.compression = c.compression;
  f.width = f.height = side;
  f.rowsPerStrip = side;
  if (c.tiled)
    f.tileWidth = f.tileHeight = side;
  // Copies value, because the fixture outlives this call. What the callers' own lambdas capture by
  // reference has to last only until EncodeTiff returns.
  f.value = [value](uint32_t x, uint32_t y, uint16_t) { return value(x, y); };
  return f;
}

// A small file whose directory claims a picture of 20000 x 20000 (a bitmap
// well under the limit) must be refused for want of data, not decoded
// into hundreds of megabytes first.
TEST(TiffDecode, TooLittleDataForTheClaimedSizeFailsBeforeAllocating)
{
  for (const SizeClaimCase& c : SizeClaimCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file =
      EncodeTiff(OneStripGrey(c, 16, [&](uint32_t x, uint32_t y) { return (x * 3 + y) % (1u << c.bits); }));
    // The strip or tile must grow along with the picture; otherwise the directory would claim many
    // strips or tiles and have an entry for only one. 20000 is a multiple of 16, so it is also a
    // valid tile side.
    const uint16_t along = c.tiled ? TIFFTAG_TILEWIDTH : TIFFTAG_ROWSPERSTRIP;
    for (uint16_t tag : {uint16_t(TIFFTAG_IMAGEWIDTH), uint16_t(TIFFTAG_IMAGELENGTH), along})
      PatchTag(file, tag, 20000);
    if (c.tiled)
      PatchTag(file, TIFFTAG_TILELENGTH, 20000);
    std::string message;
    EXPECT_TRUE(FailsCleanly(DecodeTiff, file, &message));
    // libtiff stretches an uncompressed strip's byte count to the claimed
    // size, which then runs past the end of the file.
    EXPECT_EQ(message, c.compression == COMPRESSION_NONE
                         ? "TIFF: the picture data lies beyond the end of the file."
                         : "TIFF: the file holds too little data for a 20000 x 20000 picture.");
  }
}

// Flat pictures are what every method compresses best; each must still be
// taken for what it is, one strip or tile holding the whole picture.
TEST(TiffDecode, LargeFlatPicturesInEveryMethodStillDecode)
{
  for (const SizeClaimCase& c : SizeClaimCases) {
    SCOPED_TRACE(c.name);
    const uint32_t side = 2048;
    // In the 1-bit case 0 means white, as OneStripGrey makes it min-is-white, so 255 is expected
    // below.
    const unsigned level = c.bits == 1 ? 0 : 77;
    const std::vector<uint8_t> file = EncodeTiff(OneStripGrey(c, side, [&](uint32_t, uint32_t) { return level; }));
    PLBmp bmp;
    try {
      DecodeTiff(file.data(), file.size(), bmp);
    } catch (const PLTextException& e) {
      // Caught here so that the report gives the file's size and the remaining methods still run;
      // an exception let through would end the test.
      ADD_FAILURE() << file.size() << " bytes refused: " << e.what();
      continue;
    }
    ASSERT_EQ(bmp.GetWidth(), int(side));
    ASSERT_EQ(bmp.GetHeight(), int(side));
    const int shown = c.bits == 1 ? 255 : int(level);
    const int last = int(side) - 1;
    // The first pixel, the last one and (682, 1023) between them; the last shows that the data was
    // decoded to its end.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{last, last}, std::pair{last / 3, last / 2}})
      EXPECT_TRUE(PixelNear(bmp, x, y, {shown, shown, shown}, c.compression == COMPRESSION_JPEG ? 2 : 0));
  }
}

}  // namespace

}  // namespace Tiff_test
