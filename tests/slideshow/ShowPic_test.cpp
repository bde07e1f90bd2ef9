// The full-screen viewer: where each display mode puts a picture, the end of
// the album, and the window driven by its keys and timers with the real
// transition engine behind it.
#include "slideshow/ShowPic.h"

#include "platform/Exception.h"

#include "platform/MMTimer.h"
#include "platform/Settings.h"
#include "platform/Texts.h"
#include "platform/Threads.h"

#include "common/stalled_open.h"
#include "common/wait_until.h"
#include "display/exif_fixture.h"
#include "display/jpeg_fixture.h"
#include "display/orientation_cases.h"

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ShowPic_test {

using namespace std::chrono_literals;

namespace {

constexpr QRgb Black = 0xFF000000;
constexpr QRgb Red = 0xFFFF0000;
constexpr QRgb Green = 0xFF00FF00;

// The rectangle covered by pixels of that colour.
QRect Covered(const QImage& image, QRgb colour)
{
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == colour)
        box |= QRect(x, y, 1, 1);
  return box;
}

// Every pixel inside the rectangle has the colour.
bool AllOf(const QImage& image, const QRect& rect, QRgb colour)
{
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x)
      if (image.pixel(x, y) != colour)
        return false;
  return true;
}

class ShowPicTest : public testing::Test {
protected:
  // A picture of one colour with, where given, a block of another.
  std::string Picture(const QString& name, QSize size, QRgb colour, QRect block = {}, QRgb blockColour = Green)
  {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QPainter(&image).fillRect(block, QColor::fromRgb(blockColour));
    const QString path = m_Folder.filePath(name);
    EXPECT_TRUE(image.save(path, name.endsWith(QLatin1String(".jpg")) ? "JPG" : "PNG", 100));
    return path.toStdString();
  }

  std::string Broken(const QString& name)
  {
    const QString path = m_Folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture at all");
    return path.toStdString();
  }

  // A viewer not shown, with a 1024 x 768 client area.
  std::unique_ptr<TFullScr> Offscreen(std::vector<std::string> pictures, int mode, int start = 0)
  {
    auto viewer = std::make_unique<TFullScr>(std::move(pictures), start, false, 3, mode, nullptr);
    viewer->resize(1024, 768);
    viewer->FormResize();
    return viewer;
  }

  // Shows the viewer as the main window does, runs act inside its modal
  // loop and closes it with ESC if act leaves it open.
  void Run(TFullScr& viewer, const std::function<void()>& act)
  {
    // From a timer, not a posted call: events posted while a posted call
    // runs wait for it to end, and the window's own would never come.
    QTimer::singleShot(1, [&] {
      act();
      if (viewer.isVisible())
        Key(viewer, Qt::Key_Escape, QStringLiteral("\x1b"));
    });
    viewer.exec();
  }

  static void Key(TFullScr& viewer, Qt::Key key, const QString& text)
  {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(&viewer, &press);
  }

  static bool Showing(TFullScr& viewer, QRgb colour)
  {
    return WaitUntil([&] {
      const QImage surface = viewer.Surface();
      return !surface.isNull() && AllOf(surface, surface.rect(), colour);
    });
  }

  QTemporaryDir m_Folder;
};

// 2048 x 1536 with its middle 1024 x 768 green: at natural size on a
// 1024 x 768 screen only the green shows.
const QRect Middle(512, 384, 1024, 768);

