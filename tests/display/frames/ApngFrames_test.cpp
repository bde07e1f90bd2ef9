// Animated PNG frames, assembled here from frames libpng wrote: disposal,
// blending, the still picture as first frame or not, delays, plays, and
// damaged control chunks.
#include "animation_fixture.h"
#include "display/frames/FrameSource.h"
#include "display/plexcept.h"
#include "pixel_match.h"

#include <gtest/gtest.h>

namespace ApngFrames_test {

namespace {

// Clear is black with alpha 0, the value an area takes when it is disposed to background.
const Rgba Red{255, 0, 0}, Green{0, 255, 0}, Blue{0, 0, 255}, Clear{0, 0, 0, 0};

// A frame over the full 8 x 8 canvas from its top left corner, shown for 10/100 of a second. The
// defaults are APNG's own codes: dispose 0 leaves the canvas as drawn, blend 0 replaces pixels,
// alpha included.
ApngFrame Whole(FrameFill fill, int dispose = 0, int blend = 0)
{
  return {0, 0, 8, 8, 10, 100, dispose, blend, std::move(fill)};
}

}  // namespace

TEST(ApngFramesTest, PlainPngIsNoAnimation)
{
  const std::vector<uint8_t> png = animation_fixture::WritePng(8, 8, Solid(255, 0, 0));
  // The quick check looks no further than what could be an animation, so a plain PNG passes it;
  // the null source from OpenFrames is what settles the matter.
  EXPECT_TRUE(MayBeAnimation(png.data(), png.size()));
  EXPECT_EQ(OpenFrames(png), nullptr);
}

TEST(ApngFramesTest, EachDisposalLeavesTheCanvasAsItSays)
{
  // dispose holds the number written to the file, and middle the colour expected at 3, 3 once the
  // second frame has been disposed of.
  struct Case {
    const char* name;
    int dispose;
    Rgba middle;
  };
  for (const Case& c : {Case{"none", 0, Green}, Case{"background", 1, Clear}, Case{"previous", 2, Red}}) {
    SCOPED_TRACE(c.name);
    ApngAnimation a{8, 8, 0, 0, true, {}, {}};
    // Disposal shows only when the next frame is drawn, hence three frames. The green square
    // covers 2 to 5 both ways, and the last frame touches pixel 7, 7 alone, so whatever 3, 3 holds
    // then is the work of the disposal.
    a.frames = {Whole(Solid(255, 0, 0)),
                {2, 2, 4, 4, 10, 100, c.dispose, 0, Solid(0, 255, 0)},
                {7, 7, 1, 1, 10, 100, 0, 0, Solid(0, 0, 255)}};
    const auto source = OpenFrames(EncodeApng(a));
    ASSERT_NE(source, nullptr);
    const std::vector<ShownFrame> frames = OneLoop(*source);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_TRUE(PixelNear(*frames[1].bitmap, 3, 3, Green));
    EXPECT_TRUE(PixelNear(*frames[2].bitmap, 3, 3, c.middle));
    // Outside the green square the red must survive, even when the square is cleared to
    // background.
    EXPECT_TRUE(PixelNear(*frames[2].bitmap, 0, 0, Red));
    EXPECT_TRUE(PixelNear(*frames[2].bitmap, 7, 7, Blue));
  }
}

TEST(ApngFramesTest, FirstFrameRestoringToPreviousClearsItsArea)
{
  ApngAnimation a{8, 8, 0, 0, true, {}, {}};
  // Nothing was on the canvas before the first frame, so APNG treats "previous" as "background"
  // there. The second frame paints one corner pixel and leaves 3, 3 to show the cleared area.
  a.frames = {Whole(Solid(255, 0, 0), 2), {7, 7, 1, 1, 10, 100, 0, 0, Solid(0, 0, 255)}};
  const auto source = OpenFrames(EncodeApng(a));
  ASSERT_NE(source, nullptr);
  const std::vector<ShownFrame> frames = OneLoop(*source);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_TRUE(PixelNear(*frames[1].bitmap, 3, 3, Clear));
}

TEST(ApngFramesTest, SourceReplacesAndOverBlends)
{
  // Half-transparent blue over opaque red.
  struct Case {
    const char* name;
    int blend;
    Rgba expected;
  };
  // Alpha 128 of 255 laid over opaque red keeps 255 * 127 / 255 = 127 of the red and adds 128 of
  // blue, with full alpha. Source stores the new pixel as it is, alpha 128 included.
  for (const Case& c : {Case{"source", 0, {0, 0, 255, 128}}, Case{"over", 1, {127, 0, 128, 255}}}) {
    SCOPED_TRACE(c.name);
    ApngAnimation a{8, 8, 0, 0, true, {}, {}};
    a.frames = {Whole(Solid(255, 0, 0)), {2, 2, 2, 2, 10, 100, 0, c.blend, Solid(0, 0, 255, 128)}};
    const auto source = OpenFrames(EncodeApng(a));
    ASSERT_NE(source, nullptr);
    const std::vector<ShownFrame> frames = OneLoop(*source);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(PixelNear(*frames[1].bitmap, 2, 2, c.expected, 1));
    // The blended square covers only 2 and 3 both ways, so 5, 5 keeps the first frame's red.
    EXPECT_TRUE(PixelNear(*frames[1].bitmap, 5, 5, Red));
  }
}

TEST(ApngFramesTest, HiddenStillPictureIsNoFrame)
{
  // The still picture is white, a colour neither frame has, so it would be noticed if it were
  // played as the first frame.
  ApngAnimation a{8, 8, 0, 0, false, Solid(255, 255, 255), {}};
  a.frames = {Whole(Solid(255, 0, 0)), Whole(Solid(0, 255, 0))};
  const auto source = OpenFrames(EncodeApng(a));
  ASSERT_NE(source, nullptr);
  const std::vector<ShownFrame> frames = OneLoop(*source);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_TRUE(PixelNear(*frames[0].bitmap, 4, 4, Red));
  EXPECT_TRUE(PixelNear(*frames[1].bitmap, 4, 4, Green));
}

TEST(ApngFramesTest, DelaysAreFractionsOfASecondAndPlaysAsWritten)
{
  ApngAnimation a{8, 8, 3, 0, true, {}, {}};
  // 1/10 s; 25/1000 s; 7 with a denominator of 0, meaning hundredths.
  a.frames = {{0, 0, 8, 8, 1, 10, 0, 0, Solid(1, 1, 1)},
              {0, 0, 8, 8, 25, 1000, 0, 0, Solid(2, 2, 2)},
              {0, 0, 8, 8, 7, 0, 0, 0, Solid(3, 3, 3)}};
  const auto source = OpenFrames(EncodeApng(a));
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->Plays(), 3);
  const std::vector<ShownFrame> frames = OneLoop(*source);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].delayMs, 100);
  EXPECT_EQ(frames[1].delayMs, 25);
  // 7 / 100 s is 70 ms; dividing by the written 0 has to be avoided.
  EXPECT_EQ(frames[2].delayMs, 70);
  // The loop above has run to its end, so the source must start again from the first frame to give
  // three more.
  source->Rewind();
  EXPECT_EQ(OneLoop(*source).size(), 3u);
}

