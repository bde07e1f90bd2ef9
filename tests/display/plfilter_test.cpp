/*
 * Checks PLFilterResizeBilinear by its results: size, colour, alpha, and what is left of the
 * picture when a resize fails. Each test fills a PLBmp, lets Apply replace it in place and
 * compares pixels through Near or EveryPixelNear, with a tolerance chosen for the rounding that
 * case allows. The last test also uses the global refuseAllocation counter, which has to be back
 * at 0 before other code allocates bitmaps.
 */
#include "display/plexcept.h"
#include "display/plfilter.h"

#include "pixel_match.h"
#include "refused_allocation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace plfilter_test {

namespace {

void Checkerboard(PLBmp& bmp, int w, int h)
{
  bmp.Create(w, h, 32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Black and white in near equal numbers average about 127.5, the grey a properly weighted
      // reduction must approach.
      const uint8_t v = (x + y) % 2 ? 255 : 0;
      bmp.GetLine32(y)[x] = PLPixel32{v, v, v, 255};
    }
}

testing::AssertionResult Near(PLPixel32 actual, PLPixel32 expected, int tolerance)
{
  const auto off = [&](uint8_t a, uint8_t e) { return std::abs(int(a) - int(e)) > tolerance; };
  if (off(actual.b, expected.b) || off(actual.g, expected.g) || off(actual.r, expected.r) || off(actual.a, expected.a))
    return testing::AssertionFailure() << "got bgra " << int(actual.b) << "," << int(actual.g) << "," << int(actual.r)
                                       << "," << int(actual.a) << ", expected " << int(expected.b) << ","
                                       << int(expected.g) << "," << int(expected.r) << "," << int(expected.a)
                                       << " within " << tolerance;
  return testing::AssertionSuccess();
}

// Stops at the first pixel that is off and adds its position, so a large picture gives one message
// rather than thousands.
testing::AssertionResult EveryPixelNear(const PLBmp& bmp, PLPixel32 expected, int tolerance)
{
  for (int y = 0; y < bmp.GetHeight(); ++y)
    for (int x = 0; x < bmp.GetWidth(); ++x)
      if (auto near = Near(bmp.GetPixel(x, y), expected, tolerance); !near)
        return near << " at " << x << "," << y;
  return testing::AssertionSuccess();
}

struct SizeCase {
  int fromW, fromH, toW, toH;
};

// The last rows shrink thousands of pixels into one or two, where the
// rounded weights alone fall short of a whole by dozens of units: only the
// correction of their sum keeps a flat colour exact, across and down.
const SizeCase Sizes[] = {
  {10, 10, 3, 7}, {1, 1, 5, 5},      {7, 3, 7, 3},    {100, 1, 1, 1},  {3, 200, 40, 2}, {640, 480, 80, 60},
  {5, 4, 13, 11}, {4000, 30, 80, 1}, {4000, 2, 1, 1}, {2, 4000, 1, 1}, {5000, 3, 2, 2},
};

}  // namespace

TEST(PLFilterResizeBilinear, ResultHasExactlyTheRequestedSize)
{
  for (const SizeCase c : Sizes) {
    SCOPED_TRACE(testing::Message() << c.fromW << "x" << c.fromH << " to " << c.toW << "x" << c.toH);
    PLBmp bmp;
    bmp.Create(c.fromW, c.fromH, 32);
    PLFilterResizeBilinear(c.toW, c.toH).Apply(bmp);
    EXPECT_EQ(bmp.GetWidth(), c.toW);
    EXPECT_EQ(bmp.GetHeight(), c.toH);
    EXPECT_EQ(bmp.GetBitsPerPixel(), 32);
  }
}

TEST(PLFilterResizeBilinear, FlatColourStaysFlat)
{
  // Four different channel values, so that swapped channels would show as well as a wrong sum of
  // weights.
  const PLPixel32 colour{17, 130, 251, 255};
  for (const SizeCase c : Sizes) {
    SCOPED_TRACE(testing::Message() << c.fromW << "x" << c.fromH << " to " << c.toW << "x" << c.toH);
    PLBmp bmp;
    bmp.Create(c.fromW, c.fromH, 32);
    Fill(bmp, colour);
    PLFilterResizeBilinear(c.toW, c.toH).Apply(bmp);
    EXPECT_TRUE(EveryPixelNear(bmp, colour, 0));
  }
}

TEST(PLFilterResizeBilinear, ShrunkCheckerboardIsGreyNotAliased)
{
  // Sizes whose pixel centres fall between source pixels at uneven places,
  // where two-tap interpolation would pick up mostly black or mostly white.
  for (const SizeCase c : {SizeCase{401, 401, 9, 9}, SizeCase{1000, 700, 80, 60}, SizeCase{333, 97, 10, 7}}) {
    SCOPED_TRACE(testing::Message() << c.fromW << "x" << c.fromH << " to " << c.toW << "x" << c.toH);
    PLBmp bmp;
    Checkerboard(bmp, c.fromW, c.fromH);
    PLFilterResizeBilinear(c.toW, c.toH).Apply(bmp);
    // The tolerance of 8 leaves room for windows that cover uneven shares of black and white.
    // Picking single source pixels would give values near 0 or 255 and fail.
    EXPECT_TRUE(EveryPixelNear(bmp, PLPixel32{128, 128, 128, 255}, 8));
  }
}

