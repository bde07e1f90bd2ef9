/*
 * Builds small pictures in memory and checks that DecodePict either reproduces known pixels or
 * refuses the data with a given error code. PictBuilder's constructor writes the picture header,
 * chained calls append opcodes with their data, and Build closes the stream; Literal and Counted
 * prepare packed rows for it. Good pictures go through Decode and are compared by RowIs or
 * GetPixel, while BadCases pairs each damaged one with the code it must produce. Version1Bitmap
 * and Version2Indexed serve several tests, so changing their layout also changes the bytes that
 * the signature and truncation tests patch or cut.
 */
#include "display/decoders/Decoders.h"
#include "display/plexcept.h"

#include "common/byte_writer.h"
#include "damaged_files.h"
#include "pixel_match.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace Pict_test {

namespace {

struct Rect {
  int top, left, bottom, right;
};

// Writes a picture opcode by opcode: one-byte opcodes for version 1, two-byte
// word-aligned ones for version 2.
class PictBuilder {
public:
  explicit PictBuilder(int version, Rect frame = {0, 0, 1, 1}) : m_Version(version)
  {
    // The size word takes bytes 0 and 1 and the frame bytes 2 to 9, so the version opcode starts
    // at byte 10 in both versions. LooksLikePictWeighsVersionAndFrame patches bytes by these
    // offsets.
    U16(0);  // picture size, which readers must not trust
    Frame(frame);
    if (version == 1) {
      Raw({0x11, 0x01});
    } else {
      // These four bytes bring the stream to 14, an even offset, so the Op call that follows adds
      // no padding.
      Raw({0x00, 0x11, 0x02, 0xFF});
      Op(0x0C00);
      Raw({0xFF, 0xFF, 0xFF, 0xFF});  // plain version 2 header
      Fixed(frame.left).Fixed(frame.top).Fixed(frame.right).Fixed(frame.bottom).U32(0);
    }
  }

  PictBuilder& Op(unsigned opcode)
  {
    if (m_Version == 1) {
      U8(opcode);
    } else {
      // Padding is decided when the next opcode is written, not when data ends, so callers can
      // append odd-length data and leave alignment to the next Op or Build. The offset counts from
      // the picture's first byte; the 512-byte file header is even and does not disturb it.
      if (m_Out.Size() & 1)
        U8(0);
      U16(opcode);
    }
    return *this;
  }
  PictBuilder& U8(unsigned v)
  {
    m_Out.U8(v);
    return *this;
  }
  PictBuilder& U16(unsigned v)
  {
    m_Out.Be16(v);
    return *this;
  }
  PictBuilder& U32(uint32_t v)
  {
    m_Out.Be32(v);
    return *this;
  }
  // A 16.16 number with a zero fraction: 72 is written as 00 48 00 00. Negative values wrap on the
  // conversion to unsigned, and their low 16 bits are the two's complement form, so -32000 is
  // 0x8300.
  PictBuilder& Fixed(int v) { return U16(unsigned(v)).U16(0); }
  PictBuilder& Raw(std::initializer_list<uint8_t> bytes) { return Raw(Bytes(bytes)); }
  PictBuilder& Raw(const Bytes& bytes)
  {
    m_Out.Raw(bytes);
    return *this;
  }
  PictBuilder& Frame(Rect r)
  {
    return U16(unsigned(r.top)).U16(unsigned(r.left)).U16(unsigned(r.bottom)).U16(unsigned(r.right));
  }

  // rowBytes, bounds and the rest of a pixel map as pictures store it.
  PictBuilder& PixMap(unsigned rowBytes, Rect bounds, unsigned packType, unsigned pixelSize, unsigned cmpCount)
  {
    // The top bit of rowBytes tells a pixel map from a plain bit map. Tests that want a bit map
    // write rowBytes and bounds themselves without that bit, as Version1Bitmap does.
    U16(0x8000 | rowBytes).Frame(bounds);
    U16(0).U16(packType).U32(0).Fixed(72).Fixed(72);
    // Depths above 8 are direct colour and get pixel type 16; the others are indexed, get type 0
    // and use the whole pixel as their single component.
    U16(pixelSize > 8 ? 16 : 0).U16(pixelSize).U16(cmpCount).U16(pixelSize > 8 ? 8 : pixelSize);
    return U32(0).U32(0).U32(0);
  }
  struct Entry {
    unsigned value;
    uint8_t r, g, b;
  };
  PictBuilder& ColourTable(std::initializer_list<Entry> entries, bool byPosition = false)
  {
    // The count is stored as entries minus one, so the list must not be empty or the subtraction
    // wraps. With the 0x8000 flag an entry's place in the list is its index; without it the value
    // field is.
    U32(0).U16(byPosition ? 0x8000 : 0).U16(unsigned(entries.size() - 1));
    // Components are 16 bits wide. Multiplying by 0x101 repeats the byte, so 200 (0xC8) becomes
    // 0xC8C8 and the high byte still gives back 200.
    for (const Entry& e : entries)
      U16(e.value).U16(e.r * 0x101u).U16(e.g * 0x101u).U16(e.b * 0x101u);
    return *this;
  }
  // srcRect, dstRect and the transfer mode.
  PictBuilder& Placement(Rect src, Rect dst) { return Frame(src).Frame(dst).U16(0); }

