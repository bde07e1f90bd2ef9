// The animation player: frames handed over in order, loops counted and
// ended as the file says, the worker never further ahead than allowed, a
// still picture left alone, and stopping or going at any time. Real files
// in a scratch folder, real workers; nothing here is timed.
#include "display/AnimationPlayer.h"

#include "common/scratch_folder.h"
#include "common/wait_until.h"
#include "gif_animation_fixture.h"
#include "pixel_match.h"
#include "platform/Threads.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <string>
#include <vector>

namespace AnimationPlayer_test {

namespace {

const std::vector<GifColorType> Palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

// Frames of one colour each, 20 ms apiece.
std::vector<uint8_t> Colours(const std::vector<int>& indices, int loops, int side = 8)
{
  GifAnimation a{side, side, Palette, loops, {}};
  for (const int index : indices)
    a.frames.push_back({0, 0, side, side, DISPOSE_DO_NOT, 2, -1, [index](int, int) { return index; }});
  return EncodeGifAnimation(a);
}

// The colour of the frame's middle: 0 red, 1 green, 2 blue, -1 other.
int ColourOf(const PLBmp& frame)
{
  const PLPixel32 p = frame.GetPixel(frame.GetWidth() / 2, frame.GetHeight() / 2);
  if (p == Rgb(255, 0, 0))
    return 0;
  if (p == Rgb(0, 255, 0))
    return 1;
  if (p == Rgb(0, 0, 255))
    return 2;
  return -1;
}

// Records what the player shows, in order.
struct Watch {
  std::vector<int> frames;
  std::vector<int> loopEndsAfter;  // the number of frames seen at each loop's end
  explicit Watch(AnimationPlayer& player)
  {
    QObject::connect(&player, &AnimationPlayer::FrameShown, &player,
                     [this, &player] { frames.push_back(ColourOf(player.Frame())); });
    QObject::connect(&player, &AnimationPlayer::LoopEnded, &player,
                     [this] { loopEndsAfter.push_back(int(frames.size())); });
  }
};

}  // namespace

TEST(AnimationPlayerTest, PlaysEachLoopInOrderAndStopsAfterTheLastPlay)
{
  ScratchFolder folder;
  // A loop count of 1 plays twice.
  const auto path = folder.Write("twice.gif", Colours({0, 1, 2}, 1));
  AnimationPlayer player;
  Watch watch(player);
  player.Play(path.string());
  ASSERT_TRUE(WaitUntil([&] { return player.Ended(); }));
  EXPECT_EQ(watch.frames, (std::vector<int>{0, 1, 2, 0, 1, 2}));
  EXPECT_EQ(watch.loopEndsAfter, (std::vector<int>{3, 6}));
  EXPECT_EQ(player.LoopsShown(), 2);
  // The last frame stays on show.
  EXPECT_TRUE(player.Showing());
  EXPECT_EQ(ColourOf(player.Frame()), 2);
}

TEST(AnimationPlayerTest, StillPictureIsLeftAlone)
{
  ScratchFolder folder;
  const auto still = folder.Write("still.gif", Colours({1}, 0));
  const auto moving = folder.Write("moving.gif", Colours({0, 2}, 1));
  AnimationPlayer player;
  Watch watch(player);
  player.Play(still.string());
  // Whatever the still picture's worker did, only the animation played
  // after it is shown.
  player.Play(moving.string());
  ASSERT_TRUE(WaitUntil([&] { return player.Ended(); }));
  EXPECT_EQ(watch.frames, (std::vector<int>{0, 2, 0, 2}));
  EXPECT_EQ(player.Path(), moving.string());
}

TEST(AnimationPlayerTest, WorkerStaysWithinItsFramesAhead)
{
  ScratchFolder folder;
  // Played for ever: the worker could run on without a bound.
  std::vector<int> many(40);
  for (std::size_t i = 0; i < many.size(); ++i)
    many[i] = int(i % 3);
  const auto path = folder.Write("long.gif", Colours(many, 0));
  AnimationPlayer player;
  int most = 0;
  QObject::connect(&player, &AnimationPlayer::FrameShown, &player,
                   [&] { most = std::max(most, player.FramesWaiting()); });
  player.Play(path.string());
  ASSERT_TRUE(WaitUntil([&] { return player.Showing(); }));
  // Give the worker every chance to run ahead, then look again.
  ASSERT_TRUE(WaitUntil([&] { return player.FramesWaiting() == AnimationPlayer::FramesAhead({8, 8}); }));
  EXPECT_LE(most, AnimationPlayer::FramesAhead({8, 8}));
  player.Stop();
  EXPECT_FALSE(player.Showing());
  EXPECT_EQ(player.FramesWaiting(), 0);
}

TEST(AnimationPlayerTest, FramesAheadShrinkWithTheCanvas)
{
  struct Case {
    PLSize canvas;
    int ahead;
  };
  for (const Case c :
       {Case{{320, 240}, 4}, Case{{1920, 1080}, 4}, Case{{2560, 1440}, 2}, Case{{3840, 2160}, 1}, Case{{0, 0}, 4}}) {
    SCOPED_TRACE(std::to_string(c.canvas.width) + " x " + std::to_string(c.canvas.height));
    EXPECT_EQ(AnimationPlayer::FramesAhead(c.canvas), c.ahead);
  }
}

TEST(AnimationPlayerTest, GoingWhileTheWorkerDecodesIsSafe)
{
  ScratchFolder folder;
  std::vector<int> many(30, 0);
  const auto path = folder.Write("big.gif", Colours(many, 0, 400));
  for (int i = 0; i < 5; ++i) {
    auto player = std::make_unique<AnimationPlayer>();
    player->Play(path.string());
    if (i % 2 == 1)
      WaitUntil([&] { return player->Showing(); });
    player.reset();
  }
  // Nothing reaches a player that is gone (the events its workers posted
  // are delivered to nobody), and its workers end by themselves.
  QCoreApplication::processEvents();
  EXPECT_TRUE(threads::WaitUntilNoneRunning(std::chrono::seconds(30)));
}

}  // namespace AnimationPlayer_test
