/*
 * Assembles Photoshop files field by field and checks what DecodePsd makes of them. A test fills
 * in a Psd, whose Build() writes the sections in file order, runs it through Decode() and compares
 * pixels, palette indices or alpha. The good files cover raw and PackBits data in the colour modes
 * the decoder takes. BadCases() starts from two sound pictures and spoils one thing at a time,
 * either in the fields before Build() or in the finished bytes, to pin the error code of each kind
 * of damage.
 */
#include "display/decoders/Decoders.h"
#include "display/plexcept.h"

#include "common/byte_writer.h"
#include "damaged_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Psd_test {

namespace {

// The parts of a PSD file in the order they are written.
struct Psd {
  // The defaults describe a raw 8-bit RGB picture of one pixel, so a test sets only what it is
  // about. Nothing ties image to the other fields: it must be filled to match channels, size,
  // depth and compression, or be wrong on purpose.
  uint16_t channels = 3;
  uint32_t width = 1, height = 1;
  uint16_t depth = 8;
  uint16_t mode = 3;
  Bytes colourData;
  Bytes resources;
  Bytes layers;
  uint16_t compression = 0;
  Bytes image;  // for RLE: the row counts table and the packed rows

  Bytes Build() const
  {
    // Height goes before width. The header takes 26 bytes, so with the three sections empty their
    // lengths lie at offsets 26, 30 and 34, the compression at 38 and the image at 40. BadCases()
    // patches bytes by these offsets.
    ByteWriter b;
    b.Text("8BPS").Be16(1).Repeat(0, 6);
    b.Be16(channels).Be32(height).Be32(width).Be16(depth).Be16(mode);
    b.Be32(uint32_t(colourData.size())).Raw(colourData);
    b.Be32(uint32_t(resources.size())).Raw(resources);
    b.Be32(uint32_t(layers.size())).Raw(layers);
    b.Be16(compression).Raw(image);
    return b.bytes;
  }
};

// PackBits rows with their counts table in front, as Photoshop lays them out.
Bytes RleImage(const std::vector<Bytes>& packedRows)
{
  // The counts of all rows come first, then all the packed rows, so two passes are needed. Rows
  // are listed plane by plane: every row of the first channel, then those of the next.
  ByteWriter b;
  for (const Bytes& row : packedRows)
    b.Be16(unsigned(row.size()));
  for (const Bytes& row : packedRows)
    b.Raw(row);
  return b.bytes;
}

void Decode(const Bytes& file, PLBmp& bmp)
{
  DecodePsd(file.data(), file.size(), bmp);
}

// Arguments follow the order of the pixel's fields, blue first, while the planes in the files
// start with red.
PLPixel32 Bgra(uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255)
{
  return PLPixel32{b, g, r, a};
}

TEST(Psd, RawRgbIsThirtyTwoBitWithOpaqueAlpha)
{
  Psd psd;
  psd.width = 3;
  psd.height = 2;
  // Three planes: all red values, then green, then blue.
  psd.image = {10, 20, 30, 40, 50, 60, 11, 21, 31, 41, 51, 61, 12, 22, 32, 42, 52, 62};
  PLBmp bmp;
  Decode(psd.Build(), bmp);
  // These are assertions so that a bitmap of the wrong size or depth ends the test before any
  // pixel is read from it.
  ASSERT_EQ(bmp.GetWidth(), 3);
  ASSERT_EQ(bmp.GetHeight(), 2);
  ASSERT_EQ(bmp.GetBitsPerPixel(), 32);
  EXPECT_EQ(bmp.GetPixel(0, 0), Bgra(12, 11, 10));
  EXPECT_EQ(bmp.GetPixel(2, 0), Bgra(32, 31, 30));
  // Pixel (1, 1) is sample 1 * 3 + 1 = 4 of each six-byte plane: 50, 51 and 52.
  EXPECT_EQ(bmp.GetPixel(1, 1), Bgra(52, 51, 50));
  EXPECT_FALSE(bmp.HasAlpha());
}

TEST(Psd, RleRgbWithFourthChannelAsAlpha)
{
  Psd psd;
  psd.channels = 4;
  psd.width = 4;
  psd.height = 1;
  psd.compression = 1;
  // In PackBits a control byte n up to 127 copies the next n + 1 bytes, one above 128 repeats the
  // next byte 257 - n times, and 128 does nothing. So 0xFD repeats 4 times, 0xFE 3 times and 0xFF
  // twice.
  psd.image = RleImage({
    {0xFD, 200},              // red: 200 four times
    {0x03, 1, 2, 3, 4},       // green: literal
    {0x01, 9, 8, 0xFF, 7},    // blue: literal then a run of two
    {0x80, 0xFE, 128, 0, 5},  // alpha: a no-op, a run of three, a literal
  });
  PLBmp bmp;
  Decode(psd.Build(), bmp);
  ASSERT_EQ(bmp.GetBitsPerPixel(), 32);
  EXPECT_TRUE(bmp.HasAlpha());
  EXPECT_EQ(bmp.GetPixel(0, 0), Bgra(9, 1, 200, 128));
  EXPECT_EQ(bmp.GetPixel(1, 0), Bgra(8, 2, 200, 128));
  EXPECT_EQ(bmp.GetPixel(2, 0), Bgra(7, 3, 200, 128));
  EXPECT_EQ(bmp.GetPixel(3, 0), Bgra(7, 4, 200, 5));
}

TEST(Psd, SixteenBitGreyKeepsTheHighByteOverAGreyRamp)
{
  Psd psd;
  psd.channels = 1;
  psd.mode = 1;
  psd.depth = 16;
  psd.width = 3;
  psd.height = 2;
  psd.compression = 1;
  // Packing works on bytes, not samples: a row of three 16-bit samples unpacks to six bytes, and
  // 0xFB is a run of 257 - 251 = 6.
  psd.image = RleImage({
    {0x05, 0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00}, {0xFB, 0x7F},  // six bytes of 0x7F: three samples of 0x7F7F
  });
  PLBmp bmp;
  Decode(psd.Build(), bmp);
  ASSERT_EQ(bmp.GetBitsPerPixel(), 8);
  EXPECT_EQ(bmp.GetLine(0)[0], 0x12);
  EXPECT_EQ(bmp.GetLine(0)[1], 0xAB);
  EXPECT_EQ(bmp.GetLine(0)[2], 0xFF);
  EXPECT_EQ(bmp.GetLine(1)[2], 0x7F);
  EXPECT_EQ(bmp.GetPixel(1, 0), Bgra(0xAB, 0xAB, 0xAB));
}

TEST(Psd, SixteenBitRgbRaw)
{
  Psd psd;
  psd.depth = 16;
  psd.width = 2;
  // The low byte is dropped, not rounded: red 0x10FF gives 0x10, not 0x11.
  psd.image = {0x10, 0xFF, 0x20, 0x00, 0x30, 0x01, 0x40, 0x02, 0x50, 0x03, 0x60, 0x04};
  PLBmp bmp;
  Decode(psd.Build(), bmp);
  EXPECT_EQ(bmp.GetPixel(0, 0), Bgra(0x50, 0x30, 0x10));
  EXPECT_EQ(bmp.GetPixel(1, 0), Bgra(0x60, 0x40, 0x20));
}

TEST(Psd, CmykIsStoredInvertedAndMixedToRgb)
{
  Psd psd;
  psd.channels = 4;
  psd.mode = 4;
  psd.width = 3;
  // Pixel 0: no ink at all. Pixel 1: full cyan. Pixel 2: half black over yellow.
  psd.image = {255, 0, 255, 255, 255, 255, 255, 255, 0, 255, 255, 128};
  PLBmp bmp;
  Decode(psd.Build(), bmp);
  ASSERT_EQ(bmp.GetBitsPerPixel(), 32);
  EXPECT_EQ(bmp.GetPixel(0, 0), Bgra(255, 255, 255));
  EXPECT_EQ(bmp.GetPixel(1, 0), Bgra(255, 255, 0));
  EXPECT_EQ(bmp.GetPixel(2, 0), Bgra(0, 128, 128));
  EXPECT_FALSE(bmp.HasAlpha());
}

TEST(Psd, IndexedUsesTheColourModeTable)
{
  Psd psd;
  psd.channels = 1;
  psd.mode = 2;
  psd.width = 2;
  // The table holds 256 reds, then 256 greens, then 256 blues, so entry i is found at i, 256 + i
  // and 512 + i. Entry 255 tests the last red, next to the first green.
  psd.colourData.assign(768, 0);
  psd.colourData[5] = 100;        // red of entry 5
  psd.colourData[256 + 5] = 150;  // green
  psd.colourData[512 + 5] = 250;  // blue
  psd.colourData[255] = 7;
  psd.image = {5, 255};
  PLBmp bmp;
  Decode(psd.Build(), bmp);
  ASSERT_EQ(bmp.GetBitsPerPixel(), 8);
  EXPECT_EQ(bmp.GetLine(0)[0], 5);
  EXPECT_EQ(bmp.GetPixel(0, 0), Bgra(250, 150, 100));
  EXPECT_EQ(bmp.GetPixel(1, 0), Bgra(0, 0, 7));
}

TEST(Psd, BitmapModeIsOneBitWithZeroWhite)
{
  Psd psd;
  psd.channels = 1;
  psd.mode = 0;
  psd.depth = 1;
  psd.width = 10;
  psd.height = 2;
  psd.compression = 1;
  // Ten pixels take two bytes a row, highest bit first, and a set bit is black. 0xA0 is 1010 0000,
  // making pixels 0 and 2 black and pixel 1 white; 0xC0 blackens pixels 8 and 9. The second row is
  // two zero bytes, all white.
  psd.image = RleImage({{0x01, 0xA0, 0xC0}, {0xFF, 0x00}});
  PLBmp bmp;
  Decode(psd.Build(), bmp);
  ASSERT_EQ(bmp.GetBitsPerPixel(), 1);
  ASSERT_EQ(bmp.GetWidth(), 10);
  const PLPixel32 white = Bgra(255, 255, 255), black = Bgra(0, 0, 0);
  EXPECT_EQ(bmp.GetPixel(0, 0), black);
  EXPECT_EQ(bmp.GetPixel(1, 0), white);
  EXPECT_EQ(bmp.GetPixel(2, 0), black);
  EXPECT_EQ(bmp.GetPixel(8, 0), black);
  EXPECT_EQ(bmp.GetPixel(9, 0), black);
  EXPECT_EQ(bmp.GetPixel(9, 1), white);
}

TEST(Psd, SkipsResourcesLayersAndDuotoneInksToReachTheComposite)
{
  Psd psd;
  psd.channels = 2;  // an extra spot channel after the grey is not shown
  psd.mode = 8;
  psd.width = 2;
  psd.colourData = Bytes(40, 0xEE);
  psd.resources = {'8', 'B', 'I', 'M', 0x03, 0xED, 0, 0, 0, 0, 0, 4, 1, 2, 3, 4};
  // The odd length matters: a skip that rounded it up to an even one would miss the compression
  // field by a byte.
  psd.layers = Bytes(27, 0xAA);
  psd.image = {33, 66, 1, 2};
  PLBmp bmp;
  Decode(psd.Build(), bmp);
  ASSERT_EQ(bmp.GetBitsPerPixel(), 8);
  EXPECT_EQ(bmp.GetPixel(0, 0), Bgra(33, 33, 33));
  EXPECT_EQ(bmp.GetPixel(1, 0), Bgra(66, 66, 66));
}

std::vector<DamagedFile> BadCases()
{
  std::vector<DamagedFile> cases;
  // Takes the Psd by value and builds it at once, so the caller can go on changing its own copy.
  const auto add = [&](const char* name, Psd psd, int code) { cases.push_back({name, psd.Build(), code}); };
  const Psd rgb2x2 = [] {
    Psd p;
    p.width = p.height = 2;
    // 2 x 2 pixels in three channels: exactly the 12 bytes the picture needs.
    p.image = Bytes(12, 1);
    return p;
  }();
  Psd rleGrey;
  rleGrey.channels = 1;
  rleGrey.mode = 1;
  rleGrey.width = 4;
  rleGrey.compression = 1;

  cases.push_back({"empty", {}, PL_ERREND_OF_FILE});
  cases.push_back({"signature-only", {'8', 'B', 'P', 'S'}, PL_ERREND_OF_FILE});
  {
    Bytes b = rgb2x2.Build();
    b[0] = 'X';
    cases.push_back({"wrong-signature", b, PL_ERRWRONG_SIGNATURE});
  }
  {
    Bytes b = rgb2x2.Build();
    b[5] = 2;  // the large-document variant
    cases.push_back({"version-2", b, PL_ERRFORMAT_NOT_SUPPORTED});
  }
  {
    Bytes b = rgb2x2.Build();
    b.resize(20);
    cases.push_back({"header-cut", b, PL_ERREND_OF_FILE});
  }
  // Each case below starts again from a sound picture, so that only its own change can be the
  // ground for the refusal.
  Psd p = rgb2x2;
  p.mode = 9;
  add("lab-mode", p, PL_ERRFORMAT_NOT_SUPPORTED);
  p = rgb2x2;
  p.mode = 7;
  add("multichannel-mode", p, PL_ERRFORMAT_NOT_SUPPORTED);
  p = rgb2x2;
  p.mode = 5;
  add("unknown-mode", p, PL_ERRFORMAT_NOT_SUPPORTED);
  p = rgb2x2;
  p.depth = 32;
  add("32-bit-channels", p, PL_ERRFORMAT_NOT_SUPPORTED);
  p = rgb2x2;
  p.depth = 1;
  add("1-bit-rgb", p, PL_ERRFORMAT_NOT_SUPPORTED);
  p = rgb2x2;
  p.channels = 0;
  add("no-channels", p, PL_ERRCORRUPT);
  p = rgb2x2;
  p.channels = 57;
  add("too-many-channels", p, PL_ERRCORRUPT);
  p = rgb2x2;
  p.channels = 2;
  add("rgb-with-two-channels", p, PL_ERRCORRUPT);
  p = rgb2x2;
  p.width = 0;
  add("zero-width", p, PL_ERRCORRUPT);
  p = rgb2x2;
  // One more than the 30000 the format allows a side; the next case uses 30000 itself and has to
  // fail for its missing data instead.
  p.height = 30001;
  add("height-too-large", p, PL_ERRCORRUPT);
  p = rgb2x2;
  // Three planes of 30000 x 30000 come to 2.7 * 10^9 bytes, past what a signed 32-bit size holds.
  p.width = p.height = 30000;
  add("huge-raw-picture-with-tiny-data", p, PL_ERREND_OF_FILE);
  p = rgb2x2;
  p.image.resize(11);
  add("raw-data-cut", p, PL_ERREND_OF_FILE);
  p = rgb2x2;
  p.compression = 2;
  add("zip-compression", p, PL_ERRFORMAT_NOT_SUPPORTED);
  p = rgb2x2;
  p.compression = 9;
  add("unknown-compression", p, PL_ERRCORRUPT);
  p = rgb2x2;
  p.mode = 2;
  p.channels = 1;
  p.colourData = Bytes(767, 0);
  add("indexed-table-short", p, PL_ERRCORRUPT);
  p = rgb2x2;
  p.mode = 2;
  p.channels = 1;
  p.depth = 16;
  p.colourData = Bytes(768, 0);
  add("indexed-16-bit", p, PL_ERRFORMAT_NOT_SUPPORTED);
  {
    Bytes b = rgb2x2.Build();
    // This is the lowest byte of the big-endian length, making it 64 where only 22 bytes follow.
    b[26 + 3] = 0x40;  // colour mode data length far past the end
    cases.push_back({"colour-data-length-past-end", b, PL_ERREND_OF_FILE});
  }
  {
    Bytes b = rgb2x2.Build();
    b[30] = 0x7F;  // resources length
    cases.push_back({"resources-length-past-end", b, PL_ERREND_OF_FILE});
  }
  {
    Bytes b = rgb2x2.Build();
    SetBe32(b, 34, 0xFFFFFFFF);  // layer section length
    cases.push_back({"layer-length-past-end", b, PL_ERREND_OF_FILE});
  }
  p = rleGrey;
  // The row is four pixels wide. Five literals or a run of six pass its end and three pixels leave
  // it short, all of which is corrupt; a literal that announces four bytes and has three is cut
  // data.
  p.image = RleImage({{0x04, 1, 2, 3, 4, 5}});
  add("rle-literal-passes-row", p, PL_ERRCORRUPT);
  p = rleGrey;
  p.image = RleImage({{0xFB, 9}});
  add("rle-run-passes-row", p, PL_ERRCORRUPT);
  p = rleGrey;
  p.image = RleImage({{0x01, 1, 2, 0x00, 3}});
  add("rle-row-short", p, PL_ERRCORRUPT);
  p = rleGrey;
  p.image = RleImage({{0x03, 1, 2, 3}});
  add("rle-literal-cut-inside-row", p, PL_ERREND_OF_FILE);
  p = rleGrey;
  // The table promises a row of 8 bytes, but only two follow it.
  p.image = {0x00, 0x08, 0xFD, 1};
  add("rle-count-past-end", p, PL_ERREND_OF_FILE);
  p = rleGrey;
  p.image = {0x00};
  add("rle-count-table-cut", p, PL_ERREND_OF_FILE);
  p = rleGrey;
  p.image = RleImage({{0x80}});
  add("rle-row-too-short-for-width", p, PL_ERRCORRUPT);
  p = rleGrey;
  p.width = p.height = 30000;
  // The counts alone would take 30000 * 2 = 60000 bytes, so the table's 8 bytes already show that
  // the file is cut.
  p.image = Bytes(8, 0);
  add("huge-rle-picture-with-tiny-table", p, PL_ERREND_OF_FILE);
  return cases;
}

TEST(Psd, DamagedFilesFailCleanly)
{
  ExpectEachRefused(DecodePsd, BadCases(), "PSD");
}

TEST(Psd, UnsupportedVariantsSayWhatIsMissing)
{
  Psd p;
  p.mode = 9;
  // Three bytes fill the one pixel, so the colour mode is all there is to object to.
  p.image = Bytes(3, 0);
  const Bytes file = p.Build();
  PLBmp bmp;
  try {
    DecodePsd(file.data(), file.size(), bmp);
    FAIL() << "Lab accepted";
  } catch (const PLTextException& e) {
    EXPECT_EQ(e.GetCode(), PL_ERRFORMAT_NOT_SUPPORTED);
    EXPECT_STREQ(e.what(), "PSD: Lab colour pictures are not supported.");
  }
}

}  // namespace

}  // namespace Psd_test
