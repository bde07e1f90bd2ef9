/*
 * Builds small Targa files in memory and checks what LooksLikeTga and DecodeTga make of them. A
 * TgaFile gathers header fields and data through chained setters, and Build turns it into bytes
 * without checking that they agree, so the same builder serves both good files and contradictory
 * ones. Good files sit in Case rows with the picture they should give, and DecodesTo sends each
 * through recognition and then decoding. Refused files sit in tables that pair their bytes with a
 * false answer or an error code.
 */
#include "display/decoders/Decoders.h"
#include "display/plexcept.h"

#include "common/byte_writer.h"
#include "damaged_files.h"
#include "pixel_match.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Tga_test {

namespace {

// The setters return the object itself so that a whole file fits in one expression. The result is
// a reference to a temporary, so a Case stores its own copy, while Build must use it within the
// same statement.
struct TgaFile {
  TgaFile& Type(uint8_t v)
  {
    imageType = v;
    return *this;
  }
  // Sets the map type and derives the length, so MapType or MapLength must be called after this
  // one to override them. The bits value must not be zero, because the division below would then
  // be by zero.
  TgaFile& Map(uint16_t first, uint8_t bits, std::vector<uint8_t> entries)
  {
    mapType = 1;
    mapFirst = first;
    mapBits = bits;
    map = std::move(entries);
    // The header counts entries, not bytes. Bits round up to whole bytes: six bytes at 24 bits
    // give 6 / 3 = 2 entries, and four bytes at 16 bits also give 2. The size is read from map
    // because entries has been moved from by now.
    mapLength = uint16_t(map.size() / ((bits + 7) / 8));
    return *this;
  }
  TgaFile& MapType(uint8_t v)
  {
    mapType = v;
    return *this;
  }
  // Changes only the count in the header, so a file can claim entries that it does not hold.
  TgaFile& MapLength(uint16_t v)
  {
    mapLength = v;
    return *this;
  }
  TgaFile& Size(uint16_t w, uint16_t h)
  {
    width = w;
    height = h;
    return *this;
  }
  TgaFile& Depth(uint8_t v)
  {
    depth = v;
    return *this;
  }
  TgaFile& Descriptor(uint8_t v)
  {
    descriptor = v;
    return *this;
  }
  TgaFile& Id(std::string v)
  {
    id = std::move(v);
    return *this;
  }
  TgaFile& Pixels(std::vector<uint8_t> v)
  {
    pixels = std::move(v);
    return *this;
  }

