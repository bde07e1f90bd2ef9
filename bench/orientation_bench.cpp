// The cost of turning a decoded picture upright: on the bitmap a thumbnail
// is made from (a 12-megapixel photo decoded at 1/8, 500 x 375) and on a
// whole 24-megapixel one (6000 x 4000), for the half turn done in place and
// the quarter turn done through a second bitmap, at 32 and 8 bits; then the
// same lines placed into an upright bitmap made beforehand, as the JPEG
// decoder does while it decodes. A plain copy into a new bitmap of the same
// bytes is the floor a quarter turn through a second bitmap cannot go below.
#include "display/Orientation.h"
#include "display/plbmp.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

void Paint(PLBmp& bmp, int width, int height, int bpp)
{
  bmp.Create(width, height, bpp);
  if (bpp == 8)
    bmp.SetGrayPalette();
  for (int y = 0; y < height; ++y) {
    uint8_t* line = bmp.GetLine(y);
    for (int i = 0; i < bmp.GetBytesPerLine(); ++i)
      line[i] = uint8_t(i * 7 + y * 3);
  }
}

// Args: width, height, bits per pixel, orientation.
void Turn(benchmark::State& state)
{
  PLBmp bmp;
  Paint(bmp, int(state.range(0)), int(state.range(1)), int(state.range(2)));
  for (auto _ : state) {
    PLApplyOrientation(bmp, int(state.range(3)));
    benchmark::DoNotOptimize(bmp.GetBits());
  }
  const auto bytes = int64_t(bmp.GetBytesPerLine()) * bmp.GetHeight();
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

// Args: width, height, bits per pixel, orientation. The JPEG decoder's
// share of a turn: the lines placed band by band into an upright bitmap it
// makes anyway, so no allocation is timed.
void Place(benchmark::State& state)
{
  PLBmp stored, upright;
  const int bpp = int(state.range(2)), orientation = int(state.range(3));
  Paint(stored, int(state.range(0)), int(state.range(1)), bpp);
  const PLSize size = PLOrientedSize(stored.GetSize(), orientation);
  upright.Create(size.width, size.height, bpp);
  const int band = PLOrientationBandLines(bpp);
  for (auto _ : state) {
    for (int first = 0; first < stored.GetHeight(); first += band)
      PLPlaceStoredLines(upright, orientation, stored.GetSize(), first, stored.GetLine(first),
                         std::size_t(stored.GetBytesPerLine()), std::min(band, stored.GetHeight() - first));
    benchmark::DoNotOptimize(upright.GetBits());
  }
  const auto bytes = int64_t(stored.GetBytesPerLine()) * stored.GetHeight();
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

// Args: width, height, bits per pixel. Into a second bitmap, as a quarter
// turn writes, allocation included.
void Copy(benchmark::State& state)
{
  PLBmp bmp;
  Paint(bmp, int(state.range(0)), int(state.range(1)), int(state.range(2)));
  const auto bytes = std::size_t(bmp.GetBytesPerLine()) * std::size_t(bmp.GetHeight());
  for (auto _ : state) {
    PLBmp copy;
    copy.Create(bmp.GetWidth(), bmp.GetHeight(), bmp.GetBitsPerPixel());
    std::memcpy(copy.GetBits(), bmp.GetBits(), bytes);
    bmp.Swap(copy);
    benchmark::DoNotOptimize(bmp.GetBits());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void ThumbnailAndCameraSizes(benchmark::internal::Benchmark* b, bool withOrientation)
{
  b->ArgNames(withOrientation ? std::vector<std::string>{"w", "h", "bpp", "orientation"}
                              : std::vector<std::string>{"w", "h", "bpp"});
  for (const auto& size : {std::pair{500, 375}, std::pair{6000, 4000}})
    for (const int bpp : {32, 8}) {
      if (!withOrientation) {
        b->Args({size.first, size.second, bpp});
        continue;
      }
      for (const int orientation : {PLOrientationBottomRight, PLOrientationRightTop})
        b->Args({size.first, size.second, bpp, orientation});
    }
  b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(Turn)->Apply([](benchmark::internal::Benchmark* b) { ThumbnailAndCameraSizes(b, true); });
BENCHMARK(Place)->Apply([](benchmark::internal::Benchmark* b) { ThumbnailAndCameraSizes(b, true); });
BENCHMARK(Copy)->Apply([](benchmark::internal::Benchmark* b) { ThumbnailAndCameraSizes(b, false); });
