/*
 * Puts small BMP files together in memory, decodes them with DecodeBmp and checks the resulting
 * pixels or the failure. A BmpFile holds header fields and stored bytes, and Build turns it into a
 * file without checking that they agree, so one path makes both good and broken input. Variants
 * lists pictures with pixels to probe, DamagedFiles lists files with the error code expected of
 * each. Two further tests read the bitmap's raw line bytes, where bit packing and palette indices
 * show.
 */
#include "display/decoders/Decoders.h"
#include "display/plexcept.h"

#include "common/byte_writer.h"
#include "damaged_files.h"
#include "pixel_match.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Bmp_test {

namespace {

// The defaults make a 1 x 1, 24-bit, uncompressed picture with a 40-byte header, so a test states
// only what differs. Each setter changes the object and returns it for chaining. Without Pixels
// the file has no pixel data at all.
struct BmpFile {
  BmpFile& InfoSize(int v)
  {
    infoSize = v;
    return *this;
  }
  BmpFile& Width(int32_t v)
  {
    width = v;
    return *this;
  }
  // A negative height is written as its two's complement and means that the top row is stored
  // first. Build does not reorder rows, so the bytes given to Pixels have to suit the sign.
  BmpFile& Height(int32_t v)
  {
    height = v;
    return *this;
  }
  BmpFile& Bpp(int v)
  {
    bpp = v;
    return *this;
  }
  BmpFile& Compression(uint32_t v)
  {
    compression = v;
    return *this;
  }
  // Independent of the palette's length, so a file can promise 256 colours and store ten. Headers
  // of 12 and 16 bytes end before this field and lose it.
  BmpFile& ColorsUsed(uint32_t v)
  {
    colorsUsed = v;
    return *this;
  }
  // In the order red, green, blue and, where there is one, alpha. Masks do not set the
  // compression; a file that is to use them as bit fields needs Compression(3) as well.
  BmpFile& Masks(std::vector<uint32_t> v)
  {
    masks = std::move(v);
    return *this;
  }
  BmpFile& Palette(std::vector<PLPixel32> v)
  {
    palette = std::move(v);
    return *this;
  }
  // Rows must include their padding to a multiple of four bytes: two 24-bit pixels take 6 bytes
  // and 2 of padding.
  BmpFile& Pixels(std::vector<uint8_t> v)
  {
    pixels = std::move(v);
    return *this;
  }
  // Changes only the offset field; the pixels stay behind the colour table. Zero is written as
  // zero, because only a negative value asks for the computed offset.
  BmpFile& OffBits(int64_t v)
  {
    offBits = v;
    return *this;
  }

