// The thumbnail loader's work on one 12-megapixel JPEG, baseline and
// progressive: MakeThumbnail as the list runs it (reduced decode), against
// decoding at full size and shrinking, the way it went before. The photos
// are made here and written to scratch files, since MakeThumbnail reads one.
#include "display/Thumbnail.h"
#include "display/planydec.h"

#include <benchmark/benchmark.h>

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int Width = 4000;
constexpr int Height = 3000;
constexpr ThumbnailColours Colours{0xfff0f0f0, 0xffffffff, 0xff696969, 0xffa0a0a0};

// Gradients, a pattern of tiles and grain: compresses like a photo (some
// 3 MB at quality 90), not like a flat colour.
void PhotoLine(int y, std::vector<uint8_t>& line)
{
  uint32_t noise = 12345u + uint32_t(y) * 2654435761u;
  for (int x = 0; x < Width; ++x) {
    noise = noise * 1103515245u + 12345u;
    const int n = int(noise >> 27) - 16;
    uint8_t* px = &line[std::size_t(x) * 3];
    px[0] = uint8_t(std::clamp(int(127 + 100 * std::sin(x * 0.003) * std::cos(y * 0.002)) + n, 0, 255));
    px[1] = uint8_t(std::clamp(x * 255 / Width + n, 0, 255));
    px[2] = uint8_t(std::clamp(y * 255 / Height + ((x / 64 + y / 64) % 2) * 20 + n, 0, 255));
  }
}

// A scratch file holding a photo, removed with the process's last use.
class PhotoFile {
public:
  explicit PhotoFile(bool progressive)
  {
    char path[] = "/tmp/fotavo-thumb-bench-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0)
      throw std::runtime_error("cannot make a scratch file");
    ::close(fd);
    m_Path = path;
    std::FILE* out = std::fopen(path, "wb");
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = Width;
    cinfo.image_height = Height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    if (progressive)
      jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> line(std::size_t(Width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
      PhotoLine(int(cinfo.next_scanline), line);
      JSAMPROW row = line.data();
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(out);
  }
  ~PhotoFile() { std::filesystem::remove(m_Path); }
  PhotoFile(const PhotoFile&) = delete;
  PhotoFile& operator=(const PhotoFile&) = delete;

  const std::filesystem::path& Path() const { return m_Path; }

private:
  std::filesystem::path m_Path;
};

const PhotoFile& Photo(bool progressive)
{
  static const PhotoFile baseline(false);
  static const PhotoFile interlaced(true);
  return progressive ? interlaced : baseline;
}

void MakeThumbnailOf(benchmark::State& state, bool progressive)
{
  const PhotoFile& photo = Photo(progressive);
  for (auto _ : state) {
    const Thumbnail thumbnail = MakeThumbnail(photo.Path(), Colours);
    benchmark::DoNotOptimize(thumbnail.cell.constBits());
  }
  state.SetLabel(std::to_string(std::filesystem::file_size(photo.Path()) / 1024) + " KiB");
}

void FullDecodeAndShrink(benchmark::State& state, bool progressive)
{
  const PhotoFile& photo = Photo(progressive);
  for (auto _ : state) {
    PLWinBmpEx picture;
    PLAnyPicDecoder::DecodeFile(photo.Path(), picture);
    ShrinkForThumbnail(picture);
    QImage cell;
    DrawThumbnailCell(cell, picture, Colours);
    benchmark::DoNotOptimize(cell.constBits());
  }
}

}  // namespace

BENCHMARK_CAPTURE(MakeThumbnailOf, baseline, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MakeThumbnailOf, progressive, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullDecodeAndShrink, baseline, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullDecodeAndShrink, progressive, true)->Unit(benchmark::kMillisecond);
