// Truevision Targa: colour-mapped, grey and true-colour pictures, raw or
// run-length encoded, with the origin in any corner the descriptor names.
// Grey of 16 bits is a grey byte and an alpha byte, and comes out in 32 bits.
#include "display/decoders/ByteCursor.h"
#include "display/decoders/Decoders.h"

#include <cstdint>
#include <optional>
#include <string>

namespace {

constexpr const char* Format = "TGA";
constexpr std::size_t HeaderSize = 18;

struct Header {
  uint8_t idLength = 0;
  uint8_t mapType = 0;
  uint8_t imageType = 0;
  uint16_t mapFirst = 0;
  uint16_t mapLength = 0;
  uint8_t mapEntryBits = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t depth = 0;
  uint8_t descriptor = 0;

  int BaseType() const { return imageType & 7; }  // 9, 10, 11 are the RLE forms of 1, 2, 3
  bool Rle() const { return imageType >= 9; }
  int AlphaBits() const { return descriptor & 0x0F; }
  bool RightToLeft() const { return descriptor & 0x10; }
  bool TopDown() const { return descriptor & 0x20; }
};

Header ReadHeader(ByteCursor& c)
{
  Header h;
  h.idLength = c.U8();
  h.mapType = c.U8();
  h.imageType = c.U8();
  h.mapFirst = c.U16LE();
  h.mapLength = c.U16LE();
  h.mapEntryBits = c.U8();
  c.Skip(4);  // x and y origin on the screen
  h.width = c.U16LE();
  h.height = c.U16LE();
  h.depth = c.U8();
  h.descriptor = c.U8();
  return h;
}

bool IsColourDepth(int bits)
{
  return bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// What makes a header unreadable: damage, or a variant of the format we do
// not read. The decoder reports it; the content check refuses such files.
struct Problem {
  bool unsupported;
  const char* what;
};

std::optional<Problem> HeaderProblem(const Header& h)
{
  if (h.mapType > 1)
    return Problem{false, "unknown colour map type."};
  switch (h.imageType) {
  case 1:
  case 2:
  case 3:
  case 9:
  case 10:
  case 11:
    break;
  case 0:
    return Problem{true, "the file holds no picture."};
  case 32:
  case 33:
    return Problem{true, "Huffman-compressed pictures are not supported."};
  default:
    return Problem{false, "unknown image type."};
  }
  if (h.width == 0 || h.height == 0)
    return Problem{false, "the picture has no pixels."};
  if (h.mapType == 1 && !IsColourDepth(h.mapEntryBits))
    return Problem{false, "unknown colour map entry size."};
  switch (h.BaseType()) {
  case 1:
    if (h.mapType != 1 || h.mapLength == 0)
      return Problem{false, "a colour-mapped picture has no colour map."};
    if (h.depth == 16)
      return Problem{true, "16-bit colour indices are not supported."};
    if (h.depth != 8)
      return Problem{false, "unknown index size."};
    break;
  case 2:
    if (!IsColourDepth(h.depth))
      return Problem{false, "unknown pixel depth."};
    break;
  case 3:
    if (h.depth != 8 && h.depth != 16)
      return Problem{false, "unknown grey depth."};
    break;
  }
  return std::nullopt;
}

PLPixel32 ColourFrom(const uint8_t* p, int bits, bool useAlpha)
{
  switch (bits) {
  case 15:
  case 16: {
    const unsigned v = unsigned(p[0] | p[1] << 8);
    const auto expand = [](unsigned five) { return uint8_t(five << 3 | five >> 2); };
    const uint8_t a = useAlpha && bits == 16 ? ((v & 0x8000) ? 255 : 0) : 255;
    return PLPixel32{expand(v & 31), expand(v >> 5 & 31), expand(v >> 10 & 31), a};
  }
  case 24:
    return PLPixel32{p[0], p[1], p[2], 255};
  default:
    return PLPixel32{p[0], p[1], p[2], useAlpha ? p[3] : uint8_t(255)};
  }
}

// Places pixels in file order, wherever the origin puts them.
class PixelSink {
public:
  PixelSink(PLBmp& bmp, const Header& h) : m_Bmp(bmp), m_Header(h) {}

  void Put8(uint8_t v)
  {
    m_Bmp.GetLine(Row())[Column()] = v;
    Advance();
  }
  void Put32(PLPixel32 v)
  {
    m_Bmp.GetLine32(Row())[Column()] = v;
    Advance();
  }

private:
  int Row() const { return m_Header.TopDown() ? m_Row : m_Header.height - 1 - m_Row; }
  int Column() const { return m_Header.RightToLeft() ? m_Header.width - 1 - m_Column : m_Column; }
  void Advance()
  {
    if (++m_Column == m_Header.width) {
      m_Column = 0;
      ++m_Row;
    }
  }

  PLBmp& m_Bmp;
  const Header& m_Header;
  int m_Row = 0;
  int m_Column = 0;
};

}  // namespace

bool LooksLikeTga(const uint8_t* data, std::size_t size)
{
  if (size < HeaderSize)
    return false;
  ByteCursor c(data, size, Format);
  const Header h = ReadHeader(c);
  if (HeaderProblem(h))
    return false;
  // Fields a writer leaves at zero when they do not apply.
  if (h.descriptor & 0xC0)
    return false;
  if (h.mapType == 0 && (h.mapFirst != 0 || h.mapLength != 0))
    return false;
  if (h.AlphaBits() > 8)
    return false;
  const std::size_t mapBytes = h.mapType == 1 ? std::size_t(h.mapLength) * ((h.mapEntryBits + 7) / 8) : 0;
  return HeaderSize + h.idLength + mapBytes < size;
}

PLSize DecodeTga(const uint8_t* data, std::size_t size, PLBmp& bmp, const std::optional<PLReduceWish>&)
{
  ByteCursor c(data, size, Format);
  const Header h = ReadHeader(c);
  if (const std::optional<Problem> problem = HeaderProblem(h)) {
    if (problem->unsupported)
      c.Unsupported(problem->what);
    c.Corrupt(problem->what);
  }
  c.Skip(h.idLength);

  const std::size_t mapEntryBytes = (h.mapEntryBits + 7) / 8;
  ByteCursor map = c.Sub(h.mapType == 1 ? std::size_t(h.mapLength) * mapEntryBytes : 0);

  const std::size_t pixelBytes = (h.depth + 7) / 8;
  const uint64_t pixels = uint64_t(h.width) * h.height;
  // A raw packet of 128 pixels is the densest the data can be; data too
  // short for the picture fails before the bitmap is allocated.
  const uint64_t leastBytes = h.Rle() ? (pixels + 127) / 128 * (1 + pixelBytes) : pixels * pixelBytes;
  if (leastBytes > c.Remaining())
    c.Truncated();

  const bool trueColour = h.BaseType() == 2;
  const bool greyAlpha = h.BaseType() == 3 && h.depth == 16;
  // As for colour, the attribute bits say whether the alpha byte means
  // anything; without them it is ignored.
  const bool useAlpha = (trueColour || greyAlpha) && h.AlphaBits() > 0 && (h.depth == 16 || h.depth == 32);
  bmp.Create(h.width, h.height, trueColour || greyAlpha ? 32 : 8);
  if (h.BaseType() == 3 && !greyAlpha) {
    bmp.SetGrayPalette();
  } else if (h.BaseType() == 1) {
    // Entries sit at their index; indices the map does not cover stay black.
    for (int i = 0; i < h.mapLength; ++i) {
      const PLPixel32 entry = ColourFrom(map.Take(mapEntryBytes), h.mapEntryBits, false);
      if (h.mapFirst + i < 256)
        bmp.SetPaletteEntry(h.mapFirst + i, entry.r, entry.g, entry.b);
    }
  }

  PixelSink sink(bmp, h);
  const auto put = [&](const uint8_t* p) {
    if (trueColour)
      sink.Put32(ColourFrom(p, h.depth, useAlpha));
    else if (greyAlpha)
      sink.Put32(PLPixel32{p[0], p[0], p[0], useAlpha ? p[1] : uint8_t(255)});
    else
      sink.Put8(p[0]);
  };
  if (!h.Rle()) {
    for (uint64_t i = 0; i < pixels; ++i)
      put(c.Take(pixelBytes));
  } else {
    // Packets may run on from one line into the next.
    for (uint64_t done = 0; done < pixels;) {
      const uint8_t packet = c.U8();
      const unsigned count = (packet & 0x7F) + 1u;
      if (count > pixels - done)
        c.Corrupt("an RLE packet runs past the end of the picture.");
      if (packet & 0x80) {
        const uint8_t* p = c.Take(pixelBytes);
        for (unsigned i = 0; i < count; ++i)
          put(p);
      } else {
        for (unsigned i = 0; i < count; ++i)
          put(c.Take(pixelBytes));
      }
      done += count;
    }
  }
  if (useAlpha)
    bmp.SettleAlpha();
  return bmp.GetSize();
}
