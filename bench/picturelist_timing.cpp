// Times the main window's picture list on a large album, offscreen:
//   picturelist_timing [--count N] [--links DIR [--prefill]] [--jumps J] FILE...
//   picturelist_timing [--count N] --links DIR (--camera K | --photos K) [--jumps J]
// makes an album of N entries (the files repeated in turn) in a scratch
// catalogue, lists it, and while the thumbnails arrive scrolls the list a
// little every 100 ms once the first screen is complete, as a user browsing
// would. With --links the album names N distinct files, hard links in DIR to
// the files in turn (made when missing), so that every entry has a thumbnail
// of its own in the cache as in a real album; --camera K first writes K
// 24-megapixel camera photos with a 160 x 120 EXIF preview into DIR (when
// missing) and lists links to those, --photos K the same with 6-megapixel
// photos without a preview; --prefill first writes every
// name's cached thumbnail from one decode per distinct file, so that a large
// album can be timed as reopened without decoding it all. Once every
// thumbnail has arrived, --jumps J moves the view to J places spread over the
// list (the scroll bar's handle dragged there) and prints the time from each
// move to the moment every item in view shows its thumbnail, and the
// longest UI stall during the jumps. Prints how long FillPictureList took to
// return and the fill to list every picture, when the first screen was
// complete (checked every 10 ms, from the start of the fill), how long until
// every thumbnail had arrived, the longest stretch the UI thread did not get
// round to a 1 ms timer from the start of the fill on, and the program's
// memory once all had arrived. For comparison it first measures the
// machine's own floor: the same 1 ms timer for two seconds beside one busy
// thread that is not ours (on a shared virtual machine this alone can miss
// the timer by 100 ms). Thumbnails go
// through the shared cache of $XDG_CACHE_HOME: point it at an empty folder to
// time a first open, and run again with the same folder to time a reopen.
#include "camera_photo.h"
#include "catalogue/Albumdb.h"
#include "display/Thumbnail.h"
#include "platform/DataFolder.h"
#include "shell/Application.h"
#include "shell/LoadImage.h"
#include "shell/Main.h"
#include "stall_meter.h"

#include <QElapsedTimer>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

double ResidentMiB()
{
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double PeakMiB()
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

// Hard links DIR/000000.jpg ... to the files in turn; the names listed.
std::vector<std::string> MakeLinks(const std::string& folder, const std::vector<std::string>& files, int count)
{
  std::filesystem::create_directories(folder);
  std::vector<std::string> names;
  names.reserve(std::size_t(count));
  char name[32];
  for (int i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "/%06d.jpg", i);
    names.push_back(folder + name);
    std::error_code error;
    if (!std::filesystem::exists(names.back(), error))
      std::filesystem::create_hard_link(files[std::size_t(i) % files.size()], names.back());
  }
  return names;
}

// Every name's thumbnail in the cache, as a first open would leave them:
// decoded once per distinct file, the same pixels stored under each name.
void Prefill(const std::vector<std::string>& names, std::size_t distinct)
{
  const ThumbnailCache cache(ThumbnailCacheFolder());
  constexpr ThumbnailColours Colours{0xfff0f0f0, 0xffffffff, 0xff696969, 0xffa0a0a0};
  std::vector<std::optional<ThumbnailCache::Entry>> made(distinct);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::optional<files::Stamp> stamp = files::Stamp::Of(names[i]);
    auto& entry = made[i % distinct];
    if (!stamp)
      continue;
    if (!entry) {
      MakeThumbnail(names[i], Colours, cache, ThumbnailFlavour::Normal, false);
      entry = cache.Find(names[i], ThumbnailFlavour::Normal, *stamp, true);
      continue;
    }
    if (!cache.Find(names[i], ThumbnailFlavour::Normal, *stamp, false))
      cache.Store(names[i], ThumbnailFlavour::Normal, *stamp, entry->image, entry->pictureSize, entry->depth);
  }
}

