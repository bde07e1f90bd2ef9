// Times the main window's picture list on a large album, offscreen:
//   picturelist_timing [--count N] FILE...
// makes an album of N entries (the files repeated in turn) in a scratch
// catalogue, lists it, and while the thumbnails arrive scrolls the list a
// little every 100 ms once the first screen is complete, as a user browsing
// would. Prints how long FillPictureList took, when the first screen was
// complete (checked every 10 ms), how long until every thumbnail had arrived, the
// longest stretch the UI thread did not get round to a 1 ms timer, and the
// program's memory once all had arrived. For comparison it first measures
// the machine's own floor: the same 1 ms timer for two seconds beside one
// busy thread that is not ours (on a shared virtual machine this alone can
// miss the timer by 100 ms). Thumbnails go through the shared cache of
// $XDG_CACHE_HOME: point it at an empty folder to time a first open, and run
// again with the same folder to time a reopen.
#include "catalogue/Albumdb.h"
#include "shell/Application.h"
#include "shell/LoadImage.h"
#include "shell/Main.h"
#include "stall_meter.h"

#include <QElapsedTimer>
#include <QListWidget>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

}  // namespace

int main(int argc, char** argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication application(argc, argv);
  int count = 10000;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc)
      count = std::atoi(argv[++i]);
    else
      files.emplace_back(argv[i]);
  }
  if (files.empty() || count <= 0) {
    std::fprintf(stderr, "usage: picturelist_timing [--count N] FILE...\n");
    return 2;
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
  for (int i = 0; i < count; ++i)
    catalogue.AppendPicture(files[std::size_t(i) % files.size()].c_str());
  catalogue.SelectAlbum("timing");

  QElapsedTimer clock;
  clock.start();
  form.FillPictureList();
  const double fillSeconds = double(clock.nsecsElapsed()) / 1e9;

  // The first screen: the items in view before any scrolling.
  form.ListView->doItemsLayout();
  std::vector<TPictureItem*> firstScreen;
  for (int row = 0; row < form.ListView->count(); ++row) {
    QListWidgetItem* item = form.ListView->item(row);
    if (!form.ListView->viewport()->rect().intersects(form.ListView->visualItemRect(item)))
      break;
    firstScreen.push_back(static_cast<TPictureItem*>(item));
  }
  StallMeter stalls;
  double firstScreenSeconds = 0;
  QTimer scroller;
  auto firstScreenComplete = [&] {
    if (firstScreenSeconds == 0 && std::all_of(firstScreen.begin(), firstScreen.end(),
                                               [](const TPictureItem* item) { return item->ImageIndex() != 0; }))
      firstScreenSeconds = double(clock.nsecsElapsed()) / 1e9;
    return firstScreenSeconds != 0;
  };
  QObject::connect(&scroller, &QTimer::timeout, [&] {
    if (!firstScreenComplete())
      return;
    QScrollBar* bar = form.ListView->verticalScrollBar();
    bar->setValue(bar->value() + bar->singleStep() * 3);
  });
  scroller.start(100);
  QTimer done;
  QObject::connect(&done, &QTimer::timeout, [&] {
    firstScreenComplete();
    if (LoadingCount == 0)
      application.quit();
  });
  done.start(10);
  application.exec();
  const double loadSeconds = double(clock.nsecsElapsed()) / 1e9;

  std::printf(
    "%d pictures: listed in %.3f s; first screen (%zu) by %.1f s; all thumbnails in %.1f s (%.0f pictures/s)\n", count,
    fillSeconds, firstScreen.size(), firstScreenSeconds, loadSeconds, count / loadSeconds);
  std::printf("longest UI stall %.1f ms (this machine's floor beside one busy thread: %.1f ms); memory with every "
              "thumbnail %.0f MiB resident, peak %.0f MiB\n",
              stalls.LongestMs(), floorMs, ResidentMiB(), PeakMiB());
  return 0;
}
