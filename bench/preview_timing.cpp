// Times the add-pictures dialog's preview on camera photos, offscreen:
//   preview_timing [--make N] [FILE...]
// With --make it first writes N 24-megapixel JPEGs (6000 x 4000) to a
// scratch folder; otherwise the files' folder is browsed (all files must be
// in one folder). The dialog shows the folder; the down-arrow key moves
// through the file list one key right after the other, then the up-arrow
// key moves back with a pause between keys, which lets the preview decode
// the next file ahead. Each step is timed from the key until the preview
// has been painted. For comparison it also times each file's decode alone,
// with the preview's reduction and without it. Prints every step with the
// file's size, and the medians and the worst step.
#include "catalogue/Albumdb.h"
#include "dialogs/FileBrowser.h"
#include "dialogs/ImageEx.h"
#include "dialogs/addpicdlg.h"
#include "display/planydec.h"
#include "display/winbmpex.h"
#include "shell/Application.h"

#include "camera_photo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Someone looking at each preview before the next key.
constexpr int PauseMs = 150;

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
  int make = 0;
  QStringList files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--make") == 0 && i + 1 < argc)
      make = std::atoi(argv[++i]);
    else
      files << QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath();
  }
  QTemporaryDir scratch;
  QString folder;
  if (make > 0) {
    folder = scratch.path();
    std::printf("making %d JPEGs of 6000 x 4000...\n", make);
    for (int i = 0; i < make; ++i)
      MakeCameraPhoto(QStringLiteral("%1/IMG_%2.JPG").arg(folder).arg(i + 1, 4, 10, QLatin1Char('0')), i);
  } else if (!files.isEmpty()) {
    folder = QFileInfo(files.first()).path();
  } else {
    std::fprintf(stderr, "usage: preview_timing [--make N] [FILE...]\n");
    return 2;
  }

  // Only the preview is timed: nothing reaches the catalogue, which is never
  // opened.
  AlbumDB catalogue(scratch.path().toStdString());
  TAddPictureDlg dialog(nullptr, catalogue);
  dialog.show();
  dialog.DirectoryListBox->SetDirectory(folder);
  QApplication::processEvents();
  const int count = dialog.FileListBox->count();
  if (count == 0) {
    std::fprintf(stderr, "no pictures in %s\n", qPrintable(folder));
    return 1;
  }
  dialog.FileListBox->setFocus();
  dialog.FileListBox->setCurrentRow(0);
  QApplication::processEvents();

  // One pass through the list with the arrow key, waiting pauseMs between
  // keys as someone looking at each preview would.
  const auto pass = [&](Qt::Key key, int pauseMs) {
    std::vector<double> steps;
    for (int step = 1; step < count; ++step) {
      QElapsedTimer pause;
      pause.start();
      while (pause.elapsed() < pauseMs)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
      QElapsedTimer timer;
      timer.start();
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QApplication::sendEvent(dialog.FileListBox, &press);
      QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
      QApplication::sendEvent(dialog.FileListBox, &release);
      dialog.PrevImage->repaint();
      const double ms = double(timer.nsecsElapsed()) / 1e6;
      steps.push_back(ms);
      const QString file = QDir(folder).filePath(dialog.FileName->text());
      std::printf("key to preview %-16s %s %6.1f MB  %7.1f ms\n", qPrintable(dialog.FileName->text()),
                  qPrintable(dialog.PicInfo->text()), double(QFileInfo(file).size()) / 1e6, ms);
    }
    return steps;
  };
  std::printf("down, one key after another:\n");
  const std::vector<double> held = pass(Qt::Key_Down, 0);
  std::printf("up, %d ms between keys:\n", PauseMs);
  const std::vector<double> paced = pass(Qt::Key_Up, PauseMs);

  std::vector<double> reduced;
  std::vector<double> whole;
  for (int row = 0; row < count; ++row) {
    const QString file = QDir(folder).filePath(dialog.FileListBox->item(row)->text());
    const std::string path = QFile::encodeName(file).toStdString();
    PLWinBmpEx bitmap;
    QElapsedTimer timer;
    try {
      timer.start();
      PLAnyPicDecoder::DecodeFile(path, bitmap,
                                  PLReduceWish{{dialog.PrevImage->width(), dialog.PrevImage->height()}, 2});
      reduced.push_back(double(timer.nsecsElapsed()) / 1e6);
      timer.start();
      PLAnyPicDecoder::DecodeFile(path, bitmap);
      whole.push_back(double(timer.nsecsElapsed()) / 1e6);
    } catch (const std::exception&) {
      continue;
    }
  }
  const auto report = [](const char* what, const std::vector<double>& steps) {
    std::printf("key to preview, %s: median %.1f ms, worst %.1f ms over %zu steps\n", what, Median(steps),
                steps.empty() ? 0 : *std::max_element(steps.begin(), steps.end()), steps.size());
  };
  report("one key after another", held);
  report("paced", paced);
  std::printf("the preview's decode alone: median %.1f ms\n", Median(reduced));
  std::printf("whole decode without reduction: median %.1f ms\n", Median(whole));
  return 0;
}
