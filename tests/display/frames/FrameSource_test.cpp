// What all frame sources share: the delay a frame is shown for, which files
// are taken for animations (opened, and told from the head for the list's
// mark), and the mark on an animation's cell.
#include "display/frames/FrameSource.h"

#include "animation_fixture.h"
#include "common/scratch_folder.h"
#include "display/Thumbnail.h"
#include "jxl_fixture.h"

#include <gtest/gtest.h>

#include <QImage>

namespace FrameSource_test {

namespace {

// The frames below pick their colour by index: 0 is red, 1 is green.
const std::vector<GifColorType> Palette = {{255, 0, 0}, {0, 255, 0}};

// Frames alternate between the two palette entries, so three of them are red, green, red. The fill
// takes i by value because it is called only when the file is encoded, after the loop has ended.
std::vector<uint8_t> Gif(int frames)
{
  GifAnimation a{8, 8, Palette, 0, {}};
  for (int i = 0; i < frames; ++i)
    a.frames.push_back({0, 0, 8, 8, DISPOSE_DO_NOT, 10, -1, [i](int, int) { return i % 2; }});
  return EncodeGifAnimation(a);
}

std::vector<uint8_t> Apng(int frames)
{
  ApngAnimation a{8, 8, 0, 0, true, {}, {}};
  // The red level tells the frames apart: 0, 50, 100 for three. The cast to a byte would wrap from
  // the seventh frame, or rather once i * 50 passes 255, at i = 6.
  for (int i = 0; i < frames; ++i)
    a.frames.push_back({0, 0, 8, 8, 1, 10, 0, 0, Solid(uint8_t(i * 50), 0, 0)});
  return EncodeApng(a);
}

std::vector<uint8_t> Webp(int frames)
{
  // A single frame goes through the still encoder, which gives an ordinary WebP picture and not an
  // animation with one frame.
  if (frames == 1)
    return EncodeWebpStill(8, 8, Solid(255, 0, 0));
  std::vector<WebpAnimFrame> list;
  for (int i = 0; i < frames; ++i)
    list.push_back({0, 0, 8, 8, 100, true, false, Solid(uint8_t(i * 50), 0, 0)});
  return EncodeWebpFrames(8, 8, 0, list);
}

// At 100 units a second, 10 units make each frame last 100 ms.
std::vector<uint8_t> Avif(int frames)
{
  std::vector<AvifAnimFrame> list;
  for (int i = 0; i < frames; ++i)
    list.push_back({10, Solid(uint8_t(i * 50), 0, 0)});
  return EncodeAvifSequence(16, 16, 100, list);
}

std::vector<uint8_t> Jxl(int frames)
{
  // As for WebP, one frame is written as a plain still picture by the other fixture.
  if (frames == 1)
    return EncodeJxl(8, 8, JxlOptions{}, [](int, int, uint8_t* p) { p[0] = 255, p[1] = p[2] = 0; });
  std::vector<JxlAnimFrame> list;
  for (int i = 0; i < frames; ++i)
    list.push_back({0, 0, 8, 8, 1, JXL_BLEND_REPLACE, Solid(uint8_t(i * 50), 0, 0)});
  return EncodeJxlAnimation(8, 8, 10, 1, 0, list);
}

// make must return a still picture for 1 and an animation of that many frames for more; the test
// below relies on both.
struct FormatCase {
  const char* name;
  std::vector<uint8_t> (*make)(int frames);
};
const FormatCase Formats[] = {{"GIF", Gif}, {"APNG", Apng}, {"WebP", Webp}, {"AVIF", Avif}, {"JPEG XL", Jxl}};

}  // namespace

TEST(FrameSourceTest, TinyDelaysShowAsBrowsersShowThem)
{
  // The limit lies between 10 and 11: anything up to 10 ms, negative values included, becomes 100,
  // and from 11 on the delay is kept.
  const std::pair<int, int> cases[] = {{-5, 100}, {0, 100}, {10, 100}, {11, 11}, {20, 20}, {1000, 1000}};
  for (const auto& [given, shown] : cases)
    EXPECT_EQ(ShownDelay(given), shown) << given;
}

TEST(FrameSourceTest, EachAnimatedFormatOpensAndItsStillDoesNot)
{
  ScratchFolder folder;
  for (const FormatCase& format : Formats) {
    SCOPED_TRACE(format.name);
    const std::vector<uint8_t> moving = format.make(3), still = format.make(1);
    // Asked only of the animation, since a still may pass this check too, as a plain PNG does.
    EXPECT_TRUE(MayBeAnimation(moving.data(), moving.size()));
    const auto source = OpenFrames(moving);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(OneLoop(*source).size(), 3u);
    EXPECT_EQ(OpenFrames(still), nullptr);
    // The head alone tells the list the same.
    EXPECT_TRUE(IsAnimationFile(folder.Write("moving", moving).string()));
    // Neither file name has an extension, so the answer has to come from the content.
    EXPECT_FALSE(IsAnimationFile(folder.Write("still", still).string()));
  }
}

TEST(FrameSourceTest, OtherFilesAreNoAnimations)
{
  ScratchFolder folder;
  const std::vector<uint8_t> text = {'G', 'I', 'F', '8', '9', 'a'};  // a GIF's start, then nothing
  const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16};
  EXPECT_FALSE(MayBeAnimation(jpeg.data(), jpeg.size()));
  EXPECT_EQ(OpenFrames(jpeg), nullptr);
  // Empty input must give no source and no exception.
  EXPECT_EQ(OpenFrames({}), nullptr);
  EXPECT_FALSE(IsAnimationFile(folder.Write("cut.gif", text).string()));
  // A file that cannot be opened counts as no animation and raises no error.
  EXPECT_FALSE(IsAnimationFile((folder.Path() / "missing.gif").string()));
}