  int infoSize = 40;  // 12 OS/2 1.x, 16..64 OS/2 2.x, 40/108/124 Windows
  int32_t width = 1;
  int32_t height = 1;
  int bpp = 24;
  // 0 is uncompressed, 1 RLE8, 2 RLE4, 3 bit fields and 4 an embedded JPEG. In a 64-byte OS/2
  // header 3 means Huffman coding instead.
  uint32_t compression = 0;
  uint32_t colorsUsed = 0;
  std::vector<uint32_t> masks;  // after a 40-byte header, inside larger ones
  std::vector<PLPixel32> palette;
  std::vector<uint8_t> pixels;  // as stored
  int64_t offBits = -1;         // -1: right behind the colour table
};

// The info header and the tables are built first, because the file header in front of them needs
// their sizes for its pixel offset and file size.
std::vector<uint8_t> Build(const BmpFile& f)
{
  // Leaves out the header's leading 4-byte size field, which is written together with the file
  // header. That is why the length below is infoSize - 4.
  ByteWriter info;
  if (f.infoSize == 12) {
    // Four 16-bit fields make 8 bytes, the whole header with its size field. Compression, colour
    // count and masks have no place in it and are dropped.
    info.Le16(uint32_t(f.width)).Le16(uint32_t(f.height)).Le16(1).Le16(uint32_t(f.bpp));
  } else {
    info.Le32(uint32_t(f.width)).Le32(uint32_t(f.height)).Le16(1).Le16(uint32_t(f.bpp));
    // These fields bring the header to 40 bytes with its size field, so masks added next land at
    // offset 40, where V4 and V5 headers keep them.
    info.Le32(f.compression).Le32(uint32_t(f.pixels.size())).Le32(2835).Le32(2835).Le32(f.colorsUsed).Le32(0);
    if (f.infoSize > 40 && f.infoSize != 64)
      for (uint32_t m : f.masks)
        info.Le32(m);
    info.bytes.resize(std::size_t(f.infoSize - 4));  // cuts short OS/2 2.x headers, zero-fills the rest
  }
  // What lies between header and pixels: the masks, for a 40-byte header only, and then the colour
  // table.
  ByteWriter tail;
  if (f.infoSize == 40)
    for (uint32_t m : f.masks)
      tail.Le32(m);
  for (const PLPixel32& e : f.palette) {
    // Entries are stored blue first, in 3 bytes for the 12-byte header and in 4 for the others.
    tail.Raw({e.b, e.g, e.r});
    if (f.infoSize != 12)
      tail.U8(0);
  }
  // For a 12-byte header with two colours this is 14 + 12 + 6 = 32.
  const std::size_t pixelStart = 14 + std::size_t(f.infoSize) + tail.Size();
  ByteWriter out{'B', 'M'};
  out.Le32(uint32_t(pixelStart + f.pixels.size())).Le32(0);
  out.Le32(f.offBits < 0 ? uint32_t(pixelStart) : uint32_t(f.offBits)).Le32(uint32_t(f.infoSize));
  out.Raw(info.bytes).Raw(tail.bytes).Raw(f.pixels);
  return out.bytes;
}

// Ten distinct colours, entry i of every indexed test picture.
std::vector<PLPixel32> TenColours()
{
  // Entry 0 is (10, 0, 250), not black, so a pixel that RLE data skips (index 0) differs from one
  // whose colour is missing from the table.
  std::vector<PLPixel32> p;
  for (int i = 0; i < 10; ++i)
    p.push_back(Rgb(uint8_t(i * 20 + 10), uint8_t(i), uint8_t(250 - i)));
  return p;
}
const PLPixel32 Black = Rgb(0, 0, 0);

// Width, height and bpp are those expected of the bitmap, not of the file: 4-bit files give 8 bits
// per pixel, 16- and 24-bit files give 32. Probes count y from the top row, whatever the storage
// order.
struct Case {
  std::string name;
  BmpFile file;
  int width, height, bpp;
  std::vector<Probe> probes;
  bool hasAlpha = false;
};

// The leading :: is needed, since this function's own name hides the global one with the longer
// parameter list.
testing::AssertionResult DecodesTo(const Case& c)
{
  return ::DecodesTo(DecodeBmp, Build(c.file), c.width, c.height, c.bpp, c.hasAlpha, c.probes);
}

std::vector<Case> Variants()
{
  const auto e = TenColours();
  std::vector<Case> cases;

  // Rows are stored bottom first; the top row is 0101010110.
  cases.push_back({"1-bit",
                   BmpFile()
                     .Width(10)
                     .Height(2)
                     .Bpp(1)
                     .Palette({Rgb(255, 0, 0), Rgb(0, 0, 255)})
                     .Pixels({0x80, 0x40, 0, 0, 0x55, 0x80, 0, 0}),
                   10,
                   2,
                   1,
                   {{0, 0, Rgb(255, 0, 0)},
                    {1, 0, Rgb(0, 0, 255)},
                    {8, 0, Rgb(0, 0, 255)},
                    {9, 0, Rgb(255, 0, 0)},
                    {0, 1, Rgb(0, 0, 255)},
                    {1, 1, Rgb(255, 0, 0)},
                    {9, 1, Rgb(0, 0, 255)}}});
  {
    std::vector<PLPixel32> sixteen;
    for (int i = 0; i < 16; ++i)
      sixteen.push_back(Rgb(uint8_t(i * 16), 1, uint8_t(255 - i * 16)));
    // 0x1F holds pixels 1 and 15, the high half of 0x20 holds pixel 2; its low half and two zero
    // bytes are padding.
    cases.push_back({"4-bit high nibble first",
                     BmpFile().Width(3).Bpp(4).Palette(sixteen).Pixels({0x1F, 0x20, 0, 0}),
                     3,
                     1,
                     8,
                     {{0, 0, sixteen[1]}, {1, 0, sixteen[15]}, {2, 0, sixteen[2]}}});
  }
  // The stored rows are {2, 1} and {0, 2}, bottom first. The pixels begin right after three
  // colours, so a decoder that assumed 256 entries would miss them.
  cases.push_back(
    {"8-bit with three colours used",
     BmpFile().Width(2).Height(2).Bpp(8).ColorsUsed(3).Palette({e[0], e[1], e[2]}).Pixels({2, 1, 0, 0, 0, 2, 0, 0}),
     2,
     2,
     8,
     {{0, 0, e[0]}, {1, 0, e[2]}, {0, 1, e[2]}, {1, 1, e[1]}}});
  // The last word, 0x4210, has 16 in each channel. Scaled from 0..31 to 0..255 that is 132, not
  // the 128 a plain shift gives.
  cases.push_back(
    {"16-bit 5-5-5",
     BmpFile().Width(4).Bpp(16).Pixels({0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0x10, 0x42}),
     4,
     1,
     32,
     {{0, 0, Rgb(255, 0, 0)}, {1, 0, Rgb(0, 255, 0)}, {2, 0, Rgb(0, 0, 255)}, {3, 0, Rgb(132, 132, 132)}}});
  // Green has six bits: 0x0821 is 1 in each channel, which becomes 8 for red and blue (255 / 31)
  // but 4 for green (255 / 63).
  cases.push_back(
    {"16-bit bit fields 5-6-5",
     BmpFile().Width(2).Bpp(16).Compression(3).Masks({0xF800, 0x07E0, 0x001F}).Pixels({0xE0, 0x07, 0x21, 0x08}),
     2,
     1,
     32,
     {{0, 0, Rgb(0, 255, 0)}, {1, 0, Rgb(8, 4, 8)}}});
  cases.push_back({"24-bit bottom-up with padded lines",
                   BmpFile().Width(2).Height(2).Pixels({1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}),
                   2,
                   2,
                   32,
                   {{0, 0, Rgb(9, 8, 7)}, {1, 0, Rgb(12, 11, 10)}, {0, 1, Rgb(3, 2, 1)}, {1, 1, Rgb(6, 5, 4)}}});
  // The same bytes as in the bottom-up case, so only the sign of the height swaps the rows.
  cases.push_back({"24-bit top-down",
                   BmpFile().Width(2).Height(-2).Pixels({1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}),
                   2,
                   2,
                   32,
                   {{0, 0, Rgb(3, 2, 1)}, {1, 0, Rgb(6, 5, 4)}, {0, 1, Rgb(9, 8, 7)}, {1, 1, Rgb(12, 11, 10)}}});
  cases.push_back({"32-bit reserved byte is not alpha",
                   BmpFile().Bpp(32).Pixels({0x10, 0x20, 0x30, 0x40}),
                   1,
                   1,
                   32,
                   {{0, 0, Rgb(0x30, 0x20, 0x10)}}});
  // The first pixel reads as 0x80302010 in little-endian order, which the masks split into alpha
  // 0x80, red 0x30, green 0x20 and blue 0x10.
  cases.push_back({"32-bit V5 bit fields with alpha",
                   BmpFile()
                     .InfoSize(124)
                     .Width(2)
                     .Bpp(32)
                     .Compression(3)
                     .Masks({0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000})
                     .Pixels({0x10, 0x20, 0x30, 0x80, 1, 2, 3, 0xFF}),
                   2,
                   1,
                   32,
                   {{0, 0, Rgb(0x30, 0x20, 0x10, 0x80)}, {1, 0, Rgb(3, 2, 1)}},
                   true});
  // The masks declare alpha, but no pixel has any. Taken literally the picture would be invisible,
  // so opaque colours and a bitmap without alpha are expected.
  cases.push_back({"32-bit alpha all zero means opaque",
                   BmpFile()
                     .InfoSize(124)
                     .Width(2)
                     .Bpp(32)
                     .Compression(3)
                     .Masks({0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000})
                     .Pixels({0x10, 0x20, 0x30, 0, 1, 2, 3, 0}),
                   2,
                   1,
                   32,
                   {{0, 0, Rgb(0x30, 0x20, 0x10)}, {1, 0, Rgb(3, 2, 1)}}});
  // The pixel is 0x3FF80000: red is 1023 and becomes 255, green is 512 of 1023 and becomes 128,
  // blue is 0.
  cases.push_back(
    {"32-bit bit fields 10-10-10",
     BmpFile().Bpp(32).Compression(3).Masks({0x3FF00000, 0x000FFC00, 0x000003FF}).Pixels({0x00, 0x00, 0xF8, 0x3F}),
     1,
     1,
     32,
     {{0, 0, Rgb(255, 128, 0)}}});
  // This header cannot state a colour count. The file is 36 bytes long, so a full table of 256
  // entries, 768 bytes, cannot be demanded of it.
  cases.push_back({"OS/2 1.x header with 3-byte colour table",
                   BmpFile().InfoSize(12).Width(2).Bpp(8).Palette({Rgb(1, 2, 3), Rgb(4, 5, 6)}).Pixels({1, 0, 0, 0}),
                   2,
                   1,
                   8,
                   {{0, 0, Rgb(4, 5, 6)}, {1, 0, Rgb(1, 2, 3)}}});
  cases.push_back({"OS/2 2.x full header, 4-bit",
                   BmpFile().InfoSize(64).Width(2).Bpp(4).ColorsUsed(2).Palette({e[3], e[4]}).Pixels({0x10, 0, 0, 0}),
                   2,
                   1,
                   8,
                   {{0, 0, e[4]}, {1, 0, e[3]}}});
  // The header ends after the bits per pixel, so the pixels start at 30 and the absent compression
  // field has to count as uncompressed.
  cases.push_back(
    {"OS/2 2.x header cut to 16 bytes", BmpFile().InfoSize(16).Pixels({1, 2, 3, 0}), 1, 1, 32, {{0, 0, Rgb(3, 2, 1)}}});
  // Found by fuzzing: the header's alpha mask once made the decoder treat
  // the 8-bit pixels as 32-bit ones.
  cases.push_back({"8-bit with a V5 header carrying masks",
                   BmpFile()
                     .InfoSize(124)
                     .Width(2)
                     .Bpp(8)
                     .ColorsUsed(2)
                     .Masks({0xFF00, 0xFF0000, 0xFF000000, 0xFF})
                     .Palette({e[3], e[4]})
                     .Pixels({1, 0, 0, 0}),
                   2,
                   1,
                   8,
                   {{0, 0, e[4]}, {1, 0, e[3]}}});
  cases.push_back({"V4 header", BmpFile().InfoSize(108).Pixels({1, 2, 3, 0}), 1, 1, 32, {{0, 0, Rgb(3, 2, 1)}}});

  // Bottom line: a run; middle: a delta over one pixel, then an absolute
  // run of three with its pad byte; top: a run, then end of bitmap.
  cases.push_back({"RLE8 runs, delta, absolute run, end of bitmap",
                   BmpFile().Width(4).Height(3).Bpp(8).Compression(1).ColorsUsed(10).Palette(e).Pixels(
                     {3, 5, 0, 0, 0, 2, 1, 0, 0, 3, 7, 8, 9, 0, 0, 0, 2, 6, 0, 1}),
                   4,
                   3,
                   8,
                   {{0, 2, e[5]},
                    {2, 2, e[5]},
                    {3, 2, e[0]},
                    {0, 1, e[0]},
                    {1, 1, e[7]},
                    {2, 1, e[8]},
                    {3, 1, e[9]},
                    {0, 0, e[6]},
                    {1, 0, e[6]},
                    {2, 0, e[0]}}});
  // The delta {0, 2, 1, 2} moves one pixel right and two lines up from the bottom left, to (1, 0),
  // where {1, 4} sets one pixel. Everything passed over keeps index 0.
  cases.push_back(
    {"RLE8 delta down two lines",
     BmpFile().Width(2).Height(3).Bpp(8).Compression(1).ColorsUsed(10).Palette(e).Pixels({0, 2, 1, 2, 1, 4, 0, 1}),
     2,
     3,
     8,
     {{1, 0, e[4]}, {0, 0, e[0]}, {1, 2, e[0]}}});
  // Three of the five pixels are dropped and do not spill into the next line: after the end of
  // line, {1, 4} starts at x = 0, and (1, 0) keeps index 0.
  cases.push_back(
    {"RLE8 run past the right edge is clipped",
     BmpFile().Width(2).Height(2).Bpp(8).Compression(1).ColorsUsed(10).Palette(e).Pixels({5, 3, 0, 0, 1, 4, 0, 1}),
     2,
     2,
     8,
     {{0, 1, e[3]}, {1, 1, e[3]}, {0, 0, e[4]}, {1, 0, e[0]}}});
  cases.push_back({"RLE8 without end of bitmap after the last line",
                   BmpFile().Width(1).Height(1).Bpp(8).Compression(1).ColorsUsed(10).Palette(e).Pixels({1, 2, 0, 0}),
                   1,
                   1,
                   8,
                   {{0, 0, e[2]}}});
  // {5, 0x12} alternates to 1 2 1 2 1. The absolute run of five takes three bytes, the last one
  // half used, and a pad byte to reach an even length.
  cases.push_back({"RLE4 alternating run, odd absolute run with pad byte",
                   BmpFile().Width(5).Height(2).Bpp(4).Compression(2).ColorsUsed(10).Palette(e).Pixels(
                     {5, 0x12, 0, 0, 0, 5, 0x34, 0x56, 0x70, 0, 0, 1}),
                   5,
                   2,
                   8,
                   {{0, 1, e[1]}, {1, 1, e[2]}, {4, 1, e[1]}, {0, 0, e[3]}, {3, 0, e[6]}, {4, 0, e[7]}}});
  return cases;
}

TEST(DecodeBmp, ReadsEveryVariant)
{
  for (const Case& c : Variants()) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(DecodesTo(c));
  }
}

