// A video's thumbnail: its frame through the shared cache, kept with its
// length, and its cell marked with a play mark and the length; a motion
// photo's mark.
#include "display/Thumbnail.h"
#include "display/ThumbnailCache.h"
#include "display/Video.h"
#include "platform/Files.h"

#include "common/scratch_folder.h"
#include "common/video_fixture.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace video_thumbnails_test {

namespace fs = std::filesystem;
using video_fixture::Videos;

namespace {

const ThumbnailColours Colours{0xfff0f0f0, 0xffffffff, 0xff101010, 0xffa0a0a0};

class HelperReplaced {
public:
  explicit HelperReplaced(const std::string& helper)
  {
    if (const char* was = std::getenv("FOTAVO_VIDEO_HELPER"))
      m_Was = was;
    ::setenv("FOTAVO_VIDEO_HELPER", helper.c_str(), 1);
  }
  ~HelperReplaced() { ::setenv("FOTAVO_VIDEO_HELPER", m_Was.c_str(), 1); }

private:
  std::string m_Was;
};

// A copy of a test video in the scratch folder, so that the cache's
// records of it are the test's own.
std::string CopyOf(const ScratchFolder& scratch, const std::string& name)
{
  const fs::path copy = scratch.Path() / name;
  fs::copy_file(Videos::Get()[name], copy);
  return copy.string();
}

int Brightness(QRgb colour)
{
  return qRed(colour) + qGreen(colour) + qBlue(colour);
}

void Render(const QImage& image, const char* name)
{
  fs::create_directories(FOTAVO_RENDER_DIR);
  image.save(QString::fromStdString((fs::path(FOTAVO_RENDER_DIR) / name).string()));
}

}  // namespace

TEST(VideoThumbnailTest, TheFrameGoesToTheCacheWithTheVideosLengthAndComesBackFromIt)
{
  REQUIRE_VIDEO("h264.mp4");
  ScratchFolder scratch;
  const std::string video = CopyOf(scratch, "h264.mp4");
  const ThumbnailCache cache((scratch.Path() / "cache").string());

  const Thumbnail made = MakeThumbnail(video, Colours, cache, ThumbnailFlavour::Normal, true);
  EXPECT_TRUE(made.IsVideo());
  EXPECT_NEAR(double(made.videoDurationMs), 2000.0, 150.0);
  EXPECT_EQ(made.info, "视频 64 x 48 0:02");
  EXPECT_EQ(made.picture, QRect(14, 22, 64, 48));  // small enough to keep its size
  ASSERT_EQ(made.cell.size(), QSize(92, 92));
  Render(made.cell, "video-cell.png");

  const auto entry = cache.Find(video, ThumbnailFlavour::Normal, *files::Stamp::Of(video), true);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->mimeType, "video/mp4");
  EXPECT_EQ(entry->movieLength, 2);
  EXPECT_EQ(entry->pictureSize, (PLSize{64, 48}));
  // The frame as it is, unmarked, for the other programs that share it.
  EXPECT_EQ(entry->image.size(), QSize(64, 48));

  // From the cache the helper is not needed, and the cell is the same.
  HelperReplaced missing((scratch.Path() / "no-helper").string());
  const Thumbnail again = MakeThumbnail(video, Colours, cache, ThumbnailFlavour::Normal, true);
  EXPECT_EQ(again.info, made.info);
  EXPECT_EQ(again.cell, made.cell);
  EXPECT_TRUE(again.IsVideo());
}

