// Listing and filling a large album: the time per picture.
#include "catalogue/Albumdb.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int PicturesPerAlbum = 10000;

struct ScratchFolder {
  ScratchFolder()
  {
    std::string pattern = (fs::temp_directory_path() / "fotavo-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
      std::abort();
    path = pattern;
  }
  ~ScratchFolder() { fs::remove_all(path); }
  fs::path path;
};

std::string PicturePath(int i)
{
  return "/home/user/Pictures/2026/holiday/IMG_" + std::to_string(10000 + i) + ".jpg";
}

void PerPicture(benchmark::State& state)
{
  state.counters["per picture"] = benchmark::Counter(double(state.iterations()) * PicturesPerAlbum,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_AppendPictures(benchmark::State& state)
{
  for (auto _ : state) {
    state.PauseTiming();
    ScratchFolder folder;
    AlbumDB db(folder.path.string());
    db.OpenCatalogue();
    db.AddAlbum("big");
    std::vector<std::string> paths;
    for (int i = 0; i < PicturesPerAlbum; ++i)
      paths.push_back(PicturePath(i));
    state.ResumeTiming();

    for (const std::string& path : paths)
      db.AppendPicture(path.c_str());
  }
  PerPicture(state);
}
BENCHMARK(BM_AppendPictures)->Unit(benchmark::kMillisecond);

void BM_ListAlbum(benchmark::State& state)
{
  ScratchFolder folder;
  AlbumDB db(folder.path.string());
  db.OpenCatalogue();
  db.AddAlbum("big");
  for (int i = 0; i < PicturesPerAlbum; ++i)
    db.AppendPicture(PicturePath(i).c_str());

  std::size_t total = 0;
  for (auto _ : state) {
    db.SelectAlbum("big");
    for (int i = 0, n = db.PictureCount(); i < n; ++i) {
      db.ReadNextPicture();
      total += std::string(db.CurrentPicturePath()).size();
    }
  }
  benchmark::DoNotOptimize(total);
  PerPicture(state);
}
BENCHMARK(BM_ListAlbum)->Unit(benchmark::kMillisecond);

}  // namespace
