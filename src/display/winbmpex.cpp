/*
 * Paints a PLBmp through a QPainter and works out truncated scaled sizes. The public drawing
 * methods differ only in how they form the destination rectangle; they all end in DrawRect, which
 * puts in the whole bitmap when no source part is given and passes on to Draw. Draw turns away
 * what cannot be painted, wraps the pixels as a QImage and lets the painter do the stretching.
 */
#include "display/winbmpex.h"

#include <QImage>
#include <QList>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// Wraps the bitmap's pixels as a QImage without copying them. The image
// must not outlive the bitmap nor be written to.
QImage WrapPixels(const PLBmp& bmp)
{
  const uchar* bits = bmp.GetBits();
  const int w = bmp.GetWidth(), h = bmp.GetHeight(), stride = bmp.GetBytesPerLine();
  if (bmp.GetBitsPerPixel() == 32) {
    // Opaque pictures go as RGB32 so that Qt skips blending altogether.
    return QImage(bits, w, h, stride, bmp.HasAlpha() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  }
  QImage image(bits, w, h, stride, bmp.GetBitsPerPixel() == 8 ? QImage::Format_Indexed8 : QImage::Format_Mono);
  QList<QRgb> table;
  table.reserve(bmp.GetNumColors());
  const PLPixel32* palette = bmp.GetPalette();
  for (int i = 0; i < bmp.GetNumColors(); ++i)
    table.push_back(qRgba(palette[i].r, palette[i].g, palette[i].b, palette[i].a));
  image.setColorTable(table);
  return image;
}

PLRect Normalized(const PLRect& r)
{
  return PLRect{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                std::max(r.top, r.bottom)};
}

// Sums of coordinates and sizes may pass the int range for absurd inputs;
// they saturate instead of wrapping.
int SaturatedAdd(int a, int b)
{
  // Widened before adding, because overflow of a signed int is undefined: INT_MAX + 1 is
  // 2147483648 here and is then clamped to 2147483647.
  const long long sum = static_cast<long long>(a) + b;
  return int(std::clamp<long long>(sum, INT_MIN, INT_MAX));
}

// Stretches the part src of bmp onto dst with smooth filtering; false when
// nothing could be drawn.
bool Draw(QPainter& dc, const PLRect& dst, const PLBmp& bmp, const PLRect& src)
{
  const PLRect from = Normalized(src);
  // Formed in long long since the edges may lie at opposite ends of the int range. Only the source
  // is normalized; a reversed destination gets a negative extent and is refused below.
  const long long dstW = static_cast<long long>(dst.right) - dst.left;
  const long long dstH = static_cast<long long>(dst.bottom) - dst.top;
  if (!dc.isActive() || bmp.GetBits() == nullptr || dstW <= 0 || dstH <= 0 || from.right == from.left ||
      from.bottom == from.top)
    return false;

  const QImage image = WrapPixels(bmp);
  // The painter belongs to the caller, so its own setting is put back after the drawing.
  const bool wasSmooth = dc.testRenderHint(QPainter::SmoothPixmapTransform);
  dc.setRenderHint(QPainter::SmoothPixmapTransform, true);
  dc.drawImage(QRectF(dst.left, dst.top, qreal(dstW), qreal(dstH)), image,
               QRectF(from.left, from.top, qreal(from.right) - from.left, qreal(from.bottom) - from.top));
  dc.setRenderHint(QPainter::SmoothPixmapTransform, wasSmooth);
  return true;
}

}  // namespace

int PLScaleSize(int size, double factor)
{
  // 5 * 0.5 is 2.5 and gives 2, -5 * 0.5 gives -2. NaN (from 0 times infinity, say) must be caught
  // before the clamp, as converting it to int is undefined.
  const long double scaled = std::trunc(static_cast<long double>(size) * static_cast<long double>(factor));
  if (std::isnan(scaled))
    return 0;
  return int(std::clamp<long double>(scaled, INT_MIN, INT_MAX));
}

int PLWinBmpEx::DrawAt(QPainter& dc, int x, int y)
{
  const PLRect dst{x, y, SaturatedAdd(x, GetWidth()), SaturatedAdd(y, GetHeight())};
  return DrawRect(dc, dst, nullptr);
}

int PLWinBmpEx::DrawScaled(QPainter& dc, int x, int y, double factor)
{
  // A factor that brings a side to zero or below leaves an empty rectangle, so nothing is drawn: 3
  // pixels at 0.25 truncate to 0.
  const PLRect dst{x, y, SaturatedAdd(x, PLScaleSize(GetWidth(), factor)),
                   SaturatedAdd(y, PLScaleSize(GetHeight(), factor))};
  return DrawRect(dc, dst, nullptr);
}

int PLWinBmpEx::DrawSized(QPainter& dc, int x, int y, int w, int h)
{
  return DrawRect(dc, PLRect{x, y, SaturatedAdd(x, w), SaturatedAdd(y, h)}, nullptr);
}

int PLWinBmpEx::DrawPart(QPainter& dc, PLPoint dst, const PLRect& src)
{
  const auto extent = [](int from, int to) {
    // The distance is the same either way round, 30 to 10 giving 20. It is capped because INT_MIN
    // to INT_MAX does not fit an int.
    return int(std::min<long long>(std::llabs(static_cast<long long>(to) - from), INT_MAX));
  };
  const PLRect to{dst.x, dst.y, SaturatedAdd(dst.x, extent(src.left, src.right)),
                  SaturatedAdd(dst.y, extent(src.top, src.bottom))};
  return DrawRect(dc, to, &src);
}

int PLWinBmpEx::DrawRect(QPainter& dc, const PLRect& dst, const PLRect* src)
{
  const PLRect whole{0, 0, GetWidth(), GetHeight()};
  return Draw(dc, dst, *this, src ? *src : whole) ? 1 : 0;
}