TEST_F(ShowPicTest, EachDisplayModePlacesThePictureExactly)
{
  const std::string small = Picture("small.png", {640, 480}, Green);
  const std::string large = Picture("large.png", {2048, 1536}, Red, Middle);
  const std::string tall = Picture("tall.png", {480, 1536}, Green);
  struct Case {
    const char* what;
    std::string file;
    int mode;
    QRect green;  // empty: no green at all
    QRect red;
  };
  const int fit = int(PictureDisplayMode::FitVisible);
  const int natural = int(PictureDisplayMode::PictureSize);
  const int full = int(PictureDisplayMode::FullScreen);
  const Case cases[] = {
    {"small fitted", small, fit, {192, 144, 640, 480}, {}},
    {"large fitted at half size", large, fit, {256, 192, 512, 384}, {0, 0, 1024, 768}},
    {"tall fitted", tall, fit, {392, 0, 240, 768}, {}},
    {"small at natural size", small, natural, {192, 144, 640, 480}, {}},
    {"large at natural size shows its middle", large, natural, {0, 0, 1024, 768}, {}},
    {"small filling the screen", small, full, {0, 0, 1024, 768}, {}},
    {"unknown mode draws nothing", small, 7, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto viewer = Offscreen({c.file}, c.mode);
    ASSERT_EQ(viewer->PrepareBackImage(&c.file), 0);
    const QImage& back = viewer->BackImage;
    ASSERT_EQ(back.size(), QSize(1024, 768));
    EXPECT_EQ(Covered(back, Green), c.green);
    if (!c.red.isEmpty()) {
      EXPECT_EQ(Covered(back, Red), c.red);
    } else if (c.green.isEmpty()) {
      EXPECT_TRUE(AllOf(back, back.rect(), Black));
    } else {
      // Black around the picture, nothing else.
      EXPECT_EQ(Covered(back, Black).isEmpty(), c.green == back.rect());
    }
  }
}

// A JPEG shrunk to the screen is decoded smaller, but drawn where the whole
// picture would be.
TEST_F(ShowPicTest, AReducedJpegTakesThePlaceOfTheWholePicture)
{
  const std::string large = Picture("large.jpg", {2048, 1536}, Red, Middle);
  for (const int mode : {int(PictureDisplayMode::FitVisible), int(PictureDisplayMode::FullScreen)}) {
    SCOPED_TRACE(mode);
    auto viewer = Offscreen({large}, mode);
    ASSERT_EQ(viewer->PrepareBackImage(&large), 0);
    // Both modes scale this picture by exactly one half.
    const QRect green(256, 192, 512, 384);
    const QRect drawn(0, 0, 1024, 768);
    const QImage& back = viewer->BackImage;
    // JPEG blurs the block's edges a little: look a few pixels in.
    const auto near = [&](QPoint at, QRgb want) {
      const QRgb got = back.pixel(at);
      return std::abs(qRed(got) - qRed(want)) < 24 && std::abs(qGreen(got) - qGreen(want)) < 24 &&
             std::abs(qBlue(got) - qBlue(want)) < 24;
    };
    EXPECT_TRUE(near(green.topLeft() + QPoint(3, 3), Green));
    EXPECT_TRUE(near(green.bottomRight() - QPoint(3, 3), Green));
    EXPECT_TRUE(near(green.topLeft() - QPoint(3, 3), Red));
    EXPECT_TRUE(near(green.bottomRight() + QPoint(3, 3), Red));
    EXPECT_TRUE(near(drawn.topLeft(), Red));
    EXPECT_TRUE(near(drawn.bottomRight(), Red));
  }
}

TEST_F(ShowPicTest, PrepareWithoutARecordAndAFailedDecodeLeaveBackImageAlone)
{
  const std::string small = Picture("small.png", {640, 480}, Green);
  const std::string broken = Broken("broken.png");
  auto viewer = Offscreen({small}, int(PictureDisplayMode::FitVisible));
  ASSERT_EQ(viewer->PrepareBackImage(&small), 0);
  const QImage before = viewer->BackImage.copy();
  EXPECT_EQ(viewer->PrepareBackImage(nullptr), 1);
  EXPECT_THROW(viewer->PrepareBackImage(&broken), std::exception);
  EXPECT_EQ(viewer->BackImage, before);
}

TEST_F(ShowPicTest, PastTheEndTheMessageStandsCentredAtTheTop)
{
  const std::string small = Picture("small.png", {640, 480}, Green);
  auto viewer = Offscreen({small}, int(PictureDisplayMode::FitVisible));
  EXPECT_FALSE(viewer->ShowNextPicture());
  EXPECT_EQ(viewer->CurrentIndex, 1);
  EXPECT_FALSE(viewer->ShowNextPicture());
  EXPECT_EQ(viewer->CurrentIndex, 2) << "the index moves on at every call";

  const QImage surface = viewer->Surface();
  QRect text;  // what is not black
  for (int y = 0; y < surface.height(); ++y)
    for (int x = 0; x < surface.width(); ++x)
      if (surface.pixel(x, y) != Black)
        text |= QRect(x, y, 1, 1);
  ASSERT_FALSE(text.isEmpty());
  const QFontMetrics metrics(viewer->TextFont());
  EXPECT_LE(text.bottom(), metrics.height()) << "on the top line";
  const int width = metrics.horizontalAdvance(Str(StrNoMorePictures));
  const int left = (1024 - width) / 2;
  EXPECT_GE(text.left(), left);
  EXPECT_LE(text.right(), left + width);
  EXPECT_NEAR(text.center().x(), 512, 8) << "centred";
  // White on black: the brightest pixel is white.
  int brightest = 0;
  for (int y = text.top(); y <= text.bottom(); ++y)
    for (int x = text.left(); x <= text.right(); ++x)
      brightest = std::max(brightest, qGray(surface.pixel(x, y)));
  EXPECT_GE(brightest, 240);
}

TEST_F(ShowPicTest, AnUnusableIntervalFallsBackToThreeSeconds)
{
  const std::pair<int, int> cases[] = {{3, 3000}, {5, 5000},  {10, 10000},     {2147483, 2147483000}, {2147484, 3000},
                                       {0, 3000}, {-5, 3000}, {INT_MAX, 3000}, {INT_MIN, 3000}};
  for (const auto& [seconds, milliseconds] : cases) {
    TFullScr viewer({}, 0, true, seconds, 2, nullptr);
    EXPECT_EQ(viewer.SwitchTimer->interval(), milliseconds) << seconds;
    EXPECT_TRUE(viewer.SwitchTimer->isActive());
    TFullScr byHand({}, 0, false, seconds, 2, nullptr);
    EXPECT_FALSE(byHand.SwitchTimer->isActive());
  }
}

// Paging by hand: the start picture at once, a blank brings the next with a
// transition, at the end the message, ESC leaves.
// The next picture is read ahead while the first shows; that read hangs (a
// stalled network mount): ESC and the viewer's end do not wait for it.
TEST_F(ShowPicTest, ClosingDoesNotWaitForTheNextPictureStuckInItsRead)
{
  ASSERT_TRUE(threads::WaitUntilNoneRunning(30s));
  const std::vector<std::string> pictures{Picture("a.png", {64, 48}, Red), Picture("b.png", {64, 48}, Green)};
  StalledOpen stall(pictures[1]);
  auto viewer = std::make_unique<TFullScr>(pictures, 0, false, 3, int(PictureDisplayMode::FullScreen), nullptr);
  bool ran = false;
  Run(*viewer, [&] {
    ran = true;
    ASSERT_TRUE(Showing(*viewer, Red));
    ASSERT_TRUE(WaitUntil([] { return files::OpensStalled() == 1; })) << "the next picture is read ahead";
  });
  EXPECT_TRUE(ran);
  viewer.reset();
  EXPECT_FALSE(stall.LiftedByDeadline()) << "the viewer waited for the stalled read";
  EXPECT_EQ(threads::Running(), 1) << "the reader is left to end by itself";
  stall.Lift();
  EXPECT_TRUE(threads::WaitUntilNoneRunning(60s));
}

TEST_F(ShowPicTest, BlanksPageThroughAndEscLeaves)
{
  const std::vector<std::string> pictures{Picture("a.png", {64, 48}, Red), Picture("b.png", {64, 48}, Green),
                                          Picture("c.png", {64, 48}, 0xFF0000FF)};
  TFullScr viewer(pictures, 1, false, 3, int(PictureDisplayMode::FullScreen), nullptr);
  bool ran = false;
  Run(viewer, [&] {
    ran = true;
    ASSERT_TRUE(Showing(viewer, Green)) << "the start picture, without a transition";
    EXPECT_FALSE(viewer.Transitions().TransitionRunning());
    Key(viewer, Qt::Key_Space, QStringLiteral(" "));
    EXPECT_EQ(viewer.CurrentIndex, 2);
    EXPECT_TRUE(viewer.Transitions().TransitionRunning());
    ASSERT_TRUE(WaitUntil([&] { return !viewer.Transitions().TransitionRunning(); }));
    EXPECT_TRUE(Showing(viewer, 0xFF0000FF)) << "the end of a transition is the new picture exactly";

    Key(viewer, Qt::Key_Space, QStringLiteral(" "));
    EXPECT_EQ(viewer.CurrentIndex, 3);
    EXPECT_FALSE(viewer.Transitions().TransitionRunning());
    EXPECT_EQ(viewer.Surface().pixel(0, viewer.height() - 1), Black) << "the end message on black";

    Key(viewer, Qt::Key_Escape, QStringLiteral("\x1b"));
    EXPECT_FALSE(viewer.isVisible());
  });
  EXPECT_TRUE(ran);
}

TEST_F(ShowPicTest, ABlankDuringATransitionStartsTheNextOverTheMix)
{
  const std::vector<std::string> pictures{Picture("a.png", {64, 48}, Red), Picture("b.png", {64, 48}, Green),
                                          Picture("c.png", {64, 48}, 0xFF0000FF)};
  TFullScr viewer(pictures, 0, false, 3, int(PictureDisplayMode::FullScreen), nullptr);
  Run(viewer, [&] {
    ASSERT_TRUE(Showing(viewer, Red));
    Key(viewer, Qt::Key_Space, QStringLiteral(" "));
    // Ticks count steps under the surface lock.
    ASSERT_TRUE(WaitUntil([&] {
      std::lock_guard lock(viewer.SurfaceLock());
      return viewer.Transitions().StepNumber() > 20;
    }));
    Key(viewer, Qt::Key_Space, QStringLiteral(" "));
    EXPECT_EQ(viewer.CurrentIndex, 2);
    EXPECT_TRUE(viewer.Transitions().TransitionRunning());
    ASSERT_TRUE(WaitUntil([&] { return !viewer.Transitions().TransitionRunning(); }));
    EXPECT_TRUE(Showing(viewer, 0xFF0000FF));
  });
}

TEST_F(ShowPicTest, InASlideShowTheBlankDoesNothingAndOnePictureEndsWithoutATransition)
{
  const std::vector<std::string> pictures{Picture("a.png", {64, 48}, Green)};
  TFullScr viewer(pictures, 0, true, 1, int(PictureDisplayMode::FitVisible), nullptr);
  Run(viewer, [&] {
    ASSERT_TRUE(WaitUntil([&] { return viewer.Surface().pixel(viewer.width() / 2, viewer.height() / 2) == Green; }));
    Key(viewer, Qt::Key_Space, QStringLiteral(" "));
    EXPECT_EQ(viewer.CurrentIndex, 0);
    bool sawTransition = false;
    ASSERT_TRUE(WaitUntil([&] {
      sawTransition = sawTransition || viewer.Transitions().TransitionRunning();
      return viewer.CurrentIndex == 1;
    }));
    EXPECT_FALSE(sawTransition);
    EXPECT_EQ(viewer.Surface().pixel(viewer.width() / 2, viewer.height() / 2), Black) << "the picture is gone";
    EXPECT_TRUE(viewer.SwitchTimer->isActive()) << "the message comes again at each interval";
  });
}

// A picture that cannot be decoded stands as black with its message; the
// show goes on and ESC works.
TEST_F(ShowPicTest, APictureThatCannotBeDecodedIsToldOnTheScreenAndTheShowGoesOn)
{
  const std::vector<std::string> pictures{Picture("a.png", {64, 48}, Red), Broken("b.png"),
                                          Picture("c.png", {64, 48}, Green)};
  TFullScr viewer(pictures, 0, true, 1, int(PictureDisplayMode::FullScreen), nullptr);
  Run(viewer, [&] {
    ASSERT_TRUE(Showing(viewer, Red));
    ASSERT_TRUE(WaitUntil([&] { return viewer.CurrentIndex == 1; }));
    const QImage surface = viewer.Surface();
    EXPECT_EQ(surface.pixel(surface.width() / 2, surface.height() / 2), Black);
    // The file's path and the decoder's message for the user, centred on
    // the top line.
    std::string said;
    try {
      PLBmp bitmap;
      PLAnyPicDecoder::DecodeFile(pictures[1], bitmap);
    } catch (const std::exception& error) {
      said = UserMessage(error);
    }
    const QString line = QString::fromStdString(pictures[1] + ": " + said);
    const int width = QFontMetrics(viewer.TextFont()).horizontalAdvance(line);
    QRect text;
    for (int y = 0; y < surface.height(); ++y)
      for (int x = 0; x < surface.width(); ++x)
        if (surface.pixel(x, y) != Black)
          text |= QRect(x, y, 1, 1);
    EXPECT_NEAR(text.width(), width, 4) << line.toStdString();
    EXPECT_NEAR(text.center().x(), surface.width() / 2, 4);
    EXPECT_TRUE(viewer.SwitchTimer->isActive());
    ASSERT_TRUE(WaitUntil([&] { return viewer.CurrentIndex == 2; }));
    ASSERT_TRUE(WaitUntil([&] { return !viewer.Transitions().TransitionRunning(); }));
    EXPECT_TRUE(Showing(viewer, Green));
  });
  EXPECT_FALSE(viewer.isVisible());
}

// The blinds never copy the first column or row; a change that runs to its
// end still leaves the new picture whole on the screen.
TEST_F(ShowPicTest, AChangeThatRunsToItsEndShowsTheWholeNewPicture)
{
  const std::vector<std::string> pictures{Picture("a.png", {64, 48}, Red), Picture("b.png", {64, 48}, Green),
                                          Picture("c.png", {64, 48}, 0xFF0000FF)};
  for (const int slot : {12, 13}) {
    SCOPED_TRACE(slot);
    TFullScr viewer(pictures, 0, false, 3, int(PictureDisplayMode::FullScreen), nullptr);
    Run(viewer, [&] {
      ASSERT_TRUE(Showing(viewer, Red));
      // A seed whose first number picks the slot.
      unsigned seed = 1;
      for (;; ++seed) {
        std::srand(seed);
        if ((std::rand() & 15) == slot)
          break;
      }
      std::srand(seed);
      Key(viewer, Qt::Key_Space, QStringLiteral(" "));
      ASSERT_EQ(viewer.Transitions().CurrentEffect(), TransitionEngine::TransitionEffects[std::size_t(slot)]);
      ASSERT_TRUE(WaitUntil([&] { return !viewer.Transitions().TransitionRunning(); }));
      EXPECT_TRUE(Showing(viewer, Green));
    });
  }
}

// Every way of closing, in the middle of a transition: the change and the
// interval stop as the window goes, and once the viewer is destroyed no
// timer is left to tick into it.
TEST_F(ShowPicTest, ClosingDuringATransitionStopsItAndTheTimer)
{
  const std::vector<std::string> pictures{Picture("a.png", {64, 48}, Red), Picture("b.png", {64, 48}, Green)};
  const int periodsBefore = mmtimer::BegunPeriods();
  using Close = std::function<void(std::unique_ptr<TFullScr>&)>;
  const std::pair<const char*, Close> ways[] = {
    {"ESC", [](auto& viewer) { Key(*viewer, Qt::Key_Escape, QStringLiteral("\x1b")); }},
    {"close", [](auto& viewer) { viewer->close(); }},
    {"reject", [](auto& viewer) { viewer->reject(); }},
    {"done", [](auto& viewer) { viewer->done(7); }},
    {"accept", [](auto& viewer) { viewer->accept(); }},
    {"hide", [](auto& viewer) { viewer->hide(); }},
    {"destroyed while open", [](auto& viewer) { viewer.reset(); }},
  };
  for (const auto& [way, close] : ways) {
    SCOPED_TRACE(way);
    auto viewer = std::make_unique<TFullScr>(pictures, 0, true, 1, int(PictureDisplayMode::FullScreen), nullptr);
    QTimer::singleShot(1, [&, close = close] {
      ASSERT_TRUE(WaitUntil([&] { return viewer->Transitions().TransitionRunning(); }));
      ASSERT_GE(mmtimer::EventCount(), 1u);
      close(viewer);
      if (viewer) {
        EXPECT_FALSE(viewer->Transitions().TransitionRunning());
        EXPECT_FALSE(viewer->SwitchTimer->isActive());
        EXPECT_FALSE(viewer->isVisible());
      }
    });
    viewer->exec();
    if (viewer) {
      // Nor does a stop a last tick may have posted start the timer again.
      QApplication::processEvents();
      EXPECT_FALSE(viewer->SwitchTimer->isActive());
      viewer.reset();
    }
    EXPECT_EQ(mmtimer::EventCount(), 0u) << "the timer's thread has ended";
    EXPECT_EQ(mmtimer::BegunPeriods(), periodsBefore);
    // Whatever a last tick posted to the viewer is dropped with it.
    QApplication::processEvents();
  }
}

// A transition whose timer cannot start, by either failure: the new picture
// shows whole at once, the index has moved on, no period is left begun, and
// a slide show goes on at the next interval.
TEST_F(ShowPicTest, WithoutATimerTheNewPictureShowsWholeAndTheShowGoesOn)
{
  const std::vector<std::string> pictures{Picture("a.png", {64, 48}, Red), Picture("b.png", {64, 48}, Green),
                                          Picture("c.png", {64, 48}, 0xFF0000FF)};
  const std::pair<const char*, std::function<void()>> failures[] = {
    {"capabilities refused", [] { mmtimer::Faults().devCapsError = mmtimer::TIMERR_NOCANDO; }},
    {"timer event refused", [] { mmtimer::Faults().setEventFails = true; }},
  };
  const int periodsBefore = mmtimer::BegunPeriods();
  for (const auto& [failure, arm] : failures) {
    for (const bool autoPlay : {true, false}) {
      SCOPED_TRACE(testing::Message() << failure << (autoPlay ? ", slide show" : ", by hand"));
      TFullScr viewer(pictures, 0, autoPlay, 1, int(PictureDisplayMode::FullScreen), nullptr);
      // Armed for the first change, which is the first start of the timer.
      arm();
      Run(viewer, [&] {
        ASSERT_TRUE(Showing(viewer, Red));
        if (autoPlay)
          ASSERT_TRUE(WaitUntil([&] { return viewer.CurrentIndex == 1; }));
        else
          Key(viewer, Qt::Key_Space, QStringLiteral(" "));
        mmtimer::Faults() = {};
        EXPECT_EQ(viewer.CurrentIndex, 1);
        // At once: looked at before any tick or repaint could have come.
        const QImage surface = viewer.Surface();
        EXPECT_TRUE(AllOf(surface, surface.rect(), Green)) << "the new picture, whole";
        EXPECT_FALSE(viewer.Transitions().TransitionRunning());
        EXPECT_EQ(mmtimer::BegunPeriods(), periodsBefore);
        EXPECT_EQ(viewer.SwitchTimer->isActive(), autoPlay) << "the interval is counted again";

        // The next change, with the timer working again, runs as usual.
        if (!autoPlay)
          Key(viewer, Qt::Key_Space, QStringLiteral(" "));
        ASSERT_TRUE(WaitUntil([&] { return viewer.CurrentIndex == 2; }));
        ASSERT_TRUE(WaitUntil([&] { return !viewer.Transitions().TransitionRunning(); }));
        EXPECT_TRUE(Showing(viewer, 0xFF0000FF));
      });
      mmtimer::Faults() = {};
    }
  }
  EXPECT_EQ(mmtimer::BegunPeriods(), periodsBefore);
}

}  // namespace