// A 3000 x 2000 photo-like JPEG: a colour field with fine grain.
void MakePhoto(const std::string& file, int seed)
{
  QImage image(3000, 2000, QImage::Format_RGB32);
  QRandomGenerator grain{quint32(seed)};
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int n = int(grain.bounded(24));
      line[x] = qRgb((x / 12 + seed * 40 + n) & 0xFF, (y / 8 + n) & 0xFF, (x / 20 + y / 16 + seed * 70) & 0xFF);
    }
  }
  image.save(QString::fromStdString(file), "JPG", 90);
}

}  // namespace

int main(int argc, char** argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication application(argc, argv);
  int count = 10000;
  int jumps = 0;
  bool prefill = false;
  int cameraPhotos = 0;
  int plainPhotos = 0;
  std::string links;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc)
      count = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--links") == 0 && i + 1 < argc)
      links = argv[++i];
    else if (std::strcmp(argv[i], "--jumps") == 0 && i + 1 < argc)
      jumps = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--prefill") == 0)
      prefill = true;
    else if (std::strcmp(argv[i], "--camera") == 0 && i + 1 < argc)
      cameraPhotos = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--photos") == 0 && i + 1 < argc)
      plainPhotos = std::atoi(argv[++i]);
    else
      files.emplace_back(argv[i]);
  }
  if ((cameraPhotos > 0 || plainPhotos > 0) && !links.empty()) {
    std::filesystem::create_directories(links + "/photos");
    for (int i = 0; i < cameraPhotos + plainPhotos; ++i) {
      const bool camera = i < cameraPhotos;
      const std::string photo = links + "/photos/" + (camera ? "camera" : "photo") + std::to_string(i) + ".jpg";
      if (!std::filesystem::exists(photo)) {
        if (camera)
          MakeCameraPhoto(QString::fromStdString(photo), i, false, QSize(160, 120));
        else
          MakePhoto(photo, i);
      }
      files.push_back(photo);
    }
  }
  if (files.empty() || count <= 0) {
    std::fprintf(
      stderr, "usage: picturelist_timing [--count N] [--links DIR [--prefill] [--camera K] [--photos K]] [--jumps J] "
              "FILE...\n");
    return 2;
  }
  std::vector<std::string> album;
  if (!links.empty()) {
    album = MakeLinks(links, files, count);
    if (prefill) {
      QElapsedTimer filling;
      filling.start();
      Prefill(album, files.size());
      std::printf("cache filled in %.1f s\n", double(filling.elapsed()) / 1000.0);
    }
  } else {
    for (int i = 0; i < count; ++i)
      album.push_back(files[std::size_t(i) % files.size()]);
  }

  const double floorMs = MachineFloorMs();
  QTemporaryDir scratch;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch.path());
  AlbumDB catalogue(scratch.path().toStdString());
  TMainForm form(catalogue);
  form.resize(1024, 768);
  form.show();
  // The window's first paint (fonts, styles) is start-up, not browsing.
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 300)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  catalogue.AddAlbum("timing");
  catalogue.AppendPictures(album);
  catalogue.SelectAlbum("timing");

  // Stalls count from the start of the fill: the listing is the UI
  // thread's too.
  StallMeter stalls;
  QElapsedTimer clock;
  clock.start();
  form.FillPictureList();
  const double fillCallSeconds = double(clock.nsecsElapsed()) / 1e9;
  double fillSeconds = 0;

  // The first screen: the items in view before any scrolling, which stand
  // in grid places from the top left, the last line maybe in part.
  TPictureGrid* list = form.ListView;
  const QSize grid = list->gridSize();
  const QSize view = list->viewport()->size();
  const int columns = std::max(1, view.width() / std::max(1, grid.width()));
  const int lines = (view.height() + grid.height() - 1) / std::max(1, grid.height());
  const int firstScreenRows = std::min(count, columns * lines);
  // Listed and showing its own cell, not the placeholder.
  const auto showsCell = [&](int row) {
    return row < list->Count() && list->ImageIndex(row) != list->PlaceholderCell();
  };
  double firstScreenSeconds = 0;
  auto firstScreenComplete = [&] {
    if (firstScreenSeconds == 0) {
      bool complete = true;
      for (int row = 0; row < firstScreenRows && complete; ++row)
        complete = showsCell(row);
      if (complete)
        firstScreenSeconds = double(clock.nsecsElapsed()) / 1e9;
    }
    return firstScreenSeconds != 0;
  };
  QTimer scroller;
  QObject::connect(&scroller, &QTimer::timeout, [&] {
    if (!firstScreenComplete())
      return;
    QScrollBar* bar = list->verticalScrollBar();
    bar->setValue(bar->value() + bar->singleStep() * 3);
  });
  scroller.start(100);
  QTimer done;
  QObject::connect(&done, &QTimer::timeout, [&] {
    firstScreenComplete();
    if (fillSeconds == 0 && !list->Filling())
      fillSeconds = double(clock.nsecsElapsed()) / 1e9;
    if (fillSeconds != 0 && list->LoadingCount() == 0)
      application.quit();
  });
  done.start(10);
  application.exec();
  const double loadSeconds = double(clock.nsecsElapsed()) / 1e9;

  // The first screen as laid out, to check the grid arithmetic above.
  list->verticalScrollBar()->setValue(0);
  list->doItemsLayout();
  int laidOutRows = 0;
  while (laidOutRows < list->Count() && list->viewport()->rect().intersects(list->ItemRect(laidOutRows)))
    ++laidOutRows;
  if (laidOutRows != firstScreenRows)
    std::printf("note: the first screen as laid out holds %d items, not %d\n", laidOutRows, firstScreenRows);

  std::printf("%d pictures: FillPictureList returned in %.1f ms, listed in %.3f s; first screen (%d) by %.0f ms after "
              "the fill began; all thumbnails in %.1f s (%.0f pictures/s)\n",
              count, fillCallSeconds * 1000, fillSeconds, firstScreenRows, firstScreenSeconds * 1000, loadSeconds,
              count / loadSeconds);
  std::printf("longest UI stall from the fill on %.1f ms, most UI-thread work between ticks %.1f ms (this "
              "machine's floor beside one busy thread: %.1f ms); memory with every thumbnail %.0f MiB resident, peak "
              "%.0f MiB\n",
              stalls.LongestMs(), stalls.LongestWorkMs(), floorMs, ResidentMiB(), PeakMiB());

  // Jumps: the handle dragged to places spread over the list, each timed
  // to the moment the items in view all show their thumbnails. The list is
  // laid out a batch at a time: the scroll bar reaches the end of the list
  // only once the last item has its place.
  QScrollBar* bar = list->verticalScrollBar();
  scroller.stop();
  if (jumps > 0) {
    QElapsedTimer layout;
    layout.start();
    while (list->Count() > 0 && !list->ItemRect(list->Count() - 1).isValid() && layout.elapsed() < 60000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::printf("laid out in %.0f ms after the last thumbnail\n", double(layout.nsecsElapsed()) / 1e6);
  }
  StallMeter jumpStalls;
  for (int jump = 0; jump < jumps; ++jump) {
    const int target =
      bar->minimum() + int((long long)(bar->maximum() - bar->minimum()) * (2 * jump + 1) / (2 * jumps));
    QElapsedTimer moved;
    moved.start();
    bar->setValue(target);
    const auto shown = [&] {
      const QRect view = list->viewport()->rect();
      // The first row in view, by bisection: rows come in list order.
      int first = 0;
      int last = list->Count();
      while (first < last) {
        const int middle = first + (last - first) / 2;
        if (list->ItemRect(middle).bottom() < view.top())
          first = middle + 1;
        else
          last = middle;
      }
      for (int row = first; row < list->Count(); ++row) {
        const QRect rect = list->ItemRect(row);
        if (rect.top() > view.bottom())
          break;
        if (rect.intersects(view) && list->ImageIndex(row) == list->PlaceholderCell())
          return false;
      }
      return true;
    };
    while (!shown() && moved.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);  // the stall meter ticks every 1 ms
    std::printf("jump %d to %d of %d: in view shown after %.0f ms\n", jump + 1, target, bar->maximum(),
                double(moved.nsecsElapsed()) / 1e6);
  }
  if (jumps > 0)
    std::printf("longest UI stall during the jumps %.1f ms, most UI-thread work between ticks %.1f ms\n",
                jumpStalls.LongestMs(), jumpStalls.LongestWorkMs());
  std::printf("memory after the jumps %.0f MiB resident\n", ResidentMiB());
  return 0;
}
