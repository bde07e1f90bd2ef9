// Turning bitmaps upright, checked pixel by pixel against the corners each
// orientation names (orientation_cases.h), at every depth.
#include "display/Orientation.h"
#include "display/plexcept.h"

#include "orientation_cases.h"
#include "pixel_match.h"
#include "refused_allocation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace Orientation_test {

namespace {

// A picture no two pixels of which look alike across a turn: each depth
// coded by its coordinates, colour tables of distinct colours (transparent
// entries included), so that a lost table or a misplaced pixel shows.
void MakeCoded(PLBmp& bmp, int width, int height, int bpp)
{
  bmp.Create(width, height, bpp);
  for (int i = 0; i < bmp.GetNumColors(); ++i)
    bmp.SetPaletteEntry(i, uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), uint8_t(i % 3 == 0 ? 128 : 255));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (bpp == 32) {
        bmp.GetLine32(y)[x] = PLPixel32{uint8_t(x), uint8_t(y), uint8_t(x * 3 + y * 5), uint8_t(200 + (x + y) % 50)};
      } else if (bpp == 8) {
        bmp.GetLine(y)[x] = uint8_t(x * 7 + y * 13);
      } else if ((x * 3 + y * 5) % 7 < 3) {
        bmp.GetLine(y)[x >> 3] |= uint8_t(0x80 >> (x & 7));
      }
    }
  bmp.SetHasAlpha(bpp == 32);
}

::testing::AssertionResult SameBitmap(const PLBmp& a, const PLBmp& b)
{
  if (a.GetSize() != b.GetSize() || a.GetBitsPerPixel() != b.GetBitsPerPixel() || a.HasAlpha() != b.HasAlpha())
    return ::testing::AssertionFailure() << "size, depth or alpha flag changed";
  for (int y = 0; y < a.GetHeight(); ++y)
    if (std::memcmp(a.GetLine(y), b.GetLine(y), std::size_t(a.GetBytesPerLine())) != 0)
      return ::testing::AssertionFailure() << "line " << y << " changed";
  for (int i = 0; i < a.GetNumColors(); ++i)
    if (!(a.GetPalette()[i] == b.GetPalette()[i]))
      return ::testing::AssertionFailure() << "colour " << i << " changed";
  return ::testing::AssertionSuccess();
}

TEST(OrientationCases, CornersAndPixelMappingAgree)
{
  // The hand-written bottom-right corner must be where the mapping built
  // from the other three takes the last pixel.
  const PLSize stored{6, 4};
  for (const OrientationCase& c : OrientationCases) {
    SCOPED_TRACE(c.name);
    const PLSize upright = UprightSize(c, stored);
    const Point last = StoredPoint(c, stored, upright.width - 1, upright.height - 1);
    const Point corner = CornerPoint(c.bottomRight, stored);
    EXPECT_EQ(last.x, corner.x);
    EXPECT_EQ(last.y, corner.y);
  }
}

TEST(PLApplyOrientation, EveryOrientationAtEveryDepthPutsEachPixelWhereItBelongs)
{
  // Small and odd sizes for the bits and the padding of lines; one past the
  // copying tiles in both directions; single lines and columns.
  const PLSize sizes[] = {{6, 4}, {13, 9}, {70, 35}, {1, 1}, {17, 1}, {1, 17}};
  for (const int bpp : {1, 8, 32})
    for (const PLSize size : sizes)
      for (const OrientationCase& c : OrientationCases) {
        SCOPED_TRACE(std::to_string(bpp) + " bits, " + std::to_string(size.width) + " x " +
                     std::to_string(size.height) + ", " + c.name);
        PLBmp stored, bmp;
        MakeCoded(stored, size.width, size.height, bpp);
        MakeCoded(bmp, size.width, size.height, bpp);
        PLApplyOrientation(bmp, c.orientation);
        EXPECT_TRUE(IsUprightOf(bmp, stored, c));
        EXPECT_EQ(bmp.HasAlpha(), stored.HasAlpha());
        for (int i = 0; i < stored.GetNumColors(); ++i)
          ASSERT_EQ(bmp.GetPalette()[i], stored.GetPalette()[i]) << "colour " << i;
      }
}

// A decoder hands over its lines a band at a time, the last band short.
TEST(PLPlaceStoredLines, BandsOfAnyHeightBuildTheUprightPicture)
{
  for (const int bpp : {1, 8, 32})
    for (const int bandLines : {1, 3, 4, 9})
      for (const OrientationCase& c : OrientationCases) {
        SCOPED_TRACE(std::to_string(bpp) + " bits, bands of " + std::to_string(bandLines) + ", " + c.name);
        PLBmp stored;
        MakeCoded(stored, 13, 9, bpp);
        const PLSize size = UprightSize(c, stored.GetSize());
        PLBmp upright;
        upright.Create(size.width, size.height, bpp);
        for (int i = 0; i < stored.GetNumColors(); ++i) {
          const PLPixel32 p = stored.GetPalette()[i];
          upright.SetPaletteEntry(i, p.r, p.g, p.b, p.a);
        }
        for (int first = 0; first < 9; first += bandLines)
          PLPlaceStoredLines(upright, c.orientation, stored.GetSize(), first, stored.GetLine(first),
                             std::size_t(stored.GetBytesPerLine()), std::min(bandLines, 9 - first));
        EXPECT_TRUE(IsUprightOf(upright, stored, c));
      }
}

