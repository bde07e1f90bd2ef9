// Times the album changes the user shapes on a large album in the main
// window, offscreen, each with its catalogue write and syncs:
//   album_edits_timing [--count N] [--selected K] [--rounds R] DIR
// lists an album of N pictures (hard links in DIR to one small picture, made
// when missing; TMPDIR's disk holds the catalogue, so point it at a real
// disk) and, R times, moves K selected pictures (every N/K-th) to the start,
// undoes the move, sorts by file name descending (the keys read on a worker)
// and undoes the sort, removes the K selected pictures after one question
// answered at once, and undoes the removal (the album listed again). For
// each it prints the median and worst time from the command to the list
// showing its result and the longest stall of a 1 ms timer on the UI thread
// meanwhile, beside the machine's own stall floor.
#include "catalogue/Albumdb.h"
#include "shell/Application.h"
#include "shell/Main.h"
#include "stall_meter.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

std::vector<std::string> MakeLinks(const std::string& folder, int count)
{
  std::filesystem::create_directories(folder);
  const std::string picture = folder + "/picture.png";
  if (!std::filesystem::exists(picture)) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(qRgb(90, 140, 200));
    image.save(QString::fromStdString(picture), "PNG");
  }
  std::vector<std::string> names;
  char name[32];
  for (int i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "/IMG_%06d.png", i);
    names.push_back(folder + name);
    std::error_code error;
    if (!std::filesystem::exists(names.back(), error))
      std::filesystem::create_hard_link(picture, names.back());
  }
  return names;
}

void Settle(int ms)
{
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Runs the event loop until done() holds.
void WaitFor(const std::function<bool()>& done)
{
  while (!done())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Figures {
  std::vector<double> ms, stallMs;
};

double Median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication application(argc, argv);
  int count = 10000, selected = 1000, rounds = 5;
  std::string folder;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc)
      count = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--selected") == 0 && i + 1 < argc)
      selected = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
      rounds = std::atoi(argv[++i]);
    else
      folder = argv[i];
  }
  if (folder.empty() || count <= 0 || selected <= 0 || selected > count) {
    std::fprintf(stderr, "usage: album_edits_timing [--count N] [--selected K] [--rounds R] DIR\n");
    return 2;
  }
  const std::vector<std::string> album = MakeLinks(folder, count);
  const double floorMs = MachineFloorMs();

  QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/album-edits-XXXXXX"));
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch.path());
  qputenv("XDG_CACHE_HOME", (scratch.path() + QStringLiteral("/cache")).toUtf8());
  AlbumDB catalogue(scratch.path().toStdString());
  TMainForm form(catalogue);
  form.resize(1024, 768);
  form.show();
  Settle(300);
  catalogue.AddAlbum("timing");
  catalogue.AppendPictures(album);
  catalogue.SelectAlbum("timing");
  form.FillPictureList();
  TPictureGrid* list = form.ListView;
  WaitFor([&] { return !list->Filling() && list->LoadingCount() == 0; });
  Settle(200);
  std::printf("%d pictures listed\n", list->Count());
  std::fflush(stdout);

  const int step = count / selected;
  const auto selectEvery = [&] {
    list->selectionModel()->clear();
    QItemSelection selection;
    for (int row = 0; row < count && int(selection.size()) < selected; row += step)
      selection.select(list->Model().index(row), list->Model().index(row));
    list->selectionModel()->select(selection, QItemSelectionModel::Select);
  };
  // The question of Delete picture is answered as soon as it shows; the
  // removal is timed from that answer.
  QElapsedTimer clock;
  QTimer answerer;
  QObject::connect(&answerer, &QTimer::timeout, [&] {
    for (QWidget* window : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible() && box->button(QMessageBox::Yes)) {
        clock.restart();
        box->button(QMessageBox::Yes)->click();
      }
  });
  answerer.start(1);

  std::map<std::string, Figures> figures;
  const char* const order[] = {"move", "undo move", "sort", "undo sort", "remove", "undo remove"};
  const auto timed = [&](const char* what, const std::function<void()>& command, const std::function<bool()>& shown) {
    Settle(100);
    StallMeter stalls;
    clock.start();
    command();
    WaitFor(shown);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    QCoreApplication::processEvents();
    figures[what].ms.push_back(ms);
    figures[what].stallMs.push_back(stalls.LongestMs());
    std::printf("  %-12s %7.1f ms, longest stall %6.1f ms\n", what, ms, stalls.LongestMs());
    std::fflush(stdout);
  };
  const auto listed = [&](int rows) { return [&, rows] { return !list->Filling() && list->Count() == rows; }; };
  for (int round = 0; round < rounds; ++round) {
    selectEvery();
    std::vector<int> rows = list->SelectedRows();
    const std::string firstMoved = list->Data(rows.back()).PicturePath;
    timed(
      "move", [&] { form.ListViewMove(rows, 0); },
      [&] { return list->Data(int(rows.size()) - 1).PicturePath == firstMoved; });
    timed(
      "undo move", [&] { form.EditUndo->trigger(); }, [&] { return list->Data(0).PicturePath == album[0]; });
    timed(
      "sort", [&] { form.SortClick(PictureSortKey::FileName, true); },
      [&] { return list->Data(0).PicturePath == album.back(); });
    timed(
      "undo sort", [&] { form.EditUndo->trigger(); }, [&] { return list->Data(0).PicturePath == album[0]; });
    selectEvery();
    timed(
      "remove", [&] { form.DelPictureClick(); }, listed(count - selected));
    timed(
      "undo remove", [&] { form.EditUndo->trigger(); }, listed(count));
    // The stack is left empty, so that each round starts as the first.
    form.UndoStack->clear();
  }

  std::printf("%d pictures, %d selected, %d rounds; machine stall floor %.1f ms\n", count, selected, rounds, floorMs);
  for (const char* what : order) {
    const Figures& f = figures[what];
    std::printf("%-12s median %7.1f ms  worst %7.1f ms  longest stall median %6.1f ms  worst %6.1f ms\n", what,
                Median(f.ms), *std::max_element(f.ms.begin(), f.ms.end()), Median(f.stallMs),
                *std::max_element(f.stallMs.begin(), f.stallMs.end()));
  }
  return 0;
}