namespace {

// The pointer shows while the mouse moves and hides a second after it
// stopped: each move starts the second again.
TEST(ShowPicCursor, ShowsOnMovementAndHidesASecondAfterTheLast)
{
  TFullScr viewer({}, 0, false, 3, 2, nullptr);
  EXPECT_EQ(viewer.cursor().shape(), Qt::BlankCursor);
  EXPECT_TRUE(viewer.CursorTimer->isActive());
  EXPECT_EQ(viewer.CursorTimer->interval(), 1000);
  EXPECT_TRUE(viewer.CursorTimer->isSingleShot());
  viewer.CursorTimer->stop();
  QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), QPointF(10, 10), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&viewer, &move);
  EXPECT_EQ(viewer.cursor().shape(), Qt::ArrowCursor);
  EXPECT_TRUE(viewer.CursorTimer->isActive()) << "the move starts the second";
  viewer.CursorTimer->setInterval(20);  // its tick, without waiting the second
  QApplication::sendEvent(&viewer, &move);
  EXPECT_TRUE(WaitUntil([&] { return viewer.cursor().shape() == Qt::BlankCursor; }, 5s));
  EXPECT_FALSE(viewer.CursorTimer->isActive()) << "hidden until the next move";
}

}  // namespace

// Each key through the window: where it lands, with a change when the
// picture changes and the end message past the last.
TEST_F(ShowPicTest, MovingKeysLandWhereTheySay)
{
  const QRgb colours[] = {Red, Green, 0xFF0000FF, 0xFFFFFF00};
  std::vector<std::string> pictures;
  for (int i = 0; i < 4; ++i)
    pictures.push_back(Picture(QStringLiteral("%1.png").arg(i), {64, 48}, colours[i]));
  struct Case {
    const char* what;
    int start;
    Qt::Key key;
    int index;  // 4: the end message
  };
  const Case cases[] = {
    {"right from the start", 0, Qt::Key_Right, 1},
    {"down from the middle", 1, Qt::Key_Down, 2},
    {"page down from the last", 3, Qt::Key_PageDown, 4},
    {"left from the middle", 2, Qt::Key_Left, 1},
    {"up at the start stays", 0, Qt::Key_Up, 0},
    {"page up from the end message", 4, Qt::Key_PageUp, 3},
    {"backspace from the end message", 4, Qt::Key_Backspace, 3},
    {"home from the end message", 4, Qt::Key_Home, 0},
    {"end from the start", 0, Qt::Key_End, 3},
    {"end at the last stays", 3, Qt::Key_End, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFullScr viewer(pictures, c.start, false, 3, int(PictureDisplayMode::FullScreen), nullptr);
    Run(viewer, [&] {
      if (c.start < 4) {
        ASSERT_TRUE(Showing(viewer, colours[c.start]));
      }
      Key(viewer, c.key, {});
      EXPECT_EQ(viewer.CurrentIndex, c.index);
      EXPECT_EQ(viewer.Transitions().TransitionRunning(), c.index != c.start && c.index < 4)
        << "a change as the blank makes";
      ASSERT_TRUE(WaitUntil([&] { return !viewer.Transitions().TransitionRunning(); }));
      if (c.index < 4)
        EXPECT_TRUE(Showing(viewer, colours[c.index]));
      else
        EXPECT_EQ(viewer.Surface().pixel(0, viewer.height() - 1), Black) << "the end message on black";
    });
  }
  TFullScr empty({}, 0, false, 3, int(PictureDisplayMode::FullScreen), nullptr);
  Run(empty, [&] {
    for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_Home, Qt::Key_End}) {
      Key(empty, key, {});
      EXPECT_EQ(empty.CurrentIndex, 0);
      EXPECT_FALSE(empty.Transitions().TransitionRunning());
    }
  });
}