  Bytes Build(bool fileHeader = false)
  {
    // The end opcode goes into the builder's own buffer, so a second Build on the same object
    // would yield a picture with two of them. In version 2 this call also pads rows of odd total
    // length.
    Op(0x00FF);
    return ByteWriter().Repeat(0, fileHeader ? 512 : 0).Raw(m_Out.bytes).bytes;
  }

private:
  int m_Version;
  ByteWriter m_Out;
};

// Literal-only PackBits, for rows whose runs do not matter to a test.
Bytes Literal(const Bytes& row)
{
  Bytes out;
  // A PackBits control byte n from 0 to 127 announces n + 1 literal bytes, so 128 is the longest
  // piece. A row of 300 bytes becomes pieces of 128, 128 and 44, which is 303 bytes with the three
  // control bytes.
  for (std::size_t i = 0; i < row.size(); i += 128) {
    const std::size_t n = std::min<std::size_t>(128, row.size() - i);
    out.push_back(uint8_t(n - 1));
    out.insert(out.end(), row.begin() + std::ptrdiff_t(i), row.begin() + std::ptrdiff_t(i + n));
  }
  return out;
}
// A packed row with its one-byte count in front.
Bytes Counted(const Bytes& packed)
{
  // The count has only one byte, so the packed row must not exceed 255 bytes. Rows whose rowBytes
  // is over 250 need a two-byte count, which their tests write by hand.
  Bytes out{uint8_t(packed.size())};
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

const PLPixel32 White = Rgb(255, 255, 255), Black = Rgb(0, 0, 0);

void Decode(const Bytes& file, PLBmp& bmp)
{
  DecodePict(file.data(), file.size(), bmp);
}

::testing::AssertionResult RowIs(const PLBmp& bmp, int y, std::initializer_list<PLPixel32> expected)
{
  // The width is compared first because the loop below reads one pixel per expected value. The row
  // number is not checked, so callers must know that y lies inside the bitmap.
  if (bmp.GetWidth() != int(expected.size()))
    return ::testing::AssertionFailure() << "width " << bmp.GetWidth() << ", expected " << expected.size();
  int x = 0;
  for (const PLPixel32& want : expected) {
    const PLPixel32 got = bmp.GetPixel(x, y);
    if (!(got == want))
      return ::testing::AssertionFailure()
             << "pixel (" << x << ", " << y << ") is b" << int(got.b) << " g" << int(got.g) << " r" << int(got.r)
             << " a" << int(got.a) << ", expected b" << int(want.b) << " g" << int(want.g) << " r" << int(want.r);
    ++x;
  }
  return ::testing::AssertionSuccess();
}

// Version 1: a 16 x 2 bit map, packed because its rows are 8 bytes wide,
// after opcodes of odd lengths that version 1 does not pad.
Bytes Version1Bitmap()
{
  PictBuilder p(1, {0, 0, 2, 16});
  // A region's size word counts itself: 2 bytes for the size plus 8 for the rectangle make 10.
  p.Op(0x01).U16(10).Frame({0, 0, 2, 16});    // clip region
  p.Op(0x04).U8(1);                           // text face, one byte
  p.Op(0xA1).U16(100).U16(3).Raw({1, 2, 3});  // long comment
  // With the odd-length data before it this opcode lands at offset 33, where a reader that aligned
  // version 1 opcodes would miss it. The rowBytes of 8 lacks the pixel map bit, so no colour table
  // follows and set bits are black.
  p.Op(0x98).U16(8).Frame({0, 0, 2, 16}).Placement({0, 0, 2, 16}, {0, 0, 2, 16});
  // A control byte above 0x80 repeats the next byte 257 - n times, so 0xFF gives two copies. That
  // unpacks to 2 bytes although rowBytes is 8: 16 one-bit pixels need no more, and the decoder
  // must accept it.
  p.Raw(Counted({0xFF, 0xF0}));  // F0 twice
  p.Raw(Counted({0x01, 0x80, 0x01}));
  return p.Build();
}

TEST(Pict, Version1PackedBitMap)
{
  for (const bool header : {false, true}) {
    SCOPED_TRACE(header ? "with the 512-byte header" : "without header");
    Bytes file = Version1Bitmap();
    if (header)
      file.insert(file.begin(), 512, 0);
    EXPECT_TRUE(LooksLikePict(file.data(), file.size()));
    PLBmp bmp;
    Decode(file, bmp);
    ASSERT_EQ(bmp.GetWidth(), 16);
    ASSERT_EQ(bmp.GetHeight(), 2);
    // Even a one-bit source must come out as a 32-bit bitmap.
    ASSERT_EQ(bmp.GetBitsPerPixel(), 32);
    const PLPixel32 B = Black, W = White;
    EXPECT_TRUE(RowIs(bmp, 0, {B, B, B, B, W, W, W, W, B, B, B, B, W, W, W, W}));
    EXPECT_TRUE(RowIs(bmp, 1, {B, W, W, W, W, W, W, W, W, W, W, W, W, W, W, B}));
  }
}

// Version 2: an 8 x 2 picture of 8-bit pixels whose frame does not start at
// the origin, with a colour table listed by value out of order.
Bytes Version2Indexed(bool header)
{
  const Rect frame{10, 20, 12, 28};
  PictBuilder p(2, frame);
  p.Op(0x001E);
  p.Op(0x0098).PixMap(8, {0, 0, 2, 8}, 0, 8, 1);
  // The indices 7, 0 and 255 are matched by value, so a reader that took entries by position would
  // give index 0 the colour meant for 7.
  p.ColourTable({{7, 200, 100, 50}, {0, 0, 0, 0}, {255, 1, 2, 3}});
  p.Placement({0, 0, 2, 8}, frame);
  // 0xFD is 257 - 253 = 4 copies of index 7, and 0x03 announces four literal indices. Together
  // they fill the 8-byte row.
  p.Raw(Counted({0xFD, 7, 0x03, 0, 255, 7, 0}));  // 7 x4, then 0 255 7 0
  p.Raw(Counted({0xF9, 255}));                    // 255 x8
  return p.Build(header);
}

TEST(Pict, Version2IndexedPixMapWithColourTable)
{
  for (const bool header : {false, true}) {
    SCOPED_TRACE(header ? "with the 512-byte header" : "without header");
    const Bytes file = Version2Indexed(header);
    EXPECT_TRUE(LooksLikePict(file.data(), file.size()));
    PLBmp bmp;
    Decode(file, bmp);
    ASSERT_EQ(bmp.GetHeight(), 2);
    const PLPixel32 A = Rgb(200, 100, 50), Z = Rgb(0, 0, 0), F = Rgb(1, 2, 3);
    EXPECT_TRUE(RowIs(bmp, 0, {A, A, A, A, Z, F, A, Z}));
    EXPECT_TRUE(RowIs(bmp, 1, {F, F, F, F, F, F, F, F}));
  }
}

// Rows over 250 bytes count their packed bytes in two; the region form
// carries a mask region before its rows.
TEST(Pict, WideRowsWithMaskRegion)
{
  const Rect r{0, 0, 2, 300};
  PictBuilder p(2, r);
  // A rowBytes of 300 is what calls for the two-byte row counts used below.
  p.Op(0x0099).PixMap(300, r, 0, 8, 1);
  p.ColourTable({{0, 0, 0, 0}, {1, 9, 8, 7}, {44, 4, 4, 4}});
  p.Placement(r, r).U16(10).Frame(r);
  // The first two bytes are the count, 6. Each 0x81 stands for 257 - 129 = 128 copies and 0xD5 for
  // 257 - 213 = 44, which adds up to 300 pixels.
  p.Raw({0x00, 0x06, 0x81, 1, 0x81, 1, 0xD5, 1});  // 128 + 128 + 44 of index 1
  Bytes row1(300);
  for (std::size_t i = 0; i < row1.size(); ++i)
    row1[i] = uint8_t(i);
  const Bytes packed = Literal(row1);
  // The literal row packs to 303 bytes, or 0x012F, so the high byte of the count matters as well.
  p.U16(unsigned(packed.size())).Raw(packed);
  PLBmp bmp;
  Decode(p.Build(), bmp);
  ASSERT_EQ(bmp.GetWidth(), 300);
  EXPECT_EQ(bmp.GetPixel(0, 0), Rgb(9, 8, 7));
  EXPECT_EQ(bmp.GetPixel(299, 0), Rgb(9, 8, 7));
  // Row 1 holds the column number modulo 256, so column 257 has index 1 and column 256 has index
  // 0. Only columns whose index is in the three-entry table are checked.
  EXPECT_EQ(bmp.GetPixel(257, 1), Rgb(9, 8, 7));
  EXPECT_EQ(bmp.GetPixel(44, 1), Rgb(4, 4, 4));
  EXPECT_EQ(bmp.GetPixel(256, 1), Rgb(0, 0, 0));
}

TEST(Pict, DirectThirtyTwoBitComponentPlanes)
{
  struct Case {
    const char* name;
    unsigned cmpCount;
    Bytes row0, row1;
  };
  // Three pixels per row, rows of 12 bytes so they are packed by component.
  const Case cases[] = {
    {"three planes", 3, Literal({10, 20, 30, 40, 50, 60, 70, 80, 90}), {0xFE, 255, 0xFE, 0, 0xFE, 128}},
    {"pad plane first",
     4,
     Literal({0, 0, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90}),
     {0xFE, 0, 0xFE, 255, 0xFE, 0, 0xFE, 128}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PictBuilder p(2, {0, 0, 2, 3});
    // The long 0xFF stands where the pixel map's base address goes; direct pictures carry it and
    // have no colour table. rowBytes stays at 12, four bytes a pixel, even when only three planes
    // of 3 bytes are stored.
    p.Op(0x009A).U32(0xFF).PixMap(12, {0, 0, 2, 3}, 4, 32, c.cmpCount).Placement({0, 0, 2, 3}, {0, 0, 2, 3});
    p.Raw(Counted(c.row0)).Raw(Counted(c.row1));
    PLBmp bmp;
    Decode(p.Build(), bmp);
    EXPECT_TRUE(RowIs(bmp, 0, {Rgb(10, 40, 70), Rgb(20, 50, 80), Rgb(30, 60, 90)}));
    EXPECT_TRUE(RowIs(bmp, 1, {Rgb(255, 0, 128), Rgb(255, 0, 128), Rgb(255, 0, 128)}));
    // The fourth plane is padding, so it must not turn into an alpha channel, not even when all
    // its bytes are zero.
    EXPECT_FALSE(bmp.HasAlpha());
  }
}

TEST(Pict, DirectThirtyTwoBitUnpackedLayouts)
{
  struct Case {
    const char* name;
    unsigned rowBytes, packType;
    int width;
    Bytes data;
  };
  const Case cases[] = {
    // Rows under 8 bytes are never packed: x R G B per pixel.
    {"narrow row", 4, 4, 1, {0, 10, 20, 30, 0, 40, 50, 60}},
    {"packType 1", 8, 1, 2, {0, 10, 20, 30, 0, 1, 2, 3, 0, 40, 50, 60, 0, 4, 5, 6}},
    {"packType 2, pad removed", 8, 2, 2, {10, 20, 30, 1, 2, 3, 40, 50, 60, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Rect r{0, 0, 2, c.width};
    PictBuilder p(2, r);
    // The pixel data goes in without row counts, since none of these layouts is packed. For
    // packType 2 each row holds 2 x 3 = 6 bytes although rowBytes says 8.
    p.Op(0x009A).U32(0xFF).PixMap(c.rowBytes, r, c.packType, 32, 3).Placement(r, r).Raw(c.data);
    PLBmp bmp;
    Decode(p.Build(), bmp);
    if (c.width == 1) {
      EXPECT_TRUE(RowIs(bmp, 0, {Rgb(10, 20, 30)}));
      EXPECT_TRUE(RowIs(bmp, 1, {Rgb(40, 50, 60)}));
    } else {
      EXPECT_TRUE(RowIs(bmp, 0, {Rgb(10, 20, 30), Rgb(1, 2, 3)}));
      EXPECT_TRUE(RowIs(bmp, 1, {Rgb(40, 50, 60), Rgb(4, 5, 6)}));
    }
  }
}

TEST(Pict, DirectSixteenBitPixelsRunByWord)
{
  // x555: 0x7C00 red, 0x03E0 green, 0x001F blue, 0x4210 = 16,16,16.
  PictBuilder p(2, {0, 0, 1, 4});
  p.Op(0x009A).U32(0xFF).PixMap(8, {0, 0, 1, 4}, 3, 16, 3).Placement({0, 0, 1, 4}, {0, 0, 1, 4});
  // Control bytes count 16-bit words here: 0x01 is followed by two words, four bytes, and 0xFF
  // repeats the word 0x4210 twice. A component of 16 out of 31 widens to 132 in 8 bits.
  p.Raw(Counted({0x01, 0x7C, 0x00, 0x03, 0xE0, 0xFF, 0x42, 0x10}));  // two literal words, one run of two
  PLBmp bmp;
  Decode(p.Build(), bmp);
  EXPECT_TRUE(RowIs(bmp, 0, {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(132, 132, 132), Rgb(132, 132, 132)}));
}

TEST(Pict, SmallIndexedDepthsUnpacked)
{
  struct Case {
    unsigned pixelSize;
    uint8_t row;
  };
  // Four pixels with indices 0, 1, 2, 3 (1 bit: 0, 1, 0, 1).
  for (const Case c : {Case{1, 0x50}, Case{2, 0x1B}, Case{4, 0x01}}) {
    SCOPED_TRACE(testing::Message() << c.pixelSize << "-bit pixels");
    const Rect r{0, 0, 1, 4};
    PictBuilder p(2, r);
    p.Op(0x0090).PixMap(2, r, 0, c.pixelSize, 1);
    p.ColourTable({{0, 10, 10, 10}, {1, 20, 20, 20}, {2, 30, 30, 30}, {3, 40, 40, 40}}, true);
    p.Placement(r, r).U8(c.row).U8(c.pixelSize == 4 ? 0x23 : 0);
    PLBmp bmp;
    Decode(p.Build(), bmp);
    const PLPixel32 i0 = Rgb(10, 10, 10), i1 = Rgb(20, 20, 20), i2 = Rgb(30, 30, 30), i3 = Rgb(40, 40, 40);
    if (c.pixelSize == 1)
      EXPECT_TRUE(RowIs(bmp, 0, {i0, i1, i0, i1}));
    else
      EXPECT_TRUE(RowIs(bmp, 0, {i0, i1, i2, i3}));
  }
}

// A 2 x 2 direct image drawn at different places of a 4 x 3 frame.
TEST(Pict, DestinationIsPlacedInTheFrameClippedAndScaled)
{
  struct Case {
    const char* name;
    Rect dst;
    std::vector<std::vector<int>> expected;
  };
  // Pixels: 1 2 / 3 4 ; 0 is the white the picture starts from.
  const Case cases[] = {
    {"offset", {11, 22, 13, 24}, {{0, 0, 0, 0}, {0, 0, 1, 2}, {0, 0, 3, 4}}},
    {"passes the right and bottom", {12, 23, 14, 25}, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}}},
    {"passes the left and top", {9, 19, 11, 21}, {{4, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
    {"doubled", {10, 20, 13, 24}, {{1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 4, 4}}},
    {"far outside", {-30000, -30000, -29990, -29990}, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
  };
  const PLPixel32 colours[] = {White, Rgb(1, 1, 1), Rgb(2, 2, 2), Rgb(3, 3, 3), Rgb(4, 4, 4)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PictBuilder p(2, {10, 20, 13, 24});
    // Bounds and source rectangle both start at 5, 5, so the decoder has to subtract the bounds'
    // origin before it indexes the pixel data.
    p.Op(0x009A).U32(0xFF).PixMap(8, {5, 5, 7, 7}, 1, 32, 3).Placement({5, 5, 7, 7}, c.dst);
    p.Raw({0, 1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3, 0, 4, 4, 4});
    PLBmp bmp;
    Decode(p.Build(), bmp);
    ASSERT_EQ(bmp.GetWidth(), 4);
    ASSERT_EQ(bmp.GetHeight(), 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x)
        EXPECT_EQ(bmp.GetPixel(x, y), colours[c.expected[std::size_t(y)][std::size_t(x)]]) << x << ", " << y;
  }
}

// Every kind of opcode we step over, then an image: if any length is wrong
// the image is read from the wrong place.
TEST(Pict, StepsOverOpcodesItDoesNotDraw)
{
  PictBuilder p(2, {0, 0, 1, 2});
  p.Op(0x0001).U16(12).Frame({0, 0, 1, 2}).U16(0);  // clip region with a little body
  p.Op(0x0004).U8(1);                               // odd length: padded
  p.Op(0x0003).U16(3).Op(0x000D).U16(12).Op(0x0010).Raw(Bytes(8, 1));
  p.Op(0x001A).Raw(Bytes(6, 0)).Op(0x001C).Op(0x001F).Raw(Bytes(6, 0)).Op(0x0017);
  // Type 2 has the 8-byte pattern followed only by a 6-byte colour. Type 1 on the next lines has a
  // whole pixel map, colour table and rows: 2 rows of 2 bytes, unpacked because they are under 8
  // bytes wide.
  p.Op(0x0013).U16(2).Raw(Bytes(8, 0)).Raw(Bytes(6, 9));                  // pen colour pattern
  p.Op(0x0012).U16(1).Raw(Bytes(8, 0)).PixMap(2, {0, 0, 2, 8}, 0, 1, 1);  // background pixel pattern
  p.ColourTable({{0, 0, 0, 0}, {1, 9, 9, 9}}).Raw({0xAA, 0x55, 0x55, 0xAA});
  p.Op(0x0028).U32(0).U8(3).Raw({'a', 'b', 'c'});
  p.Op(0x0029).U8(5).U8(2).Raw({'h', 'i'});
  p.Op(0x002B).U8(1).U8(1).U8(1).Raw({'x'});
  // The length word covers what follows it: 2 bytes of font number, 1 of name length and 2 of name
  // make 5.
  p.Op(0x002C).U16(5).U16(3).U8(2).Raw({'A', 'B'});
  p.Op(0x0031).Frame({0, 0, 1, 2}).Op(0x0039).Op(0x0060).Raw(Bytes(12, 0)).Op(0x0068).U32(0);
  p.Op(0x0071).U16(14).Frame({0, 0, 1, 2}).U32(0);  // polygon
  p.Op(0x0081).U16(10).Frame({0, 0, 1, 2});         // region
  p.Op(0x0092).U16(3).Raw({1, 2, 3});
  p.Op(0x00A0).U16(5);
  p.Op(0x00A1).U16(100).U16(5).Raw({1, 2, 3, 4, 5});
  p.Op(0x00A5).U16(1).U8(0);
  p.Op(0x00B5).Op(0x00D0).U32(3).Raw({1, 2, 3});
  // In this range the data length is twice the opcode's high byte: 0x03 gives 6 bytes and 0x7F
  // gives 254.
  p.Op(0x0300).Raw(Bytes(6, 0)).Op(0x7F00).Raw(Bytes(254, 0));
  p.Op(0x8000).Op(0x8200).U32(5).Raw({1, 2, 3, 4, 5});
  p.Op(0x009A).U32(0xFF).PixMap(8, {0, 0, 1, 2}, 1, 32, 3).Placement({0, 0, 1, 2}, {0, 0, 1, 2});
  p.Raw({0, 11, 22, 33, 0, 44, 55, 66});
  PLBmp bmp;
  Decode(p.Build(), bmp);
  EXPECT_TRUE(RowIs(bmp, 0, {Rgb(11, 22, 33), Rgb(44, 55, 66)}));
}

TEST(Pict, ExtendedHeaderGivesTheNativeResolution)
{
  // A 144-dpi picture: its frame says 2 x 1 at 72 dpi, its drawing is 4 x 2.
  Bytes file;
  {
    PictBuilder p(2, {0, 0, 1, 2});
    // The constructor has already written a plain header, so this is a second one and its values
    // must win. The word 0xFFFE marks the extended form, and 144 / 72 doubles the 2 x 1 frame to 4
    // x 2.
    p.Op(0x0C00).U16(0xFFFE).U16(0).Fixed(144).Fixed(144).Frame({0, 0, 2, 4}).U32(0);
    p.Op(0x009A).U32(0xFF).PixMap(16, {0, 0, 2, 4}, 1, 32, 3).Placement({0, 0, 2, 4}, {0, 0, 2, 4});
    for (int i = 0; i < 8; ++i)
      p.U8(0).U8(uint8_t(i)).U8(0).U8(0);
    file = p.Build();
  }
  PLBmp bmp;
  Decode(file, bmp);
  ASSERT_EQ(bmp.GetWidth(), 4);
  ASSERT_EQ(bmp.GetHeight(), 2);
  EXPECT_EQ(bmp.GetPixel(3, 1), Rgb(7, 0, 0));
}

TEST(Pict, LooksLikePictWeighsVersionAndFrame)
{
  struct Case {
    const char* name;
    Bytes data;
    bool expected;
  };
  const Bytes v1 = Version1Bitmap();
  const Bytes v2 = Version2Indexed(false);
  const Bytes v2File = Version2Indexed(true);
  Bytes emptyFrame = v2;
  // Bytes 2 and 3 hold the top and bytes 6 and 7 the bottom, so copying the pair leaves a frame of
  // height zero.
  emptyFrame[6] = emptyFrame[2];  // bottom = top
  emptyFrame[7] = emptyFrame[3];
  Bytes wrongVersion = v2;
  // Byte 12 is the version number, after the opcode word 00 11 at byte 10.
  wrongVersion[12] = 0x03;
  const Case cases[] = {
    {"version 1", v1, true},
    {"version 2", v2, true},
    {"version 2 after the file header", v2File, true},
    {"empty frame", emptyFrame, false},
    {"version 3", wrongVersion, false},
    {"too short", Bytes(v1.begin(), v1.begin() + 11), false},
    {"zeros", Bytes(600, 0), false},
    {"empty", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LooksLikePict(c.data.data(), c.data.size()), c.expected);
  }
}

TEST(Pict, EveryTruncationFailsCleanly)
{
  for (const bool header : {false, true}) {
    Bytes v1 = Version1Bitmap();
    if (header)
      v1.insert(v1.begin(), 512, 0);
    for (const Bytes& whole : {v1, Version2Indexed(header)}) {
      // The loop stops one byte short of the whole file. Even that longest cut must throw, because
      // it damages the end opcode after all pixels have been read.
      for (std::size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE(testing::Message() << (header ? "file " : "resource ") << length << " of " << whole.size());
        const Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(length));
        PLBmp bmp;
        EXPECT_THROW(DecodePict(cut.data(), cut.size(), bmp), PLTextException);
      }
    }
  }
}

std::vector<DamagedFile> BadCases()
{
  std::vector<DamagedFile> cases;
  const Rect r{0, 0, 1, 8};
  // Builds a one-row, 8-pixel indexed picture in which only rowBytes and the row data vary. The
  // rows must bring their own count bytes, so that a case can also falsify the count.
  const auto indexed = [&](unsigned rowBytes, const Bytes& rows) {
    PictBuilder p(2, r);
    p.Op(0x0098).PixMap(rowBytes, r, 0, 8, 1).ColourTable({{0, 1, 2, 3}}).Placement(r, r).Raw(rows);
    return p.Build();
  };
  // 0xF6 means 257 - 246 = 11 copies for a row of 8 bytes. Two cases further down 0xFB gives only
  // 6, too few for the 8 pixels in the bounds.
  cases.push_back({"run-passes-the-row", indexed(8, Counted({0xF6, 1})), PL_ERRCORRUPT});
  cases.push_back({"literal-passes-the-row", indexed(8, Counted(Literal(Bytes(9, 1)))), PL_ERRCORRUPT});
  cases.push_back({"row-shorter-than-bounds", indexed(8, Counted({0xFB, 1})), PL_ERRCORRUPT});
  cases.push_back({"row-count-past-end", indexed(8, {40, 0xF9, 1}), PL_ERREND_OF_FILE});
  cases.push_back({"rowBytes-too-small", indexed(7, Counted({0xF9, 1})), PL_ERRCORRUPT});
  cases.push_back({"no-end-opcode",
                   [&] {
                     Bytes b = indexed(8, Counted({0xF9, 1}));
                     b.resize(b.size() - 2);
                     return b;
                   }(),
                   PL_ERREND_OF_FILE});
  cases.push_back({"only-end", PictBuilder(2, r).Build(), PL_ERRFORMAT_NOT_SUPPORTED});
  cases.push_back({"vector-drawing-only", PictBuilder(2, r).Op(0x0031).Frame(r).Build(), PL_ERRFORMAT_NOT_SUPPORTED});
  {
    PictBuilder p(2, r);
    p.Op(0x0098).PixMap(8, r, 0, 8, 1).ColourTable({{0, 1, 2, 3}}).Placement(r, r).Raw(Counted({0xF9, 1}));
    // The image before this comment is complete, so the case also requires that an error after a
    // decoded image still refuses the picture.
    p.Op(0x00A1).U16(0).U16(0xFFFF);
    cases.push_back({"comment-longer-than-file", p.Build(), PL_ERREND_OF_FILE});
  }
  {
    PictBuilder p(2, r);
    // The length lies just below 2^32, so adding it to the read position in 32 bits would wrap
    // round to a small offset instead of passing the end.
    p.Op(0x8201).U32(0xFFFFFFF0u);
    cases.push_back({"quicktime-length-past-end", p.Build(), PL_ERREND_OF_FILE});
  }
  {
    PictBuilder p(2, r);
    p.Op(0x0001).U16(4).U16(0);
    cases.push_back({"clip-region-too-small", p.Build(), PL_ERRCORRUPT});
  }
  {
    PictBuilder p(2, r);
    p.Op(0x0099).PixMap(8, r, 0, 8, 1).ColourTable({{0, 1, 2, 3}}).Placement(r, r).U16(2);
    cases.push_back({"mask-region-too-small", p.Build(), PL_ERRCORRUPT});
  }
  {
    PictBuilder p(2, r);
    p.Op(0x009A).U32(0xFF).PixMap(32, r, 4, 24, 3).Placement(r, r);
    cases.push_back({"24-bit-pixels", p.Build(), PL_ERRCORRUPT});
  }
  {
    PictBuilder p(2, r);
    p.Op(0x009A).U32(0xFF).PixMap(32, r, 4, 32, 2).Placement(r, r);
    cases.push_back({"two-components", p.Build(), PL_ERRCORRUPT});
  }
  {
    PictBuilder p(2, r);
    p.Op(0x009A).U32(0xFF).PixMap(32, r, 3, 32, 3).Placement(r, r);
    cases.push_back({"32-bit-packed-by-word", p.Build(), PL_ERRCORRUPT});
  }
  {
    PictBuilder p(2, r);
    p.Op(0x009A).U32(0xFF).PixMap(8, r, 4, 8, 1).Placement(r, r);
    cases.push_back({"direct-8-bit", p.Build(), PL_ERRCORRUPT});
  }
  {
    PictBuilder p(2, r);
    p.Op(0x009A).U32(0xFF).PixMap(64, {0, 0, 1, 16}, 4, 32, 3).Placement(r, r);
    // 0xE1 yields 257 - 225 = 32 copies.
    p.Raw(Counted({0xE1, 5}));  // 32 bytes where three planes of 16 are needed
    cases.push_back({"component-planes-short", p.Build(), PL_ERRCORRUPT});
  }
  {
    PictBuilder p(2, r);
    p.Op(0x0098).PixMap(8, {0, 0, 0, 8}, 0, 8, 1).ColourTable({{0, 1, 2, 3}}).Placement(r, r);
    cases.push_back({"empty-bounds", p.Build(), PL_ERRCORRUPT});
  }
  {
    PictBuilder p(2, r);
    p.Op(0x0012).U16(7).Raw(Bytes(8, 0));
    cases.push_back({"unknown-pattern-type", p.Build(), PL_ERRCORRUPT});
  }
  {
    // A frame whose bitmap would pass a gigabyte, holding a tiny image.
    const Rect huge{-32000, -32000, 32000, 32000};
    PictBuilder p(2, huge);
    p.Op(0x0098).PixMap(8, r, 0, 8, 1).ColourTable({{0, 1, 2, 3}}).Placement(r, r).Raw(Counted({0xF9, 1}));
    cases.push_back({"huge-frame", p.Build(), PL_ERRNO_MEMORY});
  }
  {
    PictBuilder p(2, r);
    p.Op(0x0098).PixMap(0x3FFF, {0, 0, 30000, 8}, 0, 8, 1).ColourTable({{0, 1, 2, 3}}).Placement(r, r);
    // The rowBytes of 0x3FFF calls for two-byte counts. Only the first of 30000 rows is present;
    // the end opcode 00 FF is then read as a count of 255, which passes the end of the file.
    p.Raw({0x00, 0x02, 0xF9, 1});
    cases.push_back({"many-rows-little-data", p.Build(), PL_ERREND_OF_FILE});
  }
  {
    // One pixel stretched over a large frame again and again.
    const Rect large{0, 0, 4000, 4000};
    PictBuilder p(2, large);
    for (int i = 0; i < 9; ++i)
      p.Op(0x0090).U16(1).Frame({0, 0, 1, 8}).Placement({0, 0, 1, 1}, large).U8(0x80);
    cases.push_back({"repaints-the-frame-too-often", p.Build(), PL_ERRCORRUPT});
  }
  cases.push_back({"not-a-picture", Bytes(100, 0x11), PL_ERRWRONG_SIGNATURE});
  return cases;
}

TEST(Pict, DamagedPicturesFailCleanly)
{
  ExpectEachRefused(DecodePict, BadCases(), "PICT");
}

}  // namespace

}  // namespace Pict_test
