// TIFF through libtiff, straight from memory: the first directory.
//
// Depth after decoding:
//   1 bit    bilevel pictures and 1-bit palette pictures;
//   8 bits   grey of 2, 4, 8 and 16 bits on the 256-step ramp, palette
//            pictures of 2 to 8 bits with their colour map;
//   32 bits  everything else (RGB, CMYK, YCbCr, Lab, grey with alpha...),
//            through libtiff's RGBA reader, which also knows every
//            compression and layout. Plain 8-bit RGB in strips skips it,
//            being the common case and much faster read directly.
// An ICC profile (tag 34675) brings the colours to sRGB; 8-bit CMYK with a
// CMYK profile is read as it is stored, for the profile to convert, rather
// than through the RGBA reader's plain arithmetic.
// Every path reads the lines as stored, top to bottom; the picture is then
// turned upright once, as its Orientation tag says, by PLApplyOrientation.
// libtiff's RGBA reader would mirror by itself but knows no quarter turns
// (it takes 5 to 8 for 1 to 4), so it is told the lines are top-left.
//
// libtiff reports problems through handlers given to this one file, never
// through the process-wide ones, so that concurrent decodes keep their
// messages apart and nothing is printed.
#include "display/decoders/Decoders.h"

#include "display/ColourProfile.h"
#include "display/Orientation.h"
#include "display/decoders/FormatErrors.h"
#include "display/plexcept.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <tiffio.h>

namespace {

constexpr FormatErrors Errors("TIFF");
// No single buffer libtiff makes for us (a strip, a tile, a colour map) may
// be larger than this; the bitmap is checked separately by PLBmp::Create.
constexpr tmsize_t MaxLibraryAlloc = tmsize_t(512) << 20;

struct MemoryFile {
  const uint8_t* data;
  toff_t size;
  toff_t pos;
  std::string error;
};

tmsize_t ReadProc(thandle_t handle, void* out, tmsize_t length)
{
  auto* file = static_cast<MemoryFile*>(handle);
  if (length <= 0 || file->pos >= file->size)
    return 0;
  const toff_t n = std::min<toff_t>(toff_t(length), file->size - file->pos);
  std::memcpy(out, file->data + file->pos, std::size_t(n));
  file->pos += n;
  return tmsize_t(n);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t)
{
  return -1;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence)
{
  auto* file = static_cast<MemoryFile*>(handle);
  toff_t base = 0;
  if (whence == SEEK_CUR)
    base = file->pos;
  else if (whence == SEEK_END)
    base = file->size;
  if (offset > UINT64_MAX - base)
    return toff_t(-1);
  // Seeking past the end is allowed, as with a file; reads there get nothing.
  file->pos = base + offset;
  return file->pos;
}

int CloseProc(thandle_t)
{
  return 0;
}

toff_t SizeProc(thandle_t handle)
{
  return static_cast<MemoryFile*>(handle)->size;
}

// Handing libtiff the buffer as a "mapped file" spares it copying every
// strip. In read-only mode it never writes to a mapping.
int MapProc(thandle_t handle, void** base, toff_t* size)
{
  auto* file = static_cast<MemoryFile*>(handle);
  *base = const_cast<uint8_t*>(file->data);
  *size = file->size;
  return 1;
}

void UnmapProc(thandle_t, void*, toff_t) {}

int OnTiffError(TIFF*, void* user, const char* module, const char* format, va_list args)
{
  auto* file = static_cast<MemoryFile*>(user);
  if (file->error.empty()) {  // the first error is the cause, the rest follow from it
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    file->error = module && *module ? std::string(module) + ": " + text : text;
  }
  return 1;
}

int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list)
{
  return 1;
}

