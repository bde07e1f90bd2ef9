// The decoded picture: width, height, depth (1, 8 or 32 bits), the colour
// table of 1- and 8-bit pictures and the pixel lines. Decoders fill it; the
// display bitmap (winbmpex) draws it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// One colour-table entry or one 32-bit pixel, in the byte order of a device-
// independent bitmap (and of QImage::Format_ARGB32 on little-endian machines).
struct PLPixel32 {
  uint8_t b = 0, g = 0, r = 0, a = 255;
  friend bool operator==(const PLPixel32&, const PLPixel32&) = default;
};
static_assert(sizeof(PLPixel32) == 4);

// Turns a colour multiplied by its alpha back into a straight one; a pixel
// nothing of which shows is black.
inline void PLUnpremultiply(PLPixel32& p)
{
  if (p.a == 255)
    return;
  const unsigned a = p.a;
  const auto straight = [a](uint8_t c) {
    return a == 0 ? uint8_t(0) : uint8_t(std::min(255u, (c * 255u + a / 2) / a));
  };
  p.b = straight(p.b);
  p.g = straight(p.g);
  p.r = straight(p.r);
}

// The width and height of a picture.
struct PLSize {
  int width = 0, height = 0;
  friend bool operator==(const PLSize&, const PLSize&) = default;
};

class PLBmp {
public:
  // Bitmaps whose pixel buffer would pass this many bytes are refused.
  static constexpr std::size_t MaxPixelBytes = std::size_t{1} << 30;

  PLBmp() = default;
  PLBmp(const PLBmp&) = delete;
  PLBmp& operator=(const PLBmp&) = delete;
  virtual ~PLBmp();

  // Whether a bitmap of this size and depth stays within MaxPixelBytes, so
  // that a decoder can say "Out of memory creating bitmap." before it weighs
  // its data against the size the file claims.
  static bool Fits(std::uint64_t width, std::uint64_t height, int bpp);
  // Throws PLTextException "Out of memory creating bitmap.": what Create
  // says, for decoders that know sooner that it would.
  [[noreturn]] static void ThrowOutOfMemory();
  // The bytes of one line, padded to four as in a device-independent bitmap
  // (and a BMP file).
  static constexpr std::uint64_t PaddedLineBytes(std::uint64_t width, int bpp)
  {
    return (width * std::uint64_t(bpp) + 31) / 32 * 4;
  }

  // Remakes the bitmap: pixels zeroed, colour table black (grey ramp for
  // 8 bits is the decoder's choice), alpha flag off. bpp is 1, 8 or 32.
  // Throws PLTextException "Out of memory creating bitmap." when the size
  // is not positive or the buffer would be too large.
  void Create(int width, int height, int bpp);

  int GetWidth() const { return m_Width; }
  int GetHeight() const { return m_Height; }
  int GetBitsPerPixel() const { return m_Bpp; }
  PLSize GetSize() const { return {m_Width, m_Height}; }
  // Lines are padded to four bytes, as in a device-independent bitmap.
  int GetBytesPerLine() const { return m_Stride; }
  // Line 0 is the top line of the picture.
  uint8_t* GetLine(int y) { return m_Bits.get() + std::size_t(y) * std::size_t(m_Stride); }
  const uint8_t* GetLine(int y) const { return m_Bits.get() + std::size_t(y) * std::size_t(m_Stride); }
  uint8_t* GetBits() { return m_Bits.get(); }
  const uint8_t* GetBits() const { return m_Bits.get(); }

  // 2 entries for 1 bit, 256 for 8 bits, 0 for 32 bits.
  int GetNumColors() const { return m_Bpp == 32 || m_Bpp == 0 ? 0 : 1 << m_Bpp; }
  const PLPixel32* GetPalette() const { return m_Bpp == 32 ? nullptr : m_Palette; }
  void SetPaletteEntry(int index, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);
  void SetGrayPalette();  // a ramp from black to white over all entries

  // True when a 32-bit picture's alpha channel carries transparency.
  bool HasAlpha() const { return m_HasAlpha; }
  void SetHasAlpha(bool hasAlpha) { m_HasAlpha = hasAlpha; }
  // For a 32-bit bitmap whose alpha bytes came from a file: the flag goes on
  // when some pixel is not opaque. Some writers fill the alpha bytes with
  // zeros; a picture with no pixel visible at all is taken as one without
  // alpha and made opaque.
  void SettleAlpha();

  // 32-bit access helpers for decoders and tests.
  PLPixel32* GetLine32(int y) { return reinterpret_cast<PLPixel32*>(GetLine(y)); }
  const PLPixel32* GetLine32(int y) const { return reinterpret_cast<const PLPixel32*>(GetLine(y)); }
  // The colour of a pixel whatever the depth (colour table looked up).
  PLPixel32 GetPixel(int x, int y) const;

  // Turns a 1- or 8-bit bitmap into a 32-bit one of the same colours; a
  // 32-bit bitmap stays as it is. Throws like Create, leaving it unchanged.
  void ExpandTo32();

  // Exchanges pictures (size, depth, pixels, colour table, alpha flag) with
  // other, without copying a pixel; cannot fail.
  void Swap(PLBmp& other) noexcept;

private:
  int m_Width = 0;
  int m_Height = 0;
  int m_Bpp = 0;
  int m_Stride = 0;
  bool m_HasAlpha = false;
  PLPixel32 m_Palette[256] = {};
  std::unique_ptr<uint8_t[]> m_Bits;
};

// The picture's size and depth as people are shown it: "640 x 480 x 32 b"
// (width, height, bits per pixel). The thumbnail's tool tip is this text
// followed by one blank.
std::string PLBmpInfoText(const PLBmp& bmp);
// The same for a picture decoded smaller than its file's size.
std::string PLBmpInfoText(PLSize size, int bpp);
