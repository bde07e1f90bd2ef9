// Writes small TIFF files in memory with libtiff itself, for the TIFF and
// EPS decoder tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <tiffio.h>

// Describes one TIFF for EncodeTiff. The defaults give an uncompressed 13 x 9 RGB picture in
// strips of 4, 4 and 1 rows. Only value has no usable default: calling an empty std::function
// throws.
struct TiffFixture {
  uint32_t width = 13;
  uint32_t height = 9;
  uint16_t photometric = PHOTOMETRIC_RGB;
  uint16_t bits = 8;
  uint16_t samples = 3;
  int extraSample = -1;  // EXTRASAMPLE_* of the last sample, -1: none
  uint16_t compression = COMPRESSION_NONE;
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint16_t orientation = ORIENTATION_TOPLEFT;
  uint32_t rowsPerStrip = 4;
  uint32_t tileWidth = 0;  // 0: strips
  uint32_t tileHeight = 0;
  std::vector<uint16_t> colourMap;  // red, then green, then blue, 2^bits each
  bool jpegFromRgb = false;         // YCbCr + JPEG fed with RGB
  std::string description;          // an ImageDescription tag when not empty
  std::string make;                 // a Make tag when not empty
  std::vector<uint8_t> iccProfile;  // an ICC profile tag when not empty
  // The result must fit in bits: for depths below 8 it is shifted into place unmasked, so a larger
  // number would spill into the neighbouring sample.
  std::function<unsigned(uint32_t x, uint32_t y, uint16_t sample)> value;
};

namespace tiff_fixture_detail {

// Stands in for the file: libtiff's callbacks receive a pointer to it as their handle and share
// its position.
struct Sink {
  std::vector<uint8_t> bytes;
  toff_t pos = 0;
};

inline tmsize_t Read(thandle_t h, void* out, tmsize_t n)
{
  auto* s = static_cast<Sink*>(h);
  // Also keeps the subtraction below from wrapping when a seek has gone past the end.
  if (s->pos >= s->bytes.size())
    return 0;
  const std::size_t count = std::min<std::size_t>(std::size_t(n), s->bytes.size() - std::size_t(s->pos));
  std::memcpy(out, s->bytes.data() + s->pos, count);
  s->pos += count;
  return tmsize_t(count);
}

inline tmsize_t Write(thandle_t h, void* in, tmsize_t n)
{
  auto* s = static_cast<Sink*>(h);
  // Grows only by what is lacking, since libtiff goes back to patch offsets it wrote earlier. With
  // 10 bytes held, 4 bytes at position 8 make 12.
  if (s->pos + std::size_t(n) > s->bytes.size())
    s->bytes.resize(std::size_t(s->pos) + std::size_t(n));
  std::memcpy(s->bytes.data() + s->pos, in, std::size_t(n));
  s->pos += toff_t(n);
  return n;
}

inline toff_t Seek(thandle_t h, toff_t off, int whence)
{
  auto* s = static_cast<Sink*>(h);
  // toff_t is unsigned, so a negative offset arrives as a huge number and the sum wraps round to
  // the right position.
  s->pos = (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->pos : s->bytes.size()) + off;
  return s->pos;
}

// Nothing to release: the Sink belongs to EncodeTiff, which still reads it after closing.
inline int Close(thandle_t)
{
  return 0;
}
inline toff_t Size(thandle_t h)
{
  return static_cast<Sink*>(h)->bytes.size();
}
// Returning 0 says that mapping is not available, so libtiff uses Read instead.
inline int Map(thandle_t, void**, toff_t*)
{
  return 0;
}
inline void Unmap(thandle_t, void*, toff_t) {}

// Packs the samples of one stored line (or one tile line): bits per sample
// 1 to 8 first sample in the top bits, 16 in the machine's order.
inline void PackLine(const TiffFixture& f, uint32_t x0, uint32_t count, uint32_t y, int plane, uint8_t* out)
{
  const uint16_t perPixel = f.planar == PLANARCONFIG_SEPARATE ? 1 : f.samples;
  for (uint32_t i = 0; i < count; ++i)
    for (uint16_t s = 0; s < perPixel; ++s) {
      const uint32_t x = x0 + i;
      // Tiles may hang over the right and bottom edges; those places get 0, and value is asked
      // only about pixels inside the picture.
      const unsigned v = x < f.width && y < f.height ? f.value(x, y, uint16_t(plane >= 0 ? plane : s)) : 0;
      // With one 4-bit sample per pixel, pixel 3 starts at bit 12: byte 1, shift 8 - 4 - 4 = 0,
      // the low half.
      const std::size_t bit = (std::size_t(i) * perPixel + s) * f.bits;
      if (f.bits == 16) {
        const uint16_t v16 = uint16_t(v);
        std::memcpy(out + bit / 8, &v16, 2);
      } else if (f.bits == 8) {
        out[bit / 8] = uint8_t(v);
      } else {
        // ORs into the byte, so the buffer must start zeroed; both callers pass a fresh vector for
        // each tile or line.
        out[bit / 8] |= uint8_t(v << (8 - f.bits - bit % 8));
      }
    }
}

}  // namespace tiff_fixture_detail

