/*
 * Feeds small Netpbm files, built in memory, to DecodePnm and checks the bitmaps or the refusals
 * that come back. File() glues a text header to raw samples, a Case pairs such bytes with the
 * size, depth and probed pixels expected, and DecodesTo() passes the case on to the shared
 * matcher. Damaged input goes through a table of its own, where each entry names the error code it
 * must give. The last test also sends its files through PLAnyPicDecoder, which has to recognise
 * the format from the bytes alone.
 */
#include "display/decoders/Decoders.h"
#include "display/planydec.h"
#include "display/plexcept.h"

#include "common/byte_writer.h"
#include "damaged_files.h"
#include "pixel_match.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Pnm_test {

namespace {

PLPixel32 Grey(uint8_t v)
{
  return Rgb(v, v, v);
}

// A header (or a whole plain file) as text, then raw samples.
std::vector<uint8_t> File(const std::string& text, std::vector<uint8_t> raw = {})
{
  // Samples holding a 0 have to come through raw: a string literal turned into std::string ends at
  // its first 0 byte.
  return ByteWriter().Text(text).Raw(raw).bytes;
}

struct Case {
  std::string name;
  std::vector<uint8_t> bytes;
  int width, height, bpp;
  std::vector<Probe> probes;
};

testing::AssertionResult DecodesTo(const Case& c)
{
  // The leading :: is needed to reach the shared helper, since the function of the same name here
  // hides it from ordinary lookup.
  return ::DecodesTo(DecodePnm, c.bytes, c.width, c.height, c.bpp, false, c.probes);
}

TEST(DecodePnm, ReadsEveryVariant)
{
  // Samples are scaled from 0..maximum to 0..255 and rounded to nearest: 2 of 4 is 127.5 and gives
  // 128, 7 of 15 gives 119, and 500 (0x01F4) of 1000 gives 128. A sample above the maximum is
  // clamped, so 200 of 100 gives 255. Exactly one white space byte separates a raw header from its
  // samples, so a space or newline after it is data, here 32 and 10.
  const std::vector<Case> cases = {
    {"plain grey",
     File("P2\n3 2\n255\n0 128 255\n1 2 3\n"),
     3,
     2,
     8,
     {{0, 0, Grey(0)}, {1, 0, Grey(128)}, {2, 0, Grey(255)}, {2, 1, Grey(3)}}},
    {"comments anywhere in the header",
     File("P2 # made by hand\n# a whole line\n2# width\n1\n# before the maximum\n4\n0 2\n"),
     2,
     1,
     8,
     {{0, 0, Grey(0)}, {1, 0, Grey(128)}}},
    {"plain grey without a final newline", File("P2 1 1 255 7"), 1, 1, 8, {{0, 0, Grey(7)}}},
    {"raw grey",
     File("P5\n2 2\n255\n", {0, 10, 200, 255}),
     2,
     2,
     8,
     {{0, 0, Grey(0)}, {1, 0, Grey(10)}, {0, 1, Grey(200)}, {1, 1, Grey(255)}}},
    {"raw grey whose samples look like white space",
     File("P5\n2 1\n255\n", {' ', '\n'}),
     2,
     1,
     8,
     {{0, 0, Grey(' ')}, {1, 0, Grey('\n')}}},
    {"raw grey, maximum 15",
     File("P5 3 1 15\n", {0, 7, 15}),
     3,
     1,
     8,
     {{0, 0, Grey(0)}, {1, 0, Grey(119)}, {2, 0, Grey(255)}}},
    {"raw grey, 16-bit samples big-endian",
     File("P5\n3 1\n65535\n", {0xFF, 0xFF, 0x80, 0x00, 0x01, 0x00}),
     3,
     1,
     8,
     {{0, 0, Grey(255)}, {1, 0, Grey(128)}, {2, 0, Grey(1)}}},
    {"raw grey, 16-bit samples, maximum 1000", File("P5\n1 1\n1000\n", {0x01, 0xF4}), 1, 1, 8, {{0, 0, Grey(128)}}},
    {"sample above the maximum is the brightest", File("P5\n1 1\n100\n", {200}), 1, 1, 8, {{0, 0, Grey(255)}}},
    {"plain colour",
     File("P3\n2 1\n100\n100 50 0  0 0 100\n"),
     2,
     1,
     32,
     {{0, 0, Rgb(255, 128, 0)}, {1, 0, Rgb(0, 0, 255)}}},
    {"raw colour",
     File("P6\n2 1\n255\n", {255, 0, 0, 1, 2, 3}),
     2,
     1,
     32,
     {{0, 0, Rgb(255, 0, 0)}, {1, 0, Rgb(1, 2, 3)}}},
    {"raw colour, 16-bit samples",
     File("P6\n1 1\n65535\n", {0xFF, 0xFF, 0, 0, 0x80, 0x00}),
     1,
     1,
     32,
     {{0, 0, Rgb(255, 0, 128)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(DecodesTo(c));
  }
}

// Pixel probes alone can't prove the palette complete, so this looks at entries no pixel of the 1
// x 1 picture uses.
TEST(DecodePnm, GreyPicturesGetAGreyRamp)
{
  const auto bytes = File("P5 1 1 255\n", {0});
  PLBmp bmp;
  DecodePnm(bytes.data(), bytes.size(), bmp);
  ASSERT_EQ(bmp.GetNumColors(), 256);
  for (int i : {0, 1, 100, 255})
    EXPECT_EQ(bmp.GetPalette()[i], Grey(uint8_t(i))) << i;
}

TEST(DecodePnm, DamagedFilesFailCleanly)
{
  // The code tells the kinds of damage apart: data that stops too early is END_OF_FILE, a value
  // that breaks the rules is CORRUPT, P1 and P7 are known but not supported, and P9 is no Netpbm
  // type at all. The 2000000000 x 2000000000 colour picture would need 12 * 10^18 bytes, more than
  // a signed 64-bit count holds, and must still end as missing data.
  const std::vector<DamagedFile> cases = {
    {"empty", {}, PL_ERREND_OF_FILE},
    {"magic-cut-short", File("P"), PL_ERREND_OF_FILE},
    {"not-netpbm", File("Q5 1 1 255\n", {0}), PL_ERRWRONG_SIGNATURE},
    {"bitmap-p1", File("P1 1 1 1"), PL_ERRFORMAT_NOT_SUPPORTED},
    {"arbitrary-map-p7", File("P7\nWIDTH 1\n"), PL_ERRFORMAT_NOT_SUPPORTED},
    {"width-zero", File("P5 0 1 255\n", {0}), PL_ERRCORRUPT},
    {"height-zero", File("P5 1 0 255\n", {0}), PL_ERRCORRUPT},
    {"maximum-zero", File("P5 1 1 0\n", {0}), PL_ERRCORRUPT},
    {"maximum-65536", File("P5 1 1 65536\n", {0, 0}), PL_ERRCORRUPT},
    {"width-past-32-bits", File("P5 99999999999 1 255\n", {0}), PL_ERRCORRUPT},
    {"letter-for-height", File("P5 2 x 255\n", {0, 0}), PL_ERRCORRUPT},
    {"header-cut-short", File("P5\n2 2"), PL_ERREND_OF_FILE},
    {"header-ends-in-comment", File("P5 2 2 # no more"), PL_ERREND_OF_FILE},
    {"no-white-space-after-maximum", File("P5 1 1 255#", {0}), PL_ERRCORRUPT},
    {"raw-data-cut-short", File("P6 2 1 255\n", {1, 2, 3, 4, 5}), PL_ERREND_OF_FILE},
    {"raw-16-bit-data-cut-short", File("P5 2 1 65535\n", {1, 2, 3}), PL_ERREND_OF_FILE},
    {"plain-data-cut-short", File("P2 2 2 255 1 2 3"), PL_ERREND_OF_FILE},
    {"plain-data-not-a-number", File("P2 2 1 255 1 x"), PL_ERRCORRUPT},
    {"plain-sample-past-16-bits", File("P2 1 1 255 70000"), PL_ERRCORRUPT},
    {"huge-size-tiny-data", File("P6 2000000000 2000000000 255\n", {1, 2, 3}), PL_ERREND_OF_FILE},
    {"huge-plain-size-tiny-data", File("P3 2147483647 2147483647 65535 1 2 3"), PL_ERREND_OF_FILE},
    {"no-netpbm-type-p9", File("P9 1 1 255\n", {0}), PL_ERRWRONG_SIGNATURE},
  };
  ExpectEachRefused(DecodePnm, cases, "PNM");
}

// A comment may stand wherever white space may, right after the magic
// number too; the picture must still be taken for a Netpbm one.
TEST(DecodePnm, CommentRightAfterTheMagicNumber)
{
  // The raw colour case ends its comment with a carriage return alone, so that byte has to close a
  // comment as a newline does.
  const std::vector<Case> cases = {
    {"plain grey", File("P2# made by hand\n1 1 255 7\n"), 1, 1, 8, {{0, 0, Grey(7)}}},
    {"plain colour", File("P3#\n1 1 255\n1 2 3\n"), 1, 1, 32, {{0, 0, Rgb(1, 2, 3)}}},
    {"raw grey", File("P5#c\n1 1 255\n", {9}), 1, 1, 8, {{0, 0, Grey(9)}}},
    {"raw colour", File("P6#c\r2 1 255\n", {1, 2, 3, 4, 5, 6}), 2, 1, 32, {{0, 0, Rgb(1, 2, 3)}, {1, 0, Rgb(4, 5, 6)}}},
  };
  const auto decodeAny = [](const uint8_t* data, std::size_t size, PLBmp& bmp) {
    PLAnyPicDecoder::DecodeMemory(data, size, bmp);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(DecodesTo(c));
    // Decoding directly is not enough here: the general decoder must first recognise "P2#" as a
    // Netpbm start, without a file name to help.
    EXPECT_TRUE(::DecodesTo(decodeAny, c.bytes, c.width, c.height, c.bpp, false, c.probes));
  }
}

}  // namespace

}  // namespace Pnm_test
