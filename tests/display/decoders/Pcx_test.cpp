/*
 * Builds small PCX files in memory and checks what DecodePcx makes of them, both for valid layouts
 * and for damaged input. A PcxFile is filled through chained setters, Build turns it into bytes,
 * and DecodesTo decodes those bytes and compares size, depth, alpha and chosen pixels with a Case.
 * Variants holds the valid layouts; the damaged ones pair a file with the error code expected from
 * the decoder. Scan data is written by hand in its stored form, so the run-length bytes in a case
 * are exactly what the decoder reads.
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

namespace Pcx_test {

namespace {

// Describes a PCX file before it becomes bytes. Setters change the object and return it, so a
// chain edits one object; start from a copy when a base description is to be reused. Nothing
// checks that the fields agree with each other, which is what lets the damaged cases contradict
// themselves.
struct PcxFile {
  PcxFile& Version(uint8_t v)
  {
    version = v;
    return *this;
  }
  PcxFile& Encoding(uint8_t v)
  {
    encoding = v;
    return *this;
  }
  // lineBytes counts one plane's share of a scan line: with 3 planes and lineBytes 2, a line takes
  // 6 bytes, plane after plane.
  PcxFile& Layout(uint8_t bits, uint8_t planeCount, uint16_t lineBytes)
  {
    bitsPerPixel = bits;
    planes = planeCount;
    bytesPerLine = lineBytes;
    return *this;
  }
  // The corners are inclusive: 0 to 9 across is 10 pixels, and 5 to 6 is 2.
  PcxFile& Window(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1)
  {
    xMin = x0, yMin = y0, xMax = x1, yMax = y1;
    return *this;
  }
  PcxFile& HeaderPalette(std::vector<uint8_t> v)
  {
    headerPalette = std::move(v);
    return *this;
  }
  // Takes the bytes as they stand in the file: with encoding 1 the caller writes the runs, so
  // 0xC5, 0x08 means five bytes of 8.
  PcxFile& Data(std::vector<uint8_t> v)
  {
    data = std::move(v);
    return *this;
  }
  PcxFile& Table(std::vector<uint8_t> v)
  {
    table = std::move(v);
    return *this;
  }

  // Left alone, the fields describe a single 8-bit pixel in one plane, run-length encoded, with
  // one spare byte in its line.
  uint8_t version = 5;
  uint8_t encoding = 1;
  uint8_t bitsPerPixel = 8;
  uint8_t planes = 1;
  uint16_t bytesPerLine = 2;
  uint16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  std::vector<uint8_t> headerPalette;  // up to 16 RGB entries
  std::vector<uint8_t> data;           // the scan lines as stored
  std::vector<uint8_t> table;          // 256 RGB entries behind a 0x0C mark, when not empty
};

// Lays out a 128-byte header, the scan data and, if given, the colour table. A table may hold at
// most 768 bytes, since the padding length is an unsigned subtraction that would wrap.
std::vector<uint8_t> Build(const PcxFile& f)
{
  ByteWriter out{0x0A, f.version, f.encoding, f.bitsPerPixel};
  // The casts on 72 keep the braced list to one type, without which the loop's range could not be
  // deduced.
  for (unsigned v : {f.xMin, f.yMin, f.xMax, f.yMax, uint16_t(72), uint16_t(72)})
    out.Le16(v);
  std::vector<uint8_t> palette = f.headerPalette;
  // The header has a fixed 48 bytes for its palette; missing entries become zeros, and with no
  // palette set all of it is zero.
  palette.resize(48);
  out.Raw(palette).U8(0).U8(f.planes).Le16(f.bytesPerLine).Le16(1).PadTo(128);
  out.Raw(f.data);
  if (!f.table.empty())
    out.U8(0x0C).Raw(f.table).Repeat(0, 768 - f.table.size());
  return out.bytes;
}

// Each channel follows a different formula, so swapped channels or a wrong index show up: entry
// 200 is 200, 55, 120 (1400 modulo 256).
std::vector<uint8_t> RampTable()
{
  std::vector<uint8_t> t;
  for (int i = 0; i < 256; ++i)
    t.insert(t.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
  return t;
}
// Must keep the same formulas as RampTable, as it gives the expected colour for an index into that
// table.
PLPixel32 RampEntry(int i)
{
  return Rgb(uint8_t(i), uint8_t(255 - i), uint8_t(i * 7));
}

struct Case {
  std::string name;
  PcxFile file;
  int width, height, bpp;
  bool hasAlpha;
  std::vector<Probe> probes;
};

// The leading :: names the shared helper in the global namespace, not this wrapper.
testing::AssertionResult DecodesTo(const Case& c)
{
  return ::DecodesTo(DecodePcx, Build(c.file), c.width, c.height, c.bpp, c.hasAlpha, c.probes);
}

std::vector<Case> Variants()
{
  // Colours unlike the EGA ones, so the version 3 case shows whether the header palette was
  // ignored: entry 1 here is 16, 101, 239, against 0, 0, 170.
  std::vector<uint8_t> sixteen;
  for (int i = 0; i < 16; ++i)
    sixteen.insert(sixteen.end(), {uint8_t(i * 16), uint8_t(100 + i), uint8_t(255 - i * 16)});
  const auto entry = [&sixteen](int i) { return Rgb(sixteen[3 * i], sixteen[3 * i + 1], sixteen[3 * i + 2]); };
  const PLPixel32 white = Rgb(255, 255, 255), black = Rgb(0, 0, 0);
  // In the four-plane cases the first plane gives the lowest bit of the index. Their first bytes,
  // 0xA0, 0x60, 0x20 and 0x20, start with bits 101, 011, 001 and 001; read downwards, the pixels
  // are 1, 2 and 15.
  return {
    // 0xC0 is stored as a run of one; the second line is a run of two.
    {"1-bit, empty header palette is black and white",
     PcxFile().Layout(1, 1, 2).Window(0, 0, 9, 1).Data({0xA5, 0xC1, 0xC0, 0xC2, 0xFF}),
     10,
     2,
     1,
     false,
     {{0, 0, white}, {1, 0, black}, {8, 0, white}, {9, 0, white}, {7, 0, white}, {6, 0, black}, {0, 1, white}}},
    {"1-bit with header palette",
     PcxFile().Layout(1, 1, 2).Window(0, 0, 1, 0).HeaderPalette({0, 0, 128, 255, 255, 0}).Data({0x40, 0x00}),
     2,
     1,
     1,
     false,
     {{0, 0, Rgb(0, 0, 128)}, {1, 0, Rgb(255, 255, 0)}}},
    // Pixels 1, 2, 15 spread over four planes of one bit.
    {"4 planes with header palette",
     PcxFile().Layout(1, 4, 2).Window(0, 0, 2, 0).HeaderPalette(sixteen).Data({0xA0, 0, 0x60, 0, 0x20, 0, 0x20, 0}),
     3,
     1,
     8,
     false,
     {{0, 0, entry(1)}, {1, 0, entry(2)}, {2, 0, entry(15)}}},
    {"4 planes, version 3 means the EGA colours",
     PcxFile()
       .Version(3)
       .Layout(1, 4, 2)
       .Window(0, 0, 2, 0)
       .HeaderPalette(sixteen)
       .Data({0xA0, 0, 0x60, 0, 0x20, 0, 0x20, 0}),
     3,
     1,
     8,
     false,
     {{0, 0, Rgb(0, 0, 170)}, {1, 0, Rgb(0, 170, 0)}, {2, 0, Rgb(255, 255, 255)}}},
    // A run of five ends the first line and starts the second.
    {"8-bit with colour table, run crossing lines",
     PcxFile().Layout(8, 1, 4).Window(0, 0, 2, 1).Data({0x05, 0xC5, 0x08, 0x0A, 0x00}).Table(RampTable()),
     3,
     2,
     8,
     false,
     {{0, 0, RampEntry(5)},
      {1, 0, RampEntry(8)},
      {2, 0, RampEntry(8)},
      {0, 1, RampEntry(8)},
      {1, 1, RampEntry(8)},
      {2, 1, RampEntry(10)}}},
    {"8-bit value above 0xBF stored as a run of one",
     PcxFile().Layout(8, 1, 2).Window(0, 0, 1, 0).Data({0xC1, 0xC8, 0x03}).Table(RampTable()),
     2,
     1,
     8,
     false,
     {{0, 0, RampEntry(0xC8)}, {1, 0, RampEntry(3)}}},
    {"8-bit without colour table is grey",
     PcxFile().Layout(8, 1, 2).Window(0, 0, 1, 0).Data({0x10, 0x80}),
     2,
     1,
     8,
     false,
     {{0, 0, Rgb(16, 16, 16)}, {1, 0, Rgb(128, 128, 128)}}},
    {"8-bit unencoded",
     PcxFile().Encoding(0).Layout(8, 1, 2).Window(0, 0, 1, 0).Data({0xC8, 0x01}),
     2,
     1,
     8,
     false,
     {{0, 0, Rgb(0xC8, 0xC8, 0xC8)}, {1, 0, Rgb(1, 1, 1)}}},
    {"window not at the origin",
     PcxFile().Layout(8, 1, 2).Window(5, 7, 6, 7).Data({0x10, 0x80}),
     2,
     1,
     8,
     false,
     {{1, 0, Rgb(128, 128, 128)}}},
    {"24-bit in three planes",
     PcxFile().Layout(8, 3, 2).Window(0, 0, 1, 0).Data({10, 11, 20, 21, 30, 31}),
     2,
     1,
     32,
     false,
     {{0, 0, Rgb(10, 20, 30)}, {1, 0, Rgb(11, 21, 31)}}},
    {"32-bit in four planes",
     PcxFile().Layout(8, 4, 2).Window(0, 0, 1, 0).Data({10, 11, 20, 21, 30, 31, 0x80, 0xC1, 0xFF}),
     2,
     1,
     32,
     true,
     {{0, 0, Rgb(10, 20, 30, 0x80)}, {1, 0, Rgb(11, 21, 31)}}},
  };
}

TEST(DecodePcx, ReadsEveryVariant)
{
  for (const Case& c : Variants()) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(DecodesTo(c));
  }
}

TEST(DecodePcx, DamagedFilesFailCleanly)
{
  // A 2 by 2 base that needs exactly four data bytes. Each case edits its own copy, so no change
  // leaks into the next.
  const PcxFile grey = PcxFile().Layout(8, 1, 2).Window(0, 0, 1, 1);
  std::vector<uint8_t> wrongMark = Build(PcxFile(grey).Data({1, 2, 3, 4}));
  wrongMark[0] = 0x0B;
  // Too little data and too much are told apart: three bytes for four end the file early, while
  // three bytes and a run of five overrun the picture and count as corrupt. The huge case declares
  // 65535 by 65536 pixels in three planes, but its data is one run of 63 bytes.
  const std::vector<DamagedFile> cases = {
    {"empty", {}, PL_ERREND_OF_FILE},
    {"header-cut-short", Cut(Build(PcxFile(grey).Data({1, 2, 3, 4})), 60), PL_ERREND_OF_FILE},
    {"wrong-mark", wrongMark, PL_ERRWRONG_SIGNATURE},
    {"encoding-2", Build(PcxFile(grey).Encoding(2).Data({1, 2, 3, 4})), PL_ERRCORRUPT},
    {"window-inside-out", Build(PcxFile(grey).Window(4, 0, 3, 0).Data({1, 2})), PL_ERRCORRUPT},
    {"two-bit-cga", Build(PcxFile(grey).Layout(2, 1, 2).Data({1, 2, 3, 4})), PL_ERRFORMAT_NOT_SUPPORTED},
    {"two-planes-of-8-bits", Build(PcxFile(grey).Layout(8, 2, 2).Data(std::vector<uint8_t>(8, 1))),
     PL_ERRFORMAT_NOT_SUPPORTED},
    {"line-shorter-than-width", Build(PcxFile(grey).Window(0, 0, 19, 0).Data(std::vector<uint8_t>(20, 1))),
     PL_ERRCORRUPT},
    {"line-of-zero-bytes", Build(PcxFile(grey).Layout(8, 1, 0).Data({1, 2})), PL_ERRCORRUPT},
    {"data-cut-mid-line", Build(PcxFile(grey).Data({1, 2, 3})), PL_ERREND_OF_FILE},
    {"run-value-missing", Build(PcxFile(grey).Data({1, 2, 3, 0xC1})), PL_ERREND_OF_FILE},
    {"unencoded-cut-short", Build(PcxFile(grey).Encoding(0).Data({1, 2, 3})), PL_ERREND_OF_FILE},
    {"huge-size-tiny-data", Build(PcxFile().Layout(8, 3, 65535).Window(0, 0, 65534, 65535).Data({0xFF, 1})),
     PL_ERREND_OF_FILE},
    {"rle-run-past-end-of-picture", Build(PcxFile(grey).Data({1, 2, 3, 0xC5, 9})), PL_ERRCORRUPT},
  };
  ExpectEachRefused(DecodePcx, cases, "PCX");
}

}  // namespace

// As in BMP and Targa files, a fourth plane left at zero throughout is no
// transparency: the picture would show nothing at all.
TEST(DecodePcx, FourthPlaneOfZerosIsOpaque)
{
  // 0xC2, 0 is a run of two zeros that fills the fourth plane. The depth stays 32, but no alpha is
  // reported and the pixels are expected opaque.
  const Case c{"32-bit in four planes, the fourth all zero",
               PcxFile().Layout(8, 4, 2).Window(0, 0, 1, 0).Data({10, 11, 20, 21, 30, 31, 0xC2, 0}),
               2,
               1,
               32,
               false,
               {{0, 0, Rgb(10, 20, 30)}, {1, 0, Rgb(11, 21, 31)}}};
  EXPECT_TRUE(DecodesTo(c));
}

}  // namespace Pcx_test
