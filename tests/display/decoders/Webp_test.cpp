// WebP decoding: fixtures are made here with libwebp's own encoders, lossy
// and lossless, with and without alpha, still and animated.
#include "common/byte_writer.h"
#include "damaged_files.h"
#include "display/decoders/Decoders.h"
#include "display/plexcept.h"
#include "display/plfilter.h"
#include "pixel_match.h"
#include "webp_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace Webp_test {

namespace {

// Four flat quadrants, so that lossy coding keeps the middle of each.
const Rgba Quadrants[4] = {{200, 30, 40}, {20, 180, 60}, {30, 60, 210}, {230, 220, 40}};

int QuadrantOf(int x, int y, int width, int height)
{
  return (x < width / 2 ? 0 : 1) + (y < height / 2 ? 0 : 2);
}

RgbaFill QuadrantFill(int width, int height, bool withAlpha)
{
  return [=](int x, int y, uint8_t* rgba) {
    const int q = QuadrantOf(x, y, width, height);
    rgba[0] = uint8_t(Quadrants[q].r);
    rgba[1] = uint8_t(Quadrants[q].g);
    rgba[2] = uint8_t(Quadrants[q].b);
    // The right half is see-through: half in the top quadrant, wholly in
    // the bottom one.
    rgba[3] = !withAlpha || q == 0 || q == 2 ? 255 : q == 1 ? 128 : 0;
  };
}

// The middle of each quadrant, where lossy coding keeps the colour.
::testing::AssertionResult QuadrantsNear(const PLBmp& bmp, bool withAlpha, int tolerance)
{
  const int w = bmp.GetWidth(), h = bmp.GetHeight();
  for (int q = 0; q < 4; ++q) {
    const int x = (q % 2 == 0 ? w / 4 : 3 * w / 4), y = (q < 2 ? h / 4 : 3 * h / 4);
    Rgba want = Quadrants[q];
    want.a = !withAlpha || q == 0 || q == 2 ? 255 : q == 1 ? 128 : 0;
    if (const auto near = PixelNear(bmp, x, y, want, tolerance); !near)
      return near;
  }
  return ::testing::AssertionSuccess();
}

// An opaque frame of one colour; an animation needs a second frame, or the
// encoder writes a still picture.
RgbaFill Flat(uint8_t r, uint8_t g, uint8_t b)
{
  return [=](int, int, uint8_t* rgba) { rgba[0] = r, rgba[1] = g, rgba[2] = b, rgba[3] = 255; };
}

// The offset of a chunk's header in a RIFF file, or 0.
std::size_t ChunkAt(const Bytes& bytes, const char* tag)
{
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    if (std::equal(tag, tag + 4, bytes.begin() + std::ptrdiff_t(at)))
      return at;
    at += 8 + ((GetLe32(bytes, at + 4) + 1) & ~1u);
  }
  return 0;
}

void SetLe24(Bytes& b, std::size_t at, uint32_t v)
{
  SetLe16(b, at, v & 0xFFFF);
  b.at(at + 2) = uint8_t(v >> 16);
}

}  // namespace

TEST(WebpDecode, StillPicturesOfEveryKind)
{
  struct Case {
    const char* name;
    WebpOptions options;
    int tolerance;
  };
  const Case cases[] = {
    {"lossy", {false, false, 90}, 12},
    {"lossless", {true, false, 90}, 0},
    {"lossy with alpha", {false, true, 90}, 12},
    {"lossless with alpha", {true, true, 90}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int w = 48, h = 32;
    const Bytes file = EncodeWebp(w, h, c.options, QuadrantFill(w, h, c.options.alpha));
    PLBmp bmp;
    DecodeWebp(file.data(), file.size(), bmp);
    ASSERT_EQ(bmp.GetSize(), (PLSize{w, h}));
    EXPECT_EQ(bmp.GetBitsPerPixel(), 32);
    EXPECT_EQ(bmp.HasAlpha(), c.options.alpha);
    EXPECT_TRUE(QuadrantsNear(bmp, c.options.alpha, c.tolerance));
    if (c.options.lossless) {
      // Every pixel, not just the middles, and the colour kept under the
      // transparent quadrant: straight alpha, not premultiplied.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          Rgba want = Quadrants[QuadrantOf(x, y, w, h)];
          uint8_t rgba[4];
          QuadrantFill(w, h, c.options.alpha)(x, y, rgba);
          want.a = rgba[3];
          ASSERT_TRUE(PixelNear(bmp, x, y, want));
        }
    }
  }
}

