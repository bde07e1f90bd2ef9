#include "display/Orientation.h"

#include "display/plexcept.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

bool Valid(int orientation)
{
  return orientation >= PLOrientationTopLeft && orientation <= PLOrientationLeftBottom;
}

// A pixel of a 1-bit line, the first in the top bit of the first byte.
bool Bit(const uint8_t* line, int x)
{
  return (line[x >> 3] >> (7 - (x & 7))) & 1;
}

void SetBit(uint8_t* line, int x, bool on)
{
  const auto mask = uint8_t(0x80u >> (x & 7));
  line[x >> 3] = on ? uint8_t(line[x >> 3] | mask) : uint8_t(line[x >> 3] & ~mask);
}

void FlipTopToBottom(PLBmp& bmp)
{
  // The padding goes with its line, which keeps every line whole.
  const auto bytes = std::size_t(bmp.GetBytesPerLine());
  for (int top = 0, bottom = bmp.GetHeight() - 1; top < bottom; ++top, --bottom)
    std::swap_ranges(bmp.GetLine(top), bmp.GetLine(top) + bytes, bmp.GetLine(bottom));
}

void FlipLeftToRight(PLBmp& bmp)
{
  const int width = bmp.GetWidth();
  for (int y = 0; y < bmp.GetHeight(); ++y) {
    switch (bmp.GetBitsPerPixel()) {
    case 32:
      std::reverse(bmp.GetLine32(y), bmp.GetLine32(y) + width);
      break;
    case 8:
      std::reverse(bmp.GetLine(y), bmp.GetLine(y) + width);
      break;
    default: {
      uint8_t* line = bmp.GetLine(y);
      for (int left = 0, right = width - 1; left < right; ++left, --right) {
        const bool l = Bit(line, left), r = Bit(line, right);
        SetBit(line, left, r);
        SetBit(line, right, l);
      }
    }
    }
  }
}

// Where a stored line goes. Stored pixel (x, y) of a W x H picture shows at
//   1 (x, y)      2 (W-1-x, y)      3 (W-1-x, H-1-y)   4 (x, H-1-y)
//   5 (y, x)      6 (H-1-y, x)      7 (H-1-y, W-1-x)   8 (y, W-1-x)
// so a stored line becomes an upright row (1 to 4) or column (5 to 8),
// counted from the start or the end, and runs along it either way.
struct Placement {
  bool transposed;   // the line becomes a column
  bool lineFromEnd;  // the row or column is counted from the bottom or right
  bool reversed;     // the line's first pixel lands at the far end
};

Placement PlacementFor(int orientation)
{
  switch (orientation) {
  case PLOrientationTopRight:
    return {false, false, true};
  case PLOrientationBottomRight:
    return {false, true, true};
  case PLOrientationBottomLeft:
    return {false, true, false};
  case PLOrientationLeftTop:
    return {true, false, false};
  case PLOrientationRightTop:
    return {true, true, false};
  case PLOrientationRightBottom:
    return {true, true, true};
  case PLOrientationLeftBottom:
    return {true, false, true};
  default:
    return {false, false, false};
  }
}

template <typename Pixel>
const Pixel& PixelAt(const uint8_t* line, int x)
{
  return reinterpret_cast<const Pixel*>(line)[x];
}

// Lines that become rows: copied whole, or pixel by pixel from the end.
template <typename Pixel>
void PlaceAsRows(PLBmp& upright, Placement p, PLSize stored, int first, const uint8_t* lines, std::ptrdiff_t stride,
                 int count)
{
  for (int i = 0; i < count; ++i) {
    const int y = first + i;
    auto* out = reinterpret_cast<Pixel*>(upright.GetLine(p.lineFromEnd ? stored.height - 1 - y : y));
    const auto* in = reinterpret_cast<const Pixel*>(lines + i * stride);
    if (p.reversed)
      std::reverse_copy(in, in + stored.width, out);
    else
      std::copy(in, in + stored.width, out);
  }
}