// P holds the slide show where it is and says so; P again goes on, and a
// key moves it meanwhile without restarting it.
TEST_F(ShowPicTest, PauseHoldsTheSlideShowAndResumeGoesOn)
{
  const std::vector<std::string> pictures{Picture("a.png", {64, 48}, Red), Picture("b.png", {64, 48}, Green),
                                          Picture("c.png", {64, 48}, 0xFF0000FF)};
  TFullScr viewer(pictures, 0, true, 1, int(PictureDisplayMode::FullScreen), nullptr);
  Run(viewer, [&] {
    ASSERT_TRUE(Showing(viewer, Red));
    Key(viewer, Qt::Key_P, QStringLiteral("p"));
    EXPECT_TRUE(viewer.Paused());
    EXPECT_FALSE(viewer.SwitchTimer->isActive());
    // The word is drawn over the picture, not into the surface.
    const QImage shown = viewer.grab().toImage();
    EXPECT_FALSE(AllOf(shown, shown.rect(), Red)) << "已暂停 shows";
    EXPECT_TRUE(AllOf(viewer.Surface(), viewer.Surface().rect(), Red));
    Key(viewer, Qt::Key_Right, {});
    EXPECT_EQ(viewer.CurrentIndex, 1);
    ASSERT_TRUE(WaitUntil([&] { return !viewer.Transitions().TransitionRunning(); }));
    EXPECT_FALSE(viewer.SwitchTimer->isActive()) << "the end of a change does not resume a paused show";
    Key(viewer, Qt::Key_P, QStringLiteral("p"));
    EXPECT_FALSE(viewer.Paused());
    EXPECT_TRUE(viewer.SwitchTimer->isActive());
    ASSERT_TRUE(WaitUntil([&] { return viewer.CurrentIndex == 2; }));
  });
}

