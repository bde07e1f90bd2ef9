// PNG through libpng, straight from memory.
//
// Depth after decoding:
//   1 bit    1-bit grey and 1-bit palette pictures without transparency;
//   8 bits   other palette pictures and grey pictures without transparency
//            (grey of 2, 4 and 16 bits is scaled onto the 256-step ramp);
//   32 bits  everything else, B, G, R, A; tRNS and alpha channels become
//            alpha and mark the bitmap as having it.
// An embedded ICC profile (iCCP) brings the colours to sRGB, unless an sRGB
// chunk says they are sRGB already; without either, so do the gAMA and cHRM
// chunks, through a profile made of them.
//
// libpng reports errors by longjmp. The jumps stay inside the two small
// C-style functions below (ReadPngInfo, ReadPngPixels), which hold no C++
// object with a destructor; the caller turns a failure into our exception
// after they have returned.
#include "display/decoders/Decoders.h"

#include "display/ColourProfile.h"
#include "display/decoders/FormatErrors.h"
#include "display/plexcept.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>

namespace {

constexpr FormatErrors Errors("PNG");
// A side past this is hostile or broken; real pictures stay far below it,
// and PLBmp::Create still checks the whole bitmap against 1 GiB.
constexpr png_uint_32 MaxSide = 1u << 18;
// Ancillary chunks (text, ICC profiles) may not make
// libpng hold more than this much, nor more than this many chunks.
constexpr png_alloc_size_t MaxChunkBytes = 16u << 20;
constexpr png_uint_32 MaxCachedChunks = 256;

struct PngJob {
  png_structp png = nullptr;
  png_infop info = nullptr;
  const uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t pos = 0;
  char message[200] = {};
  bool truncated = false;

