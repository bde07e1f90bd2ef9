#include "display/Orientation.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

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

// Where the upright picture's pixel (x, y) lies in the stored one, for the
// orientations that exchange the sides: the stored column is y counted from
// the left (5, 6) or the right (7, 8), the stored row x counted from the top
// (5, 8) or the bottom (6, 7).
struct Transposition {
  bool columnFromRight, rowFromBottom;
};

Transposition TranspositionFor(int orientation)
{
  return {orientation == PLOrientationRightBottom || orientation == PLOrientationLeftBottom,
          orientation == PLOrientationRightTop || orientation == PLOrientationRightBottom};
}

// Copies in square tiles: a row of the result runs down a column of the
// source, and a tile keeps the few source lines it reads in the cache while
// its rows are written.
template <typename Pixel>
void Transpose(const PLBmp& from, PLBmp& to, Transposition t)
{
  constexpr int Tile = 32;
  const int fromWidth = from.GetWidth(), fromHeight = from.GetHeight();
  const std::ptrdiff_t stride = from.GetBytesPerLine();
  const std::ptrdiff_t rowStep = t.rowFromBottom ? -stride : stride;
  for (int tileY = 0; tileY < fromWidth; tileY += Tile)
    for (int tileX = 0; tileX < fromHeight; tileX += Tile) {
      const int endY = std::min(tileY + Tile, fromWidth), endX = std::min(tileX + Tile, fromHeight);
      const uint8_t* firstRow = from.GetLine(t.rowFromBottom ? fromHeight - 1 - tileX : tileX);
      for (int y = tileY; y < endY; ++y) {
        const int column = t.columnFromRight ? fromWidth - 1 - y : y;
        const uint8_t* in = firstRow + std::ptrdiff_t(column) * std::ptrdiff_t(sizeof(Pixel));
        auto* out = reinterpret_cast<Pixel*>(to.GetLine(y));
        for (int x = tileX; x < endX; ++x, in += rowStep)
          out[x] = *reinterpret_cast<const Pixel*>(in);
      }
    }
}

void TransposeBits(const PLBmp& from, PLBmp& to, Transposition t)
{
  const int fromWidth = from.GetWidth(), fromHeight = from.GetHeight();
  for (int y = 0; y < fromWidth; ++y) {
    const int column = t.columnFromRight ? fromWidth - 1 - y : y;
    uint8_t* out = to.GetLine(y);
    for (int x = 0; x < fromHeight; ++x)
      SetBit(out, x, Bit(from.GetLine(t.rowFromBottom ? fromHeight - 1 - x : x), column));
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
  const Transposition t = TranspositionFor(orientation);
  if (bpp == 32)
    Transpose<PLPixel32>(bmp, upright, t);
  else if (bpp == 8)
    Transpose<uint8_t>(bmp, upright, t);
  else
    TransposeBits(bmp, upright, t);
  bmp.Swap(upright);
}