TEST(ApngFramesTest, DamagedAnimationsFailCleanly)
{
  // A frame reaching past the canvas; a frame count no file could hold,
  // which is not trusted for anything.
  ApngAnimation outside{8, 8, 0, 0, true, {}, {}};
  outside.frames = {Whole(Solid(255, 0, 0)), {6, 6, 4, 4, 10, 100, 0, 0, Solid(0, 0, 255)}};
  // Opening succeeds because the bad rectangle, 6 + 4 = 10 on a canvas of 8, belongs to the second
  // frame; the error comes only when that frame is asked for.
  const auto past = OpenFrames(EncodeApng(outside));
  ASSERT_NE(past, nullptr);
  PLBmp frame;
  int delay = 0;
  EXPECT_TRUE(past->Next(frame, delay));
  EXPECT_THROW(past->Next(frame, delay), PLTextException);

  ApngAnimation absurd{8, 8, 0, 0xFFFFFFFFu, true, {}, {}};
  absurd.frames = {Whole(Solid(255, 0, 0)), Whole(Solid(0, 255, 0))};
  const auto many = OpenFrames(EncodeApng(absurd));
  ASSERT_NE(many, nullptr);
  // The loop ends after the frames really present, whatever count the file states.
  EXPECT_EQ(OneLoop(*many).size(), 2u);

  // Cut inside the last frame's data chunk.
  std::vector<uint8_t> cut = EncodeApng(absurd);
  // The closing IEND chunk takes 12 bytes; the other 8 are the data chunk's checksum and its last
  // four bytes of data.
  cut.resize(cut.size() - 20);
  const auto shortened = OpenFrames(cut);
  ASSERT_NE(shortened, nullptr);
  EXPECT_TRUE(shortened->Next(frame, delay));
  EXPECT_THROW(shortened->Next(frame, delay), PLTextException);
}

}  // namespace ApngFrames_test