TEST_F(ShowPicTest, PInPagingByHandDoesNothing)
{
  const std::vector<std::string> pictures{Picture("a.png", {64, 48}, Red)};
  TFullScr viewer(pictures, 0, false, 1, int(PictureDisplayMode::FullScreen), nullptr);
  Run(viewer, [&] {
    Key(viewer, Qt::Key_P, QStringLiteral("p"));
    EXPECT_FALSE(viewer.Paused());
    EXPECT_FALSE(viewer.SwitchTimer->isActive());
  });
}

// I shows the line at the bottom for the picture shown, follows the moves
// and hides again.
TEST_F(ShowPicTest, TheDetailsLineFollowsThePicture)
{
  const std::vector<std::string> pictures{Picture("first.png", {64, 48}, Red),
                                          Picture("second.jpg", {320, 200}, Green)};
  TFullScr viewer(pictures, 0, false, 3, int(PictureDisplayMode::FitVisible), nullptr);
  Run(viewer, [&] {
    ASSERT_TRUE(WaitUntil([&] { return viewer.Sharp(); }));
    EXPECT_TRUE(viewer.DetailsText().isEmpty());
    Key(viewer, Qt::Key_I, QStringLiteral("i"));
    const qint64 bytes = QFileInfo(QString::fromStdString(pictures[0])).size();
    EXPECT_EQ(viewer.DetailsText(), QStringLiteral("first.png    1/2    64 × 48    %1").arg(ByteSizeText(bytes)));
    const QImage shown = viewer.grab().toImage();
    EXPECT_FALSE(AllOf(shown, QRect(0, shown.height() - 20, shown.width(), 20), Black)) << "drawn at the bottom";
    Key(viewer, Qt::Key_Right, {});
    // The name and place at once; the size as the worker reads the file,
    // which the window's thread never does.
    EXPECT_TRUE(viewer.DetailsText().startsWith(QStringLiteral("second.jpg    2/2")))
      << viewer.DetailsText().toStdString();
    EXPECT_TRUE(
      WaitUntil([&] { return viewer.DetailsText().startsWith(QStringLiteral("second.jpg    2/2    320 × 200")); }))
      << viewer.DetailsText().toStdString();
    Key(viewer, Qt::Key_I, QStringLiteral("i"));
    EXPECT_TRUE(viewer.DetailsText().isEmpty());
  });
}

// Paging by hand reads the next picture ahead in the direction of the last
// move, and the next key shows what was read ahead as it is: with that
// file's opens held (a stalled mount), the key still moves at once and
// shows it.
TEST_F(ShowPicTest, PagingShowsWhatWasReadAheadInItsDirection)
{
  ASSERT_TRUE(threads::WaitUntilNoneRunning(30s));
  const QRgb colours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF};
  std::vector<std::string> pictures;
  for (int i = 0; i < 5; ++i)
    pictures.push_back(Picture(QStringLiteral("p%1.jpg").arg(i), {2048, 1536}, colours[i]));
  const auto near = [](QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) < 24 && std::abs(qGreen(a) - qGreen(b)) < 24 &&
           std::abs(qBlue(a) - qBlue(b)) < 24;
  };
  const struct {
    const char* name;
    Qt::Key key;
    QString text;
    int step;
  } moves[] = {
    {"right arrow", Qt::Key_Right, {}, 1},
    {"left arrow", Qt::Key_Left, {}, -1},
    {"blank", Qt::Key_Space, QStringLiteral(" "), 1},
  };
  for (const auto& move : moves) {
    SCOPED_TRACE(move.name);
    TFullScr viewer(pictures, 2, false, 3, int(PictureDisplayMode::FitVisible), nullptr);
    viewer.setWindowState(Qt::WindowNoState);
    viewer.setGeometry(0, 0, 1024, 768);
    const int next = 2 + 2 * move.step;
    std::unique_ptr<StalledOpen> stall;
    Run(viewer, [&] {
      Key(viewer, move.key, move.text);
      ASSERT_EQ(viewer.CurrentIndex, 2 + move.step);
      ASSERT_TRUE(WaitUntil([&] { return viewer.NextReadAhead(); })) << "picture " << next << " is not read ahead";
      stall = std::make_unique<StalledOpen>(pictures[std::size_t(next)], 20s);
      Key(viewer, move.key, move.text);
      EXPECT_EQ(viewer.CurrentIndex, next);
      EXPECT_TRUE(viewer.Transitions().TransitionRunning());
      ASSERT_TRUE(WaitUntil([&] { return !viewer.Transitions().TransitionRunning(); }));
      EXPECT_TRUE(near(viewer.Surface().pixel(512, 384), colours[next]));
    });
    ASSERT_TRUE(stall);
    EXPECT_FALSE(stall->LiftedByDeadline()) << "the key waited for the file's read";
  }
}

