// Times how long the windows, and the program, take to go while workers are
// busy with a huge picture, offscreen:
//   quit_timing [--side N]
// writes an N x N (default 10000) grey PNG to a scratch folder, then
//  - in a child process: lists an album of copies of it in the main window,
//    closes the window 300 ms later, while every worker still decodes, and
//    ends as the program does; timed from the close to the process's exit;
//  - the thumbnail loaders and the read-ahead alone: each started on the
//    picture and destroyed 300 ms in;
//  - for comparison, one decode of the picture on this thread: about what
//    waiting for a busy worker would cost.
#include "catalogue/Albumdb.h"
#include "display/PicturePrefetch.h"
#include "platform/Threads.h"
#include "shell/Application.h"
#include "shell/LoadImage.h"
#include "shell/Main.h"

#include <QEventLoop>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start)
{
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs the event loop for a while, so that the workers get going.
void Spin(int ms)
{
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

std::string WriteHugePng(const QString& folder, int side)
{
  QImage image(side, side, QImage::Format_Grayscale8);
  for (int y = 0; y < side; ++y) {
    uchar* line = image.scanLine(y);
    for (int x = 0; x < side; ++x)
      line[x] = uchar((x * 7 + y * 13 + (x * y) % 251) & 0xFF);
  }
  const QString path = folder + QStringLiteral("/huge.png");
  if (!image.save(path, "PNG", 10)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    std::exit(1);
  }
  return path.toStdString();
}

// The child: the program's own end, the window closed while loaders decode.
[[noreturn]] void ProgramEnd(int argc, char** argv, const QString& scratch, const std::vector<std::string>& copies,
                             int report)
{
  {
    TApplication application(argc, argv);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch);
    AlbumDB catalogue(scratch.toStdString() + "/");
    // The window opens the catalogue.
    auto form = std::make_unique<TMainForm>(catalogue);
    form->show();
    catalogue.AddAlbum("huge");
    for (const std::string& copy : copies)
      catalogue.AppendPicture(copy.c_str());
    catalogue.SelectAlbum("huge");
    form->FillPictureList();
    Spin(300);
    const auto closing = Clock::now().time_since_epoch().count();
    if (::write(report, &closing, sizeof closing) != sizeof closing)
      std::_Exit(2);
    form.reset();
  }
  threads::LeaveIfWorkersRemain(0, std::chrono::milliseconds(200));
  std::exit(0);
}

}  // namespace

int main(int argc, char** argv)
{
  int side = 10000;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--side") == 0)
      side = std::atoi(argv[i + 1]);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);

  QTemporaryDir scratch;
  const std::string huge = WriteHugePng(scratch.path(), side);
  const int workers = std::max(1, QThread::idealThreadCount());
  std::vector<std::string> copies;
  for (int i = 0; i < workers; ++i) {
    copies.push_back(scratch.path().toStdString() + "/copy" + std::to_string(i) + ".png");
    std::filesystem::create_hard_link(huge, copies.back());
  }
  std::printf("picture: %d x %d grey PNG, %.1f MB on disk; %d loader threads\n", side, side,
              double(std::filesystem::file_size(huge)) / 1e6, workers);

  // Before this process starts any thread of its own; nothing buffered to
  // be written twice.
  std::fflush(stdout);
  int pipe[2];
  if (::pipe(pipe) != 0)
    return 1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe[0]);
    ProgramEnd(argc, argv, scratch.path(), copies, pipe[1]);
  }
  ::close(pipe[1]);
  Clock::rep closing = 0;
  const bool closed = ::read(pipe[0], &closing, sizeof closing) == sizeof closing;
  int status = 0;
  ::waitpid(child, &status, 0);
  const auto exited = Clock::now();
  if (closed && WIFEXITED(status))
    std::printf(
      "program: window closed to process gone     %8.1f ms\n",
      std::chrono::duration<double, std::milli>(exited.time_since_epoch() - Clock::duration(closing)).count());
  else
    std::printf("program: the child failed (status %d)\n", status);

  TApplication application(argc, argv);
  {
    auto loaders = std::make_unique<TThumbnailLoaders>();
    for (int i = 0; i < workers; ++i)
      loaders->Start(std::uint64_t(i + 1), copies[std::size_t(i)]);
    Spin(300);
    const auto start = Clock::now();
    loaders.reset();
    std::printf("thumbnail loaders destroyed, %d decoding  %8.3f ms\n", workers, MsSince(start));
    const auto left = Clock::now();
    threads::WaitUntilNoneRunning(std::chrono::minutes(5));
    std::printf("  (their workers went on for another       %8.1f ms)\n", MsSince(left));
  }
  {
    auto prefetch = std::make_unique<PicturePrefetch>();
    prefetch->Request(huge);
    Spin(300);
    const auto start = Clock::now();
    prefetch.reset();
    std::printf("read-ahead destroyed while decoding        %8.3f ms\n", MsSince(start));
    const auto left = Clock::now();
    threads::WaitUntilNoneRunning(std::chrono::minutes(5));
    std::printf("  (its worker went on for another          %8.1f ms)\n", MsSince(left));
  }
  {
    const auto start = Clock::now();
    PLBmp bitmap;
    PLAnyPicDecoder::DecodeFile(huge, bitmap);
    std::printf("one whole decode on this thread            %8.1f ms\n", MsSince(start));
  }
  return 0;
}