// Lines that become columns: each upright row takes one pixel of every line
// in the band, side by side, so that a band as wide as a cache line writes
// each row's share in one go while the band itself stays in the cache.
template <typename Pixel>
void PlaceAsColumns(PLBmp& upright, Placement p, PLSize stored, int first, const uint8_t* lines, std::ptrdiff_t stride,
                    int count)
{
  for (int row = 0; row < stored.width; ++row) {
    const int x = p.reversed ? stored.width - 1 - row : row;
    auto* out = reinterpret_cast<Pixel*>(upright.GetLine(row));
    if (p.lineFromEnd) {
      Pixel* column = out + (stored.height - 1 - first);
      for (int i = 0; i < count; ++i)
        *(column - i) = PixelAt<Pixel>(lines + i * stride, x);
    } else {
      Pixel* column = out + first;
      for (int i = 0; i < count; ++i)
        column[i] = PixelAt<Pixel>(lines + i * stride, x);
    }
  }
}

void PlaceBits(PLBmp& upright, Placement p, PLSize stored, int first, const uint8_t* lines, std::ptrdiff_t stride,
               int count)
{
  for (int i = 0; i < count; ++i) {
    const uint8_t* in = lines + i * stride;
    const int line = p.lineFromEnd ? stored.height - 1 - (first + i) : first + i;
    for (int x = 0; x < stored.width; ++x) {
      const int along = p.reversed ? stored.width - 1 - x : x;
      if (p.transposed)
        SetBit(upright.GetLine(along), line, Bit(in, x));
      else
        SetBit(upright.GetLine(line), along, Bit(in, x));
    }
  }
}

}  // namespace

bool PLOrientationSwapsSides(int orientation)
{
  return orientation >= PLOrientationLeftTop && orientation <= PLOrientationLeftBottom;
}

PLSize PLOrientedSize(PLSize stored, int orientation)
{
  return PLOrientationSwapsSides(orientation) ? PLSize{stored.height, stored.width} : stored;
}

void PLApplyOrientation(PLBmp& bmp, int orientation)
{
  if (!Valid(orientation) || bmp.GetBits() == nullptr)
    return;
  switch (orientation) {
  case PLOrientationTopLeft:
    return;
  case PLOrientationTopRight:
    FlipLeftToRight(bmp);
    return;
  case PLOrientationBottomRight:
    FlipTopToBottom(bmp);
    FlipLeftToRight(bmp);
    return;
  case PLOrientationBottomLeft:
    FlipTopToBottom(bmp);
    return;
  default:
    break;
  }

  const int bpp = bmp.GetBitsPerPixel();
  PLBmp upright;
  upright.Create(bmp.GetHeight(), bmp.GetWidth(), bpp);
  const PLPixel32* palette = bmp.GetPalette();
  for (int i = 0; i < bmp.GetNumColors(); ++i)
    upright.SetPaletteEntry(i, palette[i].r, palette[i].g, palette[i].b, palette[i].a);
  upright.SetHasAlpha(bmp.HasAlpha());
  const int band = PLOrientationBandLines(bpp);
  for (int first = 0; first < bmp.GetHeight(); first += band)
    PLPlaceStoredLines(upright, orientation, bmp.GetSize(), first, bmp.GetLine(first),
                       std::size_t(bmp.GetBytesPerLine()), std::min(band, bmp.GetHeight() - first));
  bmp.Swap(upright);
}

int PLOrientationBandLines(int bpp)
{
  return bpp > 0 && bpp <= 32 ? 512 / bpp : 16;
}

void PLPlaceStoredLines(PLBmp& upright, int orientation, PLSize stored, int first, const uint8_t* lines,
                        std::size_t stride, int count)
{
  if (!Valid(orientation))
    orientation = PLOrientationTopLeft;
  // A wrong call would write outside the bitmap.
  if (upright.GetSize() != PLOrientedSize(stored, orientation) || first < 0 || count < 0 ||
      count > stored.height - first ||
      stride < PLBmp::PaddedLineBytes(std::uint64_t(stored.width), upright.GetBitsPerPixel()))
    throw PLTextException(PL_ERRINTERNAL, "Lines placed outside the upright picture.");
  const Placement p = PlacementFor(orientation);
  const auto step = std::ptrdiff_t(stride);
  switch (upright.GetBitsPerPixel()) {
  case 32:
    (p.transposed ? PlaceAsColumns<PLPixel32> : PlaceAsRows<PLPixel32>)(upright, p, stored, first, lines, step, count);
    break;
  case 8:
    (p.transposed ? PlaceAsColumns<uint8_t> : PlaceAsRows<uint8_t>)(upright, p, stored, first, lines, step, count);
    break;
  default:
    PlaceBits(upright, p, stored, first, lines, step, count);
  }
}