class TiffReader {
public:
  TiffReader(const uint8_t* data, std::size_t size) : m_File{data, toff_t(size), 0, {}}
  {
    // Errors raised where libtiff has no handle at hand still go to the
    // process-wide handlers; those must print nothing either.
    static const bool silenced = [] {
      TIFFSetErrorHandler(nullptr);
      TIFFSetWarningHandler(nullptr);
      return true;
    }();
    (void)silenced;

    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
      Errors.OutOfMemory();
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, MaxLibraryAlloc);
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnTiffError, &m_File);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnTiffWarning, &m_File);
    m_Tiff = TIFFClientOpenExt("memory", "r", &m_File, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                               UnmapProc, options);
    TIFFOpenOptionsFree(options);
    if (!m_Tiff)
      Fail("not a readable TIFF file.");
  }
  ~TiffReader()
  {
    if (m_Tiff)
      TIFFClose(m_Tiff);
  }
  TiffReader(const TiffReader&) = delete;
  TiffReader& operator=(const TiffReader&) = delete;

  TIFF* Get() const { return m_Tiff; }

  // libtiff's own message when it gave one, ours otherwise.
  [[noreturn]] void Fail(const char* fallback) const { Errors.Corrupt(m_File.error.empty() ? fallback : m_File.error); }

  template <typename T>
  T Defaulted(ttag_t tag) const
  {
    T value{};
    TIFFGetFieldDefaulted(m_Tiff, tag, &value);
    return value;
  }

private:
  MemoryFile m_File;
  TIFF* m_Tiff = nullptr;
};

std::size_t CheckedProduct(std::size_t a, std::size_t b)
{
  if (a != 0 && b > PLBmp::MaxPixelBytes / a)
    PLBmp::ThrowOutOfMemory();
  return a * b;
}

// Hands every line of a one-plane picture, as stored but decompressed, to
// emit(y, line), whether the file keeps its lines in strips or tiles.
template <typename Emit>
void ForEachLine(const TiffReader& reader, uint32_t width, uint32_t height, int bitsPerPixel, Emit emit)
{
  TIFF* tif = reader.Get();
  const tmsize_t lineBytes = TIFFScanlineSize(tif);
  if (lineBytes <= 0 || uint64_t(lineBytes) * 8 < uint64_t(width) * uint64_t(bitsPerPixel))
    reader.Fail("bad line size.");
  const std::size_t line = std::size_t(lineBytes);

  if (!TIFFIsTiled(tif)) {
    const uint32_t rowsPerStrip = std::min(reader.Defaulted<uint32_t>(TIFFTAG_ROWSPERSTRIP), height);
    if (rowsPerStrip == 0)
      reader.Fail("zero rows per strip.");
    std::vector<uint8_t> strip(CheckedProduct(line, rowsPerStrip));
    for (uint32_t y = 0; y < height; y += rowsPerStrip) {
      const uint32_t rows = std::min(rowsPerStrip, height - y);
      const tmsize_t want = tmsize_t(std::size_t(rows) * line);
      if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y, 0), strip.data(), want) != want)
        reader.Fail("a strip is damaged or missing.");
      for (uint32_t r = 0; r < rows; ++r)
        emit(y + r, strip.data() + std::size_t(r) * line);
    }
    return;
  }

  const uint32_t tileWidth = reader.Defaulted<uint32_t>(TIFFTAG_TILEWIDTH);
  const uint32_t tileHeight = reader.Defaulted<uint32_t>(TIFFTAG_TILELENGTH);
  const tmsize_t tileLineBytes = TIFFTileRowSize(tif);
  const tmsize_t tileBytes = TIFFTileSize(tif);
  // Tile widths are multiples of 16, so every tile starts on a whole byte.
  if (tileWidth == 0 || tileHeight == 0 || tileWidth % 16 != 0 || tileLineBytes <= 0 || tileBytes <= 0 ||
      uint64_t(tileBytes) < uint64_t(tileLineBytes) * tileHeight)
    reader.Fail("bad tile size.");
  const std::size_t tileLine = std::size_t(tileLineBytes);
  const uint32_t bandRows = std::min(tileHeight, height);
  std::vector<uint8_t> tile(static_cast<std::size_t>(tileBytes));
  std::vector<uint8_t> band(CheckedProduct(line, bandRows));
  for (uint32_t y = 0; y < height; y += tileHeight) {
    const uint32_t rows = std::min(tileHeight, height - y);
    for (uint32_t x = 0; x < width; x += tileWidth) {
      if (TIFFReadTile(tif, tile.data(), x, y, 0, 0) < 0)
        reader.Fail("a tile is damaged or missing.");
      const std::size_t offset = std::size_t(uint64_t(x) * uint64_t(bitsPerPixel) / 8);
      const std::size_t count = std::min(tileLine, line - offset);
      for (uint32_t r = 0; r < rows; ++r)
        std::memcpy(band.data() + std::size_t(r) * line + offset, tile.data() + std::size_t(r) * tileLine, count);
    }
    for (uint32_t r = 0; r < rows; ++r)
      emit(y + r, band.data() + std::size_t(r) * line);
  }
}

