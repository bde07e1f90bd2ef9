// Animated GIF frames: disposal, transparency, delays, loop counts and
// rewinding, on animations giflib's own encoder writes.
#include "animation_fixture.h"
#include "display/frames/FrameSource.h"
#include "display/plexcept.h"
#include "pixel_match.h"

#include <gtest/gtest.h>

namespace GifFrames_test {

namespace {

// 0 red, 1 green, 2 blue, 3 white.
const std::vector<GifColorType> Palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
const Rgba Red{255, 0, 0}, Green{0, 255, 0}, Blue{0, 0, 255}, Clear{0, 0, 0, 0};

GifFrame Whole(int index, int disposal = DISPOSE_DO_NOT, int delayCs = 10)
{
  return {0, 0, 8, 8, disposal, delayCs, -1, [index](int, int) { return index; }};
}

std::unique_ptr<FrameSource> Open(const GifAnimation& animation)
{
  return OpenFrames(EncodeGifAnimation(animation));
}

}  // namespace

TEST(GifFramesTest, StillGifIsNoAnimation)
{
  EXPECT_EQ(Open({8, 8, Palette, 0, {Whole(0)}}), nullptr);
}

// Frame 1 red over the canvas; frame 2 green in the middle, disposed of as
// the case says; frame 3 a blue pixel in a corner. What frame 3 shows in the
// middle is what frame 2's disposal left.
struct DisposalCase {
  const char* name;
  int disposal;
  Rgba middle;
};

TEST(GifFramesTest, EachDisposalLeavesTheCanvasAsItSays)
{
  const DisposalCase cases[] = {
    {"unspecified", DISPOSAL_UNSPECIFIED, Green},
    {"left in place", DISPOSE_DO_NOT, Green},
    {"cleared to transparent", DISPOSE_BACKGROUND, Clear},
    {"restored to previous", DISPOSE_PREVIOUS, Red},
  };
  for (const DisposalCase& c : cases) {
    SCOPED_TRACE(c.name);
    GifFrame middle{2, 2, 4, 4, c.disposal, 10, -1, [](int, int) { return 1; }};
    GifFrame corner{7, 7, 1, 1, DISPOSE_DO_NOT, 10, -1, [](int, int) { return 2; }};
    const auto source = Open({8, 8, Palette, 0, {Whole(0), middle, corner}});
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->Canvas(), (PLSize{8, 8}));
    const std::vector<ShownFrame> frames = OneLoop(*source);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_TRUE(PixelNear(*frames[1].bitmap, 3, 3, Green));
    EXPECT_TRUE(PixelNear(*frames[2].bitmap, 3, 3, c.middle));
    EXPECT_TRUE(PixelNear(*frames[2].bitmap, 0, 0, Red));
    EXPECT_TRUE(PixelNear(*frames[2].bitmap, 7, 7, Blue));
  }
}

TEST(GifFramesTest, TransparentIndexLeavesWhatIsBelowAndTheCanvasStartsClear)
{
  // Frame 1 covers the left half; frame 2 the whole canvas, its left
  // column transparent.
  GifFrame left{0, 0, 4, 8, DISPOSE_DO_NOT, 10, -1, [](int, int) { return 0; }};
  GifFrame over{0, 0, 8, 8, DISPOSE_DO_NOT, 10, 3, [](int x, int) { return x == 0 ? 3 : 1; }};
  const auto source = Open({8, 8, Palette, 0, {left, over}});
  ASSERT_NE(source, nullptr);
  const std::vector<ShownFrame> frames = OneLoop(*source);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_TRUE(PixelNear(*frames[0].bitmap, 6, 0, Clear));
  EXPECT_TRUE(PixelNear(*frames[1].bitmap, 0, 5, Red));
  EXPECT_TRUE(PixelNear(*frames[1].bitmap, 1, 5, Green));
}

TEST(GifFramesTest, FramePartlyOffTheScreenIsClipped)
{
  GifFrame off{6, 6, 5, 5, DISPOSE_DO_NOT, 10, -1, [](int, int) { return 2; }};
  const auto source = Open({8, 8, Palette, 0, {Whole(0), off}});
  ASSERT_NE(source, nullptr);
  const std::vector<ShownFrame> frames = OneLoop(*source);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1].bitmap->GetSize(), (PLSize{8, 8}));
  EXPECT_TRUE(PixelNear(*frames[1].bitmap, 7, 7, Blue));
  EXPECT_TRUE(PixelNear(*frames[1].bitmap, 5, 5, Red));
}

TEST(GifFramesTest, DelaysComeInHundredthsAndTinyOnesShowAsBrowsersShowThem)
{
  const auto source = Open({8, 8, Palette, 0, {Whole(0, 1, 0), Whole(1, 1, 1), Whole(2, 1, 2), Whole(0, 1, 7)}});
  ASSERT_NE(source, nullptr);
  const std::vector<ShownFrame> frames = OneLoop(*source);
  ASSERT_EQ(frames.size(), 4u);
  const int given[] = {0, 10, 20, 70};
  const int shown[] = {100, 100, 20, 70};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(frames[i].delayMs, given[i]) << i;
    EXPECT_EQ(ShownDelay(frames[i].delayMs), shown[i]) << i;
  }
}

TEST(GifFramesTest, LoopCountIsOfRepeats)
{
  struct Case {
    int loops;  // as written, -1 for no extension
    int plays;
  };
  for (const Case c : {Case{-1, 1}, Case{0, 0}, Case{1, 2}, Case{4, 5}}) {
    SCOPED_TRACE(c.loops);
    const auto source = Open({8, 8, Palette, c.loops, {Whole(0), Whole(1)}});
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->Plays(), c.plays);
  }
}

TEST(GifFramesTest, RewindStartsAgainOnAClearCanvas)
{
  // The second frame leaves its pixel; the first frame of the next loop
  // must not show it.
  GifFrame first{0, 0, 2, 2, DISPOSE_DO_NOT, 10, -1, [](int, int) { return 0; }};
  GifFrame second{6, 6, 2, 2, DISPOSE_DO_NOT, 10, -1, [](int, int) { return 2; }};
  const auto source = Open({8, 8, Palette, 0, {first, second}});
  ASSERT_NE(source, nullptr);
  const std::vector<ShownFrame> loop1 = OneLoop(*source);
  source->Rewind();
  const std::vector<ShownFrame> loop2 = OneLoop(*source);
  ASSERT_EQ(loop1.size(), 2u);
  ASSERT_EQ(loop2.size(), 2u);
  EXPECT_TRUE(PixelNear(*loop2[0].bitmap, 7, 7, Clear));
  EXPECT_TRUE(PixelNear(*loop2[1].bitmap, 7, 7, Blue));
  EXPECT_TRUE(PixelNear(*loop2[0].bitmap, 0, 0, Red));
}

TEST(GifFramesTest, DataCutInTheSecondFrameThrowsAfterTheFirst)
{
  std::vector<uint8_t> bytes = EncodeGifAnimation({8, 8, Palette, 0, {Whole(0), Whole(1), Whole(2)}});
  // The cut falls inside the last frame's data.
  bytes.resize(bytes.size() - 6);
  const auto source = OpenFrames(bytes);
  ASSERT_NE(source, nullptr);
  PLBmp frame;
  int delay = 0;
  EXPECT_TRUE(source->Next(frame, delay));
  EXPECT_TRUE(source->Next(frame, delay));
  EXPECT_THROW(source->Next(frame, delay), PLTextException);
}

}  // namespace GifFrames_test