  // What ReadPngInfo settles.
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bpp = 0;
  bool greyRamp = false;
  bool hasAlpha = false;
  int paletteSize = 0;
  png_color palette[256] = {};
  std::size_t rowBytes = 0;
  bool grey = false;            // grey samples, whatever the bitmap's depth
  png_bytep profile = nullptr;  // held by libpng's info structure
  png_uint_32 profileSize = 0;
  // Without a profile or an sRGB chunk: gAMA (the stored values' exponent
  // times 100000, 0 when absent) and cHRM.
  png_fixed_point gamma = 0;
  bool hasChromaticities = false;
  Chromaticities chromaticities = SrgbChromaticities;
};

void OnPngError(png_structp png, png_const_charp message)
{
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  std::snprintf(job->message, sizeof job->message, "%s", message);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length)
{
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (length > job->size - job->pos) {
    job->truncated = true;
    png_error(png, "unexpected end of data.");
  }
  std::memcpy(out, job->data + job->pos, length);
  job->pos += length;
}

// Reads the chunks before the pixels and sets the transformations that
// give the layout above. Returns false with job->message set on failure.
bool ReadPngInfo(PngJob* job)
{
  if (setjmp(png_jmpbuf(job->png)))
    return false;
  png_structp png = job->png;
  png_infop info = job->info;
  png_set_user_limits(png, MaxSide, MaxSide);
  png_set_chunk_cache_max(png, MaxCachedChunks);
  png_set_chunk_malloc_max(png, MaxChunkBytes);
  png_set_read_fn(png, job, ReadFromMemory);
  png_read_info(png, info);

  const int colourType = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  const bool palette = colourType == PNG_COLOR_TYPE_PALETTE;
  const bool grey = colourType == PNG_COLOR_TYPE_GRAY;
  job->grey = !(colourType & PNG_COLOR_MASK_COLOR);
  if (!png_get_valid(png, info, PNG_INFO_sRGB)) {
    png_charp name = nullptr;
    int compression = 0;
    if (!png_get_iCCP(png, info, &name, &compression, &job->profile, &job->profileSize))
      job->profile = nullptr;
    // libpng's getters answer from what it kept of the chunks even when it
    // found them in conflict (an sRGB chunk and a profile); only the valid
    // flags say it took them.
    if (!job->profile) {
      if (!png_get_valid(png, info, PNG_INFO_gAMA) || !png_get_gAMA_fixed(png, info, &job->gamma))
        job->gamma = 0;
      Chromaticities& c = job->chromaticities;
      job->hasChromaticities =
        png_get_valid(png, info, PNG_INFO_cHRM) &&
        png_get_cHRM(png, info, &c.whiteX, &c.whiteY, &c.redX, &c.redY, &c.greenX, &c.greenY, &c.blueX, &c.blueY) != 0;
      if (!job->hasChromaticities)
        c = SrgbChromaticities;
    }
  }

  if ((palette || grey) && !transparency) {
    if (depth == 1) {
      job->bpp = 1;  // PNG packs bits the way the bitmap does: first pixel in the top bit
    } else {
      job->bpp = 8;
      if (palette)
        png_set_packing(png);
      else if (depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
      else if (depth == 16)
        png_set_scale_16(png);
    }
    if (palette) {
      png_colorp entries = nullptr;
      int count = 0;
      if (png_get_PLTE(png, info, &entries, &count) && count > 0) {
        job->paletteSize = count < 256 ? count : 256;
        std::memcpy(job->palette, entries, sizeof(png_color) * std::size_t(job->paletteSize));
      }
    } else {
      job->greyRamp = true;
    }
  } else {
    job->bpp = 32;
    job->hasAlpha = transparency || (colourType & PNG_COLOR_MASK_ALPHA) != 0;
    png_set_expand(png);  // palette to RGB, low grey depths to 8 bits, tRNS to alpha
    if (depth == 16)
      png_set_scale_16(png);
    if (!(colourType & PNG_COLOR_MASK_COLOR))
      png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);  // only where there is no alpha
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  job->width = png_get_image_width(png, info);
  job->height = png_get_image_height(png, info);
  job->rowBytes = png_get_rowbytes(png, info);
  return true;
}

bool ReadPngPixels(PngJob* job, png_bytepp rows)
{
  if (setjmp(png_jmpbuf(job->png)))
    return false;
  png_read_image(job->png, rows);
  return true;
}

// Owns libpng's structures on the C++ side, so that every way out of
// DecodePng (our own exceptions included) frees them.
class PngReader {
public:
  PngReader(const uint8_t* data, std::size_t size)
  {
    m_Job.data = data;
    m_Job.size = size;
    m_Job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &m_Job, OnPngError, OnPngWarning);
    if (m_Job.png)
      m_Job.info = png_create_info_struct(m_Job.png);
    if (!m_Job.png || !m_Job.info)
      Errors.OutOfMemory();
  }
  ~PngReader() { png_destroy_read_struct(&m_Job.png, m_Job.info ? &m_Job.info : nullptr, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  PngJob* Job() { return &m_Job; }

  [[noreturn]] void Throw() const
  {
    if (m_Job.truncated)
      Errors.Truncated(m_Job.message);
    Errors.Corrupt(m_Job.message);
  }

private:
  PngJob m_Job;
};

}  // namespace

PLSize DecodePng(const uint8_t* data, std::size_t size, PLBmp& bmp, const std::optional<PLReduceWish>&)
{
  // libpng says "Not a PNG file" as it says any other error; a short file
  // that starts right is left to it to call short.
  if (size > 0 && png_sig_cmp(data, 0, std::min<std::size_t>(size, 8)) != 0)
    Errors.WrongSignature("not a PNG file.");
  PngReader reader(data, size);
  PngJob* job = reader.Job();
  if (!ReadPngInfo(job))
    reader.Throw();

  // MaxSide keeps both sides far inside an int; Create refuses anything
  // past 1 GiB before a line is decoded.
  bmp.Create(int(job->width), int(job->height), job->bpp);
  if (job->rowBytes > std::size_t(bmp.GetBytesPerLine()))
    throw PLTextException(PL_ERRINTERNAL, "PNG: decoded lines are longer than the bitmap's.");
  if (job->greyRamp && job->bpp == 1) {
    bmp.SetPaletteEntry(1, 255, 255, 255);
  } else if (job->greyRamp) {
    bmp.SetGrayPalette();
  } else {
    for (int i = 0; i < job->paletteSize; ++i)
      bmp.SetPaletteEntry(i, job->palette[i].red, job->palette[i].green, job->palette[i].blue);
  }
  bmp.SetHasAlpha(job->hasAlpha);

  std::vector<png_bytep> rows(job->height);
  for (png_uint_32 y = 0; y < job->height; ++y)
    rows[y] = bmp.GetLine(int(y));
  if (!ReadPngPixels(job, rows.data()))
    reader.Throw();
  if (job->profile) {
    ConvertToSrgb(bmp, job->profile, job->profileSize, job->grey);
  } else if (job->gamma > 0 || job->hasChromaticities) {
    // Without a gAMA the curve is taken for sRGB's. A gAMA of 1/2.2 with no
    // cHRM is taken for sRGB itself, as browsers show such pictures, and so
    // is left alone; grey has no cHRM to tell.
    const double exponent = job->gamma > 0 ? 100000.0 / job->gamma : 0;
    if (exponent == 0 ? job->grey : (NearSrgbExponent(exponent) && (job->grey || !job->hasChromaticities)))
      return bmp.GetSize();
    const std::vector<uint8_t> profile =
      job->grey ? GreyProfileFor(exponent) : RgbProfileFor(job->chromaticities, exponent);
    ConvertToSrgb(bmp, profile.data(), profile.size(), job->grey);
  }
  return bmp.GetSize();
}
