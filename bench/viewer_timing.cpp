// Times the full-screen viewer on camera photos at 1920 x 1080, offscreen:
//   viewer_timing [--make N [--into DIR] [--no-preview]] [--mode M]
//                 [--decode-only | --held-only | --settings [--interval S]]
//                 [FILE...]
// With --make it first writes N baseline and N progressive 24-megapixel
// JPEGs (6000 x 4000), into a scratch folder or DIR, where they stay, to be
// given to later runs; otherwise it shows the files given. As a camera's,
// they carry an EXIF preview of 160 x 120 (none with --no-preview). Mode is the
// display mode (0 full screen, 1 natural size, 2 fitted; 2 by default).
//
// Three runs over the pictures:
//  - a slide show with a 1 s interval: from the end of each interval to the
//    first step of the transition it starts;
//  - paging by hand with a blank every 1.5 s, as someone looking at each
//    picture would: from the key to the first step;
//  - paging by hand with the blanks one right after the other (each as soon
//    as the previous transition has started): nothing is decoded ahead;
//  - the right arrow held at 10 keys a second over the baseline files, then
//    over the progressive ones: from each key to the first step, and from
//    the last key to the sharp picture.
// Then a zoom step at the screen's scale: from the key to the repainted
// window (the sharper decode past the screen's scale comes from the worker).
// For comparison it also times each file's decode alone for the screen, and
// the quick one (an eighth of the screen) of each kind. --decode-only times
// those decodes alone, --held-only the held keys alone. --settings runs the
// slide show alone under each combination of the slide-show settings that
// changes what happens at the end of an interval (an effect at random, one
// effect, a cut; the album's order or shuffled rounds started again, past
// the rounds' seam; the details line), from the interval's end to the first
// step, or for a cut to the new picture whole on the surface, at an
// interval of S seconds (1 by default); and times making a shuffled show of
// 10,000 pictures.
#include "display/planydec.h"
#include "display/winbmpex.h"
#include "shell/Application.h"

#include "camera_photo.h"
#include "slideshow/ShowPic.h"
#include "transitions/Switchpic.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr QSize Screen(1920, 1080);

// The viewer as the main window makes it, seeing the first step of each
// change come: the engine calls the viewer's SurfaceChanged on its thread.
class ProbedViewer : public TFullScr {
public:
  using TFullScr::TFullScr;
  void SurfaceChanged(const QRect& area) override
  {
    qint64 none = 0;
    m_FirstStep.compare_exchange_strong(none, m_Clock.nsecsElapsed());
    TFullScr::SurfaceChanged(area);
  }

  // From now to the first step of the next transition.
  void Arm()
  {
    m_FirstStep = 0;
    m_Clock.start();
  }
  double FirstStepMs() const { return double(m_FirstStep.load()) / 1e6; }

private:
  QElapsedTimer m_Clock;
  std::atomic<qint64> m_FirstStep = 0;
};

