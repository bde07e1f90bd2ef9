// libjpeg's inverse-DCT scales, n/8 for n from 1 to 8, on a 24-megapixel
// camera photo (6000 x 4000), baseline and progressive: what the viewer's
// screen-sized decode costs at each scale it could ask for. Two parts are
// timed apart, the reading of the file into the decoder (for a progressive
// file, every scan into coefficient buffers) and the lines coming out
// (inverse DCT, upsampling, colour). The CPU time is the one to compare on a
// busy machine. Freed blocks stay in the heap, as in the viewer.
#include <benchmark/benchmark.h>

#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <malloc.h>

namespace {

constexpr int Width = 6000;
constexpr int Height = 4000;

using Bytes = std::vector<uint8_t>;

// Smooth colour fields with fine grain, which compresses like a camera's
// photo.
Bytes EncodePhoto(bool progressive)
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
  jpeg_set_quality(&cinfo, 92, TRUE);
  if (progressive)
    jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  Bytes line(std::size_t(Width) * 3);
  uint32_t noise = 12345;
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = int(cinfo.next_scanline);
    for (int x = 0; x < Width; ++x) {
      noise = noise * 1103515245u + 12345u;
      const int n = int(noise >> 27) - 16;
      uint8_t* px = &line[std::size_t(x) * 3];
      px[0] = uint8_t(std::clamp(int(140 + 90 * std::sin(x * 0.001) * std::cos(y * 0.0015)) + n, 0, 255));
      px[1] = uint8_t(std::clamp(x * 200 / Width + 30 + n, 0, 255));
      px[2] = uint8_t(std::clamp(y * 200 / Height + 40 + n, 0, 255));
    }
    JSAMPROW row = line.data();
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes result(out, out + outSize);
  std::free(out);
  return result;
}

const Bytes& Photo(bool progressive)
{
  static const Bytes baseline = EncodePhoto(false);
  static const Bytes stepwise = EncodePhoto(true);
  return progressive ? stepwise : baseline;
}

double ThreadCpuMs()
{
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// range(0): the scale's eighths; range(1): 1 for the progressive file.
void DecodeAtEighths(benchmark::State& state)
{
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  const unsigned eighths = unsigned(state.range(0));
  const Bytes& file = Photo(state.range(1) != 0);
  Bytes out;
  double readMs = 0, linesMs = 0;
  for (auto _ : state) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    const double start = ThreadCpuMs();
    jpeg_mem_src(&cinfo, file.data(), file.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGRA;
    cinfo.scale_num = eighths;
    cinfo.scale_denom = 8;
    jpeg_start_decompress(&cinfo);
    const double read = ThreadCpuMs();
    const std::size_t stride = std::size_t(cinfo.output_width) * 4;
    out.resize(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = &out[stride * cinfo.output_scanline];
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    readMs += read - start;
    linesMs += ThreadCpuMs() - read;
    state.SetLabel(std::to_string(cinfo.output_width) + " x " + std::to_string(cinfo.output_height));
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["read_cpu_ms"] = benchmark::Counter(readMs / double(state.iterations()));
  state.counters["lines_cpu_ms"] = benchmark::Counter(linesMs / double(state.iterations()));
}

}  // namespace

BENCHMARK(DecodeAtEighths)
  ->ArgsProduct({{1, 2, 3, 4, 5, 6, 7, 8}, {0, 1}})
  ->ArgNames({"eighths", "progressive"})
  ->Unit(benchmark::kMillisecond)
  ->MeasureProcessCPUTime();