  // The defaults describe an uncompressed true-colour picture of one 24-bit pixel, so Pixels with
  // three bytes already completes a valid file. A test then sets just the fields it is about.
  uint8_t imageType = 2;
  uint8_t mapType = 0;
  // Pixel value that selects the first stored entry; smaller values have no entry.
  uint16_t mapFirst = 0;
  uint16_t mapLength = 0;
  uint8_t mapBits = 0;
  uint16_t width = 1;
  uint16_t height = 1;
  uint8_t depth = 24;
  // The low four bits count the alpha bits per pixel, 0x10 stores lines from right to left and
  // 0x20 stores them from the top down. Zero therefore means no alpha and a bottom-left origin.
  uint8_t descriptor = 0;
  std::string id;
  std::vector<uint8_t> map;
  std::vector<uint8_t> pixels;
};

// Writes the 18-byte header followed by the id, the map and the pixels with no padding between
// them. Sizes in the header come from the fields, not from the data, except for the id length.
std::vector<uint8_t> Build(const TgaFile& f)
{
  // The id length has one byte, so an id over 255 characters would be written with a wrapped
  // length.
  ByteWriter out{uint8_t(f.id.size()), f.mapType, f.imageType};
  out.Le16(f.mapFirst).Le16(f.mapLength).U8(f.mapBits);
  out.Le16(0).Le16(0);  // origin on the screen
  out.Le16(f.width).Le16(f.height).U8(f.depth).U8(f.descriptor);
  out.Text(f.id).Raw(f.map).Raw(f.pixels);
  return out.bytes;
}

// One file that must decode, with the picture expected from it.
struct Case {
  std::string name;
  TgaFile file;
  // The bpp is that of the decoded bitmap, not of the file: 15, 16 and 24-bit colour all expect
  // 32, while 8-bit grey and colour-mapped files expect 8.
  int width, height, bpp;
  // False also for a file that declares alpha bits but has zero alpha in all its pixels.
  bool hasAlpha;
  // Positions count from the top left, whatever origin the file uses.
  std::vector<Probe> probes;
};

testing::AssertionResult DecodesTo(const Case& c)
{
  const std::vector<uint8_t> bytes = Build(c.file);
  // Recognition is checked first, so a variant that decodes but would not be detected still fails,
  // with its own message.
  if (!LooksLikeTga(bytes.data(), bytes.size()))
    return testing::AssertionFailure() << "not taken for a Targa file";
  // The leading :: selects the shared helper of the same name outside this namespace.
  return ::DecodesTo(DecodeTga, bytes, c.width, c.height, c.bpp, c.hasAlpha, c.probes);
}

// Four pixels of 2x2 in file order, as B, G, R.
const std::vector<uint8_t> FourBgr = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// Values worth tracing: 16-bit pixels are little-endian, so 0x00, 0x7C is 0x7C00, full red with
// the alpha bit clear. In the 15-bit row 0x4210 holds 16 in each channel, which widens to 16 * 8 +
// 16 / 4 = 132. With a map starting at 2, index 3 means stored entry 1, and index 0 is black. An
// RLE packet byte holds the count less one in its low seven bits, and its top bit marks a run:
// 0x83 repeats one pixel four times, 0x01 precedes two literal pixels.
std::vector<Case> Variants()
{
  // Named by file order. The file stores B, G, R, so bytes 1, 2, 3 become Rgb(3, 2, 1). With the
  // default bottom-left origin the first pixel of a 2x2 picture lands at (0, 1).
  const PLPixel32 first = Rgb(3, 2, 1), second = Rgb(6, 5, 4), third = Rgb(9, 8, 7), fourth = Rgb(12, 11, 10);
  return {
    {"24-bit, origin bottom left",
     TgaFile().Size(2, 2).Pixels(FourBgr),
     2,
     2,
     32,
     false,
     {{0, 1, first}, {1, 1, second}, {0, 0, third}, {1, 0, fourth}}},
    {"24-bit, origin top left",
     TgaFile().Size(2, 2).Descriptor(0x20).Pixels(FourBgr),
     2,
     2,
     32,
     false,
     {{0, 0, first}, {1, 0, second}, {0, 1, third}, {1, 1, fourth}}},
    {"24-bit, origin top right",
     TgaFile().Size(2, 2).Descriptor(0x30).Pixels(FourBgr),
     2,
     2,
     32,
     false,
     {{1, 0, first}, {0, 0, second}, {1, 1, third}, {0, 1, fourth}}},
    {"24-bit, origin bottom right",
     TgaFile().Size(2, 2).Descriptor(0x10).Pixels(FourBgr),
     2,
     2,
     32,
     false,
     {{1, 1, first}, {0, 1, second}, {1, 0, third}, {0, 0, fourth}}},
    {"image id is skipped", TgaFile().Id("made by hand").Pixels({1, 2, 3}), 1, 1, 32, false, {{0, 0, first}}},
    {"32-bit with eight alpha bits",
     TgaFile().Size(2, 1).Depth(32).Descriptor(8).Pixels({1, 2, 3, 0x80, 4, 5, 6, 0xFF}),
     2,
     1,
     32,
     true,
     {{0, 0, Rgb(3, 2, 1, 0x80)}, {1, 0, second}}},
    {"32-bit without alpha bits ignores the fourth byte",
     TgaFile().Depth(32).Pixels({1, 2, 3, 0x80}),
     1,
     1,
     32,
     false,
     {{0, 0, first}}},
    {"32-bit alpha all zero means opaque",
     TgaFile().Size(2, 1).Depth(32).Descriptor(8).Pixels({1, 2, 3, 0, 4, 5, 6, 0}),
     2,
     1,
     32,
     false,
     {{0, 0, first}, {1, 0, second}}},
    {"16-bit with an alpha bit",
     TgaFile().Size(2, 1).Depth(16).Descriptor(1).Pixels({0x00, 0x7C, 0xE0, 0x83}),
     2,
     1,
     32,
     true,
     {{0, 0, Rgb(255, 0, 0, 0)}, {1, 0, Rgb(0, 255, 0)}}},
    {"15-bit",
     TgaFile().Size(2, 1).Depth(15).Pixels({0x1F, 0x00, 0x10, 0x42}),
     2,
     1,
     32,
     false,
     {{0, 0, Rgb(0, 0, 255)}, {1, 0, Rgb(132, 132, 132)}}},
    {"grey",
     TgaFile().Type(3).Size(2, 1).Depth(8).Pixels({0, 200}),
     2,
     1,
     8,
     false,
     {{0, 0, Rgb(0, 0, 0)}, {1, 0, Rgb(200, 200, 200)}}},
    {"colour-mapped, map starting at entry 2",
     TgaFile().Type(1).Map(2, 24, {1, 2, 3, 4, 5, 6}).Size(3, 1).Depth(8).Descriptor(0x20).Pixels({3, 2, 0}),
     3,
     1,
     8,
     false,
     {{0, 0, second}, {1, 0, first}, {2, 0, Rgb(0, 0, 0)}}},
    {"colour-mapped, 16-bit map entries",
     TgaFile().Type(1).Map(0, 16, {0x00, 0x7C, 0x1F, 0x00}).Size(2, 1).Depth(8).Pixels({0, 1}),
     2,
     1,
     8,
     false,
     {{0, 0, Rgb(255, 0, 0)}, {1, 0, Rgb(0, 0, 255)}}},
    {"colour-mapped, 32-bit map entries",
     TgaFile().Type(1).Map(0, 32, {1, 2, 3, 0, 4, 5, 6, 0}).Depth(8).Pixels({1}),
     1,
     1,
     8,
     false,
     {{0, 0, second}}},
    // A run of four: three fill the bottom line, one starts the next.
    {"RLE true colour, packets crossing lines",
     TgaFile().Type(10).Size(3, 2).Pixels({0x83, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9}),
     3,
     2,
     32,
     false,
     {{0, 1, first}, {2, 1, first}, {0, 0, first}, {1, 0, second}, {2, 0, third}}},
    {"RLE grey, raw packet crossing lines",
     TgaFile().Type(11).Size(2, 2).Depth(8).Descriptor(0x20).Pixels({0x02, 10, 20, 30, 0x80, 40}),
     2,
     2,
     8,
     false,
     {{0, 0, Rgb(10, 10, 10)}, {1, 0, Rgb(20, 20, 20)}, {0, 1, Rgb(30, 30, 30)}, {1, 1, Rgb(40, 40, 40)}}},
    {"RLE colour-mapped",
     TgaFile().Type(9).Map(0, 24, {1, 2, 3, 4, 5, 6}).Size(4, 1).Depth(8).Pixels({0x82, 1, 0x00, 0}),
     4,
     1,
     8,
     false,
     {{0, 0, second}, {2, 0, second}, {3, 0, first}}},
    {"RLE 32-bit with alpha",
     TgaFile().Type(10).Size(2, 1).Depth(32).Descriptor(8).Pixels({0x81, 1, 2, 3, 0x40}),
     2,
     1,
     32,
     true,
     {{0, 0, Rgb(3, 2, 1, 0x40)}, {1, 0, Rgb(3, 2, 1, 0x40)}}},
  };
}

TEST(DecodeTga, ReadsEveryVariant)
{
  for (const Case& c : Variants()) {
    // Names the row in a failure message; EXPECT lets the remaining rows run.
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(DecodesTo(c));
  }
}

// Targa has no signature at its start, so recognition rests on plausible header fields. The
// bitmap, JPEG, GIF and text samples each have a second byte, the map type, that is neither 0 nor
// 1. Most other refused rows spoil a single property of a file.
TEST(LooksLikeTga, WeighsTheHeaderFields)
{
  struct Sniff {
    std::string name;
    std::vector<uint8_t> bytes;
    bool expected;
  };
  // 21 bytes long, so cutting at 17 falls inside the header and cutting at 18 leaves the header
  // alone.
  const std::vector<uint8_t> valid = Build(TgaFile().Pixels({1, 2, 3}));
  const std::vector<Sniff> cases = {
    {"true colour", valid, true},
    {"colour-mapped RLE", Build(TgaFile().Type(9).Map(0, 24, {1, 2, 3}).Depth(8).Pixels({0x80, 0})), true},
    {"grey", Build(TgaFile().Type(3).Depth(8).Pixels({7})), true},
    {"shorter than a header", Cut(valid, 17), false},
    {"header without pixels", Cut(valid, 18), false},
    {"bitmap", {'B', 'M', 0x3A, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 0x28, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, false},
    {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}, false},
    {"GIF", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x2C}, false},
    {"text", {'a', 'l', 'b', 'u', 'm', ' ', 'n', 'o', 't', 'e', 's', ' ', 'f', 'o', 'r', ' ', 'm', 'a', 'y'}, false},
    {"image type 0", Build(TgaFile().Type(0).Pixels({1, 2, 3})), false},
    {"zero width", Build(TgaFile().Size(0, 1).Pixels({1, 2, 3})), false},
    {"depth 7", Build(TgaFile().Depth(7).Pixels({1, 2, 3})), false},
    {"colour map length without a map", Build(TgaFile().MapLength(4).Pixels({1, 2, 3})), false},
    {"colour-mapped without a map", Build(TgaFile().Type(1).Depth(8).Pixels({1})), false},
    {"interleave bits set", Build(TgaFile().Descriptor(0x40).Pixels({1, 2, 3})), false},
  };
  for (const Sniff& s : cases) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(LooksLikeTga(s.bytes.data(), s.bytes.size()), s.expected);
  }
}