void Wait(int ms)
{
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

template <typename Condition>
void WaitFor(Condition condition)
{
  QElapsedTimer clock;
  clock.start();
  while (!condition() && clock.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

double Median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void Report(const char* what, const std::vector<double>& ms)
{
  std::printf("%s: median %.1f ms, worst %.1f ms over %zu\n", what, Median(ms),
              ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()), ms.size());
}

// A viewer as the main window makes it, at the benchmark's screen size.
struct Viewing {
  Viewing(const std::vector<std::string>& pictures, bool autoPlay, int mode,
          const SlideShowSettings& settings = SlideShowSettings{}, int seconds = 1)
    : viewer(pictures, 0, autoPlay, seconds, mode, settings, nullptr), probe(viewer)
  {
    // Sized before it shows, as a screen of that size would size it.
    viewer.setWindowState(Qt::WindowNoState);
    viewer.setGeometry(QRect(QPoint(0, 0), Screen));
    viewer.show();
    Wait(200);
  }
  ~Viewing() { viewer.close(); }
  void Key(Qt::Key key = Qt::Key_Space)
  {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
    probe.Arm();
    QCoreApplication::sendEvent(&viewer, &press);
  }
  bool TransitionRunning() { return viewer.Transitions().TransitionRunning(); }
  ProbedViewer viewer;
  ProbedViewer& probe;
};

// The slide show under one combination of the settings, over two rounds
// of the pictures: from each interval's end to the change on the surface.
std::vector<double> SlideShowUnder(const std::vector<std::string>& files, int mode, const SlideShowSettings& settings,
                                   int seconds)
{
  std::vector<double> ms;
  Viewing viewing(files, true, mode, settings, seconds);
  QElapsedTimer cut;
  QObject::disconnect(viewing.viewer.SwitchTimer, nullptr, &viewing.viewer, nullptr);
  QObject::connect(viewing.viewer.SwitchTimer, &QTimer::timeout, [&] {
    viewing.probe.Arm();
    cut.start();
    viewing.viewer.SwitchTimerTimer();
    // A cut puts the new picture whole on the surface before it returns.
    if (!viewing.TransitionRunning())
      ms.push_back(double(cut.nsecsElapsed()) / 1e6);
  });
  const std::size_t changes = settings.atEnd == ShowEnd::StartAgain ? 2 * files.size() : files.size() - 1;
  while (ms.size() < changes) {
    const std::size_t before = ms.size();
    QElapsedTimer limit;
    limit.start();
    WaitFor([&] { return ms.size() > before || viewing.TransitionRunning(); });
    if (viewing.TransitionRunning()) {
      WaitFor([&] { return viewing.probe.FirstStepMs() > 0; });
      ms.push_back(viewing.probe.FirstStepMs());
      WaitFor([&] { return !viewing.TransitionRunning(); });
    }
    if (limit.elapsed() >= 20000 + 1000 * seconds)
      break;
  }
  return ms;
}

void SettingsRuns(const std::vector<std::string>& files, int mode, int seconds)
{
  struct Combination {
    const char* name;
    TransitionChoice transitions;
    bool shuffledAgain;
    bool details;
  };
  const Combination combinations[] = {
    {"random effect, album order, end message", TransitionChoice::AllRandom, false, false},
    {"random effect, shuffled rounds, details", TransitionChoice::AllRandom, true, true},
    {"one effect, shuffled rounds", TransitionChoice::One, true, false},
    {"cut, album order, end message", TransitionChoice::None, false, false},
    {"cut, shuffled rounds, details", TransitionChoice::None, true, true},
  };
  for (const Combination& c : combinations) {
    SlideShowSettings settings;
    settings.transitions = c.transitions;
    settings.oneTransition = 12;
    settings.shuffled = c.shuffledAgain;
    settings.atEnd = c.shuffledAgain ? ShowEnd::StartAgain : ShowEnd::Message;
    settings.showDetails = c.details;
    Report(c.name, SlideShowUnder(files, mode, settings, seconds));
  }
  std::vector<std::string> many;
  for (int i = 0; i < 10000; ++i)
    many.push_back(files[std::size_t(i) % files.size()]);
  std::vector<double> making;
  for (int round = 0; round < 5; ++round) {
    SlideShowSettings settings;
    settings.shuffled = true;
    settings.atEnd = ShowEnd::StartAgain;
    QElapsedTimer clock;
    clock.start();
    TFullScr viewer(many, 0, true, 1, mode, settings, nullptr);
    making.push_back(double(clock.nsecsElapsed()) / 1e6);
  }
  Report("a shuffled show of 10,000 pictures made (two rounds drawn)", making);
}

}  // namespace

int main(int argc, char** argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication application(argc, argv);
  int make = 0;
  int mode = 2;
  int seconds = 1;
  bool decodeOnly = false;
  bool heldOnly = false;
  bool settingsOnly = false;
  QSize preview(160, 120);
  QString into;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--make") == 0 && i + 1 < argc)
      make = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--into") == 0 && i + 1 < argc)
      into = QString::fromLocal8Bit(argv[++i]);
    else if (std::strcmp(argv[i], "--no-preview") == 0)
      preview = QSize();
    else if (std::strcmp(argv[i], "--decode-only") == 0)
      decodeOnly = true;
    else if (std::strcmp(argv[i], "--held-only") == 0)
      heldOnly = true;
    else if (std::strcmp(argv[i], "--settings") == 0)
      settingsOnly = true;
    else if (std::strcmp(argv[i], "--interval") == 0 && i + 1 < argc)
      seconds = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--mode") == 0 && i + 1 < argc)
      mode = std::atoi(argv[++i]);
    else
      files.emplace_back(argv[i]);
  }
  QTemporaryDir scratch;
  if (make > 0) {
    std::printf("making %d baseline and %d progressive JPEGs of 6000 x 4000...\n", make, make);
    for (int i = 0; i < make; ++i)
      for (const bool progressive : {false, true}) {
        const QString name = QStringLiteral("%1_%2.jpg").arg(progressive ? "prog" : "base").arg(i);
        const QString file = (into.isEmpty() ? scratch.path() : into) + QLatin1Char('/') + name;
        MakeCameraPhoto(file, i * 2 + int(progressive), progressive, preview);
        files.push_back(file.toStdString());
      }
  }
  if (files.size() < 2) {
    std::fprintf(stderr, "usage: viewer_timing [--make N] [--mode M] FILE FILE...\n");
    return 2;
  }
  std::printf("%zu pictures on %d x %d, display mode %d\n", files.size(), Screen.width(), Screen.height(), mode);

  if (settingsOnly) {
    SettingsRuns(files, mode, seconds);
    return 0;
  }

  // Each file's decodes alone, the screen-sized one and the quick one the
  // viewer makes when nothing was read ahead.
  std::vector<double> decodes[2];
  std::vector<double> quick[2];
  for (const std::string& file : files) {
    PLWinBmpEx bitmap;
    const auto time = [&](const PLReduceWish& wish) {
      QElapsedTimer clock;
      clock.start();
      PLAnyPicDecoder::DecodeFile(file, bitmap, wish);
      return double(clock.nsecsElapsed()) / 1e6;
    };
    try {
      const bool progressive = file.find("prog_") != std::string::npos;
      decodes[progressive].push_back(time(PLReduceWish{{Screen.width(), Screen.height()}, 1, mode == 0}));
      quick[progressive].push_back(time(PLReduceWish{{Screen.width() / 8, Screen.height() / 8}, 1}));
    } catch (const std::exception& error) {
      std::printf("%s: %s\n", file.c_str(), error.what());
    }
  }
  const auto reportDecodes = [&] {
    Report("the screen-sized decode alone, baseline", decodes[0]);
    Report("the screen-sized decode alone, progressive", decodes[1]);
    Report("the quick decode alone, baseline", quick[0]);
    Report("the quick decode alone, progressive", quick[1]);
  };
  if (decodeOnly) {
    reportDecodes();
    return 0;
  }

  std::vector<double> slideShow;
  if (!heldOnly) {
    Viewing viewing(files, true, mode);
    // The interval's end is taken where the timer fires, before the viewer
    // hears of it.
    QObject::disconnect(viewing.viewer.SwitchTimer, nullptr, &viewing.viewer, nullptr);
    QObject::connect(viewing.viewer.SwitchTimer, &QTimer::timeout, [&] {
      viewing.probe.Arm();
      viewing.viewer.SwitchTimerTimer();
    });
    for (std::size_t step = 1; step < files.size(); ++step) {
      WaitFor([&] { return viewing.viewer.CurrentIndex == int(step) && viewing.TransitionRunning(); });
      WaitFor([&] { return viewing.probe.FirstStepMs() > 0; });
      slideShow.push_back(viewing.probe.FirstStepMs());
      std::printf("slide show: interval end to first step %-40s %7.1f ms\n", files[step].c_str(), slideShow.back());
      WaitFor([&] { return !viewing.TransitionRunning(); });
    }
  }

  std::vector<double> paced;
  std::vector<double> pressed;
  for (const int pauseMs : {1500, 0}) {
    if (heldOnly)
      break;
    Viewing viewing(files, false, mode);
    for (std::size_t step = 1; step < files.size(); ++step) {
      Wait(pauseMs);
      viewing.Key();
      WaitFor([&] { return viewing.probe.FirstStepMs() > 0; });
      (pauseMs ? paced : pressed).push_back(viewing.probe.FirstStepMs());
      std::printf("by hand, %4d ms between keys: key to first step %-30s %7.1f ms\n", pauseMs, files[step].c_str(),
                  viewing.probe.FirstStepMs());
    }
  }

  // Held keys, 10 a second, over the files of one kind.
  struct Held {
    std::vector<double> firstSteps;
    std::vector<double> sharpAfterLast;
  };
  Held held[2];
  for (const bool progressive : {false, true}) {
    std::vector<std::string> kind;
    for (const std::string& file : files)
      if ((file.find("prog_") != std::string::npos) == progressive)
        kind.push_back(file);
    if (kind.size() < 2)
      continue;
    for (int round = 0; round < 3; ++round) {
      Viewing viewing(kind, false, mode);
      WaitFor([&] { return viewing.viewer.Sharp(); });
      Wait(1500);  // the read-ahead of the second picture is over
      // Start on a picture whose neighbour was not read ahead.
      viewing.Key(Qt::Key_End);
      WaitFor([&] { return viewing.viewer.Sharp(); });
      Wait(300);
      QElapsedTimer lastKey;
      for (std::size_t step = 0; step + 1 < kind.size(); ++step) {
        QElapsedTimer clock;
        clock.start();
        viewing.Key(Qt::Key_Left);
        lastKey.start();
        WaitFor([&] { return viewing.probe.FirstStepMs() > 0 || clock.elapsed() >= 100; });
        held[progressive].firstSteps.push_back(viewing.probe.FirstStepMs() > 0 ? viewing.probe.FirstStepMs()
                                                                               : double(clock.elapsed()));
        while (clock.elapsed() < 100)
          QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      }
      WaitFor([&] { return viewing.viewer.Sharp(); });
      held[progressive].sharpAfterLast.push_back(double(lastKey.nsecsElapsed()) / 1e6);
    }
  }

  // A zoom step at the screen's scale, in and out again, from the key to
  // the repainted window.
  std::vector<double> zoomSteps;
  if (!heldOnly) {
    Viewing viewing(files, false, mode);
    for (std::size_t step = 0; step < files.size(); ++step) {
      WaitFor([&] { return viewing.viewer.Sharp() && !viewing.TransitionRunning(); });
      for (const Qt::Key key : {Qt::Key_Plus, Qt::Key_Minus, Qt::Key_0}) {
        QElapsedTimer clock;
        clock.start();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString());
        QCoreApplication::sendEvent(&viewing.viewer, &press);
        viewing.viewer.repaint();
        if (key != Qt::Key_0)
          zoomSteps.push_back(double(clock.nsecsElapsed()) / 1e6);
      }
      viewing.Key(Qt::Key_Right);
    }
  }

  Report("slide show, interval end to first step", slideShow);
  Report("by hand, 1.5 s between keys, key to first step", paced);
  Report("by hand, keys one after another, key to first step", pressed);
  reportDecodes();
  Report("held key 10/s, baseline: key to first step", held[0].firstSteps);
  Report("held key 10/s, baseline: last key to sharp picture", held[0].sharpAfterLast);
  Report("held key 10/s, progressive: key to first step", held[1].firstSteps);
  Report("held key 10/s, progressive: last key to sharp picture", held[1].sharpAfterLast);
  Report("zoom step at the screen's scale: key to repaint", zoomSteps);
  return 0;
}
