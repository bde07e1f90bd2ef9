// Animated WebP frames, assembled with libwebpmux: blending, disposal,
// the delays between timestamps and the loop count.
#include "animation_fixture.h"
#include "display/frames/FrameSource.h"
#include "pixel_match.h"
#include "webp_fixture.h"

#include <gtest/gtest.h>

namespace WebpFrames_test {

namespace {

// Encodes small WebP files in memory, opens them with OpenFrames and compares the composed
// canvases, delays and play count with what was written. Frames pass through the encoding fixture,
// then OneLoop gathers a whole loop before anything is checked, so earlier bitmaps are read after
// later frames were composed.
const Rgba Red{255, 0, 0}, Green{0, 255, 0}, Blue{0, 0, 255}, Clear{0, 0, 0, 0};

}  // namespace

TEST(WebpFramesTest, StillWebpIsNoAnimation)
{
  EXPECT_EQ(OpenFrames(EncodeWebpStill(8, 8, Solid(255, 0, 0))), nullptr);
}

TEST(WebpFramesTest, BlendingAndDisposalAsEachFrameSays)
{
  struct Case {
    const char* name;
    bool blend;
    bool dispose;
    Rgba second;  // where frame 2 lies, as it shows
    Rgba third;   // the same place once frame 3 shows
  };
  // Alpha 128 blue blended over red gives 127 red and 128 blue; replacing keeps blue with its
  // alpha. Disposal acts only after frame 2 has shown, so the cleared case still has the blend in
  // second, and third is transparent rather than the red below.
  const Case cases[] = {
    {"blended, kept", true, false, {127, 0, 128}, {127, 0, 128}},
    {"replacing, kept", false, false, {0, 0, 255, 128}, {0, 0, 255, 128}},
    {"blended, cleared", true, true, {127, 0, 128}, Clear},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Frame 3 covers only 6 to 7, clear of frame 2's 2 to 5, so (3, 3) in the third canvas shows
    // just what disposal left. The offsets are even because WebP stores them halved.
    const std::vector<WebpAnimFrame> frames = {
      {0, 0, 8, 8, 100, true, false, Solid(255, 0, 0)},
      {2, 2, 4, 4, 100, c.blend, c.dispose, Solid(0, 0, 255, 128)},
      {6, 6, 2, 2, 100, true, false, Solid(0, 255, 0)},
    };
    const auto source = OpenFrames(EncodeWebpFrames(8, 8, 0, frames));
    ASSERT_NE(source, nullptr);
    const std::vector<ShownFrame> shown = OneLoop(*source);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_TRUE(PixelNear(*shown[1].bitmap, 3, 3, c.second, 2));
    EXPECT_TRUE(PixelNear(*shown[2].bitmap, 3, 3, c.third, 2));
    EXPECT_TRUE(PixelNear(*shown[2].bitmap, 0, 0, Red));
    EXPECT_TRUE(PixelNear(*shown[2].bitmap, 7, 7, Green));
  }
}

TEST(WebpFramesTest, DelaysAndLoopCountAsWritten)
{
  const std::vector<WebpAnimFrame> frames = {
    {0, 0, 8, 8, 40, true, false, Solid(255, 0, 0)},
    {0, 0, 8, 8, 250, true, false, Solid(0, 255, 0)},
    {0, 0, 8, 8, 30, true, false, Solid(0, 0, 255)},
  };
  const auto source = OpenFrames(EncodeWebpFrames(8, 8, 2, frames));
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->Plays(), 2);
  const std::vector<ShownFrame> shown = OneLoop(*source);
  ASSERT_EQ(shown.size(), 3u);
  // The frames end at 40, 290 and 320 ms, so each delay is the difference from the timestamp
  // before.
  EXPECT_EQ(shown[0].delayMs, 40);
  EXPECT_EQ(shown[1].delayMs, 250);
  EXPECT_EQ(shown[2].delayMs, 30);
  source->Rewind();
  const std::vector<ShownFrame> again = OneLoop(*source);
  ASSERT_EQ(again.size(), 3u);
  // Rewinding has to reset the previous timestamp too: measured from the old 320, this delay would
  // be 40 - 320 = -280.
  EXPECT_EQ(again[0].delayMs, 40);
  EXPECT_TRUE(PixelNear(*again[0].bitmap, 4, 4, Red));
}

TEST(WebpFramesTest, EncoderAnimationPlaysItsFramesInOrder)
{
  // What WebPAnimEncoder makes of whole frames: it keeps only what changes.
  const std::vector<RgbaFill> fills = {
    [](int, int, uint8_t* p) { p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 255; },
    [](int x, int, uint8_t* p) { p[0] = x < 4 ? 255 : 0, p[1] = x < 4 ? 0 : 255, p[2] = 0, p[3] = 255; },
  };
  const auto source = OpenFrames(EncodeWebpAnimation(8, 8, WebpOptions{true}, fills));
  ASSERT_NE(source, nullptr);
  const std::vector<ShownFrame> shown = OneLoop(*source);
  ASSERT_EQ(shown.size(), 2u);
  // The left half is red in both fills, so this pixel must survive even if the encoder stored only
  // the changed right half.
  EXPECT_TRUE(PixelNear(*shown[1].bitmap, 1, 1, Red));
  EXPECT_TRUE(PixelNear(*shown[1].bitmap, 6, 1, Green));
  EXPECT_TRUE(PixelNear(*shown[0].bitmap, 6, 1, Red));
}

}  // namespace WebpFrames_test
