// Times animations in the full-screen viewer at 1920 x 1080, offscreen:
//   animation_timing [--seconds S] [--frames N] [--only timing|memory]
// Two runs, on animations it writes into a scratch folder first:
//  - a 1920 x 1080 animated WebP of 90 lossy frames at 30 frames a second
//    (a textured scene the camera pans across, so that every frame is
//    decoded whole), played for S seconds (10 by default): how
//    late each frame reaches the surface after it was due (the median, the
//    90th percentile, the worst), how many frames were shown of those due,
//    and the processor time the whole program took per second of playing
//    (1.0 is one core);
//  - a GIF of N frames (2,000 by default) on a 1920 x 1080 canvas, each a
//    small patch that moves, 20 ms apiece: the memory the process holds
//    (resident) after its first frame, the most it held while the rest
//    played, and the difference, beside one frame's size.
#include "display/AnimationPlayer.h"
#include "display/frames/FrameSource.h"
#include "slideshow/ShowPic.h"

#include "gif_animation_fixture.h"
#include "webp_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int Width = 1920, Height = 1080;

// This thread's processor time: what a decode costs whatever else runs.
double ThreadCpuSeconds()
{
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double CpuSeconds()
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long ResidentBytes()
{
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

void Save(const std::string& path, const std::vector<uint8_t>& bytes)
{
  std::ofstream(path, std::ios::binary)
    .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A textured landscape the camera pans across, 8 pixels a frame, with a
// ball that crosses it: every pixel changes from one frame to the next, as
// in a clip from a phone, so that every frame is decoded whole.
std::vector<uint8_t> SceneWebp(int frames)
{
  std::vector<RgbaFill> fills;
  for (int f = 0; f < frames; ++f)
    fills.push_back([f, frames](int x, int y, uint8_t* p) {
      const int bx = Width * f / frames, by = Height / 2 + int(200 * std::sin(f * 0.2));
      const int dx = x - bx, dy = y - by;
      const int u = x + 8 * f;
      const unsigned hash = (unsigned(u) * 2654435761u) ^ (unsigned(y) * 40503u * 2246822519u);
      const int grain = int((hash >> 24) % 48) - 24;
      const int wave = int(40 * std::sin(u * 0.05) * std::cos(y * 0.04));
      const auto clamp = [](int v) { return uint8_t(std::clamp(v, 0, 255)); };
      if (dx * dx + dy * dy < 120 * 120) {
        p[0] = clamp(230 + grain / 2), p[1] = clamp(60 + grain / 2), p[2] = 40;
      } else {
        p[0] = clamp(40 + y * 100 / Height + wave + grain);
        p[1] = clamp(90 + y * 80 / Height + wave / 2 + grain);
        p[2] = clamp(200 - y * 120 / Height - wave + grain);
      }
      p[3] = 255;
    });
  WebPAnimEncoderOptions animOptions;
  WebPAnimEncoderOptionsInit(&animOptions);
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(Width, Height, &animOptions);
  WebPConfig config;
  WebPConfigInit(&config);
  config.quality = 75;
  config.method = 0;
  int timestamp = 0;
  for (const RgbaFill& fill : fills) {
    webp_fixture::Picture picture(Width, Height, fill, false);
    WebPAnimEncoderAdd(encoder, picture.Get(), timestamp, &config);
    timestamp += 33;
  }
  WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
  WebPData data;
  WebPDataInit(&data);
  WebPAnimEncoderAssemble(encoder, &data);
  std::vector<uint8_t> bytes(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  return bytes;
}

std::vector<uint8_t> LongGif(int frames)
{
  GifAnimation a{Width, Height, {{20, 40, 90}, {250, 200, 30}, {255, 255, 255}}, 0, {}};
  a.frames.push_back({0, 0, Width, Height, DISPOSE_DO_NOT, 2, -1, [](int, int) { return 0; }});
  for (int f = 1; f < frames; ++f) {
    const int x = (f * 37) % (Width - 64), y = (f * 23) % (Height - 64);
    a.frames.push_back({x, y, 64, 64, DISPOSE_BACKGROUND, 2, -1, [](int px, int) { return 1 + (px / 8) % 2; }});
  }
  return EncodeGifAnimation(a);
}

double Percentile(std::vector<double> values, double p)
{
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

TFullScr* MakeViewer(const std::string& path)
{
  SlideShowSettings settings;
  settings.transitions = TransitionChoice::None;
  auto* viewer = new TFullScr({path}, 0, false, 3, int(PictureDisplayMode::FitVisible), settings, nullptr);
  viewer->setGeometry(0, 0, Width, Height);
  return viewer;
}

void TimeWebp(const std::string& path, std::size_t fileBytes, int seconds)
{
  TFullScr* viewer = MakeViewer(path);
  std::vector<double> lateMs;
  double cpuAtFirst = 0;
  QElapsedTimer wall;
  // Connected after the viewer's own handler: the frame is on the surface.
  QObject::connect(&viewer->Animation(), &AnimationPlayer::FrameShown, viewer, [&] {
    const auto now = AnimationPlayer::Clock::now();
    if (lateMs.empty() && !wall.isValid()) {
      wall.start();
      cpuAtFirst = CpuSeconds();
      lateMs.push_back(0);
      return;
    }
    lateMs.push_back(std::chrono::duration<double, std::milli>(now - viewer->Animation().DueAt()).count());
    if (wall.elapsed() >= seconds * 1000)
      viewer->close();
  });
  QTimer::singleShot(0, viewer, [viewer] { viewer->show(); });
  viewer->exec();
  const double elapsed = double(wall.elapsed()) / 1000;
  const double cpu = CpuSeconds() - cpuAtFirst;
  lateMs.erase(lateMs.begin());
  std::printf("1080p WebP at 30 fps (file %.1f MB), %.1f s: %zu frames shown of %d due\n",
              double(fileBytes) / (1024.0 * 1024.0), elapsed, lateMs.size(), int(elapsed * 1000 / 33));
  std::printf("  late after due: median %.2f ms, 90th percentile %.2f ms, worst %.2f ms\n", Percentile(lateMs, 0.5),
              Percentile(lateMs, 0.9), Percentile(lateMs, 1.0));
  std::printf("  processor: %.2f cores (%.2f s over %.2f s)\n", cpu / elapsed, cpu, elapsed);
  delete viewer;
  // The worker's share alone, in processor time, which a busy machine
  // leaves as it is: one loop's frames decoded one after the other.
  std::ifstream in(path, std::ios::binary);
  std::unique_ptr<FrameSource> source =
    OpenFrames(std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  PLBmp frame;
  int delay = 0, decoded = 0;
  const double start = ThreadCpuSeconds();
  while (source && source->Next(frame, delay))
    ++decoded;
  const double perFrame = (ThreadCpuSeconds() - start) / std::max(decoded, 1);
  std::printf("  decoding alone: %.1f ms of processor time a frame, %.2f cores at 30 frames a second\n",
              perFrame * 1000, perFrame * 30);
}

void MeasureMemory(const std::string& path, int frames, std::size_t fileBytes)
{
  TFullScr* viewer = MakeViewer(path);
  long first = 0, most = 0;
  int shown = 0;
  QObject::connect(&viewer->Animation(), &AnimationPlayer::FrameShown, viewer, [&] {
    const long now = ResidentBytes();
    if (++shown == 1)
      first = now;
    most = std::max(most, now);
  });
  QObject::connect(&viewer->Animation(), &AnimationPlayer::LoopEnded, viewer, [viewer] { viewer->close(); });
  QTimer::singleShot(0, viewer, [viewer] { viewer->show(); });
  viewer->exec();
  const double mb = 1024.0 * 1024.0;
  std::printf("%d-frame GIF on a %d x %d canvas (file %.1f MB, a frame %.1f MB): %d frames shown\n", frames, Width,
              Height, double(fileBytes) / mb, double(Width) * Height * 4 / mb, shown);
  std::printf("  resident after the first frame %.1f MB, at most %.1f MB: %.1f MB more\n", double(first) / mb,
              double(most) / mb, double(most - first) / mb);
  delete viewer;
}

}  // namespace

int main(int argc, char** argv)
{
  QApplication app(argc, argv);
  int seconds = 10, frames = 2000;
  std::string only;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0)
      seconds = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--frames") == 0)
      frames = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--only") == 0)
      only = argv[i + 1];
  }
  QTemporaryDir folder;
  if (only != "memory") {
    const std::string webp = folder.filePath(QStringLiteral("scene.webp")).toStdString();
    const std::vector<uint8_t> bytes = SceneWebp(90);
    Save(webp, bytes);
    TimeWebp(webp, bytes.size(), seconds);
  }
  if (only != "timing") {
    const std::string gif = folder.filePath(QStringLiteral("long.gif")).toStdString();
    const std::vector<uint8_t> bytes = LongGif(frames);
    Save(gif, bytes);
    MeasureMemory(gif, frames, bytes.size());
  }
  return 0;
}