// The fewest stored bytes that can honestly decompress to one strip or tile
// of `raw` bytes, `pixels` pixels and `rows` rows. Each figure lies well
// under what its method can reach at best, so that no real file comes near
// it, while a few hundred bytes claiming a gigabyte picture are refused
// before anything is allocated for them:
//   none      the data itself, every byte of it;
//   PackBits  a 2-byte run stands for at most 128 bytes, so raw / 64;
//             we ask half of that;
//   LZW       a code of at most 12 bits stands for at most 4096 bytes, so
//             1.5 * raw / 4096; we ask raw / 4096;
//   Deflate   a match of 258 bytes costs at least 2 bits, about 1032:1; we
//             ask raw / 4096;
//   CCITT     every row costs at least one bit, so rows / 8; we ask rows / 64;
//   JPEG      every 8 x 8 block costs at least one bit, so pixels / 512; we
//             ask pixels / 4096.
// LZMA, Zstandard and the rarer methods can go far beyond any of these;
// they are only held to lying inside the file, and libtiff's own allocation
// cap stays their guard.
uint64_t LeastStoredBytes(uint16_t compression, uint64_t raw, uint64_t pixels, uint64_t rows)
{
  switch (compression) {
  case COMPRESSION_NONE:
    return raw;
  case COMPRESSION_PACKBITS:
    return raw / 128;
  case COMPRESSION_LZW:
  case COMPRESSION_ADOBE_DEFLATE:
  case COMPRESSION_DEFLATE:
    return raw / 4096;
  case COMPRESSION_CCITTRLE:
  case COMPRESSION_CCITTRLEW:
  case COMPRESSION_CCITTFAX3:
  case COMPRESSION_CCITTFAX4:
    return rows / 64;
  case COMPRESSION_JPEG:
    return pixels / 4096;
  default:
    return 0;
  }
}

