// AVIF image sequences, written with libavif's encoder (AV1 through aom):
// every frame whole, its duration in the track's timescale.
#include "animation_fixture.h"
#include "display/frames/FrameSource.h"
#include "pixel_match.h"

#include <gtest/gtest.h>

namespace AvifFrames_test {

TEST(AvifFramesTest, StillAvifIsNoAnimation)
{
  // Written by the same sequence encoder as below, so the single frame is what makes it a still.
  EXPECT_EQ(OpenFrames(EncodeAvifSequence(16, 16, 1000, {{1, Solid(255, 0, 0)}})), nullptr);
}

TEST(AvifFramesTest, SequencePlaysEachFrameForItsDuration)
{
  // With a timescale of 1000 units a second the durations are milliseconds as they stand. All
  // three differ, so a delay given to the wrong frame is caught.
  const std::vector<AvifAnimFrame> frames = {
    {40, Solid(255, 0, 0)},
    {120, Solid(0, 255, 0)},
    {15, Solid(0, 0, 255)},
  };
  const auto source = OpenFrames(EncodeAvifSequence(16, 16, 1000, frames));
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->Canvas(), (PLSize{16, 16}));
  EXPECT_EQ(source->Plays(), 0);
  const std::vector<ShownFrame> shown = OneLoop(*source);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].delayMs, 40);
  EXPECT_EQ(shown[1].delayMs, 120);
  EXPECT_EQ(shown[2].delayMs, 15);
  // AV1 is lossy here, so each channel may be off by up to 8.
  EXPECT_TRUE(PixelNear(*shown[0].bitmap, 8, 8, {255, 0, 0}, 8));
  EXPECT_TRUE(PixelNear(*shown[1].bitmap, 8, 8, {0, 255, 0}, 8));
  EXPECT_TRUE(PixelNear(*shown[2].bitmap, 8, 8, {0, 0, 255}, 8));
  // The last picture shown was blue; red at the start of the second loop proves that decoding
  // began again from the first frame.
  source->Rewind();
  const std::vector<ShownFrame> again = OneLoop(*source);
  ASSERT_EQ(again.size(), 3u);
  EXPECT_TRUE(PixelNear(*again[0].bitmap, 8, 8, {255, 0, 0}, 8));
}

}  // namespace AvifFrames_test