// A key onto a picture nothing has decoded yet starts the change at once,
// before the file is read. The quick read-ahead reads the camera's EXIF
// preview from the file's head, and it stands upright where the picture
// goes, with its bands cut off, until the picture follows. A file whose
// data is cut short after its head never gives the picture: the preview
// stays where it was drawn.
TEST_F(ShowPicTest, AKeyOntoAPictureNotDecodedStartsAtOnceAndItsUprightPreviewStandsIn)
{
  const QRgb colours[4] = {0xFFDC1E1E, 0xFF1EC828, 0xFF2832D2, 0xFFFAFAFA};  // by stored corner
  const auto quadrants = [&](int w, int h, int bandY) {
    return [=](int x, int y, uint8_t* s) {
      const int iy = y - bandY;
      const QRgb c = iy < 0 || iy >= h ? Black : colours[(iy >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
      s[0] = uint8_t(qRed(c));
      s[1] = uint8_t(qGreen(c));
      s[2] = uint8_t(qBlue(c));
    };
  };
  JpegOptions options;
  options.fullChroma = true;
  // A camera's 4:3 preview of its 3:2 picture: black bands above and below.
  const Bytes preview = EncodeJpeg(48, 36, options, quadrants(48, 32, 2));
  const auto near = [](QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) < 40 && std::abs(qGreen(a) - qGreen(b)) < 40 &&
           std::abs(qBlue(a) - qBlue(b)) < 40;
  };
  for (const OrientationCase& c : OrientationCases)
    for (const bool cut : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (cut ? ", data cut short" : ", whole"));
      options.app1 = {ExifWithPreview(unsigned(c.orientation), std::nullopt, preview)};
      Bytes photo = EncodeJpeg(96, 64, options, quadrants(96, 64, 0));
      if (cut) {
        // The picture's own scan is the last; the preview's lies inside the
        // EXIF segment before it.
        const Bytes scan{0xFF, 0xDA};
        const auto at = std::find_end(photo.begin(), photo.end(), scan.begin(), scan.end());
        ASSERT_NE(at, photo.end());
        photo.erase(at + 20, photo.end());
      }
      const QString path = m_Folder.filePath(QStringLiteral("photo%1%2.jpg").arg(c.orientation).arg(cut));
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(reinterpret_cast<const char*>(photo.data()), qint64(photo.size()));
      file.close();
      const std::vector<std::string> pictures{Picture("a.png", {64, 48}, Red), Picture("b.png", {64, 48}, Green),
                                              path.toStdString()};
      const PLSize upright = UprightSize(c, {96, 64});
      // Natural size in the middle of 1024 x 768; points from near the edges
      // (inside a band, were it left) inwards, with the stored corner that
      // belongs there.
      const QRect place((1024 - upright.width) / 2, (768 - upright.height) / 2, upright.width, upright.height);
      const auto matches = [&](const QImage& image, QString& where) {
        for (const double fx : {0.03, 0.3, 0.7, 0.97})
          for (const double fy : {0.03, 0.3, 0.7, 0.97}) {
            const StoredCorner corner =
              fy < 0.5 ? (fx < 0.5 ? c.topLeft : c.topRight) : (fx < 0.5 ? c.bottomLeft : c.bottomRight);
            const QPoint at(place.x() + int(fx * place.width()), place.y() + int(fy * place.height()));
            if (!near(image.pixel(at), colours[corner])) {
              where = QStringLiteral("(%1, %2) is %3").arg(at.x()).arg(at.y()).arg(image.pixel(at), 8, 16);
              return false;
            }
          }
        return true;
      };
      TFullScr viewer(pictures, 0, false, 3, int(PictureDisplayMode::FitVisible), nullptr);
      viewer.setWindowState(Qt::WindowNoState);
      viewer.setGeometry(0, 0, 1024, 768);
      Run(viewer, [&] {
        ASSERT_TRUE(WaitUntil([&] { return viewer.Surface().pixel(512, 384) == Red; }));
        Key(viewer, Qt::Key_End, {});
        EXPECT_EQ(viewer.CurrentIndex, 2);
        EXPECT_TRUE(viewer.Transitions().TransitionRunning());
        EXPECT_FALSE(viewer.Sharp());
        QString where;
        if (!cut) {
          ASSERT_TRUE(WaitUntil([&] { return viewer.Sharp() && !viewer.Transitions().TransitionRunning(); }));
          EXPECT_EQ(viewer.PictureSize(), upright);
          EXPECT_TRUE(matches(viewer.Surface(), where)) << "the picture: " << where.toStdString();
          return;
        }
        // The failure is told on the top line, over black.
        ASSERT_TRUE(WaitUntil([&] { return !AllOf(viewer.Surface(), QRect(0, 0, 1024, 12), Black); }));
        EXPECT_EQ(viewer.PictureSize(), upright);
        QImage back;
        {
          std::lock_guard lock(viewer.SurfaceLock());
          back = viewer.TransitionSource().copy();
        }
        EXPECT_TRUE(matches(back, where)) << "the preview: " << where.toStdString();
        EXPECT_TRUE(AllOf(back, QRect(0, 0, 1024, place.top()), Black)) << "nothing above the picture's place";
      });
    }
}

// A picture on a mount that stalls: the key onto it moves at once, and the
// window goes on taking keys while its open hangs; once the mount answers,
// the viewer shows what the last key asked for.
TEST_F(ShowPicTest, AKeyOntoAPictureWhoseOpenHangsLeavesTheWindowResponsive)
{
  ASSERT_TRUE(threads::WaitUntilNoneRunning(30s));
  JpegOptions options;
  options.app1 = {ExifWithPreview(1, std::nullopt, EncodeJpeg(48, 32, {}, [](int, int, uint8_t* s) {
                                    s[0] = 0;
                                    s[1] = 0;
                                    s[2] = 255;
                                  }))};
  const Bytes photo = EncodeJpeg(960, 640, options, [](int, int, uint8_t* s) {
    s[0] = 0;
    s[1] = 0;
    s[2] = 255;
  });
  const QString stalled = m_Folder.filePath(QStringLiteral("stalled.jpg"));
  QFile file(stalled);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(reinterpret_cast<const char*>(photo.data()), qint64(photo.size()));
  file.close();
  const std::vector<std::string> pictures{Picture("a.png", {64, 48}, Red), Picture("b.png", {64, 48}, Green),
                                          stalled.toStdString()};
  // The details line tells the file's size and camera: those too come from
  // the worker, never from a look at the file on the window's thread.
  // Paging without transitions, the cut does not wait for the file either.
  const struct {
    bool details;
    bool transitions;
  } cases[] = {{false, true}, {true, true}, {true, false}};
  for (const auto [details, transitions] : cases) {
    SCOPED_TRACE(details ? "with the details line" : "without the details line");
    SCOPED_TRACE(transitions ? "with transitions" : "without transitions");
    ASSERT_TRUE(threads::WaitUntilNoneRunning(30s));
    SlideShowSettings settings;
    settings.pagingTransitions = transitions;
    TFullScr viewer(pictures, 0, false, 3, int(PictureDisplayMode::FullScreen), settings, nullptr);
    viewer.setWindowState(Qt::WindowNoState);
    viewer.setGeometry(0, 0, 1024, 768);
    std::unique_ptr<StalledOpen> stall;
    Run(viewer, [&] {
      ASSERT_TRUE(Showing(viewer, Red));
      if (details)
        Key(viewer, Qt::Key_I, QStringLiteral("i"));
      stall = std::make_unique<StalledOpen>(stalled.toStdString(), 20s);
      Key(viewer, Qt::Key_End, {});
      EXPECT_EQ(viewer.CurrentIndex, 2);
      EXPECT_EQ(viewer.Transitions().TransitionRunning(), transitions);
      Key(viewer, Qt::Key_Left, {});
      EXPECT_EQ(viewer.CurrentIndex, 1);
      Key(viewer, Qt::Key_Right, {});
      EXPECT_EQ(viewer.CurrentIndex, 2);
      EXPECT_FALSE(stall->LiftedByDeadline()) << "a key waited for the file's open";
      stall->Lift();
      EXPECT_TRUE(WaitUntil([&] {
        const QRgb middle = viewer.Surface().pixel(512, 384);
        return viewer.Sharp() && qBlue(middle) > 240 && qRed(middle) < 16 && qGreen(middle) < 16;
      }))
        << "the stalled picture once its open returned";
      EXPECT_EQ(viewer.PictureSize(), (PLSize{960, 640}));
      if (details) {
        EXPECT_EQ(
          viewer.DetailsText(),
          QStringLiteral("stalled.jpg    3/3    960 × 640    %1").arg(ByteSizeText(std::uint64_t(photo.size()))));
      }
    });
    ASSERT_TRUE(stall);
    EXPECT_FALSE(stall->LiftedByDeadline()) << "the window waited for the file's open";
  }
}