TEST(DecodeTga, IndexBeyondTheColourMapIsBlack)
{
  // The map has one entry, so index 0 is valid and 250 lies far past its end.
  const auto bytes = Build(TgaFile().Type(1).Map(0, 24, {1, 2, 3}).Size(2, 1).Depth(8).Pixels({0, 250}));
  PLBmp bmp;
  DecodeTga(bytes.data(), bytes.size(), bmp);
  // The stored index stays 250 rather than being clamped, so the black must come from the bitmap's
  // palette.
  EXPECT_EQ(bmp.GetLine(0)[1], 250);
  EXPECT_EQ(bmp.GetPixel(1, 0), Rgb(0, 0, 0));
  EXPECT_EQ(bmp.GetPixel(0, 0), Rgb(3, 2, 1));
}

// The expected codes differ by cause: end of file when bytes run out, corrupt when fields or
// packets contradict each other, and not supported for image types or index sizes the decoder does
// not handle.
TEST(DecodeTga, DamagedFilesFailCleanly)
{
  // 25 bytes: header 18, map 6, pixel 1. The cut at 21 below leaves half the map.
  const std::vector<uint8_t> mapped = Build(TgaFile().Type(1).Map(0, 24, {1, 2, 3, 4, 5, 6}).Depth(8).Pixels({1}));
  // Sizes are chosen to miss narrowly or hugely. A 2x2 picture needs 12 bytes and gets 11; the raw
  // packet 0x03 promises four pixels, or 12 bytes, and gets 10. The run 0x82 has three pixels for
  // a picture of two. At 65535 x 65535 and 32 bits the picture would take about 17 GB, yet the
  // expected answer is still end of file.
  const std::vector<DamagedFile> cases = {
    {"empty", {}, PL_ERREND_OF_FILE},
    {"header-cut-short", Cut(Build(TgaFile().Pixels({1, 2, 3})), 10), PL_ERREND_OF_FILE},
    {"map-type-2", Build(TgaFile().MapType(2).Pixels({1, 2, 3})), PL_ERRCORRUPT},
    {"no-image-data-type", Build(TgaFile().Type(0)), PL_ERRFORMAT_NOT_SUPPORTED},
    {"huffman-type-32", Build(TgaFile().Type(32).Pixels({1, 2, 3})), PL_ERRFORMAT_NOT_SUPPORTED},
    {"width-zero", Build(TgaFile().Size(0, 1).Pixels({1, 2, 3})), PL_ERRCORRUPT},
    {"height-zero", Build(TgaFile().Size(1, 0).Pixels({1, 2, 3})), PL_ERRCORRUPT},
    {"colour-mapped-without-map", Build(TgaFile().Type(1).Depth(8).Pixels({0})), PL_ERRCORRUPT},
    {"colour-mapped-16-bit-index", Build(TgaFile().Type(1).Map(0, 24, {1, 2, 3}).Depth(16).Pixels({0, 0})),
     PL_ERRFORMAT_NOT_SUPPORTED},
    {"map-entries-of-8-bits", Build(TgaFile().Type(1).Map(0, 8, {1, 2}).Depth(8).Pixels({0})), PL_ERRCORRUPT},
    {"true-colour-8-bit", Build(TgaFile().Depth(8).Pixels({0})), PL_ERRCORRUPT},
    {"grey-24-bit", Build(TgaFile().Type(3).Depth(24).Pixels({0, 0, 0})), PL_ERRCORRUPT},
    {"image-id-past-end", Cut(Build(TgaFile().Id(std::string(200, 'x')).Pixels({1, 2, 3})), 60), PL_ERREND_OF_FILE},
    {"colour-map-cut-short", Cut(mapped, 21), PL_ERREND_OF_FILE},
    {"pixels-cut-short", Build(TgaFile().Size(2, 2).Pixels({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})), PL_ERREND_OF_FILE},
    {"huge-size-tiny-data", Build(TgaFile().Size(65535, 65535).Depth(32).Pixels({1, 2, 3, 4})), PL_ERREND_OF_FILE},
    {"huge-rle-size-tiny-data", Build(TgaFile().Type(10).Size(65535, 65535).Depth(32).Pixels({0xFF, 1, 2, 3, 4})),
     PL_ERREND_OF_FILE},
    {"rle-run-past-end-of-picture", Build(TgaFile().Type(10).Size(2, 1).Pixels({0x82, 1, 2, 3, 0, 0, 0})),
     PL_ERRCORRUPT},
    {"rle-raw-packet-past-end-of-picture", Build(TgaFile().Type(11).Size(2, 1).Depth(8).Pixels({0x00, 1, 0x01, 2, 3})),
     PL_ERRCORRUPT},
    {"rle-packet-cut-short", Build(TgaFile().Type(10).Size(4, 1).Pixels({0x03, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10})),
     PL_ERREND_OF_FILE},
  };
  ExpectEachRefused(DecodeTga, cases, "TGA");
}