TEST(PLPlaceStoredLines, LinesThatWouldLandOutsideAreRefused)
{
  PLBmp stored, upright;
  MakeCoded(stored, 13, 9, 32);
  upright.Create(9, 13, 32);
  const auto stride = std::size_t(stored.GetBytesPerLine());
  const struct {
    const char* name;
    int orientation;
    PLSize size;
    int first, count;
    std::size_t stride;
  } cases[] = {
    {"the bitmap is not the upright size", PLOrientationTopLeft, {13, 9}, 0, 1, stride},
    {"past the last line", PLOrientationRightTop, {13, 9}, 8, 2, stride},
    {"before the first line", PLOrientationRightTop, {13, 9}, -1, 1, stride},
    {"a negative count", PLOrientationRightTop, {13, 9}, 0, -1, stride},
    {"lines shorter than the picture's", PLOrientationRightTop, {13, 9}, 0, 1, stride - 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      PLPlaceStoredLines(upright, c.orientation, c.size, c.first, stored.GetBits(), c.stride, c.count);
      ADD_FAILURE() << "placed";
    } catch (const PLTextException& e) {
      EXPECT_EQ(e.GetCode(), PL_ERRINTERNAL);
    }
  }
}

TEST(PLApplyOrientation, ValuesOutsideOneToEightLeaveTheBitmapAsStored)
{
  for (const int orientation : {0, 9, -1, 255, 65535})
    for (const int bpp : {1, 8, 32}) {
      SCOPED_TRACE(std::to_string(orientation) + ", " + std::to_string(bpp) + " bits");
      PLBmp stored, bmp;
      MakeCoded(stored, 6, 4, bpp);
      MakeCoded(bmp, 6, 4, bpp);
      PLApplyOrientation(bmp, orientation);
      EXPECT_TRUE(SameBitmap(bmp, stored));
    }
  PLBmp empty;
  PLApplyOrientation(empty, PLOrientationRightTop);
  EXPECT_EQ(empty.GetWidth(), 0);
}

TEST(PLOrientedSize, SwapsTheSidesForFiveToEightOnly)
{
  for (int orientation = -1; orientation <= 10; ++orientation) {
    const bool swaps = orientation >= 5 && orientation <= 8;
    EXPECT_EQ(PLOrientationSwapsSides(orientation), swaps) << orientation;
    const PLSize upright = swaps ? PLSize{3000, 4000} : PLSize{4000, 3000};
    EXPECT_EQ(PLOrientedSize({4000, 3000}, orientation), upright) << orientation;
  }
}

TEST(PLApplyOrientation, TurnThatNoBitmapMayHoldFailsAndLeavesThePicture)
{
  // A 1-bit line of 2^28 + 8 pixels takes 32 MB; standing upright, each of
  // its pixels would take a padded line of four bytes, past the limit.
  constexpr int Long = (1 << 28) + 8;
  PLBmp bmp;
  bmp.Create(Long, 1, 1);
  bmp.SetPaletteEntry(1, 10, 20, 30);
  bmp.GetLine(0)[0] = 0xA0;
  try {
    PLApplyOrientation(bmp, PLOrientationRightTop);
    ADD_FAILURE() << "turned";
  } catch (const PLTextException& e) {
    EXPECT_EQ(e.GetCode(), PL_ERRNO_MEMORY);
    EXPECT_STREQ(e.what(), "Out of memory creating bitmap.");
  }
  EXPECT_EQ(bmp.GetSize(), (PLSize{Long, 1}));
  EXPECT_EQ(bmp.GetLine(0)[0], 0xA0);
  EXPECT_EQ(bmp.GetPalette()[1], Rgb(10, 20, 30));
}

}  // namespace

namespace {

TEST(PLApplyOrientation, RefusedAllocationLeavesTheBitmapExactlyAsItWas)
{
  for (const int bpp : {1, 8, 32})
    for (const OrientationCase& c : OrientationCases) {
      SCOPED_TRACE(std::to_string(bpp) + " bits, " + c.name);
      PLBmp stored, bmp;
      MakeCoded(stored, 13, 9, bpp);
      MakeCoded(bmp, 13, 9, bpp);
      refuseAllocation = 1;
      try {
        PLApplyOrientation(bmp, c.orientation);
      } catch (const PLTextException& e) {
        refuseAllocation = 0;
        EXPECT_TRUE(SwapsSides(c)) << "a mirror or half turn should need no second bitmap";
        EXPECT_EQ(e.GetCode(), PL_ERRNO_MEMORY);
        EXPECT_TRUE(SameBitmap(bmp, stored));
        continue;
      }
      const bool allocated = refuseAllocation == 0;
      refuseAllocation = 0;
      EXPECT_FALSE(allocated);
      EXPECT_FALSE(SwapsSides(c)) << "turned without the bitmap it needs";
      EXPECT_TRUE(IsUprightOf(bmp, stored, c));
    }
}

}  // namespace

}  // namespace Orientation_test
