// What the catalogue's changes cost on a real disk, syncs included: the
// add-pictures dialog recording 1,000 pictures one call each or in one
// batch, deleting a picture from a large album, and listing
// one. The scratch folders go to TMPDIR (or /tmp); point TMPDIR at the disk
// the program will live on, since a memory-backed folder makes syncs free.
#include "catalogue/AlbumOrder.h"
#include "catalogue/Albumdb.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int PicturesAdded = 1000;
constexpr int PicturesListed = 10000;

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

std::vector<std::string> PicturePaths(int n)
{
  std::vector<std::string> paths;
  for (int i = 0; i < n; ++i)
    paths.push_back(PicturePath(i));
  return paths;
}

void PerPicture(benchmark::State& state, int pictures)
{
  state.counters["per picture"] = benchmark::Counter(double(state.iterations()) * pictures,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The dialog's Create as it was first written: AddAlbum, then one
// AppendPicture per picture.
void BM_AddPicturesOneByOne(benchmark::State& state)
{
  const std::vector<std::string> paths = PicturePaths(PicturesAdded);
  for (auto _ : state) {
    state.PauseTiming();
    ScratchFolder folder;
    AlbumDB db(folder.path.string());
    db.OpenCatalogue();
    state.ResumeTiming();

    db.AddAlbum("holiday");
    for (const std::string& path : paths)
      db.AppendPicture(path.c_str());
  }
  PerPicture(state, PicturesAdded);
}
BENCHMARK(BM_AddPicturesOneByOne)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The dialog's Create: AddAlbum, then the whole list in one AppendPictures.
void BM_AddPicturesBatched(benchmark::State& state)
{
  const std::vector<std::string> paths = PicturePaths(PicturesAdded);
  for (auto _ : state) {
    state.PauseTiming();
    ScratchFolder folder;
    AlbumDB db(folder.path.string());
    db.OpenCatalogue();
    state.ResumeTiming();

    db.AddAlbum("holiday");
    db.AppendPictures(paths);
  }
  PerPicture(state, PicturesAdded);
}
BENCHMARK(BM_AddPicturesBatched)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// The first picture of a 1,000-picture album: the most pictures a deletion
// can have to move.
void BM_DeleteFirstPicture(benchmark::State& state)
{
  ScratchFolder folder;
  AlbumDB db(folder.path.string());
  db.OpenCatalogue();
  db.AddAlbum("holiday");
  db.AppendPictures(PicturePaths(PicturesAdded));
  int next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (next == PicturesAdded / 2) {  // keep the album large
      db.AppendPictures(PicturePaths(PicturesAdded / 2));
      next = 0;
    }
    db.SelectAlbum("holiday");
    state.ResumeTiming();
    db.DeletePicture(PicturePath(next++).c_str());
  }
}
BENCHMARK(BM_DeleteFirstPicture)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// The album's whole list as one change, on a 10,000-picture album with one
// album behind it: 1,000 selected pictures (every tenth) moved to the start,
// the album sorted (reversed), 1,000 removed, each with the undo that puts
// the list back; the list arithmetic of the window is timed with the write.
void BM_ReorderLargeAlbum(benchmark::State& state)
{
  ScratchFolder folder;
  AlbumDB db(folder.path.string());
  db.OpenCatalogue();
  db.AddAlbum("big");
  const std::vector<std::string> start = PicturePaths(PicturesListed);
  db.AppendPictures(start);
  db.AddAlbum("behind");
  db.AppendPicture("/behind.jpg");
  std::vector<int> selected;
  std::vector<std::string> selectedPaths;
  for (int row = 0; row < PicturesListed; row += 10) {
    selected.push_back(row);
    selectedPaths.push_back(start[std::size_t(row)]);
  }
  const int change = int(state.range(0));
  bool undo = false;
  for (auto _ : state) {
    const std::vector<std::string> stored = db.Pictures("big");
    std::vector<std::string> after;
    if (undo) {
      after = start;
    } else if (change == 0) {
      std::vector<std::string> shown;
      for (const int row : MovedOrder(PicturesListed, selected, 0))
        shown.push_back(stored[std::size_t(row)]);
      after = InShownOrder(stored, shown);
    } else if (change == 1) {
      after.assign(stored.rbegin(), stored.rend());
    } else {
      after = Without(stored, selectedPaths);
    }
    db.SetPictures("big", after);
    undo = !undo;
  }
  state.SetLabel(change == 0   ? "move 1,000, then its undo"
                 : change == 1 ? "sort, then its undo"
                               : "remove 1,000, then its undo");
}
BENCHMARK(BM_ReorderLargeAlbum)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_ListAlbum(benchmark::State& state)
{
  ScratchFolder folder;
  AlbumDB db(folder.path.string());
  db.OpenCatalogue();
  db.AddAlbum("big");
  db.AppendPictures(PicturePaths(PicturesListed));

  std::size_t total = 0;
  for (auto _ : state) {
    db.SelectAlbum("big");
    for (int i = 0, n = db.PictureCount(); i < n; ++i) {
      if (db.ReadNextPicture() != int(sizeof(PictureEntry))) {
        state.SkipWithError("the album could not be read");
        return;
      }
      total += std::string(db.CurrentPicturePath()).size();
    }
  }
  benchmark::DoNotOptimize(total);
  PerPicture(state, PicturesListed);
}
BENCHMARK(BM_ListAlbum)->Unit(benchmark::kMillisecond);

}  // namespace