TEST(WebpDecode, AnimationShowsItsFirstFrame)
{
  // A red block on a transparent canvas, then all blue.
  const int w = 40, h = 30;
  const RgbaFill first = [](int x, int y, uint8_t* rgba) {
    const bool block = x >= 10 && x < 30 && y >= 8 && y < 22;
    rgba[0] = 220, rgba[1] = 20, rgba[2] = 30, rgba[3] = block ? 255 : 0;
  };
  for (const bool lossless : {true, false}) {
    SCOPED_TRACE(lossless ? "lossless" : "lossy");
    const Bytes file = EncodeWebpAnimation(w, h, {lossless, true, 90}, {first, Flat(10, 20, 230)});
    PLBmp bmp;
    DecodeWebp(file.data(), file.size(), bmp);
    ASSERT_EQ(bmp.GetSize(), (PLSize{w, h}));
    EXPECT_TRUE(bmp.HasAlpha());
    const int tolerance = lossless ? 0 : 12;
    EXPECT_TRUE(PixelNear(bmp, 20, 15, {220, 20, 30, 255}, tolerance));
    EXPECT_TRUE(PixelNear(bmp, 11, 9, {220, 20, 30, 255}, tolerance));
    EXPECT_EQ(bmp.GetPixel(2, 2).a, 0);
    EXPECT_EQ(bmp.GetPixel(w - 1, h - 1).a, 0);
  }
}

TEST(WebpDecode, FirstFrameSmallerThanTheCanvasIsPlacedOnTransparency)
{
  // An opaque green frame of 20 x 14 at (10, 8) of a 40 x 30 canvas, then
  // a blue one over all of it.
  const int w = 40, h = 30;
  const Bytes block = EncodeWebp(20, 14, {true, false, 90}, Flat(20, 200, 40));
  const Bytes cover = EncodeWebp(w, h, {true, false, 90}, Flat(10, 20, 230));
  const Bytes file = MuxWebpAnimation(w, h, {{block, 10, 8}, {cover, 0, 0}});
  for (const bool reduced : {false, true}) {
    SCOPED_TRACE(reduced ? "reduced decode" : "full decode");
    PLBmp bmp;
    // The frame does not cover the canvas: nothing to shrink while decoding.
    const PLSize full = reduced ? DecodeWebp(file.data(), file.size(), bmp, PLReduceWish{{8, 8}, 2})
                                : (DecodeWebp(file.data(), file.size(), bmp), bmp.GetSize());
    EXPECT_EQ(full, (PLSize{w, h}));
    ASSERT_EQ(bmp.GetSize(), (PLSize{w, h}));
    EXPECT_TRUE(bmp.HasAlpha());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool inside = x >= 10 && x < 30 && y >= 8 && y < 22;
        ASSERT_TRUE(PixelNear(bmp, x, y, inside ? Rgba{20, 200, 40, 255} : Rgba{0, 0, 0, 0}));
      }
  }
}

