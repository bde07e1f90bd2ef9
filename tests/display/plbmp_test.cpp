/*
 * Pins down how PLBmp stores and reads pictures, and how PLUnpremultiply turns premultiplied
 * colour back into plain colour. Each test builds a tiny bitmap, writes raw bytes or pixels
 * through the line pointers and reads them back through GetPixel, so storage and lookup are
 * checked against each other. Expected values are worked out by hand in case tables, and each case
 * names itself in the trace.
 */
#include "display/plbmp.h"
#include "display/plexcept.h"

#include <gtest/gtest.h>

namespace plbmp_test {

TEST(PLBmp, CreatePadsLinesToFourBytes)
{
  struct Case {
    int width, bpp, stride;
  };
  // Rows round up to a multiple of four bytes: 33 pixels at 1 bpp need 5 bytes and take 8, while 3
  // pixels at 32 bpp already fill 12.
  for (const Case c : {Case{1, 1, 4}, Case{33, 1, 8}, Case{3, 8, 4}, Case{5, 8, 8}, Case{3, 32, 12}}) {
    SCOPED_TRACE(testing::Message() << c.width << " px at " << c.bpp << " bpp");
    PLBmp bmp;
    bmp.Create(c.width, 2, c.bpp);
    EXPECT_EQ(bmp.GetBytesPerLine(), c.stride);
    EXPECT_EQ(bmp.GetLine(1) - bmp.GetLine(0), c.stride);
  }
}

TEST(PLBmp, RefusesSizesThatCannotBeAllocated)
{
  struct Case {
    int width, height, bpp;
  };
  // 65536 x 65536 x 4 bytes is 2^34, which would wrap to 0 in 32 bits. 16385 x 16384 x 4 is 65536
  // bytes over 1 GiB. The unsupported depth of 24 reports the same error.
  for (const Case c : {Case{0, 1, 32}, Case{1, -1, 8}, Case{65536, 65536, 32}, Case{0x7fffffff, 0x7fffffff, 32},
                       Case{16385, 16384, 32}, Case{4, 4, 24}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bpp);
    PLBmp bmp;
    try {
      bmp.Create(c.width, c.height, c.bpp);
      ADD_FAILURE() << "accepted";
    } catch (const PLTextException& e) {
      EXPECT_EQ(e.GetCode(), PL_ERRNO_MEMORY);
      EXPECT_STREQ(e.what(), "Out of memory creating bitmap.");
    }
  }
}

TEST(PLBmp, GetPixelLooksUpTheColourTable)
{
  PLBmp bmp;
  bmp.Create(9, 1, 1);
  // Arguments run red, green, blue, but PLPixel32 lists blue first, hence {30, 20, 10, 255} below.
  bmp.SetPaletteEntry(1, 10, 20, 30);
  bmp.GetLine(0)[1] = 0x80;  // pixel 8 is the high bit of the second byte
  EXPECT_EQ(bmp.GetPixel(8, 0), (PLPixel32{30, 20, 10, 255}));
  EXPECT_EQ(bmp.GetPixel(0, 0), (PLPixel32{0, 0, 0, 255}));

  bmp.Create(2, 1, 8);
  bmp.SetGrayPalette();
  bmp.GetLine(0)[1] = 255;
  EXPECT_EQ(bmp.GetPixel(1, 0), (PLPixel32{255, 255, 255, 255}));
}

TEST(PLBmp, SettleAlphaTakesAnAllZeroChannelAsUnused)
{
  struct Case {
    const char* name;
    uint8_t first, second;
    bool hasAlpha;
    uint8_t firstAfter, secondAfter;
  };
  for (const Case c : {Case{"opaque", 255, 255, false, 255, 255}, Case{"one translucent", 255, 128, true, 255, 128},
                       Case{"one invisible", 0, 255, true, 0, 255}, Case{"all zero", 0, 0, false, 255, 255}}) {
    SCOPED_TRACE(c.name);
    PLBmp bmp;
    bmp.Create(2, 1, 32);
    bmp.GetLine32(0)[0] = PLPixel32{1, 2, 3, c.first};
    bmp.GetLine32(0)[1] = PLPixel32{4, 5, 6, c.second};
    bmp.SettleAlpha();
    EXPECT_EQ(bmp.HasAlpha(), c.hasAlpha);
    EXPECT_EQ(bmp.GetPixel(0, 0), (PLPixel32{1, 2, 3, c.firstAfter}));
    EXPECT_EQ(bmp.GetPixel(1, 0), (PLPixel32{4, 5, 6, c.secondAfter}));
  }
}

TEST(PLUnpremultiply, DividesByAlphaRoundingAndClamping)
{
  struct Case {
    PLPixel32 in, out;
  };
  // 64 * 255 / 128 is 127.5 and rounds up to 128; 200 * 255 / 100 is 510 and clamps to 255. Zero
  // alpha clears the colour instead of dividing.
  for (const Case c : {Case{{10, 20, 30, 255}, {10, 20, 30, 255}}, Case{{64, 32, 0, 128}, {128, 64, 0, 128}},
                       Case{{1, 1, 1, 3}, {85, 85, 85, 3}}, Case{{200, 90, 9, 100}, {255, 230, 23, 100}},
                       Case{{7, 8, 9, 0}, {0, 0, 0, 0}}}) {
    SCOPED_TRACE(testing::Message() << int(c.in.b) << "," << int(c.in.g) << "," << int(c.in.r) << "," << int(c.in.a));
    PLPixel32 p = c.in;
    PLUnpremultiply(p);
    EXPECT_EQ(p, c.out);
  }
}

}  // namespace plbmp_test
