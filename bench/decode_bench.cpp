// Decoding a 12-megapixel photo through PLAnyPicDecoder against a plain read
// loop over the bare library, for JPEG, PNG and TIFF; and the thumbnail
// shrink of such a photo to 80 pixels. The pictures are made here, in memory.
#include "display/planydec.h"
#include "display/plfilter.h"

#include <benchmark/benchmark.h>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <unistd.h>

namespace {

// 12,000,000 pixels, in the same 4:3 shape as the 80 x 60 thumbnail made at the end.
constexpr int Width = 4000;
constexpr int Height = 3000;

using Bytes = std::vector<uint8_t>;

// Smooth gradients with a little texture: compresses like a photo, not like
// a flat colour.
const Bytes& Photo()
{
  // Painted at the first call and kept until the program ends, so the encoders and the shrink
  // share one picture of 36,000,000 bytes and may hold references to it.
  static const Bytes rgb = [] {
    Bytes p(std::size_t(Width) * Height * 3);
    uint32_t noise = 12345;
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x) {
        // Unsigned arithmetic wraps at 32 bits, as this generator needs. The top four bits are
        // used because the low bits of such a generator repeat after short periods; they give n
        // from -8 to 7.
        noise = noise * 1103515245u + 12345u;
        const int n = int(noise >> 28) - 8;
        uint8_t* px = &p[(std::size_t(y) * Width + x) * 3];
        px[0] = uint8_t(std::clamp(int(127 + 100 * std::sin(x * 0.003) * std::cos(y * 0.002)) + n, 0, 255));
        px[1] = uint8_t(std::clamp(x * 255 / Width + n, 0, 255));
        // Squares of 64 pixels, alternately 20 brighter, lie over a vertical ramp and give the
        // encoders hard edges. The limit of 235 bites near the bottom: y = 2999 gives 254, which
        // is cut to 235.
        px[2] = uint8_t(std::clamp(y * 255 / Height + ((x / 64 + y / 64) % 2) * 20 + n, 0, 235));
      }
    return p;
  }();
  return rgb;
}

// ---- encoders (setup only) ----