TEST(DecodeBmp, OneBitLinesAreCopiedAsBits)
{
  const auto bytes =
    Build(BmpFile().Width(10).Bpp(1).Palette({Rgb(0, 0, 0), Rgb(255, 255, 255)}).Pixels({0xA5, 0xC0, 0, 0}));
  PLBmp bmp;
  DecodeBmp(bytes.data(), bytes.size(), bmp);
  ASSERT_EQ(bmp.GetBitsPerPixel(), 1);
  EXPECT_EQ(bmp.GetLine(0)[0], 0xA5);
  // Only the top two bits belong to pixels 8 and 9; the other six are beyond the width and left
  // unchecked.
  EXPECT_EQ(bmp.GetLine(0)[1] & 0xC0, 0xC0);
}

// An index beyond the file's colour table is kept; the bitmap's table has
// all 256 entries, and those the file leaves out are black.
TEST(DecodeBmp, IndexBeyondTheColourTableIsBlack)
{
  const auto bytes =
    Build(BmpFile().Width(2).Bpp(8).ColorsUsed(2).Palette({Rgb(1, 2, 3), Rgb(4, 5, 6)}).Pixels({200, 1, 0, 0}));
  PLBmp bmp;
  DecodeBmp(bytes.data(), bytes.size(), bmp);
  EXPECT_EQ(bmp.GetLine(0)[0], 200);
  EXPECT_EQ(bmp.GetPixel(0, 0), Black);
  EXPECT_EQ(bmp.GetPixel(1, 0), Rgb(4, 5, 6));
}

