// GIF through giflib 5, straight from memory: the first picture of the
// file, placed on the logical screen.
//
// The result is 8 bits with the picture's colour table, transparency or
// not: a palette picture stays a palette picture, and the transparent
// index is the table entry whose alpha is 0. Where the picture does not
// cover the whole screen, the rest is the transparent index if there is
// one, otherwise the screen's background index.
//
// A few bytes can claim a screen and a picture of 65535 x 65535 each, so
// both are weighed before the bitmap is made:
//   - the picture against its data: an LZW code of at most 12 bits stands
//     for at most 4096 pixels (and a narrower code for fewer per bit), so a
//     picture of n pixels needs at least 1.5 n / 4096 bytes; we ask n / 4096;
//   - the screen against the picture: the screen beyond the picture holds
//     no data, only the fill. A screen (with the picture's offset) of up to
//     16 megapixels, or up to four times the picture, is kept; a larger one
//     is dropped and the bitmap is the picture alone. A screen no bitmap
//     could hold at all is refused like any such picture.
#include "display/decoders/Decoders.h"

#include "display/decoders/FormatErrors.h"
#include "display/plexcept.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include <gif_lib.h>

namespace {

constexpr FormatErrors Errors("GIF");
constexpr uint64_t PixelsPerLeastByte = 4096;
constexpr uint64_t PlausibleScreenPixels = uint64_t(4096) * 4096;
constexpr uint64_t PlausibleScreenPerPicture = 4;

struct MemoryReader {
  const uint8_t* data;
  std::size_t size;
  std::size_t pos;
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int length)
{
  auto* reader = static_cast<MemoryReader*>(gif->UserData);
  if (length <= 0)
    return 0;
  const std::size_t n = std::min(std::size_t(length), reader->size - reader->pos);
  if (n == 0)
    return 0;
  std::memcpy(out, reader->data + reader->pos, n);
  reader->pos += n;
  return int(n);
}

[[noreturn]] void ThrowGifError(int code)
{
  if (code == D_GIF_ERR_READ_FAILED)
    Errors.Truncated();
  if (code == D_GIF_ERR_NOT_GIF_FILE)
    Errors.WrongSignature("not a GIF file.");
  if (code == D_GIF_ERR_NOT_ENOUGH_MEM)
    Errors.OutOfMemory();
  const char* text = GifErrorString(code);
  Errors.Corrupt(text ? text : "damaged data.");
}

class GifReader {
public:
  GifReader(const uint8_t* data, std::size_t size) : m_Reader{data, size, 0}
  {
    int error = 0;
    m_Gif = DGifOpen(&m_Reader, ReadFromMemory, &error);
    if (!m_Gif)
      ThrowGifError(error);
  }
  ~GifReader()
  {
    int error = 0;
    DGifCloseFile(m_Gif, &error);
  }
  GifReader(const GifReader&) = delete;
  GifReader& operator=(const GifReader&) = delete;

  GifFileType* operator->() const { return m_Gif; }
  // Bytes giflib has not asked for yet.
  std::size_t Left() const { return m_Reader.size - m_Reader.pos; }
  GifFileType* Get() const { return m_Gif; }
  void Check(int result) const
  {
    if (result == GIF_ERROR)
      ThrowGifError(m_Gif->Error);
  }

private:
  MemoryReader m_Reader;
  GifFileType* m_Gif = nullptr;
};

// Reads up to the first image descriptor; returns the transparent index of
// the graphic control extension before it, or -1.
int ReadUpToFirstImage(const GifReader& gif)
{
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    gif.Check(DGifGetRecordType(gif.Get(), &record));
    if (record == IMAGE_DESC_RECORD_TYPE) {
      gif.Check(DGifGetImageDesc(gif.Get()));
      return transparent;
    }
    if (record == TERMINATE_RECORD_TYPE)
      Errors.Corrupt("the file holds no picture.");
    if (record != EXTENSION_RECORD_TYPE)
      Errors.Corrupt("unknown record in the data.");
    int code = 0;
    GifByteType* block = nullptr;
    gif.Check(DGifGetExtension(gif.Get(), &code, &block));
    if (code == GRAPHICS_EXT_FUNC_CODE && block) {
      GraphicsControlBlock control{};
      if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
        transparent = control.TransparentColor;
    }
    while (block) {
      gif.Check(DGifGetExtensionNext(gif.Get(), &block));
    }
  }
}

}  // namespace