// Every strip or tile must lie inside the file and hold at least the least
// data its share of the picture can be stored in (LeastStoredBytes). Each is
// held to its own share rather than the file to the sum, since writers may
// let identical strips share one copy of the data.
void CheckStoredData(const TiffReader& reader, uint32_t width, uint32_t height, uint64_t fileSize)
{
  TIFF* tif = reader.Get();
  const auto compression = reader.Defaulted<uint16_t>(TIFFTAG_COMPRESSION);
  const bool tiled = TIFFIsTiled(tif) != 0;
  const uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  if (count == 0)
    Errors.Corrupt("the picture has no strips or tiles.");

  const uint32_t tileWidth = tiled ? reader.Defaulted<uint32_t>(TIFFTAG_TILEWIDTH) : width;
  const uint32_t tileHeight = tiled ? reader.Defaulted<uint32_t>(TIFFTAG_TILELENGTH) : 0;
  const uint64_t tileBytes = tiled ? TIFFTileSize64(tif) : 0;
  const uint32_t rowsPerStrip =
    tiled ? 0 : std::max(1u, std::min(reader.Defaulted<uint32_t>(TIFFTAG_ROWSPERSTRIP), height));
  const uint32_t stripsPerPlane = tiled ? 0 : (height - 1) / rowsPerStrip + 1;
  for (uint32_t i = 0; i < count; ++i) {
    int bad = 0;
    const uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &bad);
    const uint64_t bytes = bad ? 0 : TIFFGetStrileByteCountWithErr(tif, i, &bad);
    if (bad)
      Errors.Corrupt("the table of strips or tiles is damaged.");
    if (offset > fileSize || bytes > fileSize - offset)
      Errors.Truncated("the picture data lies beyond the end of the file.");

    uint64_t rows = tileHeight, raw = tileBytes;
    if (!tiled) {
      const uint64_t first = uint64_t(i % stripsPerPlane) * rowsPerStrip;
      rows = first < height ? std::min<uint64_t>(rowsPerStrip, height - first) : 0;
      raw = TIFFVStripSize64(tif, uint32_t(rows));
    }
    if (bytes < LeastStoredBytes(compression, raw, rows * tileWidth, rows))
      Errors.Truncated("the file holds too little data for a " + std::to_string(width) + " x " +
                       std::to_string(height) + " picture.");
  }
}

uint8_t ScaleMapEntry(uint16_t value, bool eightBit)
{
  return eightBit ? uint8_t(value) : uint8_t((uint32_t(value) * 255 + 32767) / 65535);
}

// Bilevel, grey and palette pictures of one sample: 1 or 8 bits.
void DecodeOneSample(const TiffReader& reader, uint32_t width, uint32_t height, uint16_t photometric, uint16_t bits,
                     PLBmp& bmp)
{
  TIFF* tif = reader.Get();
  const bool palette = photometric == PHOTOMETRIC_PALETTE;
  const bool minIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
  const int bpp = bits == 1 ? 1 : 8;

  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (palette && !TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue))
    reader.Fail("palette picture without a colour map.");

  bmp.Create(int(width), int(height), bpp);
  const int entries = 1 << std::min<int>(bits, 8);
  if (palette) {
    // The map holds 16-bit values; some old writers put 8-bit ones in it.
    bool eightBit = true;
    for (int i = 0; i < entries; ++i)
      eightBit = eightBit && red[i] < 256 && green[i] < 256 && blue[i] < 256;
    for (int i = 0; i < entries; ++i)
      bmp.SetPaletteEntry(i, ScaleMapEntry(red[i], eightBit), ScaleMapEntry(green[i], eightBit),
                          ScaleMapEntry(blue[i], eightBit));
  } else {
    // Grey of every depth is scaled onto the full ramp below, so one table
    // serves all; min-is-white only turns the table around.
    const int n = bmp.GetNumColors();
    for (int i = 0; i < n; ++i) {
      const auto v = uint8_t(i * 255 / (n - 1));
      const auto shown = minIsWhite ? uint8_t(255 - v) : v;
      bmp.SetPaletteEntry(i, shown, shown, shown);
    }
  }

  const int maxValue = (1 << std::min<int>(bits, 8)) - 1;
  ForEachLine(reader, width, height, bits, [&](uint32_t y, const uint8_t* in) {
    uint8_t* out = bmp.GetLine(int(y));
    if (bits == 1 || bits == 8) {
      std::memcpy(out, in, (std::size_t(width) * bits + 7) / 8);
    } else if (bits == 16) {
      for (uint32_t x = 0; x < width; ++x) {
        uint16_t v;
        std::memcpy(&v, in + 2 * std::size_t(x), 2);
        out[x] = uint8_t(v >> 8);
      }
    } else {
      const unsigned perByte = 8u / bits;
      for (uint32_t x = 0; x < width; ++x) {
        const unsigned shift = 8 - bits * (x % perByte + 1);
        const int v = (in[x / perByte] >> shift) & maxValue;
        out[x] = palette ? uint8_t(v) : uint8_t(v * 255 / maxValue);
      }
    }
  });
}

