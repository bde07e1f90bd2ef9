// Windows and OS/2 bitmaps. Headers: OS/2 1.x (12 bytes), OS/2 2.x (16 to
// 64 bytes) and the Windows family (40 bytes up to V5). Pixels: 1, 4, 8, 16,
// 24 and 32 bits, RLE4, RLE8 and bit fields, bottom-up or top-down.
#include "display/decoders/ByteCursor.h"
#include "display/decoders/Decoders.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr const char* Format = "BMP";

enum : uint32_t {
  BiRgb = 0,
  BiRle8 = 1,
  BiRle4 = 2,
  BiBitfields = 3,  // Huffman 1D in OS/2 2.x bitmaps
  BiJpeg = 4,       // RLE24 in OS/2 2.x bitmaps
  BiPng = 5,
  BiAlphaBitfields = 6,
};

struct Header {
  uint32_t infoSize = 0;
  bool core = false;  // OS/2 1.x: 16-bit sizes, 3-byte colour-table entries
  bool os2 = false;   // OS/2 1.x or 2.x: compression codes 3 and 4 mean other things
  int width = 0;
  int height = 0;
  bool topDown = false;
  int bpp = 0;
  uint32_t compression = BiRgb;
  uint32_t colorsUsed = 0;
  uint32_t masks[4] = {};  // red, green, blue, alpha
  bool headerHasAlphaMask = false;
};

// One colour channel of a bit-field pixel: where it sits and how wide it is.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  uint8_t Get(uint32_t pixel, uint8_t absent) const
  {
    if (bits == 0)
      return absent;
    const uint32_t v = (pixel & mask) >> shift;
    if (bits >= 8)
      return uint8_t(v >> (bits - 8));
    const uint32_t max = (uint32_t{1} << bits) - 1;
    return uint8_t((v * 255 + max / 2) / max);
  }
};

Channel MakeChannel(uint32_t mask, int bpp, const ByteCursor& c)
{
  Channel ch;
  if (mask == 0)
    return ch;
  if (bpp < 32 && (mask >> bpp) != 0)
    c.Corrupt("a colour mask does not fit the pixel size.");
  ch.mask = mask;
  ch.shift = std::countr_zero(mask);
  const uint32_t field = mask >> ch.shift;
  if ((field & (field + 1)) != 0)
    c.Corrupt("a colour mask is not one run of bits.");
  ch.bits = std::popcount(field);
  return ch;
}

Header ReadHeader(ByteCursor& c, uint32_t infoSize)
{
  Header h;
  h.infoSize = infoSize;
  if (infoSize < 12 || (infoSize > 12 && infoSize < 16))
    c.Corrupt("unknown header size " + std::to_string(infoSize) + ".");
  ByteCursor info = c.Sub(infoSize - 4);
  if (infoSize == 12) {
    h.core = h.os2 = true;
    h.width = info.U16LE();
    h.height = info.U16LE();
    info.Skip(2);  // planes
    h.bpp = info.U16LE();
    if (h.width == 0 || h.height == 0)
      c.Corrupt("the picture has no pixels.");
    return h;
  }
  // OS/2 2.x headers may be cut short anywhere after the depth; what is
  // missing counts as zero. Sizes the Windows family uses are taken as its.
  h.os2 = infoSize < 40 || (infoSize > 40 && infoSize <= 64 && infoSize != 52 && infoSize != 56);
  const auto optional32 = [&info] { return info.Remaining() >= 4 ? info.U32LE() : uint32_t{0}; };
  const int32_t width = info.S32LE();
  const int32_t height = info.S32LE();
  info.Skip(2);  // planes
  h.bpp = info.U16LE();
  h.compression = optional32();
  optional32();  // image size
  optional32();  // horizontal resolution
  optional32();  // vertical resolution
  h.colorsUsed = optional32();
  optional32();  // important colours
  if (!h.os2 && infoSize >= 52) {
    for (int i = 0; i < 3; ++i)
      h.masks[i] = info.U32LE();
    if (infoSize >= 56) {
      h.masks[3] = info.U32LE();
      h.headerHasAlphaMask = true;
    }
  }
  if (width <= 0)
    c.Corrupt("the width is not positive.");
  if (height == 0)
    c.Corrupt("the height is zero.");
  if (height == INT32_MIN)
    c.Corrupt("the height is out of range.");
  h.width = width;
  h.topDown = height < 0;
  h.height = height < 0 ? -height : height;
  return h;
}

