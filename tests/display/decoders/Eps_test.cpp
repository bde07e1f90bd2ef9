// EPS decoding: a DOS-binary header put together byte by byte in front of
// a PostScript stub and a TIFF preview written with libtiff.
#include "common/byte_writer.h"
#include "display/decoders/Decoders.h"
#include "display/plexcept.h"
#include "pixel_match.h"
#include "tiff_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Eps_test {

namespace {

// The two header fields that locate the preview, in bytes from the start of the file. MakeEps
// writes them unchecked in place of the true values.
struct EpsLayout {
  uint32_t tiffOffset;
  uint32_t tiffLength;
};

// Header, then the PostScript, then the preview; the header's TIFF fields
// can be overridden to lie.
std::vector<uint8_t> MakeEps(const std::vector<uint8_t>& tiff, const EpsLayout* lie = nullptr)
{
  const std::string postscript = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 13 9\nshowpage\n";
  std::vector<uint8_t> out;
  out.reserve(30 + postscript.size() + tiff.size());
  // Zero-fills the 30-byte header, so the fields not set below, bytes 12 to 19 for a metafile
  // preview, say there is none.
  out.resize(30);
  out[0] = 0xC5, out[1] = 0xD0, out[2] = 0xD3, out[3] = 0xC6;
  SetLe32(out, 4, 30);
  SetLe32(out, 8, uint32_t(postscript.size()));
  // The PostScript is 57 bytes long, so the preview starts at 87.
  const uint32_t tiffOffset = uint32_t(30 + postscript.size());
  SetLe32(out, 20, lie ? lie->tiffOffset : tiffOffset);
  SetLe32(out, 24, lie ? lie->tiffLength : uint32_t(tiff.size()));
  // A checksum of 0xFFFF means that the header has none to verify.
  out[28] = out[29] = 0xFF;
  out.insert(out.end(), postscript.begin(), postscript.end());
  for (uint8_t b : tiff)
    out.push_back(b);
  return out;
}

TiffFixture Preview()
{
  TiffFixture f;
  // Channels lie 90 apart and x and y weigh differently, so swapped channels or axes show: (6, 4)
  // gives 148, 238 and 72, the last from 328 % 256.
  f.value = [](uint32_t x, uint32_t y, uint16_t s) { return (x * 20 + y * 7 + s * 90) % 256; };
  return f;
}

TEST(EpsDecode, ShowsTheTiffPreview)
{
  const TiffFixture f = Preview();
  const std::vector<uint8_t> file = MakeEps(EncodeTiff(f));
  PLBmp bmp;
  DecodeEps(file.data(), file.size(), bmp);
  // The sizes are asserted before any pixel is read; the probes go up to x = 12 and y = 8.
  ASSERT_EQ(bmp.GetWidth(), int(f.width));
  ASSERT_EQ(bmp.GetHeight(), int(f.height));
  ASSERT_EQ(bmp.GetBitsPerPixel(), 32);
  for (uint32_t y : {0u, 4u, 8u})
    for (uint32_t x : {0u, 6u, 12u})
      EXPECT_TRUE(
        PixelNear(bmp, int(x), int(y), {int(f.value(x, y, 0)), int(f.value(x, y, 1)), int(f.value(x, y, 2))}));
}

TEST(EpsDecode, WithoutPreviewSaysSo)
{
  // Without this override the header would hold offset 87 with length 0, not the two zeros that
  // mean no preview.
  EpsLayout none{0, 0};
  std::string message;
  ASSERT_TRUE(FailsCleanly(DecodeEps, MakeEps({}, &none), &message));
  EXPECT_EQ(message, "EPS: the file has no TIFF preview.");
}

TEST(EpsDecode, DamagedFilesFailCleanly)
{
  const std::vector<uint8_t> tiff = EncodeTiff(Preview());
  const std::vector<uint8_t> good = MakeEps(tiff);
  const uint32_t size = uint32_t(good.size());
  const uint32_t start = uint32_t(good.size() - tiff.size());
  const EpsLayout pastEnd{size + 10, 20};
  const EpsLayout tooLong{start, uint32_t(tiff.size()) + 1};
  // In 32 bits the sum is 0x10, which lies inside the file, so a bounds check on a wrapped sum
  // would let it pass.
  const EpsLayout wraps{0xFFFFFFF0u, 0x20};
  const EpsLayout onlyLength{0, uint32_t(tiff.size())};
  // Lies wholly inside the file, within the 57 bytes of PostScript, so the bounds are fine and
  // only the missing TIFF signature can fail it.
  const EpsLayout intoPostScript{30, 40};
  std::vector<uint8_t> badMagic = good;
  badMagic[3] = 0xC7;

  struct Case {
    const char* name;
    std::vector<uint8_t> data;
  };
  // "header cut" stops at byte 26, halfway through the TIFF length. "preview cut short" keeps the
  // header's true length but loses the last 40 bytes.
  const Case cases[] = {
    {"empty", {}},
    {"magic only", {0xC5, 0xD0, 0xD3, 0xC6}},
    {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 26)},
    {"wrong magic", badMagic},
    {"preview beyond the end", MakeEps(tiff, &pastEnd)},
    {"preview longer than the file", MakeEps(tiff, &tooLong)},
    {"offset plus length wraps", MakeEps(tiff, &wraps)},
    {"length without offset", MakeEps(tiff, &onlyLength)},
    {"preview points at PostScript", MakeEps(tiff, &intoPostScript)},
    {"preview cut short", std::vector<uint8_t>(good.begin(), good.end() - 40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(FailsCleanly(DecodeEps, c.data));
  }
}

}  // namespace

}  // namespace Eps_test
