/*
 * Allocates, fills and converts the pixel buffer and colour table of a picture. Create sets the
 * size, depth and stride that line and pixel access compute addresses from without checks, so it
 * must succeed first. ExpandTo32 builds a second bitmap through Create and takes over its buffer.
 */
#include "display/plbmp.h"

#include "display/plexcept.h"

#include <algorithm>
#include <new>
#include <utility>

PLBmp::~PLBmp() = default;

bool PLBmp::Fits(std::uint64_t width, std::uint64_t height, int bpp)
{
  // Sides past 2^31 fail on their own; below that, none of these products
  // can overflow 64 bits.
  if (width >= std::uint64_t{1} << 31 || height >= std::uint64_t{1} << 31 || bpp <= 0 || bpp > 32)
    return false;
  // The limit itself passes: 16384 x 16384 at 32 bits is 65536 * 16384 = 2^30 bytes.
  return PaddedLineBytes(width, bpp) * height <= MaxPixelBytes;
}

void PLBmp::ThrowOutOfMemory()
{
  throw PLTextException(PL_ERRNO_MEMORY, "Out of memory creating bitmap.");
}

void PLBmp::Create(int width, int height, int bpp)
{
  // The sign tests come first because Fits takes unsigned sides. Its limit also keeps the stride
  // within an int.
  if (width <= 0 || height <= 0 || (bpp != 1 && bpp != 8 && bpp != 32) || !Fits(width, height, bpp))
    ThrowOutOfMemory();
  const std::uint64_t stride = PaddedLineBytes(std::uint64_t(width), bpp);
  const std::uint64_t bytes = stride * std::uint64_t(height);

  // Members change only once the allocation has succeeded, so a failed Create keeps the old
  // picture.
  std::unique_ptr<uint8_t[]> bits(new (std::nothrow) uint8_t[bytes]());
  if (!bits)
    ThrowOutOfMemory();
  m_Bits = std::move(bits);
  m_Width = width;
  m_Height = height;
  m_Bpp = bpp;
  m_Stride = int(stride);
  m_HasAlpha = false;
  for (PLPixel32& entry : m_Palette)
    entry = PLPixel32{0, 0, 0, 255};
}

void PLBmp::SetPaletteEntry(int index, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
  if (index >= 0 && index < 256)
    m_Palette[index] = PLPixel32{b, g, r, a};
}

void PLBmp::SetGrayPalette()
{
  const int n = GetNumColors();
  for (int i = 0; i < n; ++i) {
    // With 2 entries this gives 0 and 255, with 256 it gives i. At 32 bits n is 0 and the loop
    // never divides.
    const auto v = uint8_t(i * 255 / (n - 1));
    m_Palette[i] = PLPixel32{v, v, v, 255};
  }
}

void PLBmp::SettleAlpha()
{
  bool anyVisible = false, anyTransparent = false;
  for (int y = 0; y < m_Height; ++y) {
    const PLPixel32* line = GetLine32(y);
    for (int x = 0; x < m_Width; ++x) {
      anyVisible |= line[x].a != 0;
      anyTransparent |= line[x].a != 255;
    }
  }
  // A single pixel with nonzero alpha is enough to keep the channel as stored.
  if (anyVisible) {
    m_HasAlpha = anyTransparent;
    return;
  }
  m_HasAlpha = false;
  for (int y = 0; y < m_Height; ++y) {
    PLPixel32* line = GetLine32(y);
    for (int x = 0; x < m_Width; ++x)
      line[x].a = 255;
  }
}

PLPixel32 PLBmp::GetPixel(int x, int y) const
{
  const uint8_t* line = GetLine(y);
  switch (m_Bpp) {
  case 32:
    return reinterpret_cast<const PLPixel32*>(line)[x];
  case 8:
    return m_Palette[line[x]];
  default:
    // The leftmost pixel is the top bit: x = 10 reads byte 1 shifted right by 5.
    return m_Palette[(line[x >> 3] >> (7 - (x & 7))) & 1];
  }
}

void PLBmp::ExpandTo32()
{
  if (m_Bpp == 32 || !m_Bits)
    return;
  PLBmp expanded;
  expanded.Create(m_Width, m_Height, 32);
  for (int y = 0; y < m_Height; ++y) {
    PLPixel32* line = expanded.GetLine32(y);
    for (int x = 0; x < m_Width; ++x)
      line[x] = GetPixel(x, y);
  }
  // A colour table with transparent entries makes a picture with alpha.
  m_HasAlpha = std::any_of(m_Palette, m_Palette + GetNumColors(), [](const PLPixel32& c) { return c.a != 255; });
  m_Bits = std::move(expanded.m_Bits);
  // Set after the alpha test above, since at 32 bits GetNumColors returns 0 and no entry would be
  // examined.
  m_Bpp = 32;
  m_Stride = expanded.m_Stride;
}

void PLBmp::Swap(PLBmp& other) noexcept
{
  std::swap(m_Width, other.m_Width);
  std::swap(m_Height, other.m_Height);
  std::swap(m_Bpp, other.m_Bpp);
  std::swap(m_Stride, other.m_Stride);
  std::swap(m_HasAlpha, other.m_HasAlpha);
  std::swap(m_Palette, other.m_Palette);
  // Line pointers taken earlier now belong to the other bitmap, as the buffers change owner.
  std::swap(m_Bits, other.m_Bits);
}

std::string PLBmpInfoText(const PLBmp& bmp)
{
  return PLBmpInfoText(bmp.GetSize(), bmp.GetBitsPerPixel());
}

std::string PLBmpInfoText(PLSize size, int bpp)
{
  return std::to_string(size.width) + " x " + std::to_string(size.height) + " x " + std::to_string(bpp) + " b";
}