void CheckVariant(const Header& h, const ByteCursor& c)
{
  switch (h.bpp) {
  case 1:
  case 4:
  case 8:
  case 16:
  case 24:
  case 32:
    break;
  default:
    c.Unsupported(std::to_string(h.bpp) + " bits per pixel are not supported.");
  }
  switch (h.compression) {
  case BiRgb:
    return;
  case BiRle8:
    if (h.bpp != 8)
      c.Corrupt("RLE8 compression needs 8 bits per pixel.");
    return;
  case BiRle4:
    if (h.bpp != 4)
      c.Corrupt("RLE4 compression needs 4 bits per pixel.");
    return;
  case BiBitfields:
    if (h.os2)
      c.Unsupported("Huffman-compressed OS/2 bitmaps are not supported.");
    [[fallthrough]];
  case BiAlphaBitfields:
    if (h.bpp != 16 && h.bpp != 32)
      c.Corrupt("bit fields need 16 or 32 bits per pixel.");
    return;
  case BiJpeg:
    c.Unsupported(h.os2 ? "RLE24-compressed OS/2 bitmaps are not supported." : "embedded JPEG data is not supported.");
  case BiPng:
    c.Unsupported("embedded PNG data is not supported.");
  default:
    c.Corrupt("unknown compression " + std::to_string(h.compression) + ".");
  }
}

uint8_t* Line(PLBmp& bmp, const Header& h, int fileRow)
{
  return bmp.GetLine(h.topDown ? fileRow : h.height - 1 - fileRow);
}

void DecodeRle(ByteCursor& c, const Header& h, PLBmp& bmp)
{
  const bool four = h.compression == BiRle4;
  // x stops at the width: a run passing the right edge is clipped there.
  int x = 0, y = 0;
  const auto put = [&](uint8_t index) {
    if (x < h.width)
      Line(bmp, h, y)[x++] = index;
  };
  const auto nibble = [](uint8_t byte, int i) { return uint8_t(i & 1 ? byte & 0x0F : byte >> 4); };
  for (;;) {
    if (c.AtEnd()) {
      if (y >= h.height)
        return;  // every line ended, only the end-of-bitmap mark is missing
      c.Truncated();
    }
    const uint8_t count = c.U8();
    const uint8_t value = c.U8();
    if (count > 0) {
      if (y >= h.height)
        c.Corrupt("RLE data runs past the end of the picture.");
      for (int i = 0; i < count; ++i)
        put(four ? nibble(value, i) : value);
    } else if (value == 0) {  // end of line
      x = 0;
      if (y < h.height)
        ++y;
    } else if (value == 1) {  // end of bitmap
      return;
    } else if (value == 2) {  // delta
      const int dx = c.U8();
      const int dy = c.U8();
      if (x + dx > h.width || y + dy > h.height)
        c.Corrupt("an RLE delta moves past the edge of the picture.");
      x += dx;
      y += dy;
    } else {  // absolute run, padded to a 16-bit boundary
      if (y >= h.height)
        c.Corrupt("RLE data runs past the end of the picture.");
      const std::size_t bytes = four ? (value + 1u) / 2 : value;
      const uint8_t* p = c.Take(bytes);
      for (int i = 0; i < value; ++i)
        put(four ? nibble(p[i / 2], i) : p[i]);
      if (bytes & 1)
        c.Skip(1);
    }
  }
}

void DecodeUncompressed(ByteCursor& c, const Header& h, PLBmp& bmp, const Channel (&channels)[4])
{
  const auto stride = std::size_t(PLBmp::PaddedLineBytes(uint64_t(h.width), h.bpp));
  const std::size_t used = (std::size_t(h.width) * std::size_t(h.bpp) + 7) / 8;
  for (int row = 0; row < h.height; ++row) {
    const uint8_t* src = c.Take(used);
    if (row + 1 < h.height)
      c.Skip(stride - used);
    uint8_t* dst = Line(bmp, h, row);
    PLPixel32* dst32 = reinterpret_cast<PLPixel32*>(dst);
    switch (h.bpp) {
    case 1:
    case 8:
      std::memcpy(dst, src, used);
      break;
    case 4:
      for (int x = 0; x < h.width; ++x)
        dst[x] = uint8_t(x & 1 ? src[x / 2] & 0x0F : src[x / 2] >> 4);
      break;
    case 24:
      for (int x = 0; x < h.width; ++x)
        dst32[x] = PLPixel32{src[3 * x], src[3 * x + 1], src[3 * x + 2], 255};
      break;
    case 16:
    case 32:
      for (int x = 0; x < h.width; ++x) {
        const uint32_t v = h.bpp == 16 ? uint32_t(src[2 * x] | src[2 * x + 1] << 8)
                                       : uint32_t(src[4 * x]) | uint32_t(src[4 * x + 1]) << 8 |
                                           uint32_t(src[4 * x + 2]) << 16 | uint32_t(src[4 * x + 3]) << 24;
        dst32[x] =
          PLPixel32{channels[2].Get(v, 0), channels[1].Get(v, 0), channels[0].Get(v, 0), channels[3].Get(v, 255)};
      }
      break;
    }
  }
}

}  // namespace

