// ZSoft PCX: 1-bit, 1-bit planar (up to 16 colours), 8-bit with the
// 256-colour table at the end of the file, and 24- or 32-bit in planes.
#include "display/decoders/ByteCursor.h"
#include "display/decoders/Decoders.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr const char* Format = "PCX";
constexpr std::size_t HeaderSize = 128;
constexpr std::size_t TableSize = 769;  // the 0x0C marker and 256 RGB entries

// The EGA colours a version-3 file (one without a palette) means.
constexpr uint8_t EgaPalette[16][3] = {
  {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
  {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
  {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};

// Expands the scan lines: one line holds every plane of one row in turn.
// A run may carry on from one line into the next, but not past the last.
class LineReader {
public:
  LineReader(ByteCursor& c, bool rle, std::size_t lineBytes)
    : m_Cursor(c), m_Rle(rle), m_Line(new uint8_t[lineBytes]), m_LineBytes(lineBytes)
  {
  }

  const uint8_t* Next(bool last)
  {
    std::size_t i = 0;
    while (i < m_LineBytes) {
      if (m_RunLeft == 0) {
        const uint8_t b = m_Cursor.U8();
        if (m_Rle && (b & 0xC0) == 0xC0) {
          m_RunLeft = b & 0x3F;
          m_RunValue = m_Cursor.U8();
        } else {
          m_RunLeft = 1;
          m_RunValue = b;
        }
        continue;
      }
      m_Line[i++] = m_RunValue;
      --m_RunLeft;
    }
    if (last && m_RunLeft != 0)
      m_Cursor.Corrupt("an RLE run goes past the end of the picture.");
    return m_Line.get();
  }

private:
  ByteCursor& m_Cursor;
  bool m_Rle;
  std::unique_ptr<uint8_t[]> m_Line;
  std::size_t m_LineBytes;
  unsigned m_RunLeft = 0;
  uint8_t m_RunValue = 0;
};

}  // namespace

PLSize DecodePcx(const uint8_t* data, std::size_t size, PLBmp& bmp, const std::optional<PLReduceWish>&)
{
  ByteCursor c(data, size, Format);
  ByteCursor header = c.Sub(HeaderSize);
  if (header.U8() != 0x0A)
    c.WrongSignature("the file does not start with the PCX mark.");
  const uint8_t version = header.U8();
  const uint8_t encoding = header.U8();
  const uint8_t bitsPerPixel = header.U8();
  const uint16_t xMin = header.U16LE(), yMin = header.U16LE();
  const uint16_t xMax = header.U16LE(), yMax = header.U16LE();
  header.Skip(4);  // resolution
  const uint8_t* headerPalette = header.Take(48);
  header.Skip(1);
  const uint8_t planes = header.U8();
  const uint16_t bytesPerLine = header.U16LE();

  if (encoding > 1)
    c.Corrupt("unknown encoding.");
  if (xMax < xMin || yMax < yMin)
    c.Corrupt("the picture has no pixels.");
  const int width = xMax - xMin + 1;
  const int height = yMax - yMin + 1;

  enum class Kind { Mono, Planar, Indexed, Rgb } kind;
  if (bitsPerPixel == 1 && planes == 1)
    kind = Kind::Mono;
  else if (bitsPerPixel == 1 && planes >= 2 && planes <= 4)
    kind = Kind::Planar;
  else if (bitsPerPixel == 8 && planes == 1)
    kind = Kind::Indexed;
  else if (bitsPerPixel == 8 && (planes == 3 || planes == 4))
    kind = Kind::Rgb;
  else
    c.Unsupported(std::to_string(planes) + " planes of " + std::to_string(bitsPerPixel) + " bits are not supported.");

  if (uint64_t(bytesPerLine) * 8 < uint64_t(width) * bitsPerPixel)
    c.Corrupt("a line holds fewer bytes than the width needs.");

  // The 256-colour table, when it is there, ends the file.
  const bool hasTable = kind == Kind::Indexed && size >= HeaderSize + TableSize && data[size - TableSize] == 0x0C;
  ByteCursor pixels(data + HeaderSize, size - HeaderSize - (hasTable ? TableSize : 0), Format);
  const std::size_t lineBytes = std::size_t(bytesPerLine) * planes;
  // No byte of run-length data gives more than 63 bytes: data this short
  // cannot fill the picture, and fails before the bitmap is allocated.
  const uint64_t totalBytes = uint64_t(lineBytes) * uint64_t(height);
  const uint64_t leastBytes = encoding == 1 ? (totalBytes + 62) / 63 : totalBytes;
  if (leastBytes > pixels.Remaining())
    pixels.Truncated();

  bmp.Create(width, height, kind == Kind::Mono ? 1 : kind == Kind::Rgb ? 32 : 8);
  const auto headerEntry = [&](int i) {
    bmp.SetPaletteEntry(i, headerPalette[3 * i], headerPalette[3 * i + 1], headerPalette[3 * i + 2]);
  };
  switch (kind) {
  case Kind::Mono:
    // Many writers leave the header palette empty: then it is black on white.
    if (std::memcmp(headerPalette, headerPalette + 3, 3) == 0) {
      bmp.SetPaletteEntry(0, 0, 0, 0);
      bmp.SetPaletteEntry(1, 255, 255, 255);
    } else {
      headerEntry(0);
      headerEntry(1);
    }
    break;
  case Kind::Planar: {
    bool empty = true;
    for (int i = 0; i < 48; ++i)
      empty &= headerPalette[i] == 0;
    for (int i = 0; i < 16; ++i) {
      if (version == 3 || empty)
        bmp.SetPaletteEntry(i, EgaPalette[i][0], EgaPalette[i][1], EgaPalette[i][2]);
      else
        headerEntry(i);
    }
    break;
  }
  case Kind::Indexed:
    if (hasTable) {
      ByteCursor table(data + size - TableSize + 1, TableSize - 1, Format);
      for (int i = 0; i < 256; ++i) {
        const uint8_t r = table.U8(), g = table.U8(), b = table.U8();
        bmp.SetPaletteEntry(i, r, g, b);
      }
    } else {
      bmp.SetGrayPalette();  // a file without the table is a grey picture
    }
    break;
  case Kind::Rgb:
    break;
  }

  LineReader reader(pixels, encoding == 1, lineBytes);
  for (int y = 0; y < height; ++y) {
    const uint8_t* line = reader.Next(y + 1 == height);
    uint8_t* dst = bmp.GetLine(y);
    switch (kind) {
    case Kind::Mono:
      std::memcpy(dst, line, (std::size_t(width) + 7) / 8);
      break;
    case Kind::Indexed:
      std::memcpy(dst, line, std::size_t(width));
      break;
    case Kind::Planar:
      for (int x = 0; x < width; ++x) {
        uint8_t index = 0;
        for (int p = 0; p < planes; ++p)
          index |= uint8_t(((line[std::size_t(p) * bytesPerLine + x / 8] >> (7 - x % 8)) & 1) << p);
        dst[x] = index;
      }
      break;
    case Kind::Rgb: {
      PLPixel32* dst32 = bmp.GetLine32(y);
      for (int x = 0; x < width; ++x) {
        const uint8_t a = planes == 4 ? line[3 * std::size_t(bytesPerLine) + x] : uint8_t(255);
        dst32[x] = PLPixel32{line[2 * std::size_t(bytesPerLine) + x], line[bytesPerLine + x], line[x], a};
      }
      break;
    }
    }
  }
  if (kind == Kind::Rgb && planes == 4)
    bmp.SettleAlpha();
  return bmp.GetSize();
}