// Plain 8-bit RGB or RGBA in strips, straight into the bitmap.
void DecodeRgb8(const TiffReader& reader, uint32_t width, uint32_t height, uint16_t samples, uint16_t alpha, PLBmp& bmp)
{
  bmp.Create(int(width), int(height), 32);
  bmp.SetHasAlpha(samples == 4);
  ForEachLine(reader, width, height, 8 * samples, [&](uint32_t y, const uint8_t* in) {
    PLPixel32* out = bmp.GetLine32(int(y));
    for (uint32_t x = 0; x < width; ++x, in += samples) {
      PLPixel32& p = out[x];
      p.r = in[0];
      p.g = in[1];
      p.b = in[2];
      p.a = samples == 4 ? in[3] : 255;
      // The bitmap holds straight colours; the file holds them multiplied.
      if (alpha == EXTRASAMPLE_ASSOCALPHA)
        PLUnpremultiply(p);
    }
  });
}

// 8-bit CMYK, contiguous, as stored: for a profile to convert.
void DecodeCmyk8(const TiffReader& reader, uint32_t width, uint32_t height, PLBmp& bmp)
{
  bmp.Create(int(width), int(height), 32);
  ForEachLine(reader, width, height, 32,
              [&](uint32_t y, const uint8_t* in) { std::memcpy(bmp.GetLine(int(y)), in, std::size_t(width) * 4); });
}

// Everything else, through libtiff's RGBA reader.
void DecodeRgba(const TiffReader& reader, uint32_t width, uint32_t height, PLBmp& bmp)
{
  TIFF* tif = reader.Get();
  char message[1024] = {};
  if (!TIFFRGBAImageOK(tif, message))
    Errors.Unsupported(message);
  bmp.Create(int(width), int(height), 32);

  TIFFRGBAImage image{};
  if (!TIFFRGBAImageBegin(&image, tif, 1, message))
    Errors.Unsupported(message);
  image.orientation = ORIENTATION_TOPLEFT;
  image.req_orientation = ORIENTATION_TOPLEFT;
  // A 32-bit bitmap's lines are exactly width * 4 bytes, as the reader wants.
  const int ok = TIFFRGBAImageGet(&image, reinterpret_cast<uint32_t*>(bmp.GetBits()), width, height);
  const bool hasAlpha = image.alpha != 0;
  TIFFRGBAImageEnd(&image);
  if (!ok)
    reader.Fail("the picture data is damaged.");

  // The reader gives R, G, B, A in memory with colours multiplied by alpha;
  // the bitmap wants B, G, R, A with straight colours.
  bmp.SetHasAlpha(hasAlpha);
  for (uint32_t y = 0; y < height; ++y) {
    PLPixel32* p = bmp.GetLine32(int(y));
    for (uint32_t x = 0; x < width; ++x, ++p) {
      std::swap(p->r, p->b);
      if (hasAlpha)
        PLUnpremultiply(*p);
    }
  }
}

}  // namespace