PLSize DecodeBmp(const uint8_t* data, std::size_t size, PLBmp& bmp, const std::optional<PLReduceWish>&)
{
  ByteCursor c(data, size, Format);
  if (c.U8() != 'B' || c.U8() != 'M')
    c.WrongSignature("the file does not start with BM.");
  c.Skip(8);  // file size, reserved
  const uint32_t offBits = c.U32LE();
  Header h = ReadHeader(c, c.U32LE());
  CheckVariant(h, c);

  // Bit-field masks follow a 40-byte header; larger headers carry them.
  const bool bitfields = h.compression == BiBitfields || h.compression == BiAlphaBitfields;
  if (bitfields && h.infoSize == 40) {
    for (int i = 0; i < 3; ++i)
      h.masks[i] = c.U32LE();
    if (h.compression == BiAlphaBitfields)
      h.masks[3] = c.U32LE();
  } else if (!bitfields && h.bpp == 16) {
    h.masks[0] = 0x7C00, h.masks[1] = 0x03E0, h.masks[2] = 0x001F, h.masks[3] = 0;
  } else if (!bitfields && h.bpp == 32) {
    // The fourth byte is reserved, unless a newer header names it alpha.
    const uint32_t alpha = h.headerHasAlphaMask ? h.masks[3] : 0;
    h.masks[0] = 0xFF0000, h.masks[1] = 0xFF00, h.masks[2] = 0xFF, h.masks[3] = alpha;
  }

  const std::size_t paletteStart = c.Pos();
  const std::size_t entrySize = h.core ? 3 : 4;
  std::size_t colors = 0;
  if (h.bpp <= 8) {
    const std::size_t most = std::size_t{1} << h.bpp;
    colors = h.colorsUsed == 0 || h.colorsUsed > most ? most : h.colorsUsed;
    // A table cut short by the pixel offset holds fewer entries.
    if (offBits >= paletteStart && offBits < paletteStart + colors * entrySize)
      colors = (offBits - paletteStart) / entrySize;
  }
  ByteCursor palette = c.Sub(colors * entrySize);
  c.Seek(offBits != 0 ? offBits : c.Pos());

  const uint64_t stride = PLBmp::PaddedLineBytes(uint64_t(h.width), h.bpp);
  const uint64_t lastLine = (uint64_t(h.width) * uint64_t(h.bpp) + 7) / 8;
  const bool rle = h.compression == BiRle4 || h.compression == BiRle8;
  // Pixels that cannot be there fail before anything is allocated for them.
  if (!rle && (lastLine > c.Remaining() || uint64_t(h.height - 1) > (c.Remaining() - lastLine) / stride))
    c.Truncated();

  // Masks in a large header mean nothing to palette pictures.
  Channel channels[4];
  if (h.bpp == 16 || h.bpp == 32)
    for (int i = 0; i < 4; ++i)
      channels[i] = MakeChannel(h.masks[i], h.bpp, c);

  bmp.Create(h.width, h.height, h.bpp == 1 ? 1 : h.bpp <= 8 ? 8 : 32);
  for (std::size_t i = 0; i < colors; ++i) {
    const uint8_t b = palette.U8(), g = palette.U8(), r = palette.U8();
    if (!h.core)
      palette.Skip(1);
    bmp.SetPaletteEntry(int(i), r, g, b);
  }
  if (rle)
    DecodeRle(c, h, bmp);
  else
    DecodeUncompressed(c, h, bmp, channels);
  if (channels[3].bits != 0)
    bmp.SettleAlpha();
  return bmp.GetSize();
}