TEST(WebpDecode, DamagedFilesFailCleanly)
{
  const int w = 64, h = 48;
  const Bytes lossy = EncodeWebp(w, h, {false, false, 80}, QuadrantFill(w, h, false));
  const Bytes lossless = EncodeWebp(w, h, {true, true, 90}, [](int x, int y, uint8_t* rgba) {
    rgba[0] = uint8_t(x * 4), rgba[1] = uint8_t(y * 5), rgba[2] = uint8_t(x ^ y), rgba[3] = uint8_t(x * y);
  });
  const Bytes animation = EncodeWebpAnimation(w, h, {true, true, 90}, {QuadrantFill(w, h, true), Flat(9, 9, 9)});

  const auto garbageAfter = [](Bytes b, std::size_t from) {
    unsigned seed = 12345;
    for (std::size_t i = from; i < b.size(); ++i) {
      seed = seed * 1103515245u + 12345u;
      b[i] = uint8_t(seed >> 16);
    }
    return b;
  };
  const auto chunkSize = [](Bytes b, const char* tag, uint32_t size) {
    SetLe32(b, ChunkAt(b, tag) + 4, size);
    return b;
  };
  const auto riffSize = [](Bytes b, uint32_t size) {
    SetLe32(b, 4, size);
    return b;
  };
  // The VP8 frame header: 3 bytes of tag, the start code, then 14-bit sides.
  const auto vp8Sides = [](Bytes b, unsigned side) {
    const std::size_t at = ChunkAt(b, "VP8 ") + 8 + 6;
    SetLe16(b, at, side);
    SetLe16(b, at + 2, side);
    return b;
  };
  const auto canvas = [](Bytes b, uint32_t width, uint32_t height) {
    const std::size_t at = ChunkAt(b, "VP8X") + 8 + 4;
    SetLe24(b, at, width - 1);
    SetLe24(b, at + 3, height - 1);
    return b;
  };
  ASSERT_NE(ChunkAt(lossy, "VP8 "), 0u);
  ASSERT_NE(ChunkAt(lossless, "VP8L"), 0u);
  ASSERT_NE(ChunkAt(animation, "VP8X"), 0u);

  struct Case {
    const char* name;
    Bytes bytes;
    int code;
  };
  const Case cases[] = {
    {"lossy cut in half", Cut(lossy, lossy.size() / 2), PL_ERREND_OF_FILE},
    {"lossless cut in half", Cut(lossless, lossless.size() / 2), PL_ERREND_OF_FILE},
    {"animation cut in half", Cut(animation, animation.size() / 2), PL_ERREND_OF_FILE},
    {"only the RIFF header", Cut(lossy, 12), PL_ERREND_OF_FILE},
    {"lossless garbage after its header", garbageAfter(lossless, ChunkAt(lossless, "VP8L") + 8 + 5), PL_ERRCORRUPT},
    {"RIFF size past the end of the file", riffSize(lossy, uint32_t(lossy.size()) + 100), PL_ERREND_OF_FILE},
    {"lossy chunk past the RIFF size", chunkSize(lossy, "VP8 ", 1u << 20), PL_ERRCORRUPT},
    {"lossless chunk shorter than its data", chunkSize(lossless, "VP8L", 9), PL_ERRCORRUPT},
    {"lossy 16383 x 16383 in a few hundred bytes", vp8Sides(lossy, 16383), PL_ERREND_OF_FILE},
    {"animation canvas of 20000 x 20000", canvas(animation, 20000, 20000), PL_ERRNO_MEMORY},
    {"animation canvas smaller than its frame", canvas(animation, w / 2, h / 2), PL_ERRCORRUPT},
    {"RIFF WAVE", ByteWriter().Text("RIFF").Le32(36).Text("WAVEfmt ").PadTo(44).bytes, PL_ERRWRONG_SIGNATURE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(FailsWithCode(DecodeWebp, c.bytes, c.code, "WebP"));
    EXPECT_TRUE(FailsWithCode(ReducedForThumbnail(DecodeWebp), c.bytes, c.code, "WebP"));
  }
}

TEST(WebpDecode, HugeCanvasAroundASmallFirstFrameIsLeftOut)
{
  // A canvas of 64 megapixels could be real, but not around a first frame
  // of a few thousand pixels: the frame is shown alone, as a GIF's picture
  // is on a screen far larger than it.
  const int w = 64, h = 48;
  Bytes file = EncodeWebpAnimation(w, h, {true, false, 90}, {QuadrantFill(w, h, false), Flat(9, 9, 9)});
  const std::size_t at = ChunkAt(file, "VP8X") + 8 + 4;
  SetLe24(file, at, 8000 - 1);
  SetLe24(file, at + 3, 8000 - 1);
  PLBmp bmp;
  DecodeWebp(file.data(), file.size(), bmp);
  ASSERT_EQ(bmp.GetSize(), (PLSize{w, h}));
  EXPECT_FALSE(bmp.HasAlpha());
  EXPECT_TRUE(QuadrantsNear(bmp, false, 0));
}

TEST(WebpDecode, ReducedDecodeShrinksWhileDecodingAndReturnsTheFullSize)
{
  struct Case {
    const char* name;
    int width, height;
    PLReduceWish wish;
    PLSize decoded;
  };
  const Case cases[] = {
    {"landscape into 80 x 80", 640, 480, {{80, 80}, 2}, {160, 120}},
    {"portrait into 80 x 80", 300, 640, {{80, 80}, 2}, {74, 160}},
    {"margin of 3", 640, 480, {{80, 80}, 3}, {240, 180}},
    {"stretched over 100 x 50", 640, 480, {{100, 50}, 2, true}, {200, 100}},
    {"already small enough", 150, 100, {{80, 80}, 2}, {150, 100}},
    {"one side small enough", 1000, 100, {{80, 80}, 2}, {160, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = EncodeWebp(c.width, c.height, {false, false, 85}, QuadrantFill(c.width, c.height, false));
    PLBmp bmp;
    const PLSize full = DecodeWebp(file.data(), file.size(), bmp, c.wish);
    EXPECT_EQ(full, (PLSize{c.width, c.height}));
    ASSERT_EQ(bmp.GetSize(), c.decoded);
    EXPECT_TRUE(QuadrantsNear(bmp, false, 14));
  }
}

// libwebp's rescaler must average the pixels it drops, as our own filter
// does, not pick one of them: one-pixel stripes then come out grey, and
// the reduced picture matches the full one resampled to the same size.
TEST(WebpDecode, ReducedDecodeAveragesRatherThanSamples)
{
  const int w = 641, h = 480;
  const Bytes file = EncodeWebp(w, h, {true, true, 90}, [](int x, int y, uint8_t* rgba) {
    const uint8_t v = (x + y / 97) % 2 ? 255 : 0;
    rgba[0] = rgba[1] = rgba[2] = v;
    rgba[3] = 255;
  });
  PLBmp reduced, full;
  DecodeWebp(file.data(), file.size(), reduced, PLReduceWish{{80, 80}, 2});
  const PLSize fitted = PLFitSize({w, h}, {80, 80});
  ASSERT_EQ(reduced.GetSize(), (PLSize{2 * fitted.width, 2 * fitted.height}));
  DecodeWebp(file.data(), file.size(), full);
  PLFilterResizeBilinear(reduced.GetWidth(), reduced.GetHeight()).Apply(full);
  int worst = 0;
  for (int y = 0; y < reduced.GetHeight(); ++y)
    for (int x = 0; x < reduced.GetWidth(); ++x) {
      ASSERT_TRUE(PixelNear(reduced, x, y, {128, 128, 128}, 8));
      worst = std::max(worst, std::abs(int(reduced.GetPixel(x, y).g) - int(full.GetPixel(x, y).g)));
    }
  EXPECT_LE(worst, 12);
}

TEST(WebpDecode, ReducedDecodeKeepsTransparentColourOut)
{
  // Red hidden under full transparency beside opaque green: a shrink that
  // weighed colour without alpha would tint the edge's visible pixels red.
  const int w = 400, h = 300;
  const Bytes file = EncodeWebp(w, h, {true, true, 90}, [](int x, int, uint8_t* rgba) {
    const bool visible = x >= 201;
    rgba[0] = visible ? 0 : 255, rgba[1] = visible ? 200 : 0, rgba[2] = 0, rgba[3] = visible ? 255 : 0;
  });
  PLBmp bmp;
  DecodeWebp(file.data(), file.size(), bmp, PLReduceWish{{80, 80}, 2});
  ASSERT_EQ(bmp.GetSize(), (PLSize{160, 120}));
  EXPECT_TRUE(bmp.HasAlpha());
  bool sawEdge = false;
  for (int x = 0; x < bmp.GetWidth(); ++x) {
    const PLPixel32 p = bmp.GetPixel(x, 60);
    sawEdge |= p.a > 0 && p.a < 255;
    if (p.a > 0) {
      EXPECT_TRUE(PixelNear(bmp, x, 60, {0, 200, 0, p.a}, 3));
    }
  }
  EXPECT_TRUE(sawEdge) << "no partly transparent column where the halves meet";
}

}  // namespace Webp_test