// A large JPEG comes first from its quick decode, then sharp in the same
// place; zooming keeps the point under the cursor and 0 goes back.
TEST_F(ShowPicTest, QuickThenSharpAndZoomAroundTheCursor)
{
  // 4096 x 3072 with a green block: at 1/8 the block's edges blur over
  // several screen pixels, the sharp picture's over one or two.
  const QRect block(1024, 768, 2048, 1536);
  const std::string large = Picture("large.jpg", {4096, 3072}, Red, block);
  const std::string small = Picture("small.png", {64, 48}, Green);
  TFullScr viewer({small, large}, 0, false, 3, int(PictureDisplayMode::FitVisible), nullptr);
  viewer.setWindowState(Qt::WindowNoState);
  viewer.setGeometry(0, 0, 1024, 768);
  Run(viewer, [&] {
    ASSERT_TRUE(WaitUntil([&] { return viewer.Surface().pixel(512, 384) == Green; }));
    ASSERT_EQ(viewer.size(), QSize(1024, 768));
    Key(viewer, Qt::Key_Right, {});
    EXPECT_EQ(viewer.CurrentIndex, 1);
    // Unless it was read ahead, its size comes with the stand-in the
    // worker reads from the file's head.
    EXPECT_TRUE(WaitUntil([&] { return viewer.PictureSize() == PLSize{4096, 3072}; }));
    ASSERT_TRUE(WaitUntil([&] { return viewer.Sharp() && !viewer.Transitions().TransitionRunning(); }));
    // Fitted at 1/4: the block covers (256, 192) to (768, 576).
    const QImage sharp = viewer.Surface();
    const auto green = [](QRgb p) { return qGreen(p) > 200 && qRed(p) < 50; };
    EXPECT_TRUE(green(sharp.pixel(258, 194)));
    EXPECT_FALSE(green(sharp.pixel(253, 189)));

    // Zoom in around a point inside the block's corner: the corner stays.
    const QPointF cursor(256, 192);
    viewer.ZoomBy(ZoomStep, cursor);
    ASSERT_TRUE(viewer.Zoom().has_value());
    EXPECT_DOUBLE_EQ(viewer.Zoom()->scale, 0.25 * ZoomStep);
    ASSERT_TRUE(WaitUntil([&] { return viewer.Sharp(); }));
    const QImage zoomed = viewer.Surface();
    EXPECT_TRUE(green(zoomed.pixel(259, 195)));
    EXPECT_FALSE(green(zoomed.pixel(252, 188)));
    viewer.ActualPixels(cursor);
    EXPECT_DOUBLE_EQ(viewer.Zoom()->scale, 1);
    ASSERT_TRUE(WaitUntil([&] { return viewer.Sharp(); })) << "decoded whole past the screen's scale";
    const QImage actual = viewer.Surface();
    EXPECT_TRUE(green(actual.pixel(257, 193)));
    EXPECT_FALSE(green(actual.pixel(254, 190)));
    Key(viewer, Qt::Key_0, QStringLiteral("0"));
    EXPECT_FALSE(viewer.Zoom().has_value());
    ASSERT_TRUE(WaitUntil([&] { return viewer.Sharp(); }));
    EXPECT_EQ(viewer.Surface(), sharp) << "back to the display mode exactly";
    // Moving returns to the display mode too.
    viewer.ZoomBy(ZoomStep, cursor);
    Key(viewer, Qt::Key_Left, {});
    EXPECT_FALSE(viewer.Zoom().has_value());
  });
}

}  // namespace ShowPic_test

