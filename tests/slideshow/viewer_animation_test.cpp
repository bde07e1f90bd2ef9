// Animations in the full-screen viewer: the frames reach the screen in
// turn, a slide show waits for a whole loop however short its interval, a
// still picture does not hold it, and paging away stops the frames.
#include "slideshow/ShowPic.h"

#include "common/scratch_folder.h"
#include "common/wait_until.h"
#include "display/gif_animation_fixture.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace viewer_animation_test {

namespace {

constexpr QRgb Red = 0xFFFF0000, Green = 0xFF00FF00, Blue = 0xFF0000FF, White = 0xFFFFFFFF;

// Frames of one colour each (0 red, 1 green, 2 blue, 3 white), 50 ms
// apiece, played for ever.
std::string Animation(const ScratchFolder& folder, const std::string& name, const std::vector<int>& colours)
{
  GifAnimation a{64, 48, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}, 0, {}};
  for (const int colour : colours)
    a.frames.push_back({0, 0, 64, 48, DISPOSE_DO_NOT, 5, -1, [colour](int, int) { return colour; }});
  return folder.Write(name, EncodeGifAnimation(a)).string();
}

SlideShowSettings Cuts()
{
  SlideShowSettings settings;
  settings.transitions = TransitionChoice::None;
  settings.pagingTransitions = false;
  return settings;
}

QRgb Middle(TFullScr& viewer)
{
  const QImage shown = viewer.Surface();
  return shown.pixel(shown.width() / 2, shown.height() / 2);
}

void Escape(TFullScr& viewer)
{
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
  QApplication::sendEvent(&viewer, &press);
}

// Shows the viewer modally, runs act inside its loop, then closes it.
void RunShown(TFullScr& viewer, const std::function<void()>& act)
{
  QTimer::singleShot(1, [&] {
    act();
    if (viewer.isVisible())
      Escape(viewer);
  });
  viewer.exec();
}

}  // namespace

TEST(ViewerAnimationTest, FramesReachTheScreenInTurn)
{
  ScratchFolder folder;
  const std::string moving = Animation(folder, "rgb.gif", {0, 1, 2});
  TFullScr viewer({moving}, 0, false, 3, int(PictureDisplayMode::FullScreen), Cuts(), nullptr);
  std::vector<QRgb> seen;
  QObject::connect(&viewer.Animation(), &AnimationPlayer::FrameShown, &viewer, [&] {
    const QRgb now = Middle(viewer);
    if (seen.empty() || seen.back() != now)
      seen.push_back(now);
  });
  RunShown(viewer, [&] { EXPECT_TRUE(WaitUntil([&] { return seen.size() >= 5; })); });
  ASSERT_GE(seen.size(), 5u);
  // In the file's order, from wherever the first frame seen was.
  const std::vector<QRgb> order{Red, Green, Blue};
  const auto first = std::find(order.begin(), order.end(), seen[0]);
  ASSERT_NE(first, order.end());
  for (std::size_t i = 0; i < seen.size(); ++i)
    EXPECT_EQ(seen[i], order[(std::size_t(first - order.begin()) + i) % 3]) << i;
}

TEST(ViewerAnimationTest, SlideShowWaitsForAWholeLoopButNotForAStill)
{
  ScratchFolder folder;
  const std::string moving = Animation(folder, "loop.gif", {0, 1, 2, 1});
  QImage white(64, 48, QImage::Format_RGB32);
  white.fill(White);
  const std::string still = (folder.Path() / "still.png").string();
  ASSERT_TRUE(white.save(QString::fromStdString(still)));
  const std::string last = Animation(folder, "last.gif", {2, 0});

  TFullScr viewer({moving, still, last}, 0, true, 1, int(PictureDisplayMode::FullScreen), Cuts(), nullptr);
  int framesOfFirst = 0;
  int loopsOfFirstWhenLeft = -1;
  QObject::connect(&viewer.Animation(), &AnimationPlayer::FrameShown, &viewer, [&] {
    if (viewer.CurrentIndex == 0)
      ++framesOfFirst;
  });
  QObject::connect(&viewer.Animation(), &AnimationPlayer::LoopEnded, &viewer, [&] {
    if (loopsOfFirstWhenLeft < 0 && viewer.CurrentIndex == 1)
      loopsOfFirstWhenLeft = 1;
  });
  RunShown(viewer, [&] {
    // Once the first frame shows, an interval far shorter than the loop of
    // 200 ms.
    ASSERT_TRUE(WaitUntil([&] { return viewer.Animation().Showing(); }));
    viewer.SwitchTimer->setInterval(5);
    ASSERT_TRUE(WaitUntil([&] { return viewer.CurrentIndex >= 1; }));
    // The still picture moves on at its own interval.
    ASSERT_TRUE(WaitUntil([&] { return viewer.CurrentIndex >= 2; }));
  });
  // All four frames of the first loop were shown before the show moved on,
  // and it moved on at that loop's end.
  EXPECT_GE(framesOfFirst, 4);
  EXPECT_EQ(loopsOfFirstWhenLeft, 1);
}

TEST(ViewerAnimationTest, PagingAwayStopsTheFrames)
{
  ScratchFolder folder;
  const std::string moving = Animation(folder, "a.gif", {0, 1});
  QImage white(64, 48, QImage::Format_RGB32);
  white.fill(White);
  const std::string still = (folder.Path() / "b.png").string();
  ASSERT_TRUE(white.save(QString::fromStdString(still)));
  TFullScr viewer({moving, still}, 0, false, 3, int(PictureDisplayMode::FullScreen), Cuts(), nullptr);
  RunShown(viewer, [&] {
    ASSERT_TRUE(WaitUntil([&] { return viewer.Animation().Showing(); }));
    viewer.Move(ViewerMove::Next);
    ASSERT_TRUE(WaitUntil([&] { return Middle(viewer) == White; }));
    // A few of the animation's frame times later, the still is still shown.
    int frames = 0;
    QObject::connect(&viewer.Animation(), &AnimationPlayer::FrameShown, &viewer, [&] { ++frames; });
    ASSERT_TRUE(WaitUntil([&] { return viewer.Animation().Ended(); }));
    QApplication::processEvents();
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(Middle(viewer), White);
  });
}

}  // namespace viewer_animation_test