// Each code tells what stopped the decoder: data that ends too soon, values that contradict each
// other, or a feature it does not read. Most entries are otherwise well formed, so that the one
// defect decides the code.
std::vector<DamagedFile> DamagedFiles()
{
  const auto e = TenColours();
  // Captures the palette by reference, so it must not outlive this function. The data is stored as
  // given, without an end of bitmap added.
  const auto rle8 = [&](int w, int h, std::vector<uint8_t> data) {
    return Build(BmpFile().Width(w).Height(h).Bpp(8).Compression(1).ColorsUsed(10).Palette(e).Pixels(data));
  };
  // Four rows of 12 bytes need no padding; the file is 54 + 48 = 102 bytes long.
  const auto valid = Build(BmpFile().Width(4).Height(4).Pixels(std::vector<uint8_t>(48, 7)));
  // Bytes 14 to 17 are the header size, here 0xFFFFFFF0. Adding 14 to it in 32 bits would
  // overflow.
  std::vector<uint8_t> hugeInfo = valid;
  hugeInfo[14] = 0xF0, hugeInfo[15] = hugeInfo[16] = hugeInfo[17] = 0xFF;
  std::vector<uint8_t> oddInfo = valid;
  oddInfo[14] = 13;

  // A 60000 x 60000 RLE picture may have tiny data, so it fails for memory, while the uncompressed
  // 100000 x 100000 one would need 30,000,000,000 bytes and fails for missing data first.
  // "masks-missing" ends at byte 58, after one of three masks. "colour-table-cut-short" has an
  // offset of 0, so its offset does not point past the end. RLE runs may cross the right edge, but
  // after the last line {2, 1} has no line to go to, and a delta to x = 3 in a width of 2 is
  // refused.
  return {
    {"empty", {}, PL_ERREND_OF_FILE},
    {"magic-only", {'B', 'M'}, PL_ERREND_OF_FILE},
    {"wrong-magic", {'M', 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, PL_ERRWRONG_SIGNATURE},
    {"header-cut-short", Cut(valid, 30), PL_ERREND_OF_FILE},
    {"header-size-13", oddInfo, PL_ERRCORRUPT},
    {"header-size-past-end", hugeInfo, PL_ERREND_OF_FILE},
    {"width-zero", Build(BmpFile().Width(0).Pixels({0, 0, 0, 0})), PL_ERRCORRUPT},
    {"width-negative", Build(BmpFile().Width(-4).Pixels({0, 0, 0, 0})), PL_ERRCORRUPT},
    {"height-zero", Build(BmpFile().Height(0).Pixels({0, 0, 0, 0})), PL_ERRCORRUPT},
    {"height-int-min", Build(BmpFile().Height(INT32_MIN).Pixels({0, 0, 0, 0})), PL_ERRCORRUPT},
    {"os2-width-zero", Build(BmpFile().InfoSize(12).Width(0).Pixels({0, 0, 0, 0})), PL_ERRCORRUPT},
    {"seven-bits-per-pixel", Build(BmpFile().Bpp(7).Pixels({0, 0, 0, 0})), PL_ERRFORMAT_NOT_SUPPORTED},
    {"rle8-in-24-bit", Build(BmpFile().Compression(1).Pixels({0, 1})), PL_ERRCORRUPT},
    {"rle4-in-8-bit", Build(BmpFile().Bpp(8).Compression(2).Pixels({0, 1})), PL_ERRCORRUPT},
    {"bitfields-in-24-bit", Build(BmpFile().Compression(3).Masks({0xFF0000, 0xFF00, 0xFF}).Pixels({0, 0, 0, 0})),
     PL_ERRCORRUPT},
    {"unknown-compression", Build(BmpFile().Compression(9).Pixels({0, 0, 0, 0})), PL_ERRCORRUPT},
    {"embedded-jpeg", Build(BmpFile().Compression(4).Pixels({0xFF, 0xD8})), PL_ERRFORMAT_NOT_SUPPORTED},
    {"os2-huffman", Build(BmpFile().InfoSize(64).Bpp(1).Compression(3).Pixels({0, 0})), PL_ERRFORMAT_NOT_SUPPORTED},
    {"mask-not-one-run", Build(BmpFile().Bpp(16).Compression(3).Masks({0xF00F, 0x07E0, 0x001F}).Pixels({0, 0, 0, 0})),
     PL_ERRCORRUPT},
    {"mask-wider-than-16-bit-pixel",
     Build(BmpFile().Bpp(16).Compression(3).Masks({0xFF0000, 0x07E0, 0x001F}).Pixels({0, 0, 0, 0})), PL_ERRCORRUPT},
    {"masks-missing", Cut(Build(BmpFile().Bpp(32).Compression(3).Masks({0xFF0000})), 58), PL_ERREND_OF_FILE},
    {"colour-table-cut-short", Cut(Build(BmpFile().Bpp(8).ColorsUsed(256).Palette(e).OffBits(0)), 80),
     PL_ERREND_OF_FILE},
    {"pixel-offset-past-end", Build(BmpFile().Pixels({0, 0, 0, 0}).OffBits(4000)), PL_ERREND_OF_FILE},
    {"pixels-cut-short", Cut(valid, valid.size() - 1), PL_ERREND_OF_FILE},
    {"huge-size-tiny-data", Build(BmpFile().Width(100000).Height(100000).Pixels({0, 0, 0, 0})), PL_ERREND_OF_FILE},
    {"huge-rle-picture-over-a-gibibyte", rle8(60000, 60000, {0, 1}), PL_ERRNO_MEMORY},
    {"rle8-run-past-end-of-picture", rle8(2, 1, {2, 1, 0, 0, 2, 1, 0, 1}), PL_ERRCORRUPT},
    {"rle8-absolute-run-past-end-of-picture", rle8(2, 1, {0, 0, 0, 3, 1, 2, 3, 0}), PL_ERRCORRUPT},
    {"rle8-delta-past-right-edge", rle8(2, 2, {0, 2, 3, 0, 0, 1}), PL_ERRCORRUPT},
    {"rle8-delta-past-bottom", rle8(2, 2, {0, 2, 0, 3, 0, 1}), PL_ERRCORRUPT},
    {"rle8-delta-cut-short", rle8(2, 2, {0, 2, 1}), PL_ERREND_OF_FILE},
    {"rle8-absolute-run-cut-short", rle8(8, 1, {0, 5, 1, 2}), PL_ERREND_OF_FILE},
    {"rle8-ends-mid-picture", rle8(2, 2, {2, 1}), PL_ERREND_OF_FILE},
    {"rle4-absolute-run-past-end-of-picture",
     Build(BmpFile().Width(2).Bpp(4).Compression(2).ColorsUsed(10).Palette(e).Pixels({0, 0, 0, 3, 0x12, 0x30})),
     PL_ERRCORRUPT},
  };
}

TEST(DecodeBmp, DamagedFilesFailCleanly)
{
  ExpectEachRefused(DecodeBmp, DamagedFiles(), "BMP");
}

}  // namespace

}  // namespace Bmp_test
