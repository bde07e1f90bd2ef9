// The body of the fuzz targets for one decoder each (one_format.cpp names
// the format by its id in display/decoders/Formats.def): the bytes go
// straight past the format sniffing, so that every mutation is spent inside
// that format, through the whole decode and then through the thumbnails'
// reduced one, which is a code path of its own for the formats that shrink
// while decoding. Compiled once for all the targets.
#include "display/decoders/Decoders.h"
#include "display/plexcept.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct FormatId {
  const char* id;
  PLPictureFormat format;
};

constexpr FormatId FormatIds[] = {
#define FOTAVO_FORMAT(id, name, extensions, decode) {#id, PLPictureFormat::id},
#include "display/decoders/Formats.def"
#undef FOTAVO_FORMAT
};

const PLFormatEntry& FormatOf(const char* id)
{
  for (const FormatId& entry : FormatIds)
    if (std::strcmp(entry.id, id) == 0)
      return *PLFindFormat(entry.format);
  std::fprintf(stderr, "no format \"%s\" in Formats.def\n", id);
  std::abort();
}

// Reading the pixels lets the sanitizers see any the decoder left unset.
volatile unsigned Sink;

void ReadPixels(const PLBmp& bmp)
{
  unsigned sum = 0;
  for (int y = 0; y < bmp.GetHeight(); ++y)
    for (int x = 0; x < bmp.GetWidth(); x += 5)
      sum += bmp.GetPixel(x, y).g;
  Sink = sum;
}

}  // namespace

int FuzzFormat(const char* id, const uint8_t* data, size_t size)
{
  static const PLFormatEntry& Format = FormatOf(id);
  try {
    PLBmp whole;
    Format.decode(data, size, whole, std::nullopt);
    ReadPixels(whole);
  } catch (const PLTextException&) {
  }
  try {
    PLBmp reduced;
    const PLSize full = Format.decode(data, size, reduced, PLReduceWish{{80, 80}, 2});
    if (full.width < reduced.GetWidth() || full.height < reduced.GetHeight())
      __builtin_trap();  // a reduced picture larger than the file's
    ReadPixels(reduced);
  } catch (const PLTextException&) {
  }
  return 0;
}