PLSize DecodeGif(const uint8_t* data, std::size_t size, PLBmp& bmp, const std::optional<PLReduceWish>&)
{
  GifReader gif(data, size);
  const int transparent = ReadUpToFirstImage(gif);
  const GifImageDesc& image = gif->Image;
  if (image.Width <= 0 || image.Height <= 0)
    Errors.Corrupt("the picture has no pixels.");
  if (image.Left < 0 || image.Top < 0)
    Errors.Corrupt("the picture lies outside the screen.");

  // All values are 16-bit, so neither the sums nor the products overflow.
  const uint64_t picturePixels = uint64_t(image.Width) * uint64_t(image.Height);
  if (!PLBmp::Fits(uint64_t(gif->SWidth), uint64_t(gif->SHeight), 8) ||
      !PLBmp::Fits(uint64_t(image.Width), uint64_t(image.Height), 8))
    PLBmp::ThrowOutOfMemory();
  if (gif.Left() < picturePixels / PixelsPerLeastByte)
    Errors.Truncated("the file holds too little data for a " + std::to_string(image.Width) + " x " +
                     std::to_string(image.Height) + " picture.");

  // A screen too small for its picture (or of size 0, as some writers
  // leave it) grows to hold it rather than cutting it off.
  int width = std::max(gif->SWidth, image.Left + image.Width);
  int height = std::max(gif->SHeight, image.Top + image.Height);
  int left = image.Left, top = image.Top;
  const uint64_t screenPixels = uint64_t(width) * uint64_t(height);
  if (screenPixels > PlausibleScreenPixels && screenPixels > PlausibleScreenPerPicture * picturePixels) {
    width = image.Width;
    height = image.Height;
    left = top = 0;
  }
  bmp.Create(width, height, 8);

  const ColorMapObject* map = image.ColorMap ? image.ColorMap : gif->SColorMap;
  if (map && map->Colors) {
    const int count = std::min(map->ColorCount, 256);
    for (int i = 0; i < count; ++i)
      bmp.SetPaletteEntry(i, map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
  } else {
    bmp.SetGrayPalette();  // no table at all: grey is the least surprising guess
  }

  int fill = gif->SBackGroundColor;
  if (transparent >= 0 && transparent < 256) {
    const PLPixel32 entry = bmp.GetPalette()[transparent];
    bmp.SetPaletteEntry(transparent, entry.r, entry.g, entry.b, 0);
    fill = transparent;
  }
  const bool covered = left == 0 && top == 0 && image.Width == width && image.Height == height;
  if (!covered && fill > 0 && fill < 256)
    for (int y = 0; y < height; ++y)
      std::memset(bmp.GetLine(y), fill, std::size_t(width));

  // Interlaced pictures arrive in four passes: every 8th line from 0, every
  // 8th from 4, every 4th from 2, every 2nd from 1.
  static constexpr int PassStart[4] = {0, 4, 2, 1};
  static constexpr int PassStep[4] = {8, 8, 4, 2};
  const int passes = image.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int start = image.Interlace ? PassStart[pass] : 0;
    const int step = image.Interlace ? PassStep[pass] : 1;
    for (int row = start; row < image.Height; row += step) {
      GifPixelType* line = bmp.GetLine(top + row) + left;
      gif.Check(DGifGetLine(gif.Get(), line, image.Width));
    }
  }
  return bmp.GetSize();
}