TEST(VideoThumbnailTest, TheCellIsMarkedWithAPlayMarkAndTheLength)
{
  // A mid-grey picture: the marks are what is not grey.
  QImage cell(92, 92, QImage::Format_RGB32);
  cell.fill(qRgb(128, 128, 128));
  const QRect picture(6, 16, 80, 60);
  QImage marked = cell;
  DrawVideoMark(marked, picture, 754'000);
  Render(marked, "video-mark.png");
  // The triangle's white in the middle, the disc's dark around it.
  EXPECT_GT(Brightness(marked.pixel(46, 46)), 600);
  EXPECT_LT(Brightness(marked.pixel(46 - 11, 46)), 3 * 128);
  // "12:34" in white on a dark plate at the bottom right of the picture,
  // inside it; nothing else changed.
  QRect changed;
  int white = 0;
  for (int y = 0; y < 92; ++y)
    for (int x = 0; x < 92; ++x) {
      const QRgb pixel = marked.pixel(x, y);
      if (pixel == cell.pixel(x, y))
        continue;
      if (std::abs(x - 46) > 16 || std::abs(y - 46) > 16)
        changed |= QRect(x, y, 1, 1);
      white += pixel == qRgb(255, 255, 255) && y > 60 ? 1 : 0;
    }
  EXPECT_TRUE(picture.contains(changed)) << changed.x() << "," << changed.y() << " " << changed.width() << "x"
                                         << changed.height();
  EXPECT_EQ(changed.right(), picture.right() - 1);
  EXPECT_EQ(changed.bottom(), picture.bottom() - 1);
  EXPECT_EQ(changed.height(), 11);
  // Four digits of 5 x 7 and a colon, 2 pixels each side.
  EXPECT_EQ(changed.width(), 4 * 6 + 2 + 4 - 1);
  // The lit pixels of 1, 2, 3, 4 and the colon's two.
  EXPECT_EQ(white, 10 + 14 + 14 + 14 + 2);

  // A length nobody knows: the play mark alone.
  QImage unknown = cell;
  DrawVideoMark(unknown, picture, -1);
  EXPECT_EQ(unknown.pixel(picture.right() - 3, picture.bottom() - 3), cell.pixel(0, 0));
  EXPECT_EQ(unknown.pixel(46, 46), marked.pixel(46, 46));
}

TEST(VideoThumbnailTest, AMotionPhotosMarkSitsAtTheTopLeftOfThePicture)
{
  QImage cell(92, 92, QImage::Format_RGB32);
  cell.fill(qRgb(128, 128, 128));
  const QRect picture(16, 6, 60, 80);
  QImage marked = cell;
  DrawMotionMark(marked, picture);
  Render(marked, "motion-mark.png");
  QRect changed;
  for (int y = 0; y < 92; ++y)
    for (int x = 0; x < 92; ++x)
      if (marked.pixel(x, y) != cell.pixel(x, y))
        changed |= QRect(x, y, 1, 1);
  EXPECT_TRUE(picture.contains(changed));
  EXPECT_LE(changed.left(), picture.left() + 3);
  EXPECT_LE(changed.top(), picture.top() + 3);
  EXPECT_LE(changed.width(), 16);
  EXPECT_GT(Brightness(marked.pixel(changed.center().x(), changed.center().y())), 600);
}

TEST(VideoThumbnailTest, ADamagedVideoIsRecordedAsFailedAMissingHelperIsNot)
{
  REQUIRE_VIDEO("h264.mp4");
  ScratchFolder scratch;
  const std::vector<std::uint8_t> whole = video_fixture::ReadAll(Videos::Get()["h264.mp4"]);
  const fs::path damaged = scratch.Write("cut.mp4", {whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 3)});
  const std::string video = CopyOf(scratch, "h264.mp4");
  const ThumbnailCache cache((scratch.Path() / "cache").string());

  EXPECT_THROW(MakeThumbnail(damaged.string(), Colours, cache, ThumbnailFlavour::Normal, true), PLTextException);
  EXPECT_TRUE(cache.Failed(damaged.string(), *files::Stamp::Of(damaged.string())));

  {
    HelperReplaced missing((scratch.Path() / "no-helper").string());
    try {
      MakeThumbnail(video, Colours, cache, ThumbnailFlavour::Normal, true);
      ADD_FAILURE() << "a video was read without its helper";
    } catch (const VideoError& error) {
      EXPECT_EQ(error.Failure(), VideoFailure::NoHelper);
    }
    EXPECT_FALSE(cache.Failed(video, *files::Stamp::Of(video)));
  }
  // With its helper back, the video shows.
  EXPECT_TRUE(MakeThumbnail(video, Colours, cache, ThumbnailFlavour::Normal, true).IsVideo());
}

TEST(VideoThumbnailTest, AnotherProgramsThumbnailOfAVideoIsUsedAsItIs)
{
  REQUIRE_VIDEO("hevc.mov");
  ScratchFolder scratch;
  const std::string video = CopyOf(scratch, "hevc.mov");
  const ThumbnailCache cache((scratch.Path() / "cache").string());
  const files::Stamp stamp = *files::Stamp::Of(video);
  // A file manager's: the keys it must have and its type, nothing of ours.
  QImage theirs(128, 96, QImage::Format_RGB32);
  theirs.fill(qRgb(250, 0, 250));
  theirs.setText(QStringLiteral("Thumb::URI"), QString::fromStdString(ThumbnailUri(video)));
  theirs.setText(QStringLiteral("Thumb::MTime"), QString::number(ThumbnailMTime(stamp)));
  theirs.setText(QStringLiteral("Thumb::Mimetype"), QStringLiteral("video/quicktime"));
  const std::string file = cache.PathFor(video, ThumbnailFlavour::Normal);
  fs::create_directories(fs::path(file).parent_path());
  ASSERT_TRUE(theirs.save(QString::fromStdString(file), "PNG"));

  const Thumbnail made = MakeThumbnail(video, Colours, cache, ThumbnailFlavour::Normal, true);
  EXPECT_TRUE(made.IsVideo());
  // The size and the length from the video itself, the picture theirs.
  EXPECT_EQ(made.info, "视频 64 x 48 0:02");
  const QRgb corner = made.cell.pixel(made.picture.left() + 2, made.picture.top() + 2);
  EXPECT_GT(qRed(corner), 200);
  EXPECT_LT(qGreen(corner), 60);
}

}  // namespace video_thumbnails_test
