// A timing tool: what keeping backups of a 10 MB catalogue costs the thread
// that changes it (the UI thread), beside what the same changes cost
// without backups, and what the workers spend on each backup.
//
//   backup_timing [megabytes] [changes]
//
// The catalogue is made in TMPDIR (put it on the disk the program lives on:
// a memory-backed folder makes syncs free). Printed, in milliseconds:
// opening (the whole check), the keeper's own calls on the changing thread
// when the catalogue is opened and before each change, the first change of
// a run with and without a keeper (once the copy made at opening is done,
// and right after opening while it is being made), and a run of changes
// each asking for a fresh backup (the hourly case at its worst) against the
// same run without backups: the longest and the mean change.
#include "catalogue/Albumdb.h"
#include "catalogue/BackupKeeper.h"
#include "catalogue/Backups.h"
#include "platform/Threads.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
  return std::chrono::duration<double, std::milli>(d).count();
}

// Forwards to the keeper and times each call.
class TimedWatch : public CatalogueWatch {
public:
  explicit TimedWatch(BackupKeeper& keeper) : m_Keeper(keeper) {}
  void CatalogueOpened() override
  {
    const auto start = Clock::now();
    m_Keeper.CatalogueOpened();
    opened.push_back(Clock::now() - start);
  }
  void BeforeChange() override
  {
    const auto start = Clock::now();
    m_Keeper.BeforeChange();
    changes.push_back(Clock::now() - start);
  }
  std::vector<Clock::duration> opened, changes;

private:
  BackupKeeper& m_Keeper;
};

void WaitForKeeper(const BackupKeeper& keeper)
{
  while (keeper.Progress().busy)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

struct Stats {
  double max = 0, mean = 0;
};

Stats Of(const std::vector<Clock::duration>& times)
{
  Stats stats;
  for (const Clock::duration t : times) {
    stats.max = std::max(stats.max, Ms(t));
    stats.mean += Ms(t) / double(times.size());
  }
  return stats;
}

}  // namespace

int main(int argc, char** argv)
{
  const int megabytes = argc > 1 ? std::atoi(argv[1]) : 10;
  const int changes = argc > 2 ? std::atoi(argv[2]) : 40;
  std::string pattern = (std::filesystem::temp_directory_path() / "fotavo-backup-timing-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    return 1;
  const std::string folder = pattern + "/";

  // Albums of 2,000 pictures until the file holds the size asked for.
  const int albums = std::max(1, int(std::int64_t(megabytes) * 1024 * 1024 / (2000 * 264)));
  {
    AlbumDB db(folder);
    db.OpenCatalogue();
    for (int a = 0; a < albums; ++a) {
      std::vector<std::string> paths;
      for (int p = 0; p < 2000; ++p)
        paths.push_back("/home/user/Pictures/2024/album " + std::to_string(a) + "/IMG_" + std::to_string(10000 + p) +
                        ".JPG");
      db.AddAlbum(("Album " + std::to_string(a)).c_str(), paths);
    }
  }
  const auto size = std::filesystem::file_size(folder + "album.db");
  std::printf("catalogue: %.1f MB, %d albums, %d pictures, in %s\n", double(size) / 1e6, albums, albums * 2000,
              folder.c_str());

  const auto change = [](AlbumDB& db, int i) {
    const auto start = Clock::now();
    db.AppendPictures("Album 0", {"/home/user/Pictures/new/" + std::to_string(i) + ".jpg"});
    return Clock::now() - start;
  };

  // Without a keeper: opening, the first change, a run of changes.
  Clock::duration openPlain{}, firstPlain{};
  std::vector<Clock::duration> runPlain;
  {
    AlbumDB db(folder);
    const auto start = Clock::now();
    db.OpenCatalogue();
    openPlain = Clock::now() - start;
    firstPlain = change(db, 0);
    for (int i = 1; i <= changes; ++i)
      runPlain.push_back(change(db, i));
  }

  // With a keeper, the first change once the copy made at opening is done.
  Clock::duration openKept{}, firstKept{};
  double stageMs = 0, keepMs = 0;
  Clock::duration openedCall{}, firstCall{};
  {
    AlbumDB db(folder);
    BackupKeeper keeper(db);
    TimedWatch watch(keeper);
    db.SetWatch(&watch);
    auto start = Clock::now();
    db.OpenCatalogue();
    openKept = Clock::now() - start;
    WaitForKeeper(keeper);
    stageMs = Ms(Clock::now() - start - openKept);
    start = Clock::now();
    firstKept = change(db, 0);
    WaitForKeeper(keeper);
    keepMs = Ms(Clock::now() - start - firstKept);
    openedCall = watch.opened.at(0);
    firstCall = watch.changes.at(0);
    db.SetWatch(nullptr);
  }

  // The first change right after opening, while the copy is being made.
  Clock::duration firstDuringCopy{}, duringCopyCall{};
  {
    AlbumDB db(folder);
    BackupKeeper keeper(db);
    TimedWatch watch(keeper);
    db.SetWatch(&watch);
    db.OpenCatalogue();
    firstDuringCopy = change(db, 0);
    duringCopyCall = watch.changes.at(0);
    WaitForKeeper(keeper);
    db.SetWatch(nullptr);
  }

  // Every change asks for a fresh backup.
  std::vector<Clock::duration> runKept;
  std::vector<Clock::duration> runCalls;
  int kept = 0;
  {
    AlbumDB db(folder);
    BackupKeeperOptions options;
    options.interval = Clock::duration::zero();
    BackupKeeper keeper(db, options);
    TimedWatch watch(keeper);
    db.SetWatch(&watch);
    db.OpenCatalogue();
    WaitForKeeper(keeper);
    change(db, 0);
    for (int i = 1; i <= changes; ++i) {
      runKept.push_back(change(db, i));
      // A user's changes come apart; the copy of the last one is under way.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    WaitForKeeper(keeper);
    kept = keeper.Progress().kept;
    runCalls = watch.changes;
    db.SetWatch(nullptr);
  }
  threads::WaitUntilNoneRunning(std::chrono::seconds(60));

  std::printf("opening (the whole check):               %8.2f ms without a keeper, %8.2f ms with one\n", Ms(openPlain),
              Ms(openKept));
  std::printf("keeper's call at opening (UI thread):    %8.3f ms\n", Ms(openedCall));
  std::printf("keeper's call before the first change:   %8.3f ms (copy ready), %8.3f ms (copy under way)\n",
              Ms(firstCall), Ms(duringCopyCall));
  std::printf("first change, whole:                     %8.2f ms without, %8.2f ms with the copy ready, %8.2f ms "
              "with it under way\n",
              Ms(firstPlain), Ms(firstKept), Ms(firstDuringCopy));
  std::printf("worker: copy at opening %.1f ms, naming it at the first change %.1f ms\n", stageMs, keepMs);
  const Stats plain = Of(runPlain), withBackups = Of(runKept), calls = Of(runCalls);
  std::printf("%d changes, each asking for a backup (%d kept): longest %.2f ms, mean %.2f ms; without backups: "
              "longest %.2f ms, mean %.2f ms\n",
              changes, kept, withBackups.max, withBackups.mean, plain.max, plain.mean);
  std::printf("keeper's calls before those changes:     longest %.3f ms, mean %.3f ms\n", calls.max, calls.mean);
  std::filesystem::remove_all(folder);
  return 0;
}