TEST(PLFilterResizeBilinear, EnlargingInterpolatesBetweenNeighbours)
{
  PLBmp bmp;
  bmp.Create(2, 1, 32);
  bmp.GetLine32(0)[0] = PLPixel32{0, 0, 0, 255};
  bmp.GetLine32(0)[1] = PLPixel32{255, 255, 255, 255};
  PLFilterResizeBilinear(4, 3).Apply(bmp);
  // Output centres sit at -0.25, 0.25, 0.75 and 1.25 source pixels.
  const uint8_t expected[] = {0, 64, 191, 255};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      const uint8_t v = expected[x];
      EXPECT_TRUE(Near(bmp.GetPixel(x, y), PLPixel32{v, v, v, 255}, 1));
    }
}

TEST(PLFilterResizeBilinear, EnlargedRampRisesSteadily)
{
  PLBmp bmp;
  bmp.Create(3, 2, 32);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const auto v = uint8_t(x * 100);
      bmp.GetLine32(y)[x] = PLPixel32{v, v, v, 255};
    }
  PLFilterResizeBilinear(30, 5).Apply(bmp);
  for (int x = 1; x < 30; ++x) {
    SCOPED_TRACE(x);
    // Equality is allowed because the ends are flat: columns 0 to 4 have centres left of the first
    // source pixel's centre, so they all stay 0.
    EXPECT_GE(bmp.GetPixel(x, 2).g, bmp.GetPixel(x - 1, 2).g);
  }
  EXPECT_EQ(bmp.GetPixel(0, 0).g, 0);
  // The centre of column 29 is 29.5 / 10 - 0.5 = 2.45, past the last source pixel at 2, so it
  // holds that pixel's 200.
  EXPECT_EQ(bmp.GetPixel(29, 4).g, 200);
  EXPECT_EQ(bmp.GetPixel(14, 0).g, 95);   // centre at 0.95 source pixels
  EXPECT_EQ(bmp.GetPixel(15, 0).g, 105);  // and at 1.05
}

TEST(PLFilterResizeBilinear, TransparentPixelsDoNotBleedTheirColour)
{
  PLBmp bmp;
  bmp.Create(2, 2, 32);
  for (int y = 0; y < 2; ++y) {
    bmp.GetLine32(y)[0] = PLPixel32{0, 0, 255, 255};  // opaque red
    bmp.GetLine32(y)[1] = PLPixel32{0, 255, 0, 0};    // invisible green
  }
  bmp.SetHasAlpha(true);
  PLFilterResizeBilinear(1, 1).Apply(bmp);
  EXPECT_TRUE(bmp.HasAlpha());
  // Two opaque and two invisible pixels average to alpha 127.5. Colour has to be weighted by
  // alpha: a plain average would give about 128 of both red and green instead of full red.
  EXPECT_TRUE(Near(bmp.GetPixel(0, 0), PLPixel32{0, 0, 255, 128}, 1));
}

TEST(PLFilterResizeBilinear, FlatTranslucentColourStaysFlat)
{
  const PLPixel32 colour{200, 100, 50, 96};
  PLBmp bmp;
  bmp.Create(50, 40, 32);
  Fill(bmp, colour);
  bmp.SetHasAlpha(true);
  PLFilterResizeBilinear(7, 9).Apply(bmp);
  // Dividing by an alpha of 96 magnifies a rounding error by 255 / 96, about 2.7, so half a unit
  // of premultiplied colour can show as more than 1. Opaque colours are held to 0 instead.
  EXPECT_TRUE(EveryPixelNear(bmp, colour, 2));
}

TEST(PLFilterResizeBilinear, IndexedPicturesComeOutInTheirColours)
{
  PLBmp bmp;
  bmp.Create(20, 10, 8);
  bmp.SetPaletteEntry(3, 90, 80, 70);
  for (int y = 0; y < 10; ++y)
    std::fill_n(bmp.GetLine(y), 20, uint8_t(3));
  PLFilterResizeBilinear(4, 4).Apply(bmp);
  EXPECT_EQ(bmp.GetBitsPerPixel(), 32);
  EXPECT_TRUE(EveryPixelNear(bmp, PLPixel32{70, 80, 90, 255}, 0));
}

TEST(PLFilterResizeBilinear, TransparentTableEntriesStayTransparent)
{
  PLBmp bmp;
  bmp.Create(2, 1, 8);
  bmp.SetPaletteEntry(0, 0, 255, 0, 0);  // invisible green
  bmp.SetPaletteEntry(1, 255, 0, 0);     // opaque red
  // Pixel 0 is left at index 0, the invisible entry. SetHasAlpha is not called, so the alpha in
  // the result has to come from the colour table.
  bmp.GetLine(0)[1] = 1;
  PLFilterResizeBilinear(1, 1).Apply(bmp);
  EXPECT_TRUE(bmp.HasAlpha());
  EXPECT_TRUE(Near(bmp.GetPixel(0, 0), PLPixel32{0, 0, 255, 128}, 1));
}

