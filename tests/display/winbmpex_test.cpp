/*
 * Draws small bitmaps onto a white in-memory canvas and reads the canvas back to see which pixels
 * changed and to which colour. A drawing test builds a bitmap, opens a painter on a fresh canvas,
 * calls one of the draw methods and ends the painter before it looks at the pixels. Covered turns
 * the result into a rectangle for checks of place and size, and AllPixelsAre checks colours within
 * one. PLScaleSize is also tested alone, since the size of a scaled drawing has to agree with it.
 */
#include "display/winbmpex.h"

#include "pixel_match.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

// Found by argument lookup only at the rectangle's own (global) scope.
static std::ostream& operator<<(std::ostream& os, const PLRect& r)
{
  return os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace winbmpex_test {

namespace {

// Doubles as the mark of an untouched pixel: a bitmap that draws white would look to Covered as if
// it had drawn nothing.
constexpr QRgb Background = 0xffffffff;

QImage Canvas(int w, int h)
{
  QImage canvas(w, h, QImage::Format_RGB32);
  // A new QImage holds uninitialised pixels, so without the fill Covered would report leftovers.
  canvas.fill(Background);
  return canvas;
}

// The smallest rectangle around every pixel that is not the background.
PLRect Covered(const QImage& canvas)
{
  // Starts inside out, so that the first drawn pixel replaces all four edges. A blank canvas of 20
  // x 20 gives {20, 20, 0, 0}, which matches no expected rectangle.
  PLRect r{canvas.width(), canvas.height(), 0, 0};
  for (int y = 0; y < canvas.height(); ++y)
    for (int x = 0; x < canvas.width(); ++x)
      if (canvas.pixel(x, y) != Background) {
        r.left = std::min(r.left, x);
        r.top = std::min(r.top, y);
        // The right and bottom edges are exclusive, hence the + 1: columns 3 to 6 give left 3 and
        // right 7, a width of 4.
        r.right = std::max(r.right, x + 1);
        r.bottom = std::max(r.bottom, y + 1);
      }
  return r;
}

// Every pixel inside rect has the colour.
testing::AssertionResult AllPixelsAre(const QImage& canvas, const PLRect& rect, QRgb colour)
{
  // Stops at the first wrong pixel. A rectangle with no width or height passes without a pixel
  // being read.
  for (int y = rect.top; y < rect.bottom; ++y)
    for (int x = rect.left; x < rect.right; ++x)
      if (canvas.pixel(x, y) != colour)
        return testing::AssertionFailure()
               << "pixel " << x << "," << y << " is " << std::hex << canvas.pixel(x, y) << ", expected " << colour;
  return testing::AssertionSuccess();
}

// A 4 x 2 picture: the left half red, the right half blue.
void MakeTwoColour(PLBmp& bmp)
{
  // PLPixel32 lists blue, green, red, alpha, so {0, 0, 255, 255} is red.
  bmp.Create(4, 2, 32);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      bmp.GetLine32(y)[x] = x < 2 ? PLPixel32{0, 0, 255, 255} : PLPixel32{255, 0, 0, 255};
}

}  // namespace

TEST(PLWinBmpEx, DrawOperationsCoverTheirDestinationRectangles)
{
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    int (*draw)(PLWinBmpEx&, QPainter&);
    PLRect expected;
  };
  // The picture is 4 x 2, so factor 2.5 at 2,3 gives 10 x 5 and ends at 12,8. Factor 0.6 gives 2.4
  // x 1.2, cut to 2 x 1.
  const Case cases[] = {
    {"DrawAt 3,5", [](PLWinBmpEx& b, QPainter& p) { return b.DrawAt(p, 3, 5); }, {3, 5, 7, 7}},
    {"DrawScaled factor 1", [](PLWinBmpEx& b, QPainter& p) { return b.DrawScaled(p, 2, 1, 1.0); }, {2, 1, 6, 3}},
    {"DrawScaled factor 2.5", [](PLWinBmpEx& b, QPainter& p) { return b.DrawScaled(p, 2, 3, 2.5); }, {2, 3, 12, 8}},
    {"DrawScaled factor 0.6 truncates",
     [](PLWinBmpEx& b, QPainter& p) { return b.DrawScaled(p, 1, 1, 0.6); },
     {1, 1, 3, 2}},
    {"DrawSized stretches", [](PLWinBmpEx& b, QPainter& p) { return b.DrawSized(p, 1, 2, 10, 6); }, {1, 2, 11, 8}},
    {"DrawSized squeezes", [](PLWinBmpEx& b, QPainter& p) { return b.DrawSized(p, 4, 4, 2, 1); }, {4, 4, 6, 5}},
    {"DrawPart",
     [](PLWinBmpEx& b, QPainter& p) {
       return b.DrawPart(p, {5, 6}, {1, 0, 3, 2});
     },
     {5, 6, 7, 8}},
    {"DrawPart right to left",
     [](PLWinBmpEx& b, QPainter& p) {
       // Left and right are swapped; the destination still extends rightwards from 5,6 by the
       // width of 2.
       return b.DrawPart(p, {5, 6}, {3, 0, 1, 2});
     },
     {5, 6, 7, 8}},
    {"DrawPart bottom to top",
     [](PLWinBmpEx& b, QPainter& p) {
       return b.DrawPart(p, {5, 6}, {1, 2, 3, 0});
     },
     {5, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PLWinBmpEx bmp;
    MakeTwoColour(bmp);
    QImage canvas = Canvas(20, 20);
    QPainter painter(&canvas);
    EXPECT_NE(c.draw(bmp, painter), 0);
    // Finishes the drawing and releases the canvas before its pixels are read.
    painter.end();
    EXPECT_EQ(Covered(canvas), c.expected);
  }
}

TEST(PLWinBmpEx, DrawAtCopiesPixelsExactly)
{
  PLWinBmpEx bmp;
  MakeTwoColour(bmp);
  QImage canvas = Canvas(10, 10);
  QPainter painter(&canvas);
  bmp.DrawAt(painter, 1, 1);
  painter.end();
  // Drawn at x = 1, the picture changes from red to blue at x = 3.
  EXPECT_TRUE(AllPixelsAre(canvas, {1, 1, 3, 3}, qRgb(255, 0, 0)));
  EXPECT_TRUE(AllPixelsAre(canvas, {3, 1, 5, 3}, qRgb(0, 0, 255)));
}

TEST(PLWinBmpEx, DrawPartTakesTheGivenSourceWhicheverWayRound)
{
  // The same right half three times: in order, swapped on both axes, and swapped on the horizontal
  // axis alone.
  for (const PLRect src : {PLRect{2, 0, 4, 2}, PLRect{4, 2, 2, 0}, PLRect{4, 0, 2, 2}}) {
    SCOPED_TRACE(testing::Message() << "source " << src);
    PLWinBmpEx bmp;
    MakeTwoColour(bmp);
    QImage canvas = Canvas(10, 10);
    QPainter painter(&canvas);
    bmp.DrawPart(painter, {0, 0}, src);
    painter.end();
    EXPECT_EQ(Covered(canvas), (PLRect{0, 0, 2, 2}));
    EXPECT_TRUE(AllPixelsAre(canvas, {0, 0, 2, 2}, qRgb(0, 0, 255)));  // the right, blue half
  }
}

TEST(PLWinBmpEx, FactorHeldInSinglePrecisionIsTruncatedNotRounded)
{
  const float factor = 169.0f / 640.0f;  // 0.26406249...: 640 x factor is just under 169
  // Rounding would give 169 here.
  EXPECT_EQ(PLScaleSize(640, factor), 168);
  // 480 x 0.2640625 is about 126.75, so truncation gives 126 where rounding would give 127.
  EXPECT_EQ(PLScaleSize(480, factor), 126);

  PLWinBmpEx bmp;
  bmp.Create(640, 480, 32);
  Fill(bmp, PLPixel32{0, 128, 0, 255});
  // Larger than 169 x 127, so a rounded size would show in Covered and not be clipped away.
  QImage canvas = Canvas(200, 150);
  QPainter painter(&canvas);
  bmp.DrawScaled(painter, 0, 0, factor);
  painter.end();
  EXPECT_EQ(Covered(canvas), (PLRect{0, 0, 168, 126}));
}

TEST(PLWinBmpEx, ScaleSizeTruncatesTowardZero)
{
  struct Case {
    int size;
    double factor;
    int expected;
  };
  // 3 x -0.5 is -1.5 and becomes -1, not -2. The last two cases need a check before the cast,
  // because converting NaN or a double beyond the range of int is undefined in C++: 8000000000 is
  // held at the largest int, and NaN gives 0.
  for (const Case c : {Case{100, 1.0, 100}, Case{3, 0.5, 1}, Case{3, -0.5, -1}, Case{7, 0.999999, 6}, Case{0, 5.0, 0},
                       Case{10, 0.1, 1}, Case{2000000000, 4.0, 2147483647}, Case{5, std::nan(""), 0}}) {
    SCOPED_TRACE(testing::Message() << c.size << " x " << c.factor);
    EXPECT_EQ(PLScaleSize(c.size, c.factor), c.expected);
  }
}

TEST(PLWinBmpEx, DrawsEveryDepthInItsColours)
{
  PLWinBmpEx grey;
  grey.Create(3, 3, 8);
  grey.SetPaletteEntry(7, 10, 200, 30);
  for (int y = 0; y < 3; ++y)
    std::fill_n(grey.GetLine(y), 3, uint8_t(7));

  PLWinBmpEx mono;
  mono.Create(3, 3, 1);
  mono.SetPaletteEntry(0, 0, 0, 0);
  mono.SetPaletteEntry(1, 250, 240, 0);
  // The highest bit is the leftmost pixel: 0xE0 is 1110 0000, and each set bit picks palette entry
  // 1.
  for (int y = 0; y < 3; ++y)
    mono.GetLine(y)[0] = 0xE0;  // the three pixels of the line set

  // Without transparency the alpha byte means nothing and must not show.
  PLWinBmpEx opaque;
  opaque.Create(3, 3, 32);
  Fill(opaque, PLPixel32{40, 50, 60, 0});

  PLWinBmpEx translucent;
  translucent.Create(3, 3, 32);
  Fill(translucent, PLPixel32{0, 0, 0, 0});
  // With alpha 0 in use the canvas must show through; were the alpha ignored, the square would be
  // black.
  translucent.SetHasAlpha(true);

  struct Case {
    const char* name;
    PLWinBmpEx* bmp;
    QRgb colour;
  };
  for (const Case& c :
       {Case{"8 bits", &grey, qRgb(10, 200, 30)}, Case{"1 bit", &mono, qRgb(250, 240, 0)},
        Case{"32 bits, opaque", &opaque, qRgb(60, 50, 40)}, Case{"32 bits, transparent", &translucent, Background}}) {
    SCOPED_TRACE(c.name);
    QImage canvas = Canvas(6, 6);
    QPainter painter(&canvas);
    EXPECT_NE(c.bmp->DrawAt(painter, 2, 2), 0);
    painter.end();
    EXPECT_TRUE(AllPixelsAre(canvas, {2, 2, 5, 5}, c.colour));
  }
}

TEST(PLWinBmpEx, DrawReturnsZeroWithoutAnActivePainter)
{
  PLWinBmpEx bmp;
  MakeTwoColour(bmp);
  // A painter without a device is not active, so nothing can be drawn and the result is 0.
  QPainter idle;
  EXPECT_EQ(bmp.DrawAt(idle, 0, 0), 0);

  PLWinBmpEx empty;
  QImage canvas = Canvas(4, 4);
  // Declared after the canvas and so destroyed before it, as a painter must not outlive the image
  // it paints on.
  QPainter painter(&canvas);
  EXPECT_EQ(empty.DrawAt(painter, 0, 0), 0);
}

}  // namespace winbmpex_test
