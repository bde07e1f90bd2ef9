// Animated JPEG XL frames, written with libjxl's encoder: the blend modes
// libjxl composes, durations in ticks and the loop count.
#include "animation_fixture.h"
#include "display/frames/FrameSource.h"
#include "pixel_match.h"

#include <gtest/gtest.h>

namespace JxlFrames_test {

namespace {

// Encodes 8 by 8 pictures in memory, opens the bytes through OpenFrames and checks what comes
// back. The animated tests share one path: a frame list goes through EncodeJxlAnimation, OneLoop
// collects the shown frames, and their pixels, delays or play count are compared. OpenFrames
// answers a still with null, so those tests assert a source before using it.
const Rgba Red{255, 0, 0};

}  // namespace

TEST(JxlFramesTest, StillJxlIsNoAnimation)
{
  // One frame and no animation header.
  std::vector<uint8_t> bytes;
  {
    JxlEncoder* enc = JxlEncoderCreate(nullptr);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = info.ysize = 8;
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    // libjxl refuses lossless frames unless the original profile is kept, so this goes with the
    // lossless setting below.
    info.uses_original_profile = JXL_TRUE;
    ASSERT_EQ(JxlEncoderSetBasicInfo(enc, &info), JXL_ENC_SUCCESS);
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
    JxlEncoderSetColorEncoding(enc, &srgb);
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
    JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    std::vector<uint8_t> rgb(8 * 8 * 3, 200);
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    ASSERT_EQ(JxlEncoderAddImageFrame(settings, &format, rgb.data(), rgb.size()), JXL_ENC_SUCCESS);
    JxlEncoderCloseInput(enc);
    bytes.resize(4096);
    uint8_t* next = bytes.data();
    std::size_t avail = bytes.size();
    // One call has to be enough: a full buffer would give JXL_ENC_NEED_MORE_OUTPUT and fail here.
    ASSERT_EQ(JxlEncoderProcessOutput(enc, &next, &avail), JXL_ENC_SUCCESS);
    bytes.resize(std::size_t(next - bytes.data()));
    JxlEncoderDestroy(enc);
  }
  EXPECT_EQ(OpenFrames(bytes), nullptr);
}

TEST(JxlFramesTest, BlendModesComposeOnTheCanvas)
{
  struct Case {
    const char* name;
    JxlBlendMode mode;
    Rgba middle;
  };
  // Blue of alpha 128 over opaque red: replace keeps the 128, blend gives red 255 * 127 / 255 =
  // 127 and blue 128, and add sums the colours unweighted, so blue reaches 255.
  const Case cases[] = {
    {"replace", JXL_BLEND_REPLACE, {0, 0, 255, 128}},
    {"blend", JXL_BLEND_BLEND, {127, 0, 128}},
    {"add", JXL_BLEND_ADD, {255, 0, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<JxlAnimFrame> frames = {
      {0, 0, 8, 8, 1, JXL_BLEND_REPLACE, Solid(255, 0, 0)},
      {2, 2, 4, 4, 1, c.mode, Solid(0, 0, 255, 128)},
    };
    const auto source = OpenFrames(EncodeJxlAnimation(8, 8, 10, 1, 0, frames));
    ASSERT_NE(source, nullptr);
    const std::vector<ShownFrame> shown = OneLoop(*source);
    ASSERT_EQ(shown.size(), 2u);
    // (3, 3) lies in the patch, which spans 2 to 5, and (0, 0) outside it; the tolerance of 2
    // absorbs rounding.
    EXPECT_TRUE(PixelNear(*shown[1].bitmap, 3, 3, c.middle, 2));
    EXPECT_TRUE(PixelNear(*shown[1].bitmap, 0, 0, Red));
  }
}

TEST(JxlFramesTest, DurationsInTicksAndLoops)
{
  // 100 ticks a second: 3 ticks are 30 ms, 25 ticks 250 ms.
  const std::vector<JxlAnimFrame> frames = {
    {0, 0, 8, 8, 3, JXL_BLEND_REPLACE, Solid(255, 0, 0)},
    {0, 0, 8, 8, 25, JXL_BLEND_REPLACE, Solid(0, 255, 0)},
  };
  const auto source = OpenFrames(EncodeJxlAnimation(8, 8, 100, 1, 4, frames));
  ASSERT_NE(source, nullptr);
  // The count written is the number of plays itself, not of repeats as in a GIF.
  EXPECT_EQ(source->Plays(), 4);
  const std::vector<ShownFrame> shown = OneLoop(*source);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].delayMs, 30);
  EXPECT_EQ(shown[1].delayMs, 250);
  source->Rewind();
  const std::vector<ShownFrame> again = OneLoop(*source);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_TRUE(PixelNear(*again[0].bitmap, 4, 4, Red));
}

}  // namespace JxlFrames_test