TEST(PLFilterResizeBilinear, ImpossibleSizeFailsAndKeepsThePicture)
{
  // Only the target sizes count here; the source is 3 x 2 each time. 70000 x 70000 at four bytes a
  // pixel comes to 19.6 billion bytes.
  for (const SizeCase c : {SizeCase{0, 0, 0, 5}, SizeCase{0, 0, 5, -1}, SizeCase{0, 0, 70000, 70000}}) {
    SCOPED_TRACE(testing::Message() << c.toW << "x" << c.toH);
    PLBmp bmp;
    bmp.Create(3, 2, 32);
    Fill(bmp, PLPixel32{1, 2, 3, 255});
    try {
      PLFilterResizeBilinear(c.toW, c.toH).Apply(bmp);
      ADD_FAILURE() << "accepted";
    } catch (const PLTextException& e) {
      EXPECT_EQ(e.GetCode(), PL_ERRNO_MEMORY);
    }
    EXPECT_EQ(bmp.GetWidth(), 3);
    EXPECT_EQ(bmp.GetHeight(), 2);
    EXPECT_TRUE(EveryPixelNear(bmp, PLPixel32{1, 2, 3, 255}, 0));
  }
}

TEST(PLFilterResizeBilinear, FailedAllocationLeavesTheSourceExactlyAsItWas)
{
  struct Source {
    const char* name;
    int bpp;
    bool alpha;
  };
  for (const Source s : {Source{"8 bits, a transparent entry", 8, false}, Source{"32 bits with alpha", 32, true},
                         Source{"32 bits, opaque", 32, false}}) {
    // Builds the same picture each time it is called, so a second copy can serve as the reference
    // after a failure.
    const auto make = [&](PLBmp& bmp) {
      bmp.Create(5, 3, s.bpp);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
          if (s.bpp == 8)
            bmp.GetLine(y)[x] = uint8_t(x);
          else
            bmp.GetLine32(y)[x] = PLPixel32{uint8_t(40 * x), uint8_t(50 * y), 200, uint8_t(s.alpha ? 60 * x : 255)};
        }
      for (int i = 0; i < 5 && s.bpp == 8; ++i)
        bmp.SetPaletteEntry(i, uint8_t(50 * i), 100, 150, i == 2 ? 0 : 255);
      // False for the 8-bit source although entry 2 is transparent, so the check below also
      // catches a failed resize that has already switched the flag on.
      bmp.SetHasAlpha(s.alpha);
    };
    int refused = 0;
    // Refuses the first allocation, then the second, and so on until a resize gets through. The
    // bound of 20 only keeps the loop finite; the break is the normal way out.
    for (int n = 1; n < 20; ++n) {
      SCOPED_TRACE(testing::Message() << s.name << ", allocation " << n << " refused");
      PLBmp bmp, original;
      make(bmp);
      make(original);
      // Armed only after both pictures exist, since their own buffers would otherwise use up the
      // count.
      refuseAllocation = n;
      try {
        // Going from 5 x 3 to 9 x 2 enlarges across and shrinks down, so both directions have work
        // to do.
        PLFilterResizeBilinear(9, 2).Apply(bmp);
      } catch (const PLTextException& e) {
        refuseAllocation = 0;
        ++refused;
        EXPECT_EQ(e.GetCode(), PL_ERRNO_MEMORY);
        // These stop the test on a mismatch, because the loops below read lines and bytes on the
        // strength of this size and depth.
        ASSERT_EQ(bmp.GetWidth(), 5);
        ASSERT_EQ(bmp.GetHeight(), 3);
        ASSERT_EQ(bmp.GetBitsPerPixel(), s.bpp);
        EXPECT_EQ(bmp.HasAlpha(), s.alpha);
        // Compares whole strides, padding included: a line of 5 pixels at 8 bpp is 8 bytes, so the
        // 3 spare bytes must match too.
        for (int y = 0; y < 3; ++y)
          EXPECT_EQ(std::memcmp(bmp.GetLine(y), original.GetLine(y), std::size_t(bmp.GetBytesPerLine())), 0)
            << "line " << y;
        for (int i = 0; i < bmp.GetNumColors(); ++i)
          EXPECT_EQ(bmp.GetPalette()[i], original.GetPalette()[i]) << "entry " << i;
        continue;
      }
      // No allocation was left to refuse: every one has had its turn.
      const bool allTried = refuseAllocation > 0;
      refuseAllocation = 0;
      // A counter at 0 here means an allocation was refused and Apply still returned normally,
      // hiding the failure from its caller.
      ASSERT_TRUE(allTried) << "a resize that should have failed succeeded";
      EXPECT_EQ(bmp.GetWidth(), 9);
      break;
    }
    // Keeps the test from passing without testing anything: if the replaced operator were not in
    // use, the first resize would succeed and refused would stay 0.
    EXPECT_GE(refused, 2) << s.name;
  }
}

}  // namespace plfilter_test