namespace ShowPic_test {

namespace {

SlideShowSettings With(const std::function<void(SlideShowSettings&)>& change)
{
  SlideShowSettings settings;
  change(settings);
  return settings;
}

}  // namespace

// Each transition setting against what a change does: the slide show's
// own change and a key's, with paging transitions on and off. A cut shows
// the new picture whole at once, with no mixed frame and no engine running.
TEST_F(ShowPicTest, TheTransitionSettingsDecideEachChange)
{
  const std::vector<std::string> pictures{Picture("a.png", {64, 48}, Red), Picture("b.png", {64, 48}, Green),
                                          Picture("c.png", {64, 48}, 0xFF0000FF)};
  struct Case {
    const char* what;
    SlideShowSettings settings;
    bool byKey;
    int effect;  // -1: a cut
  };
  const Case cases[] = {
    {"none, the show", With([](SlideShowSettings& s) { s.transitions = TransitionChoice::None; }), false, -1},
    {"none, a key", With([](SlideShowSettings& s) { s.transitions = TransitionChoice::None; }), true, -1},
    {"one, the show", With([](SlideShowSettings& s) {
       s.transitions = TransitionChoice::One;
       s.oneTransition = 14;
     }),
     false, 14},
    {"a set of one, a key", With([](SlideShowSettings& s) {
       s.transitions = TransitionChoice::ChosenSet;
       s.transitionSet = 1u << 5;
     }),
     true, 5},
    {"paging without transitions, a key", With([](SlideShowSettings& s) {
       s.transitions = TransitionChoice::One;
       s.oneTransition = 3;
       s.pagingTransitions = false;
     }),
     true, -1},
    {"paging without transitions, the show keeps its own", With([](SlideShowSettings& s) {
       s.transitions = TransitionChoice::One;
       s.oneTransition = 3;
       s.pagingTransitions = false;
     }),
     false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFullScr viewer(pictures, 0, true, 60, int(PictureDisplayMode::FullScreen), c.settings, nullptr);
    Run(viewer, [&] {
      ASSERT_TRUE(Showing(viewer, Red));
      if (c.byKey)
        Key(viewer, Qt::Key_Right, {});
      else
        viewer.SwitchTimerTimer();
      EXPECT_EQ(viewer.CurrentIndex, 1);
      if (c.effect < 0) {
        EXPECT_FALSE(viewer.Transitions().TransitionRunning());
        EXPECT_TRUE(viewer.SwitchTimer->isActive()) << "the interval counts from the cut";
        if (!c.byKey) {
          EXPECT_TRUE(AllOf(viewer.Surface(), viewer.Surface().rect(), Green)) << "the show's picture whole at once";
        }
        // A key's picture may still come from its worker: until it does the
        // screen stays one colour, never a mix.
        bool mixed = false;
        ASSERT_TRUE(WaitUntil([&] {
          const QImage surface = viewer.Surface();
          mixed = mixed || !AllOf(surface, surface.rect(), surface.pixel(0, 0));
          return mixed || surface.pixel(0, 0) == Green;
        }));
        EXPECT_FALSE(mixed);
        EXPECT_FALSE(viewer.Transitions().TransitionRunning()) << "no transition afterwards either";
      } else {
        EXPECT_TRUE(viewer.Transitions().TransitionRunning());
        EXPECT_EQ(viewer.Transitions().CurrentEffect(), TransitionEngine::TransitionEffects[std::size_t(c.effect)]);
        ASSERT_TRUE(WaitUntil([&] { return !viewer.Transitions().TransitionRunning(); }));
        EXPECT_TRUE(Showing(viewer, Green));
      }
    });
  }
}

// The order and the end against the album the show goes through: in the
// album's order or shuffled, the end message or round after round, from the
// first or a chosen picture. Paging by hand keeps the album's order.
TEST_F(ShowPicTest, TheOrderAndEndSettingsDecideThePicturesShown)
{
  std::vector<std::string> pictures;
  for (int i = 0; i < 5; ++i)
    pictures.push_back(Picture(QStringLiteral("%1.png").arg(i), {16, 12}, qRgb(40 * i, 0, 0)));
  struct Case {
    const char* what;
    bool autoPlay;
    bool shuffled;
    bool again;
    int start;
  };
  const Case cases[] = {
    {"album order, message", true, false, false, 0},
    {"album order, again", true, false, true, 0},
    {"album order from the third", true, false, true, 2},
    {"shuffled, message", true, true, false, 0},
    {"shuffled, again", true, true, true, 3},
    {"by hand, shuffle and again set", false, true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SlideShowSettings settings;
    settings.transitions = TransitionChoice::None;
    settings.shuffled = c.shuffled;
    settings.atEnd = c.again ? ShowEnd::StartAgain : ShowEnd::Message;
    TFullScr viewer(pictures, c.start, c.autoPlay, 60, int(PictureDisplayMode::FullScreen), settings, nullptr);
    std::vector<int> seen;
    Run(viewer, [&] {
      seen.push_back(viewer.AlbumIndex());
      for (int step = 0; step < 14; ++step) {
        if (c.autoPlay)
          viewer.SwitchTimerTimer();
        else
          Key(viewer, Qt::Key_Right, {});
        seen.push_back(viewer.AlbumIndex());
      }
    });
    const bool ordered = !(c.autoPlay && c.shuffled);
    const bool again = c.autoPlay && c.again;
    EXPECT_EQ(seen.front(), c.start) << "the show begins at the picture asked for";
    if (!again) {
      // One pass to the end, then the end message (-1) for good.
      const int shown = ordered ? 5 - c.start : 5;
      std::vector<int> pass(seen.begin(), seen.begin() + shown);
      EXPECT_TRUE(std::all_of(seen.begin() + shown, seen.end(), [](int index) { return index == -1; }));
      if (ordered) {
        for (int i = 0; i < shown; ++i)
          EXPECT_EQ(pass[std::size_t(i)], c.start + i);
      } else {
        std::sort(pass.begin(), pass.end());
        EXPECT_EQ(pass, (std::vector<int>{0, 1, 2, 3, 4}));
      }
      continue;
    }
    // Round after round, with no end message; each round every picture once.
    EXPECT_TRUE(std::none_of(seen.begin(), seen.end(), [](int index) { return index == -1; }));
    if (ordered) {
      for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], int((std::size_t(c.start) + i) % 5)) << i;
    } else {
      for (int round = 0; round < 3; ++round) {
        std::vector<int> one(seen.begin() + 5 * round, seen.begin() + 5 * round + 5);
        std::sort(one.begin(), one.end());
        EXPECT_EQ(one, (std::vector<int>{0, 1, 2, 3, 4})) << "round " << round;
      }
    }
  }
}

// The details line from the start when the settings say so, numbered
// through the show's order.
TEST_F(ShowPicTest, TheDetailsLineCanShowFromTheStart)
{
  const std::vector<std::string> pictures{Picture("first.png", {64, 48}, Red), Picture("second.png", {64, 48}, Green)};
  SlideShowSettings settings;
  settings.showDetails = true;
  settings.transitions = TransitionChoice::None;
  TFullScr viewer(pictures, 1, true, 60, int(PictureDisplayMode::FullScreen), settings, nullptr);
  Run(viewer, [&] {
    ASSERT_TRUE(WaitUntil([&] { return viewer.Sharp(); }));
    EXPECT_TRUE(viewer.DetailsText().startsWith(QStringLiteral("second.png    2/2")))
      << viewer.DetailsText().toStdString();
  });
}

// The end message and the overlays are read from across the room: at least
// the program's font at one and a half times, more on a tall screen.
TEST_F(ShowPicTest, TheTextsAreReadableOnAnyScreen)
{
  TFullScr viewer({}, 0, false, 3, 2, nullptr);
  const int program = QFontInfo(QApplication::font()).pixelSize();
  EXPECT_GE(viewer.TextFont().pixelSize(), (3 * program + 1) / 2);
  EXPECT_GE(viewer.TextFont().pixelSize(), viewer.screen()->geometry().height() / 40);
  EXPECT_EQ(viewer.TextFont().families(), viewer.font().families()) << "the same faces, the CJK ones among them";
}

// The screen saver is held off while a show runs: not while paused, not
// while paging by hand, and let go when the show ends.
TEST_F(ShowPicTest, TheScreenSaverIsHeldOffWhileTheShowRuns)
{
  const std::vector<std::string> pictures{Picture("a.png", {64, 48}, Red)};
  TFullScr show(pictures, 0, true, 60, int(PictureDisplayMode::FullScreen), nullptr);
  EXPECT_FALSE(show.HoldsScreenSaver()) << "not before it shows";
  Run(show, [&] {
    EXPECT_TRUE(show.HoldsScreenSaver());
    Key(show, Qt::Key_P, QStringLiteral("p"));
    EXPECT_FALSE(show.HoldsScreenSaver()) << "paused";
    Key(show, Qt::Key_P, QStringLiteral("p"));
    EXPECT_TRUE(show.HoldsScreenSaver());
  });
  EXPECT_FALSE(show.HoldsScreenSaver()) << "ended";
  TFullScr byHand(pictures, 0, false, 60, int(PictureDisplayMode::FullScreen), nullptr);
  Run(byHand, [&] { EXPECT_FALSE(byHand.HoldsScreenSaver()); });
}

}  // namespace ShowPic_test