// Sets the tags first, because the buffer sizes asked of libtiff further down are computed from
// them, then writes the pixels plane by plane.
inline std::vector<uint8_t> EncodeTiff(const TiffFixture& f)
{
  using namespace tiff_fixture_detail;
  Sink sink;
  TIFF* tif = TIFFClientOpen("fixture", "w", &sink, Read, Write, Seek, Close, Size, Map, Unmap);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, f.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, f.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, f.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, f.samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, f.photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, f.planar);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, f.orientation);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, f.compression);
  if (f.photometric == PHOTOMETRIC_SEPARATED)
    TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
  if (f.extraSample >= 0) {
    const uint16_t types[1] = {uint16_t(f.extraSample)};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, types);
  }
  if (!f.colourMap.empty()) {
    // 768 values for 8 bits split into three runs of 256.
    const std::size_t n = f.colourMap.size() / 3;
    TIFFSetField(tif, TIFFTAG_COLORMAP, f.colourMap.data(), f.colourMap.data() + n, f.colourMap.data() + 2 * n);
  }
  if (f.jpegFromRgb) {
    // These two belong to the JPEG codec and are known to libtiff only once the compression has
    // been set, as above.
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 95);
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  if (!f.description.empty())
    TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, f.description.c_str());
  if (!f.make.empty())
    TIFFSetField(tif, TIFFTAG_MAKE, f.make.c_str());
  if (!f.iccProfile.empty())
    TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(f.iccProfile.size()), f.iccProfile.data());

  // Separate planes are written one after another. Otherwise a single pass hands PackLine -1,
  // which makes it interleave the samples.
  const int planes = f.planar == PLANARCONFIG_SEPARATE ? f.samples : 1;
  if (f.tileWidth) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, f.tileWidth);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, f.tileHeight);
    const std::size_t tileLine = std::size_t(TIFFTileRowSize(tif));
    for (int plane = 0; plane < planes; ++plane)
      for (uint32_t ty = 0; ty < f.height; ty += f.tileHeight)
        for (uint32_t tx = 0; tx < f.width; tx += f.tileWidth) {
          // Edge tiles are stored at full size too: 13 pixels in tiles of 16 still take a whole
          // tile.
          std::vector<uint8_t> tile(std::size_t(TIFFTileSize(tif)));
          for (uint32_t r = 0; r < f.tileHeight; ++r)
            PackLine(f, tx, f.tileWidth, ty + r, planes > 1 ? plane : -1, tile.data() + r * tileLine);
          TIFFWriteTile(tif, tile.data(), tx, ty, 0, uint16_t(plane));
        }
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, f.rowsPerStrip);
    for (int plane = 0; plane < planes; ++plane)
      for (uint32_t y = 0; y < f.height; ++y) {
        std::vector<uint8_t> line(std::size_t(TIFFScanlineSize(tif)) + 8);
        PackLine(f, 0, f.width, y, planes > 1 ? plane : -1, line.data());
        TIFFWriteScanline(tif, line.data(), y, uint16_t(plane));
      }
  }
  // Closing flushes the last strip and writes the directory through Write, so the bytes are
  // complete only after it.
  TIFFClose(tif);
  return sink.bytes;
}
