// The shared thumbnail cache: names, when a thumbnail there is used and when
// it is made again, failure records, permissions, and writers racing on one
// thumbnail. Every test works in a scratch folder, never the user's cache.
#include "display/Thumbnail.h"
#include "display/ThumbnailCache.h"
#include "display/plexcept.h"
#include "platform/DataFolder.h"
#include "platform/Files.h"

#include "exif_fixture.h"
#include "jpeg_fixture.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <utime.h>

namespace ThumbnailCache_test {

namespace fs = std::filesystem;

namespace {

const ThumbnailColours Colours{0xfff0f0f0, 0xffffffff, 0xff101010, 0xffa0a0a0};
const QRgb PictureColour = qRgb(20, 40, 200);
const QRgb CachedColour = qRgb(220, 30, 30);

bool Near(QRgb a, QRgb b)
{
  return std::abs(qRed(a) - qRed(b)) <= 3 && std::abs(qGreen(a) - qGreen(b)) <= 3 && std::abs(qBlue(a) - qBlue(b)) <= 3;
}

int Mode(const std::string& path)
{
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

files::Stamp SecondsEarlier(files::Stamp stamp, int seconds)
{
  stamp.modifiedNs -= std::int64_t(seconds) * 1'000'000'000;
  return stamp;
}

void SetMTime(const std::string& path, long seconds)
{
  const utimbuf times{seconds, seconds};
  ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

class ThumbnailCacheTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(m_Dir.isValid());
    m_Root = m_Dir.path().toStdString() + "/";
  }

  std::string Picture(const std::string& name, QSize size, QRgb colour = PictureColour)
  {
    const std::string path = m_Root + name;
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
    SetMTime(path, 1700000000);
    return path;
  }
  std::string CacheFolder() const { return m_Root + "cache/thumbnails/"; }
  // Every file under the cache, temporary ones included.
  std::vector<std::string> CacheFiles() const
  {
    std::vector<std::string> found;
    if (fs::exists(CacheFolder()))
      for (const auto& entry : fs::recursive_directory_iterator(CacheFolder()))
        if (entry.is_regular_file())
          found.push_back(entry.path().string());
    return found;
  }

  QTemporaryDir m_Dir;
  std::string m_Root;
};

TEST(ThumbnailUri, EscapesAsTheStandardsExampleAndNamesByItsMd5)
{
  // The example of the Thumbnail Managing Standard.
  EXPECT_EQ(ThumbnailUri("/home/jens/photos/me.png"), "file:///home/jens/photos/me.png");
  EXPECT_EQ(ThumbnailFileName("file:///home/jens/photos/me.png"), "c6ee772d9e49320e97ec29a7eb5b1697.png");

  struct Case {
    const char* path;
    const char* uri;
  };
  const Case cases[] = {
    {"/a b/c.jpg", "file:///a%20b/c.jpg"},
    {"/x/100%.jpg", "file:///x/100%25.jpg"},
    {"/x/#1.jpg", "file:///x/%231.jpg"},
    {"/x/\xe7\x85\xa7.jpg", "file:///x/%E7%85%A7.jpg"},  // UTF-8 bytes, each escaped
    {"/x/a-b_c.d~e.jpg", "file:///x/a-b_c.d~e.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ThumbnailUri(c.path), c.uri);
  }
}

// Thumb::MTime is stat's tv_sec: whole seconds towards the past, also
// before 1970, where dividing would round towards zero.
TEST(ThumbnailMTime, IsTheSecondsStatGives)
{
  const struct {
    std::int64_t ns;
    std::int64_t seconds;
  } cases[] = {{0, 0}, {999'999'999, 0}, {1'500'000'000, 1}, {-1, -1}, {-1'000'000'000, -1}, {-1'000'000'001, -2}};
  for (const auto& c : cases)
    EXPECT_EQ(ThumbnailMTime(files::Stamp{0, 0, 0, c.ns}), c.seconds) << c.ns;
}

TEST(ThumbnailCacheFolder, FollowsXdgCacheHomeElseHome)
{
  const std::string savedXdg = std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "";
  const bool hadXdg = std::getenv("XDG_CACHE_HOME") != nullptr;
  const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", "/home/someone", 1);
  struct Case {
    const char* xdg;  // null: unset
    const char* folder;
  };
  const Case cases[] = {
    {"/var/cache/me", "/var/cache/me/thumbnails/"},
    {nullptr, "/home/someone/.cache/thumbnails/"},
    {"", "/home/someone/.cache/thumbnails/"},
    {"relative/cache", "/home/someone/.cache/thumbnails/"},  // ignored, as relative XDG values are
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
    if (c.xdg)
      ::setenv("XDG_CACHE_HOME", c.xdg, 1);
    else
      ::unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(ThumbnailCacheFolder(), c.folder);
  }
  ::setenv("HOME", savedHome.c_str(), 1);
  if (hadXdg)
    ::setenv("XDG_CACHE_HOME", savedXdg.c_str(), 1);
  else
    ::unsetenv("XDG_CACHE_HOME");
}

// What stands in the cache before the picture's thumbnail is asked for, and
// whether that thumbnail is then used as it is or made again from the file.
struct ValidityCase {
  const char* name;
  std::function<void(const ThumbnailCache& cache, const std::string& picture, const files::Stamp& stamp)> prepare;
  bool used;  // the cached thumbnail shows, not the picture
  const char* info;
};

const ValidityCase ValidityCases[] = {
  {"own and matching",
   [](const ThumbnailCache& cache, const std::string& picture, const files::Stamp& stamp) {
     QImage red(128, 64, QImage::Format_RGB32);
     red.fill(CachedColour);
     ASSERT_TRUE(cache.Store(picture, ThumbnailFlavour::Normal, stamp, red, {300, 150}, 8));
   },
   true, "300 x 150 x 8 b "},
  {"another file's URI",
   [](const ThumbnailCache& cache, const std::string& picture, const files::Stamp& stamp) {
     QImage red(128, 64, QImage::Format_RGB32);
     red.fill(CachedColour);
     ASSERT_TRUE(cache.Store(picture + ".other", ThumbnailFlavour::Normal, stamp, red, {300, 150}, 32));
     fs::rename(cache.PathFor(picture + ".other", ThumbnailFlavour::Normal),
                cache.PathFor(picture, ThumbnailFlavour::Normal));
   },
   false, "200 x 100 x 32 b "},
  {"file changed since",
   [](const ThumbnailCache& cache, const std::string& picture, const files::Stamp& stamp) {
     QImage red(128, 64, QImage::Format_RGB32);
     red.fill(CachedColour);
     ASSERT_TRUE(cache.Store(picture, ThumbnailFlavour::Normal, SecondsEarlier(stamp, 60), red, {300, 150}, 32));
   },
   false, "200 x 100 x 32 b "},
  {"too large for normal/",
   [](const ThumbnailCache& cache, const std::string& picture, const files::Stamp& stamp) {
     QImage red(129, 64, QImage::Format_RGB32);
     red.fill(CachedColour);
     ASSERT_TRUE(cache.Store(picture, ThumbnailFlavour::Normal, stamp, red, {300, 150}, 32));
   },
   false, "200 x 100 x 32 b "},
  {"damaged PNG",
   [](const ThumbnailCache& cache, const std::string& picture, const files::Stamp& stamp) {
     QImage red(128, 64, QImage::Format_RGB32);
     red.fill(CachedColour);
     ASSERT_TRUE(cache.Store(picture, ThumbnailFlavour::Normal, stamp, red, {300, 150}, 32));
     const std::string file = cache.PathFor(picture, ThumbnailFlavour::Normal);
     fs::resize_file(file, fs::file_size(file) - 30);  // the pixels end early
   },
   false, "200 x 100 x 32 b "},
  {"another program's, with only the keys it must have",
   [](const ThumbnailCache& cache, const std::string& picture, const files::Stamp& stamp) {
     QImage red(128, 64, QImage::Format_RGB32);
     red.fill(CachedColour);
     red.setText(QStringLiteral("Thumb::URI"), QString::fromStdString(ThumbnailUri(picture)));
     red.setText(QStringLiteral("Thumb::MTime"), QString::number(ThumbnailMTime(stamp)));
     const std::string file = cache.PathFor(picture, ThumbnailFlavour::Normal);
     fs::create_directories(fs::path(file).parent_path());
     ASSERT_TRUE(red.save(QString::fromStdString(file), "PNG"));
   },
   true, "200 x 100 x 32 b "},  // size and depth from the picture's header
  {"an expired failure record",
   [](const ThumbnailCache& cache, const std::string& picture, const files::Stamp& stamp) {
     ASSERT_TRUE(cache.StoreFailure(picture, SecondsEarlier(stamp, 1)));
   },
   false, "200 x 100 x 32 b "},
};

TEST_F(ThumbnailCacheTest, UsesAThumbnailOnlyWhileItMatchesTheFile)
{
  for (const ValidityCase& c : ValidityCases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(CacheFolder());
    const ThumbnailCache cache(CacheFolder());
    const std::string picture = Picture("blue.png", QSize(200, 100));
    const files::Stamp stamp = *files::Stamp::Of(picture);
    c.prepare(cache, picture, stamp);
    if (HasFatalFailure())
      return;

    const Thumbnail made = MakeThumbnail(picture, Colours, cache, ThumbnailFlavour::Normal, true);
    EXPECT_EQ(made.info, c.info);
    ASSERT_EQ(made.cell.size(), QSize(92, 92));
    EXPECT_TRUE(Near(made.cell.pixel(46, 46), c.used ? CachedColour : PictureColour));
    // Whatever was there, the cache now holds a thumbnail of the file.
    const auto entry = cache.Find(picture, ThumbnailFlavour::Normal, stamp, true);
    ASSERT_TRUE(entry.has_value());
    EXPECT_TRUE(Near(entry->image.pixel(10, 10), c.used ? CachedColour : PictureColour));
    if (!c.used) {
      EXPECT_EQ(entry->image.size(), QSize(128, 64));
      EXPECT_EQ(entry->pictureSize, (PLSize{200, 100}));
      EXPECT_EQ(entry->depth, 32);
    }
  }
}

TEST_F(ThumbnailCacheTest, AnUndecodablePictureIsRecordedAndNotDecodedAgainUntilItChanges)
{
  const ThumbnailCache cache(CacheFolder());
  const std::string picture = m_Root + "broken.jpg";
  std::ofstream(picture) << "\xff\xd8\xff not really a JPEG";
  SetMTime(picture, 1700000000);

  std::string first;
  try {
    MakeThumbnail(picture, Colours, cache, ThumbnailFlavour::Normal, true);
  } catch (const PLTextException& e) {
    first = e.what();
  }
  ASSERT_FALSE(first.empty()) << "a damaged JPEG must throw";
  EXPECT_TRUE(fs::exists(cache.FailurePathFor(picture)));
  EXPECT_NE(cache.FailurePathFor(picture).find("/fail/fotavo-"), std::string::npos);
  EXPECT_TRUE(cache.Failed(picture, *files::Stamp::Of(picture)));

  // Made a good picture under the same name and stamp: the record still
  // stands, so it is not decoded, which only a recorded failure explains.
  QImage good(20, 20, QImage::Format_RGB32);
  good.fill(PictureColour);
  ASSERT_TRUE(good.save(QString::fromStdString(picture), "PNG"));
  const auto size = fs::file_size(picture);
  ASSERT_TRUE(cache.StoreFailure(picture, files::Stamp{0, 0, size, 1700000000LL * 1000000000}));
  SetMTime(picture, 1700000000);
  EXPECT_THROW(MakeThumbnail(picture, Colours, cache, ThumbnailFlavour::Normal, true), PLTextException);

  // Once the file changes, it is decoded again.
  SetMTime(picture, 1700000100);
  const Thumbnail made = MakeThumbnail(picture, Colours, cache, ThumbnailFlavour::Normal, true);
  EXPECT_EQ(made.info, "20 x 20 x 32 b ");
  EXPECT_FALSE(cache.Failed(picture, *files::Stamp::Of(picture)));
}

TEST_F(ThumbnailCacheTest, FoldersArePrivateFilesTooAndNoTemporaryIsLeft)
{
  const ThumbnailCache cache(CacheFolder());
  const std::string picture = Picture("p.png", QSize(300, 200));
  const std::string broken = m_Root + "broken.gif";
  std::ofstream(broken) << "GIF89a";
  MakeThumbnail(picture, Colours, cache, ThumbnailFlavour::Normal, false);
  MakeThumbnail(picture, Colours, cache, ThumbnailFlavour::Large, false);
  EXPECT_THROW(MakeThumbnail(broken, Colours, cache, ThumbnailFlavour::Normal, false), PLTextException);

  const std::string failures = fs::path(cache.FailurePathFor(broken)).parent_path().string();
  for (const std::string& folder :
       {CacheFolder(), CacheFolder() + "normal", CacheFolder() + "large", CacheFolder() + "fail", failures}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(Mode(folder), 0700);
  }
  const std::vector<std::string> files = CacheFiles();
  ASSERT_EQ(files.size(), 3u);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    EXPECT_EQ(Mode(file), 0600);
    EXPECT_EQ(fs::path(file).extension(), ".png");
  }
  const auto large = cache.Find(picture, ThumbnailFlavour::Large, *files::Stamp::Of(picture), true);
  ASSERT_TRUE(large.has_value());
  EXPECT_EQ(large->image.size(), QSize(256, 170));  // 300 x 200 fitted, truncated
}

struct WriteFaultCase {
  const char* name;
  std::function<void(files::FileFaults&)> arm;
};

const WriteFaultCase WriteFaultCases[] = {
  {"create refused (disk full)", [](files::FileFaults& f) { f.createError = ENOSPC; }},
  {"first write fails (disk full)", [](files::FileFaults& f) { f.writesBeforeFailure = 0; }},
  {"first write fails (I/O error)",
   [](files::FileFaults& f) {
     f.writesBeforeFailure = 0;
     f.writeError = EIO;
   }},
  {"rename into place fails", [](files::FileFaults& f) { f.renameError = EIO; }},
};

TEST_F(ThumbnailCacheTest, AFailedWriteLeavesNoFileAndTheCellStillShows)
{
  for (const WriteFaultCase& c : WriteFaultCases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(CacheFolder());
    const ThumbnailCache cache(CacheFolder());
    const std::string picture = Picture("blue.png", QSize(300, 200));
    const files::Stamp stamp = *files::Stamp::Of(picture);

    c.arm(files::Faults());
    const Thumbnail made = MakeThumbnail(picture, Colours, cache, ThumbnailFlavour::Normal, true);
    const files::FileFaults left = files::Faults();
    files::Faults() = {};
    EXPECT_EQ(left.createError + left.renameError, 0) << "the write never reached the fault";
    EXPECT_EQ(left.writesBeforeFailure, -1) << "the write never reached the fault";
    EXPECT_EQ(made.info, "300 x 200 x 32 b ");
    ASSERT_EQ(made.cell.size(), QSize(92, 92));
    EXPECT_TRUE(Near(made.cell.pixel(46, 46), PictureColour));
    EXPECT_EQ(CacheFiles(), std::vector<std::string>{}) << "no thumbnail and no temporary file";
    EXPECT_FALSE(cache.Find(picture, ThumbnailFlavour::Normal, stamp, false).has_value());

    // The next open writes it.
    MakeThumbnail(picture, Colours, cache, ThumbnailFlavour::Normal, false);
    EXPECT_TRUE(cache.Find(picture, ThumbnailFlavour::Normal, stamp, true).has_value());
    EXPECT_EQ(CacheFiles().size(), 1u);
  }
}

TEST_F(ThumbnailCacheTest, AFailureRecordThatCannotBeWrittenLeavesNoFile)
{
  for (const WriteFaultCase& c : WriteFaultCases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(CacheFolder());
    const ThumbnailCache cache(CacheFolder());
    const std::string broken = m_Root + "broken.gif";
    std::ofstream(broken) << "GIF89a";
    const files::Stamp stamp = *files::Stamp::Of(broken);

    c.arm(files::Faults());
    EXPECT_FALSE(cache.StoreFailure(broken, stamp));
    files::Faults() = {};
    EXPECT_EQ(CacheFiles(), std::vector<std::string>{});
    EXPECT_FALSE(cache.Failed(broken, stamp));
    EXPECT_TRUE(cache.StoreFailure(broken, stamp));
    EXPECT_TRUE(cache.Failed(broken, stamp));
  }
}

TEST(ThumbnailMimeType, EveryFormatWeDecodeHasAnImageType)
{
#define FOTAVO_FORMAT(id, name, extensions, decode)                                                                    \
  EXPECT_TRUE(ThumbnailMimeType(PLPictureFormat::id).starts_with("image/")) << name;
#include "display/decoders/Formats.def"
#undef FOTAVO_FORMAT
  EXPECT_EQ(ThumbnailMimeType(PLPictureFormat::Unknown), "");
  EXPECT_EQ(ThumbnailMimeType(PLPictureFormat::Metafile), "");
}

TEST_F(ThumbnailCacheTest, AStoredThumbnailNamesTheTypeOfTheContentNotOfTheName)
{
  struct Case {
    const char* writer;
    const char* name;  // the extension deliberately another format's
    const char* mimeType;
  };
  const Case cases[] = {
    {"PNG", "a.jpg", "image/png"},
    {"JPG", "b.png", "image/jpeg"},
    {"BMP", "c.gif", "image/bmp"},
    {"PPM", "d.bmp", "image/x-portable-anymap"},
  };
  const ThumbnailCache cache(CacheFolder());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writer);
    const std::string path = m_Root + c.name;
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(PictureColour);
    ASSERT_TRUE(image.save(QString::fromStdString(path), c.writer));
    MakeThumbnail(path, Colours, cache, ThumbnailFlavour::Normal, false);
    const auto entry = cache.Find(path, ThumbnailFlavour::Normal, *files::Stamp::Of(path), false);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->mimeType, c.mimeType);
  }
}

TEST_F(ThumbnailCacheTest, WritersOfOneThumbnailAtOnceLeaveOneWholeFile)
{
  const ThumbnailCache cache(CacheFolder());
  const std::string picture = Picture("shared.png", QSize(640, 480));
  const files::Stamp stamp = *files::Stamp::Of(picture);
  std::atomic<bool> stop{false};
  std::atomic<int> seenDamaged{0};
  std::atomic<int> found{0};
  // Once a whole thumbnail stands, a reader must never again miss it or see
  // it half written.
  std::thread reader([&] {
    bool seen = false;
    while (!stop) {
      const bool ok = cache.Find(picture, ThumbnailFlavour::Normal, stamp, true).has_value();
      if (seen && !ok)
        ++seenDamaged;
      seen |= ok;
      found += ok;
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w)
    writers.emplace_back([&] {
      for (int round = 0; round < 15; ++round)
        MakeThumbnail(picture, Colours, cache, ThumbnailFlavour::Normal, true);
      // Alone, each writer finds what another wrote; force fresh writes too.
      QImage image(128, 96, QImage::Format_RGB32);
      image.fill(PictureColour);
      for (int round = 0; round < 15; ++round)
        EXPECT_TRUE(cache.Store(picture, ThumbnailFlavour::Normal, stamp, image, {640, 480}, 32));
    });
  for (std::thread& writer : writers)
    writer.join();
  stop = true;
  reader.join();
  EXPECT_EQ(seenDamaged, 0);
  EXPECT_GT(found, 0);
  const std::vector<std::string> files = CacheFiles();
  ASSERT_EQ(files.size(), 1u) << "no temporary file is left behind";
  EXPECT_EQ(files[0], cache.PathFor(picture, ThumbnailFlavour::Normal));
}

TEST_F(ThumbnailCacheTest, CellsFromTheCacheMatchCellsFromThePictureAndStayUpright)
{
  struct Case {
    int width, height;
    unsigned orientation;  // EXIF; 6 is turned a quarter clockwise
  };
  const Case cases[] = {{1024, 768, 1}, {120, 90, 1}, {50, 30, 1}, {81, 81, 1}, {640, 320, 6}};
  // Smooth, so that the two resampling roads may differ only a little.
  const JpegFill fill = [](int x, int y, uint8_t* rgb) {
    rgb[0] = uint8_t(30 + (x * 180) / 1024);
    rgb[1] = uint8_t(30 + (y * 180) / 1024);
    rgb[2] = 90;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " orientation " +
                 std::to_string(c.orientation));
    fs::remove_all(CacheFolder());
    const ThumbnailCache cache(CacheFolder());
    JpegOptions options;
    if (c.orientation != 1)
      options.app1 = {WriteExif(CameraExif(c.orientation))};
    const std::vector<uint8_t> bytes = EncodeJpeg(c.width, c.height, options, fill);
    const std::string picture = m_Root + "photo.jpg";
    std::ofstream(picture, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    const Thumbnail direct = MakeThumbnail(fs::path(picture), Colours);
    const Thumbnail first = MakeThumbnail(picture, Colours, cache, ThumbnailFlavour::Normal, true);
    const Thumbnail again = MakeThumbnail(picture, Colours, cache, ThumbnailFlavour::Normal, true);
    EXPECT_EQ(first.info, direct.info);
    EXPECT_EQ(again.info, direct.info);
    EXPECT_EQ(again.cell, first.cell) << "a later open shows what the first did";

    // The same frame, the same place, within a small tolerance inside.
    int worst = 0;
    for (int y = 0; y < 92; ++y)
      for (int x = 0; x < 92; ++x) {
        const QRgb a = direct.cell.pixel(x, y), b = again.cell.pixel(x, y);
        worst = std::max(
          {worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
      }
    EXPECT_LE(worst, 6);

    const auto entry = cache.Find(picture, ThumbnailFlavour::Normal, *files::Stamp::Of(picture), true);
    ASSERT_TRUE(entry.has_value());
    const bool turned = c.orientation == 6;
    EXPECT_EQ(entry->pictureSize, (turned ? PLSize{c.height, c.width} : PLSize{c.width, c.height}));
    if (turned) {
      // Stored upright: taller than wide, and the file's top row (dark red
      // at its left end) now runs down the right-hand side.
      EXPECT_EQ(entry->image.size(), QSize(64, 128));
      EXPECT_LT(qRed(entry->image.pixel(63, 0)), qRed(entry->image.pixel(63, 127)));
    }
  }
}

}  // namespace

}  // namespace ThumbnailCache_test
