// Camera raws against JPEGs of the same size: the list's thumbnail
// (MakeThumbnail) of a 24-megapixel DNG with a full-size embedded preview
// (as Canon and Nikon write them), with a 1620 x 1080 one (as Sony and
// Adobe's converter write them) and with none (the raw data developed at
// half size), beside a 24-megapixel JPEG; and the viewer's first, quick
// decode (an eighth of a 1920 x 1080 screen) of the raws with a preview,
// beside a JPEG of the preview's size. The files are made here (the DNG
// from an uncompressed 12-bit mosaic, 48 MB) in TMPDIR.
#include "display/Thumbnail.h"
#include "display/planydec.h"
#include "display/winbmpex.h"

#include "dng_fixture.h"
#include "jpeg_fixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr ThumbnailColours Colours{0xfff0f0f0, 0xffffffff, 0xff696969, 0xffa0a0a0};

std::filesystem::path Scratch(const std::string& name)
{
  return std::filesystem::temp_directory_path() / ("fotavo-raw-bench-" + name);
}

std::vector<uint8_t> ReadAll(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A camera-like JPEG of w x h, written once.
const std::filesystem::path& Jpeg(int w, int h)
{
  static std::map<std::pair<int, int>, std::filesystem::path> made;
  auto& path = made[{w, h}];
  if (path.empty()) {
    path = Scratch("photo-" + std::to_string(w) + "x" + std::to_string(h) + ".jpg");
    // Smooth colour fields with fine grain: as large as a camera's file.
    JpegOptions options;
    options.quality = 92;
    uint32_t grain = 12345;
    const std::vector<uint8_t> bytes = EncodeJpeg(w, h, options, [&](int x, int y, uint8_t* s) {
      grain = grain * 1103515245u + 12345u;
      const int n = int(grain >> 27) - 16;
      s[0] = uint8_t(std::clamp(int(127 + 100 * std::sin(x * 0.003) * std::cos(y * 0.002)) + n, 0, 255));
      s[1] = uint8_t(std::clamp(x * 255 / w + n, 0, 255));
      s[2] = uint8_t(std::clamp(y * 255 / h + ((x / 64 + y / 64) % 2) * 20 + n, 0, 255));
    });
    std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  return path;
}

// A 6000 x 4000 DNG with a preview of w x h (none when w is 0), written once.
const std::filesystem::path& Dng(int w, int h)
{
  static std::map<std::pair<int, int>, std::filesystem::path> made;
  auto& path = made[{w, h}];
  if (path.empty()) {
    path = Scratch("raw-" + std::to_string(w) + "x" + std::to_string(h) + ".dng");
    DngFixture f;
    f.width = 6000, f.height = 4000;
    f.scene = [](uint32_t x, uint32_t y, uint8_t* rgb) {
      rgb[0] = uint8_t(127 + 100 * std::sin(x * 0.003) * std::cos(y * 0.002));
      rgb[1] = uint8_t(x * 255 / 6000);
      rgb[2] = uint8_t(y * 255 / 4000 + ((x / 64 + y / 64) % 2) * 20);
    };
    if (w > 0) {
      f.preview = ReadAll(Jpeg(w, h));
      f.previewWidth = uint32_t(w), f.previewHeight = uint32_t(h);
    }
    const std::vector<uint8_t> bytes = EncodeDng(f);
    std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  return path;
}

void Label(benchmark::State& state, const std::filesystem::path& path)
{
  state.SetLabel(std::to_string(std::filesystem::file_size(path) / 1024) + " KiB");
}

void ThumbnailOf(benchmark::State& state, const std::filesystem::path& path)
{
  for (auto _ : state) {
    const Thumbnail thumbnail = MakeThumbnail(path, Colours);
    benchmark::DoNotOptimize(thumbnail.cell.constBits());
  }
  Label(state, path);
}

// What the viewer asks for first, to have something on the screen at once.
void QuickViewOf(benchmark::State& state, const std::filesystem::path& path)
{
  for (auto _ : state) {
    PLBmp bmp;
    PLAnyPicDecoder::DecodeFile(path, bmp, PLReduceWish{{1920 / 8, 1080 / 8}, 1});
    benchmark::DoNotOptimize(bmp.GetBits());
  }
  Label(state, path);
}

// The decoder's own share of a thumbnail, the file already in memory: what
// is left when the file's reads (the headers and the preview of a raw) are
// taken away.
void ThumbnailDecodeInMemory(benchmark::State& state, const std::filesystem::path& path)
{
  const std::vector<uint8_t> bytes = ReadAll(path);
  for (auto _ : state) {
    PLWinBmpEx picture;
    PLAnyPicDecoder::DecodeMemory(bytes.data(), bytes.size(), picture, ThumbnailReduceWish);
    ShrinkForThumbnail(picture);
    benchmark::DoNotOptimize(picture.GetBits());
  }
  Label(state, path);
}

void BM_ThumbnailInMemory_Jpeg24Mp(benchmark::State& state)
{
  ThumbnailDecodeInMemory(state, Jpeg(6000, 4000));
}
void BM_ThumbnailInMemory_Dng24Mp_FullSizePreview(benchmark::State& state)
{
  ThumbnailDecodeInMemory(state, Dng(6000, 4000));
}
void BM_ThumbnailInMemory_Dng24Mp_SmallPreview(benchmark::State& state)
{
  ThumbnailDecodeInMemory(state, Dng(1620, 1080));
}
void BM_ThumbnailInMemory_Dng24Mp_NoPreview(benchmark::State& state)
{
  ThumbnailDecodeInMemory(state, Dng(0, 0));
}
void BM_QuickViewInMemory_Jpeg1620x1080(benchmark::State& state)
{
  const std::vector<uint8_t> bytes = ReadAll(Jpeg(1620, 1080));
  for (auto _ : state) {
    PLBmp bmp;
    PLAnyPicDecoder::DecodeMemory(bytes.data(), bytes.size(), bmp, PLReduceWish{{1920 / 8, 1080 / 8}, 1});
    benchmark::DoNotOptimize(bmp.GetBits());
  }
}
void BM_QuickViewInMemory_Dng24Mp_SmallPreview(benchmark::State& state)
{
  const std::vector<uint8_t> bytes = ReadAll(Dng(1620, 1080));
  for (auto _ : state) {
    PLBmp bmp;
    PLAnyPicDecoder::DecodeMemory(bytes.data(), bytes.size(), bmp, PLReduceWish{{1920 / 8, 1080 / 8}, 1});
    benchmark::DoNotOptimize(bmp.GetBits());
  }
}

void BM_Thumbnail_Jpeg24Mp(benchmark::State& state)
{
  ThumbnailOf(state, Jpeg(6000, 4000));
}
void BM_Thumbnail_Dng24Mp_FullSizePreview(benchmark::State& state)
{
  ThumbnailOf(state, Dng(6000, 4000));
}
void BM_Thumbnail_Dng24Mp_SmallPreview(benchmark::State& state)
{
  ThumbnailOf(state, Dng(1620, 1080));
}
void BM_Thumbnail_Dng24Mp_NoPreview(benchmark::State& state)
{
  ThumbnailOf(state, Dng(0, 0));
}
void BM_QuickView_Jpeg24Mp(benchmark::State& state)
{
  QuickViewOf(state, Jpeg(6000, 4000));
}
void BM_QuickView_Dng24Mp_FullSizePreview(benchmark::State& state)
{
  QuickViewOf(state, Dng(6000, 4000));
}
void BM_QuickView_Jpeg1620x1080(benchmark::State& state)
{
  QuickViewOf(state, Jpeg(1620, 1080));
}
void BM_QuickView_Dng24Mp_SmallPreview(benchmark::State& state)
{
  QuickViewOf(state, Dng(1620, 1080));
}
// The viewer's whole-screen decode of a raw whose preview is too small for
// it: the raw data developed whole.
void BM_ScreenView_Dng24Mp_SmallPreview(benchmark::State& state)
{
  for (auto _ : state) {
    PLBmp bmp;
    PLAnyPicDecoder::DecodeFile(Dng(1620, 1080), bmp, PLReduceWish{{1920, 1080}, 1, true});
    benchmark::DoNotOptimize(bmp.GetBits());
  }
}

}  // namespace

BENCHMARK(BM_ThumbnailInMemory_Jpeg24Mp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThumbnailInMemory_Dng24Mp_FullSizePreview)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThumbnailInMemory_Dng24Mp_SmallPreview)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThumbnailInMemory_Dng24Mp_NoPreview)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickViewInMemory_Jpeg1620x1080)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickViewInMemory_Dng24Mp_SmallPreview)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Thumbnail_Jpeg24Mp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Thumbnail_Dng24Mp_FullSizePreview)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Thumbnail_Dng24Mp_SmallPreview)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Thumbnail_Dng24Mp_NoPreview)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickView_Jpeg24Mp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickView_Dng24Mp_FullSizePreview)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickView_Jpeg1620x1080)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickView_Dng24Mp_SmallPreview)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreenView_Dng24Mp_SmallPreview)->Unit(benchmark::kMillisecond);