// Grey of 16 bits: a grey byte, then an alpha byte that counts when the
// descriptor gives alpha bits, as for colour.
TEST(DecodeTga, ReadsSixteenBitGreyWithAlpha)
{
  // These expect 32 bits per pixel even without alpha, unlike 8-bit grey. In the packet row,
  // descriptor 0x28 joins top-down order with eight alpha bits; 0x82 repeats the pair 10, 0x40
  // three times, over the line end, and 0x00 adds one literal pixel, 20 with full alpha.
  const std::vector<Case> cases = {
    {"16-bit grey with eight alpha bits",
     TgaFile().Type(3).Size(2, 1).Depth(16).Descriptor(8).Pixels({50, 0x80, 200, 0xFF}),
     2,
     1,
     32,
     true,
     {{0, 0, Rgb(50, 50, 50, 0x80)}, {1, 0, Rgb(200, 200, 200)}}},
    {"16-bit grey without alpha bits ignores the second byte",
     TgaFile().Type(3).Size(2, 1).Depth(16).Pixels({50, 0x80, 200, 0}),
     2,
     1,
     32,
     false,
     {{0, 0, Rgb(50, 50, 50)}, {1, 0, Rgb(200, 200, 200)}}},
    {"16-bit grey, alpha all zero means opaque",
     TgaFile().Type(3).Size(2, 1).Depth(16).Descriptor(8).Pixels({50, 0, 200, 0}),
     2,
     1,
     32,
     false,
     {{0, 0, Rgb(50, 50, 50)}, {1, 0, Rgb(200, 200, 200)}}},
    {"16-bit grey, origin bottom left",
     TgaFile().Type(3).Size(1, 2).Depth(16).Descriptor(8).Pixels({10, 0xFF, 20, 0x40}),
     1,
     2,
     32,
     true,
     {{0, 1, Rgb(10, 10, 10)}, {0, 0, Rgb(20, 20, 20, 0x40)}}},
    {"RLE 16-bit grey with alpha, packets crossing lines",
     TgaFile().Type(11).Size(2, 2).Depth(16).Descriptor(0x28).Pixels({0x82, 10, 0x40, 0x00, 20, 0xFF}),
     2,
     2,
     32,
     true,
     {{0, 0, Rgb(10, 10, 10, 0x40)},
      {1, 0, Rgb(10, 10, 10, 0x40)},
      {0, 1, Rgb(10, 10, 10, 0x40)},
      {1, 1, Rgb(20, 20, 20)}}},
    {"RLE 16-bit grey without alpha bits",
     TgaFile().Type(11).Size(3, 1).Depth(16).Pixels({0x82, 99, 0}),
     3,
     1,
     32,
     false,
     {{0, 0, Rgb(99, 99, 99)}, {2, 0, Rgb(99, 99, 99)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(DecodesTo(c));
  }
}

}  // namespace

}  // namespace Tga_test