PLSize DecodeTiff(const uint8_t* data, std::size_t size, PLBmp& bmp, const std::optional<PLReduceWish>&)
{
  // libtiff's "Not a TIFF file" comes as any other error does.
  static constexpr uint8_t Magic[4][4] = {{'I', 'I', 42, 0}, {'M', 'M', 0, 42}, {'I', 'I', 43, 0}, {'M', 'M', 0, 43}};
  const std::size_t shown = std::min<std::size_t>(size, 4);
  if (std::none_of(std::begin(Magic), std::end(Magic),
                   [&](const uint8_t(&m)[4]) { return std::equal(data, data + shown, m); }))
    Errors.WrongSignature("not a TIFF file.");
  if (size < 8)
    Errors.Truncated();
  TiffReader reader(data, size);
  TIFF* tif = reader.Get();
  uint32_t width = 0, height = 0;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
    reader.Fail("the picture size is missing.");
  if (width == 0 || height == 0 || width > INT_MAX || height > INT_MAX)
    PLBmp::ThrowOutOfMemory();

  uint16_t photometric = 0;
  const bool hasPhotometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 0;
  const auto bits = reader.Defaulted<uint16_t>(TIFFTAG_BITSPERSAMPLE);
  const auto samples = reader.Defaulted<uint16_t>(TIFFTAG_SAMPLESPERPIXEL);
  const auto format = reader.Defaulted<uint16_t>(TIFFTAG_SAMPLEFORMAT);
  const auto planar = reader.Defaulted<uint16_t>(TIFFTAG_PLANARCONFIG);
  const auto orientation = reader.Defaulted<uint16_t>(TIFFTAG_ORIENTATION);
  const auto compression = reader.Defaulted<uint16_t>(TIFFTAG_COMPRESSION);
  const bool plain = hasPhotometric && format == SAMPLEFORMAT_UINT;

  const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  const bool greyDepth = bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16;
  const bool paletteDepth = bits == 1 || bits == 2 || bits == 4 || bits == 8;
  const bool oneSample =
    plain && samples == 1 && ((grey && greyDepth) || (photometric == PHOTOMETRIC_PALETTE && paletteDepth));

  uint16_t alpha = EXTRASAMPLE_UNSPECIFIED;
  uint16_t extraCount = 0;
  uint16_t* extraTypes = nullptr;
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) && extraCount == 1)
    alpha = extraTypes[0];
  const bool rgbLayout = samples == 3 || (samples == 4 && alpha != EXTRASAMPLE_UNSPECIFIED);
  const bool rgb8 = plain && photometric == PHOTOMETRIC_RGB && bits == 8 && rgbLayout &&
                    planar == PLANARCONFIG_CONTIG && !TIFFIsTiled(tif) && compression != COMPRESSION_OJPEG;

  // A picture no bitmap may hold says so first, whatever its data; only
  // then is the data weighed against the size it claims.
  const int bpp = oneSample ? (bits == 1 ? 1 : 8) : 32;
  // Upright, a narrow 1-bit picture's lines take far more padding.
  if (!PLBmp::Fits(width, height, bpp) || (PLOrientationSwapsSides(orientation) && !PLBmp::Fits(height, width, bpp)))
    PLBmp::ThrowOutOfMemory();
  CheckStoredData(reader, width, height, size);

  uint32_t profileSize = 0;
  const void* profile = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_ICCPROFILE, &profileSize, &profile))
    profile = nullptr;
  const auto* profileBytes = static_cast<const uint8_t*>(profile);
  const bool cmyk8 = plain && photometric == PHOTOMETRIC_SEPARATED && bits == 8 && samples == 4 &&
                     planar == PLANARCONFIG_CONTIG && reader.Defaulted<uint16_t>(TIFFTAG_INKSET) == INKSET_CMYK;
  std::shared_ptr<const ColourTransform> colour;
  if (cmyk8)
    colour = SrgbTransformFor(profileBytes, profileSize, ColourPixels::Cmyk);
  else if (photometric != PHOTOMETRIC_SEPARATED)
    colour = SrgbTransformFor(profileBytes, profileSize, grey ? ColourPixels::Grey : ColourPixels::Bgra);

  if (oneSample)
    DecodeOneSample(reader, width, height, photometric, bits, bmp);
  else if (rgb8)
    DecodeRgb8(reader, width, height, samples, alpha, bmp);
  else if (cmyk8 && colour)
    DecodeCmyk8(reader, width, height, bmp);
  else
    DecodeRgba(reader, width, height, bmp);
  if (colour)
    colour->Convert(bmp);
  PLApplyOrientation(bmp, orientation);
  return bmp.GetSize();
}
