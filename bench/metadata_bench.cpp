// The metadata of 1,000 camera JPEGs (6000 x 4000, with the camera's EXIF
// preview) read through Exiv2, beside making the list's thumbnails of the
// same files; and a rating written to the sidecars of 1,000 pictures, each
// write synced, renamed and its folder synced. The files lie in TMPDIR: run
// it with TMPDIR on a disk, a memory-backed folder makes syncs free.
//
// The 1,000 photos are names of a few files (hard links), so that making
// them takes seconds, not an hour; every read opens its name afresh.
#include "camera_photo.h"

#include "display/Thumbnail.h"
#include "metadata/MetadataWrite.h"
#include "metadata/PhotoMetadata.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int Pictures = 1000;
constexpr int DistinctPhotos = 4;
constexpr ThumbnailColours Colours{0xfff0f0f0, 0xffffffff, 0xff696969, 0xffa0a0a0};

std::filesystem::path Folder(const std::string& name)
{
  return std::filesystem::temp_directory_path() / ("fotavo-metadata-bench-" + name);
}

const std::vector<std::string>& CameraPhotos()
{
  static const std::vector<std::string> names = [] {
    const auto folder = Folder("photos");
    std::filesystem::create_directories(folder);
    std::vector<std::string> made;
    for (int i = 0; i < DistinctPhotos; ++i) {
      const auto photo = folder / ("photo" + std::to_string(i) + ".jpg");
      if (!std::filesystem::exists(photo))
        MakeCameraPhoto(QString::fromStdString(photo.string()), i, false, QSize(160, 120));
      made.push_back(photo.string());
    }
    std::vector<std::string> all;
    for (int i = 0; i < Pictures; ++i) {
      const auto name = folder / ("IMG_" + std::to_string(i) + ".jpg");
      if (!std::filesystem::exists(name))
        std::filesystem::create_hard_link(made[std::size_t(i % DistinctPhotos)], name);
      all.push_back(name.string());
    }
    return all;
  }();
  return names;
}

void ReadMetadataOf1000(benchmark::State& state)
{
  const auto& photos = CameraPhotos();
  for (auto _ : state)
    for (const std::string& photo : photos)
      benchmark::DoNotOptimize(metadata::ReadMetadata(photo));
  state.SetItemsProcessed(state.iterations() * Pictures);
}
BENCHMARK(ReadMetadataOf1000)->Unit(benchmark::kMillisecond);

void ThumbnailsOf1000(benchmark::State& state)
{
  const auto& photos = CameraPhotos();
  for (auto _ : state)
    for (const std::string& photo : photos)
      benchmark::DoNotOptimize(MakeThumbnail(std::filesystem::path(photo), Colours));
  state.SetItemsProcessed(state.iterations() * Pictures);
}
BENCHMARK(ThumbnailsOf1000)->Unit(benchmark::kMillisecond)->Iterations(1);

void RatingTo1000Sidecars(benchmark::State& state)
{
  const auto folder = Folder("sidecars");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::vector<std::string> pictures;
  for (int i = 0; i < Pictures; ++i) {
    pictures.push_back((folder / ("p" + std::to_string(i) + ".jpg")).string());
    std::ofstream(pictures.back()) << "stand-in";
  }
  int stars = 0;
  for (auto _ : state) {
    metadata::MetadataEdit edit;
    edit.rating = ++stars % 6;
    for (const std::string& picture : pictures)
      metadata::WriteMetadata(picture, edit);
  }
  state.SetItemsProcessed(state.iterations() * Pictures);
  std::filesystem::remove_all(folder);
}
BENCHMARK(RatingTo1000Sidecars)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
