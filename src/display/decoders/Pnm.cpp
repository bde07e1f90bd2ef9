// Netpbm grey and colour maps: PGM (P2 plain, P5 raw) and PPM (P3 plain,
// P6 raw), with samples of up to 16 bits scaled to 8.
#include "display/decoders/ByteCursor.h"
#include "display/decoders/Decoders.h"

#include <cstdint>
#include <string>

namespace {

constexpr const char* Format = "PNM";

bool IsSpace(uint8_t b)
{
  return b == ' ' || b == '\t' || b == '\n' || b == '\r' || b == '\v' || b == '\f';
}

// Skips white space and comments, which run from '#' to the end of the line.
void SkipSeparators(ByteCursor& c)
{
  while (!c.AtEnd()) {
    const uint8_t b = c.Data()[c.Pos()];
    if (IsSpace(b)) {
      c.Skip(1);
    } else if (b == '#') {
      while (!c.AtEnd() && c.Data()[c.Pos()] != '\n' && c.Data()[c.Pos()] != '\r')
        c.Skip(1);
    } else {
      return;
    }
  }
}

// A decimal number after optional separators; larger than `most` is refused.
uint32_t ReadNumber(ByteCursor& c, uint32_t most, const char* what)
{
  SkipSeparators(c);
  uint64_t value = 0;
  std::size_t digits = 0;
  while (!c.AtEnd() && c.Data()[c.Pos()] >= '0' && c.Data()[c.Pos()] <= '9') {
    value = value * 10 + uint32_t(c.U8() - '0');
    if (value > most)
      c.Corrupt(std::string(what) + " is too large.");
    ++digits;
  }
  if (digits == 0) {
    if (c.AtEnd())
      c.Truncated();
    c.Corrupt(std::string("expected a number for the ") + what + ".");
  }
  return uint32_t(value);
}

}  // namespace

PLSize DecodePnm(const uint8_t* data, std::size_t size, PLBmp& bmp, const std::optional<PLReduceWish>&)
{
  ByteCursor c(data, size, Format);
  if (c.U8() != 'P')
    c.WrongSignature("the file does not start with P.");
  const uint8_t kind = c.U8();
  if (kind < '1' || kind > '7')
    c.WrongSignature("the file does not start with a Netpbm magic number.");
  if (kind != '2' && kind != '3' && kind != '5' && kind != '6')
    c.Unsupported("only grey (P2, P5) and colour (P3, P6) maps are read.");
  const bool plain = kind == '2' || kind == '3';
  const bool colour = kind == '3' || kind == '6';

  const uint32_t width = ReadNumber(c, INT32_MAX, "width");
  const uint32_t height = ReadNumber(c, INT32_MAX, "height");
  const uint32_t maxval = ReadNumber(c, 65535, "maximum value");
  if (width == 0 || height == 0)
    c.Corrupt("the picture has no pixels.");
  if (maxval == 0)
    c.Corrupt("the maximum value is zero.");

  const uint64_t samples = uint64_t(width) * height * (colour ? 3 : 1);
  const std::size_t sampleBytes = maxval > 255 ? 2 : 1;
  if (!plain) {
    // Exactly one white-space character ends the header of a raw map.
    if (!IsSpace(c.U8()))
      c.Corrupt("the header does not end in white space.");
  }
  // A plain sample takes a digit and a separator; a raw one its bytes.
  // Data too short for the picture fails before the bitmap is allocated.
  if (samples > c.Remaining() || (plain ? samples * 2 - 1 : samples * sampleBytes) > c.Remaining())
    c.Truncated();

  const auto next = [&]() -> uint8_t {
    uint32_t v;
    if (plain)
      v = ReadNumber(c, 65535, "sample");
    else
      v = sampleBytes == 2 ? c.U16BE() : c.U8();
    if (v > maxval)
      v = maxval;  // out-of-range samples are taken as the brightest
    return uint8_t((v * 255 + maxval / 2) / maxval);
  };

  bmp.Create(int(width), int(height), colour ? 32 : 8);
  if (!colour)
    bmp.SetGrayPalette();
  for (int y = 0; y < int(height); ++y) {
    if (colour) {
      PLPixel32* line = bmp.GetLine32(y);
      for (int x = 0; x < int(width); ++x) {
        const uint8_t r = next(), g = next(), b = next();
        line[x] = PLPixel32{b, g, r, 255};
      }
    } else {
      uint8_t* line = bmp.GetLine(y);
      for (int x = 0; x < int(width); ++x)
        line[x] = next();
    }
  }
  return bmp.GetSize();
}