TEST(FrameSourceTest, AnimationsCellCarriesTheMarkAndAStillsDoesNot)
{
  ScratchFolder folder;
  const ThumbnailColours colours{0xfff0f0f0, 0xffffffff, 0xff101010, 0xffa0a0a0};
  // The same first frame, once alone and once followed by another.
  const Thumbnail moving = MakeThumbnail(folder.Write("a.gif", Gif(2)), colours);
  const Thumbnail still = MakeThumbnail(folder.Write("b.gif", Gif(1)), colours);
  // The loop below reads both cells at the same coordinates, so it needs them to be of one size.
  ASSERT_EQ(moving.cell.size(), still.cell.size());
  // Starts empty and is united with each differing pixel, ending as the smallest rectangle around
  // all the differences.
  QRect differs;
  for (int y = 0; y < moving.cell.height(); ++y)
    for (int x = 0; x < moving.cell.width(); ++x)
      if (moving.cell.pixel(x, y) != still.cell.pixel(x, y))
        differs |= QRect(x, y, 1, 1);
  // Only in the bottom right corner, inside the outer frame.
  ASSERT_FALSE(differs.isEmpty());
  EXPECT_GE(differs.left(), ThumbnailCellSize / 2);
  EXPECT_GE(differs.top(), ThumbnailCellSize / 2);
  // QRect's right() and bottom() are the last column and row inside the rectangle, so staying
  // below size - 1 keeps the mark off the cell's outermost pixels.
  EXPECT_LT(differs.right(), ThumbnailCellSize - 1);
  EXPECT_LT(differs.bottom(), ThumbnailCellSize - 1);
  // Through the shared cache too, made and then found there.
  ScratchFolder cacheFolder;
  const ThumbnailCache cache(cacheFolder.Path().string() + "/");
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    const Thumbnail cached =
      MakeThumbnail((folder.Path() / "a.gif").string(), colours, cache, ThumbnailFlavour::Normal, true);
    // Compared with the cell made without a cache, at the middle of the area where the mark was
    // found.
    EXPECT_EQ(cached.cell.pixel(differs.center()), moving.cell.pixel(differs.center()));
  }
}

}  // namespace FrameSource_test
