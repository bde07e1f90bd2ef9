// Times a copy into a new album's folder through the add-pictures dialog,
// offscreen:
//   copy_timing [--count N] [--kib K]
// writes N files of K KiB (500 of 300 KiB unless told) to a scratch folder,
// chooses them all in the dialog and presses Create; the new-album dialog is
// answered with copying into a folder beside them. Prints how long the whole
// commit took, and the longest stretch the UI thread did not get round to a
// 1 ms timer meanwhile: the longest the window could not repaint. For
// comparison it first measures the machine's own floor: the same 1 ms timer
// for two seconds beside one busy thread that is not ours.
#include "catalogue/Albumdb.h"
#include "dialogs/FileBrowser.h"
#include "dialogs/NewDlg.h"
#include "dialogs/addpicdlg.h"
#include "shell/Application.h"
#include "stall_meter.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

int main(int argc, char** argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication application(argc, argv);
  int count = 500;
  int kib = 300;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--count") == 0)
      count = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--kib") == 0)
      kib = std::atoi(argv[i + 1]);
  }
  if (count <= 0 || kib <= 0) {
    std::fprintf(stderr, "usage: copy_timing [--count N] [--kib K]\n");
    return 2;
  }

  // On the disk of the program's folder, not in memory: the flushes count.
  QTemporaryDir scratch(QDir::currentPath() + QStringLiteral("/copy_timing-XXXXXX"));
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch.path());
  const QString sources = scratch.path() + QStringLiteral("/camera");
  const QString album = scratch.path() + QStringLiteral("/album");
  QDir().mkpath(sources);
  std::mt19937 random(7);
  QByteArray bytes(kib * 1024, Qt::Uninitialized);
  for (int i = 0; i < count; ++i) {
    for (char& byte : bytes)
      byte = char(random());
    QFile file(sources + QStringLiteral("/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
      return 1;
    }
  }

  const double floorMs = MachineFloorMs();
  AlbumDB catalogue(scratch.path().toStdString());
  catalogue.OpenCatalogue();

  TAddPictureDlg dialog(nullptr, catalogue);
  dialog.SetTargetAlbum({});
  dialog.setModal(true);
  dialog.show();
  dialog.DirectoryListBox->SetDirectory(sources);
  for (int row = 0; row < dialog.FileListBox->count(); ++row)
    dialog.SelectedList->addItem(sources + '/' + dialog.FileListBox->item(row)->text());
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 300)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

  // Answers the new-album dialog as soon as it shows.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      auto* namer = qobject_cast<TNewAlbumDlg*>(window);
      if (!namer || !namer->isVisible())
        continue;
      answer.stop();
      namer->Name->setText(QStringLiteral("timing"));
      namer->checkboxCopyFile->click();
      namer->Location->setText(album);
      namer->BtnOK->click();
      return;
    }
  });
  answer.start(5);

  StallMeter stalls;
  QElapsedTimer clock;
  clock.start();
  dialog.Create->click();
  const double seconds = double(clock.nsecsElapsed()) / 1e9;

  const int recorded = int(catalogue.Pictures("timing").size());
  const int copied = int(QDir(album).entryList(QDir::Files | QDir::Hidden).size());
  std::printf("%d files of %d KiB: copied %d, recorded %d, in %.2f s (%.0f files/s, %.0f MiB/s)\n", count, kib, copied,
              recorded, seconds, count / seconds, count * kib / 1024.0 / seconds);
  std::printf("longest UI stall %.1f ms (this machine's floor beside one busy thread: %.1f ms)\n", stalls.LongestMs(),
              floorMs);
  return recorded == count && copied == count ? 0 : 1;
}