Bytes EncodeJpeg()
{
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = Width;
  cinfo.image_height = Height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const Bytes& rgb = Photo();
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg's row type is not const, but the compressor only reads the row.
    JSAMPROW row = const_cast<JSAMPROW>(&rgb[std::size_t(cinfo.next_scanline) * Width * 3]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The memory destination's buffer belongs to the caller and outlives the compressor, so it can
  // be copied after the destroy and must be freed here.
  Bytes result(out, out + outSize);
  std::free(out);
  return result;
}

// libpng calls this with each piece of output; the io pointer is the vector handed to
// png_set_write_fn.
void AppendPng(png_structp png, png_bytep data, png_size_t n)
{
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

Bytes EncodePng()
{
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, AppendPng, nullptr);
  png_set_IHDR(png, info, Width, Height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const Bytes& rgb = Photo();
  for (int y = 0; y < Height; ++y)
    png_write_row(png, &rgb[std::size_t(y) * Width * 3]);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// libtiff reads and writes through a file; a scratch file keeps it simple.
struct ScratchFile {
  // mkstemp replaces the six X's in place, so path must be a writable array and afterwards holds
  // the real name. The descriptor is closed at once because the file is later opened by name.
  char path[32] = "/tmp/fotavo-bench-XXXXXX";
  ScratchFile() { ::close(::mkstemp(path)); }
  ~ScratchFile() { std::remove(path); }
};

Bytes EncodeTiff()
{
  ScratchFile file;
  TIFF* tif = TIFFOpen(file.path, "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, Width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, Height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // Horizontal differencing: each sample is stored as its difference from the pixel to the left,
  // which helps LZW on smooth ramps. The tag belongs to the codec, so the compression has to be
  // set first.
  TIFFSetField(tif, TIFFTAG_PREDICTOR, 2);
  // 3000 rows make 188 strips, the last with only 8 rows.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
  const Bytes& rgb = Photo();
  for (int y = 0; y < Height; ++y)
    TIFFWriteScanline(tif, const_cast<uint8_t*>(&rgb[std::size_t(y) * Width * 3]), uint32_t(y), 0);
  // Closing writes the last strip and the directory, so the file is complete only after this and
  // is read back then.
  TIFFClose(tif);
  FILE* in = std::fopen(file.path, "rb");
  Bytes out;
  uint8_t buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
    out.insert(out.end(), buffer, buffer + n);
  std::fclose(in);
  return out;
}

// Encoded at the first call and then kept. The benchmarks fetch the file before their timed loops,
// so the encoding is not measured.
const Bytes& Jpeg()
{
  static const Bytes b = EncodeJpeg();
  return b;
}
const Bytes& Png()
{
  static const Bytes b = EncodePng();
  return b;
}
const Bytes& Tiff()
{
  static const Bytes b = EncodeTiff();
  return b;
}

// ---- bare library read loops ----

void BareJpeg(const Bytes& in, Bytes& out)
{
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  // The error handler must be in place before the decompressor is created, since creation itself
  // may report errors and keeps this pointer.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, in.data(), in.size());
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  // The output sizes are settled by jpeg_start_decompress; here a line is 4000 * 3 = 12,000 bytes.
  const std::size_t stride = std::size_t(cinfo.output_width) * cinfo.output_components;
  out.resize(stride * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = &out[stride * cinfo.output_scanline];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
}

// A read position over bytes owned by the caller, which must outlive the decoding.
struct PngSource {
  const Bytes* data;
  std::size_t pos = 0;
};

void ReadPng(png_structp png, png_bytep out, png_size_t n)
{
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  // pos never passes the size, so the subtraction cannot wrap. png_error does not return, and the
  // copy runs only when all n bytes are there.
  if (n > src->data->size() - src->pos)
    png_error(png, "short");
  std::memcpy(out, src->data->data() + src->pos, n);
  src->pos += n;
}

void BarePng(const Bytes& in, Bytes& out)
{
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  PngSource src{&in};
  png_set_read_fn(png, &src, ReadPng);
  png_read_info(png, info);
  const std::size_t stride = png_get_rowbytes(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  out.resize(stride * h);
  for (png_uint_32 y = 0; y < h; ++y)
    png_read_row(png, &out[stride * y], nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
}

struct TiffSource {
  const Bytes* data;
  toff_t pos = 0;
};

// Gives fewer bytes than asked for near the end: with 100 bytes, a position of 90 and n = 20, it
// copies 10 and returns 10. At the end it returns 0.
tsize_t TiffRead(thandle_t h, tdata_t buf, tsize_t n)
{
  auto* src = static_cast<TiffSource*>(h);
  const auto avail = tsize_t(src->data->size() - std::min<toff_t>(src->pos, src->data->size()));
  n = std::min(n, avail);
  std::memcpy(buf, src->data->data() + src->pos, std::size_t(n));
  src->pos += toff_t(n);
  return n;
}
// libtiff's client interface takes a write function even for reading; this one reports failure.
tsize_t TiffWrite(thandle_t, tdata_t, tsize_t)
{
  return -1;
}
// Returns the new position, as libtiff expects. An offset of 0 from the end gives the size of the
// data.
toff_t TiffSeek(thandle_t h, toff_t off, int whence)
{
  auto* src = static_cast<TiffSource*>(h);
  src->pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? src->pos + off : src->data->size() + off;
  return src->pos;
}
// Nothing to release: the source is a local of BareTiff and the bytes are its caller's.
int TiffClose(thandle_t)
{
  return 0;
}
toff_t TiffSize(thandle_t h)
{
  return static_cast<TiffSource*>(h)->data->size();
}

void BareTiff(const Bytes& in, Bytes& out)
{
  TiffSource src{&in};
  // The "m" turns off memory mapping, for which no functions are given, so the data comes through
  // TiffRead.
  TIFF* tif = TIFFClientOpen("bench", "rm", &src, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, nullptr, nullptr);
  const tmsize_t stripSize = TIFFStripSize(tif);
  const uint32_t strips = TIFFNumberOfStrips(tif);
  // Room for whole strips: 188 of 192,000 bytes, or 36,096,000, a little more than the picture
  // because the last strip is only half full.
  out.resize(std::size_t(stripSize) * strips);
  for (uint32_t s = 0; s < strips; ++s)
    TIFFReadEncodedStrip(tif, s, &out[std::size_t(stripSize) * s], stripSize);
  TIFFClose(tif);
}

// ---- benchmarks ----

void Ours(benchmark::State& state, const Bytes& (*file)())
{
  // Fetched outside the loop, so a first call that has to encode the picture is not timed.
  const Bytes& in = file();
  for (auto _ : state) {
    PLBmp bmp;
    PLAnyPicDecoder::DecodeMemory(in.data(), in.size(), bmp);
    // Stops the run when the decoder did not deliver the picture, rather than timing a failure.
    if (bmp.GetWidth() != Width)
      throw std::runtime_error("wrong width");
    benchmark::DoNotOptimize(bmp.GetBits());
  }
  state.SetLabel(std::to_string(in.size() / 1024) + " KiB");
}

void Bare(benchmark::State& state, const Bytes& (*file)(), void (*decode)(const Bytes&, Bytes&))
{
  const Bytes& in = file();
  for (auto _ : state) {
    // A new vector each round, so the time includes allocating and zeroing the output, as well as
    // the decoding.
    Bytes out;
    decode(in, out);
    benchmark::DoNotOptimize(out.data());
  }
}

void Shrink12MegapixelsTo80(benchmark::State& state)
{
  const Bytes& rgb = Photo();
  PLBmp source;
  source.Create(Width, Height, 32);
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      const uint8_t* p = &rgb[(std::size_t(y) * Width + x) * 3];
      // The photo is stored red first; the pixel is filled in the opposite order, with 255 as its
      // fourth value.
      source.GetLine32(y)[x] = PLPixel32{p[2], p[1], p[0], 255};
    }
  const std::size_t bytes = std::size_t(source.GetBytesPerLine()) * Height;
  PLBmp bmp;
  for (auto _ : state) {
    // Apply shrinks bmp in place, so each round needs the full-size picture again. Restoring it
    // copies some 48 MB, which is kept out of the time.
    state.PauseTiming();
    bmp.Create(Width, Height, 32);
    std::memcpy(bmp.GetBits(), source.GetBits(), bytes);
    state.ResumeTiming();
    PLFilterResizeBilinear(80, 60).Apply(bmp);
    benchmark::DoNotOptimize(bmp.GetBits());
  }
}

}  // namespace

// The first Jpeg is the label of the case, the second the function that supplies the file. Each
// format is run through both decoders on the same bytes.
BENCHMARK_CAPTURE(Ours, Jpeg, Jpeg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Bare, Jpeg, Jpeg, BareJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, Png, Png)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Bare, Png, Png, BarePng)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, Tiff, Tiff)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Bare, Tiff, Tiff, BareTiff)->Unit(benchmark::kMillisecond);
BENCHMARK(Shrink12MegapixelsTo80)->Unit(benchmark::kMillisecond);
