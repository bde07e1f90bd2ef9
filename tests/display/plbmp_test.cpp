#include "display/plbmp.h"
#include "display/plexcept.h"

#include <gtest/gtest.h>

TEST(PLBmp, CreatePadsLinesToFourBytes)
{
  struct Case { int width, bpp, stride; };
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
  struct Case { int width, height, bpp; };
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
  bmp.SetPaletteEntry(1, 10, 20, 30);
  bmp.GetLine(0)[1] = 0x80;  // pixel 8 is the high bit of the second byte
  EXPECT_EQ(bmp.GetPixel(8, 0), (PLPixel32{30, 20, 10, 255}));
  EXPECT_EQ(bmp.GetPixel(0, 0), (PLPixel32{0, 0, 0, 255}));

  bmp.Create(2, 1, 8);
  bmp.SetGrayPalette();
  bmp.GetLine(0)[1] = 255;
  EXPECT_EQ(bmp.GetPixel(1, 0), (PLPixel32{255, 255, 255, 255}));
}
