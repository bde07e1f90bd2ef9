// The viewer's decoding worker: what it reads from a file's head before the
// picture (a camera's EXIF preview, the picture's size), and how the
// stand-in and the picture are handed over. Nobody is told here; the tests
// look at the loader's state.
#include "slideshow/ViewerLoader.h"

#include "common/wait_until.h"
#include "display/exif_fixture.h"
#include "display/jpeg_fixture.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace ViewerLoader_test {

namespace {

// Red pictures with, where given, a blue preview: which of the two came
// back says whether the preview or the picture was decoded.
class ViewerLoaderTest : public testing::Test {
protected:
  // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
  // returns one. The file is closed when the function ends, so its bytes are written out before a
  // loader opens the path.
  std::string Write(const QString& name, const Bytes& bytes)
  {
    const QString path = m_Folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    return path.toStdString();
  }

  // The picture is always 1600 x 1200 and red. The preview, a blue 160 x 120 JPEG of its own,
  // travels inside the EXIF segment, so colour and size both tell the two apart.
  std::string Photo(const QString& name, bool withPreview)
  {
    JpegOptions options;
    if (withPreview)
      options.app1 = {ExifWithPreview(1, std::nullopt, EncodeJpeg(160, 120, {}, Solid(0, 0, 255)))};
    return Write(name, EncodeJpeg(1600, 1200, options, Solid(255, 0, 0)));
  }

  // Same size and colour as Photo, so that only the format differs between the rows that compare
  // them.
  std::string Png(const QString& name)
  {
    QImage image(1600, 1200, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString path = m_Folder.filePath(name);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path.toStdString();
  }

  // The colour is captured by value, since the fill is called by the encoder after Solid has
  // returned. The position is ignored.
  static JpegFill Solid(uint8_t r, uint8_t g, uint8_t b)
  {
    return [=](int, int, uint8_t* s) {
      s[0] = r;
      s[1] = g;
      s[2] = b;
    };
  }

  // Each test gets its own fixture and so its own folder, which is removed with its files at the
  // end; names need to be unique only within one test.
  QTemporaryDir m_Folder;
};

// JPEG does not keep colours exactly, so the centre pixel is held against wide limits instead of
// pure blue.
bool Blue(const PLBmp& bitmap)
{
  const PLPixel32 p = bitmap.GetPixel(bitmap.GetWidth() / 2, bitmap.GetHeight() / 2);
  return p.b > 200 && p.r < 50;
}

// Not the opposite of Blue: a black or grey bitmap fails both, so an undecoded picture does not
// pass for either.
bool Red(const PLBmp& bitmap)
{
  const PLPixel32 p = bitmap.GetPixel(bitmap.GetWidth() / 2, bitmap.GetHeight() / 2);
  return p.r > 200 && p.b < 50;
}

}  // namespace

TEST_F(ViewerLoaderTest, TheHeadGivesAStandInOrThePictureItself)
{
  const std::string camera = Photo("camera.jpg", true);
  const std::string plain = Photo("plain.jpg", false);
  const std::string png = Png("picture.png");
  // The preview's 160 x 120 lies between the two wishes: it covers 80 x 60 but falls short of 400
  // x 300.
  const PLReduceWish small{{80, 60}, 1}, screen{{400, 300}, 1};
  struct Case {
    const char* name;
    std::string path;
    PLReduceWish wish;
    bool standIns;
    bool standIn, standInPreview;  // what stands in, once the decode is over
    PLSize picture;                // what TakeIfDone hands over
    bool pictureIsPreview;
  };
  // The JPEG comes back reduced, to a quarter for the screen (1600 / 4 = 400) and to an eighth for
  // the small wish (1600 / 8 = 200, still above 80). The PNG comes back whole in spite of the same
  // wish.
  const Case cases[] = {
    {"a preview as large as the wish is the picture", camera, small, true, false, false, {160, 120}, true},
    {"a smaller preview stands in", camera, screen, true, true, true, {400, 300}, false},
    {"a JPEG's size alone stands in", plain, screen, true, true, false, {400, 300}, false},
    {"another format has no stand-in", png, screen, true, false, false, {1600, 1200}, false},
    {"a loader without stand-ins decodes the picture", camera, small, false, false, false, {200, 150}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewerLoader loader(nullptr, nullptr, c.standIns);
    loader.Request(c.path, c.wish);
    // Decoding runs on the worker, so its end has to be waited for. ASSERT, because everything
    // below takes results that exist only once the decode is over.
    ASSERT_TRUE(WaitUntil([&] { return loader.Done(c.path, c.wish); }));
    PLBmp bitmap;
    // The 2 x 2 size matches no decoded result, so it shows later whether TakeStandIn wrote to the
    // bitmap.
    bitmap.Create(2, 2, 32);
    const std::optional<ViewerLoader::StandIn> standIn = loader.TakeStandIn(c.path, c.wish, bitmap);
    ASSERT_EQ(standIn.has_value(), c.standIn);
    if (standIn) {
      EXPECT_EQ(standIn->full, (PLSize{1600, 1200}));
      EXPECT_EQ(standIn->preview, c.standInPreview);
      if (c.standInPreview) {
        EXPECT_EQ(bitmap.GetSize(), (PLSize{160, 120}));
        EXPECT_TRUE(Blue(bitmap)) << "the stand-in is the preview";
      } else {
        EXPECT_EQ(bitmap.GetSize(), (PLSize{2, 2})) << "no preview: the bitmap is left alone";
      }
      EXPECT_FALSE(loader.TakeStandIn(c.path, c.wish, bitmap)) << "handed over once";
    }
    const std::optional<PLSize> full = loader.TakeIfDone(c.path, c.wish, bitmap);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(*full, (PLSize{1600, 1200}));
    EXPECT_EQ(bitmap.GetSize(), c.picture);
    EXPECT_TRUE(c.pictureIsPreview ? Blue(bitmap) : Red(bitmap));
  }
}

// A stand-in belongs to its request: held until taken, whatever is asked
// of other files or wishes meanwhile; another request, a drop or the picture
// taken forget it.
TEST_F(ViewerLoaderTest, AStandInGoesWithItsRequest)
{
  const std::string first = Photo("first.jpg", true);
  const std::string second = Png("second.png");
  const PLReduceWish screen{{400, 300}, 1};
  struct Case {
    const char* what;
    // Returns void so that a step may use ASSERT. A failed ASSERT leaves only the step, not the
    // test around it.
    std::function<void(ViewerLoader&, PLBmp&)> meanwhile;
    bool held;
  };
  const Case cases[] = {
    {"asked for another wish and another file",
     [&](ViewerLoader& loader, PLBmp& bitmap) {
       EXPECT_FALSE(loader.TakeStandIn(first, PLReduceWish{{80, 60}, 1}, bitmap));
       EXPECT_FALSE(loader.TakeStandIn(second, screen, bitmap));
       EXPECT_TRUE(loader.Wants(first, screen));
     },
     true},
    {"the same picture asked again", [&](ViewerLoader& loader, PLBmp&) { loader.Request(first, screen); }, true},
    {"another request", [&](ViewerLoader& loader, PLBmp&) { loader.Request(second, screen); }, false},
    {"a drop", [&](ViewerLoader& loader, PLBmp&) { loader.Drop(); }, false},
    {"the picture taken",
     [&](ViewerLoader& loader, PLBmp& bitmap) { ASSERT_TRUE(loader.TakeIfDone(first, screen, bitmap)); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ViewerLoader loader(nullptr, nullptr, true);
    loader.Request(first, screen);
    ASSERT_TRUE(WaitUntil([&] { return loader.Done(first, screen); }));
    PLBmp bitmap;
    bitmap.Create(2, 2, 32);
    c.meanwhile(loader, bitmap);
    // Taking the picture in the last row has filled the bitmap, so it is made 2 x 2 again for the
    // check that a miss leaves it alone.
    bitmap.Create(2, 2, 32);
    const std::optional<ViewerLoader::StandIn> standIn = loader.TakeStandIn(first, screen, bitmap);
    ASSERT_EQ(standIn.has_value(), c.held);
    if (standIn) {
      EXPECT_TRUE(standIn->preview);
      EXPECT_EQ(standIn->full, (PLSize{1600, 1200}));
      EXPECT_EQ(bitmap.GetSize(), (PLSize{160, 120}));
      EXPECT_TRUE(Blue(bitmap)) << "the camera's preview";
    } else {
      EXPECT_EQ(bitmap.GetSize(), (PLSize{2, 2})) << "a miss leaves the bitmap alone";
    }
  }
}

// What the file says of itself comes with the picture and its stand-in,
// read on the worker: its size on disk, the date and the camera.
TEST_F(ViewerLoaderTest, TheFilesFactsComeWithThePicture)
{
  ExifBlock exif;
  // Both texts take four bytes, which EXIF stores in the entry itself, and are expected back as
  // Cam and Z6. There is no entry for the date, so dateTaken has to come back empty.
  exif.entries = {{0x010F, ExifAscii, 4, 0x006D6143}, {0x0110, ExifAscii, 4, 0x0000365A}};
  JpegOptions options;
  options.app1 = {WriteExif(exif)};
  const Bytes bytes = EncodeJpeg(1600, 1200, options, Solid(255, 0, 0));
  const std::string camera = Write(QStringLiteral("camera.jpg"), bytes);
  const std::string png = Png("plain.png");
  const PLReduceWish screen{{400, 300}, 1};
  struct Case {
    const char* what;
    std::string path;
    bool standIns;
    const char *make, *model;
  };
  const Case cases[] = {
    {"a photo, with stand-ins", camera, true, "Cam", "Z6"},
    {"a photo, without", camera, false, "Cam", "Z6"},
    {"another format", png, true, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ViewerLoader loader(nullptr, nullptr, c.standIns);
    loader.Request(c.path, screen);
    ASSERT_TRUE(WaitUntil([&] { return loader.Done(c.path, screen); }));
    PLBmp bitmap;
    const std::optional<ViewerLoader::StandIn> standIn = loader.TakeStandIn(c.path, screen, bitmap);
    if (standIn) {
      EXPECT_EQ(standIn->facts.make, c.make);
      EXPECT_EQ(standIn->facts.stamp, files::Stamp::Of(c.path));
    }
    PictureFacts facts;
    ASSERT_TRUE(loader.TakeIfDone(c.path, screen, bitmap, &facts));
    // Checked before comparing, since two missing stamps could be equal and let the next line pass
    // for nothing.
    ASSERT_TRUE(facts.stamp);
    EXPECT_EQ(facts.stamp, files::Stamp::Of(c.path));
    EXPECT_EQ(facts.make, c.make);
    EXPECT_EQ(facts.model, c.model);
    EXPECT_TRUE(facts.dateTaken.empty());
    EXPECT_EQ(ViewerLoader::FactsOf(c.path).make, c.make) << "read on the caller's thread alike";
  }
}

// A decode that fails throws its error where the picture is taken, as the
// viewer's own decode would have.
TEST_F(ViewerLoaderTest, AFailedDecodeThrowsWhereItIsTaken)
{
  // The data starts like a JPEG and stops before any picture, so the decode is certain to begin
  // and to fail.
  const std::string broken = Write(QStringLiteral("broken.jpg"), Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 1});
  std::string own;
  // The expected message comes from decoding the same file directly with the same wish, which
  // keeps the decoder's wording out of the test.
  try {
    PLBmp bitmap;
    PLAnyPicDecoder::DecodeFile(broken, bitmap, PLReduceWish{{400, 300}, 1});
  } catch (const std::exception& error) {
    own = error.what();
  }
  // An empty text would mean that the direct decode did not throw, leaving nothing to compare
  // with.
  ASSERT_FALSE(own.empty());
  ViewerLoader loader(nullptr, nullptr, true);
  loader.Request(broken, PLReduceWish{{400, 300}, 1});
  // Done also turns true for a decode that failed; the error is kept until the picture is asked
  // for.
  ASSERT_TRUE(WaitUntil([&] { return loader.Done(broken, PLReduceWish{{400, 300}, 1}); }));
  PLBmp bitmap;
  try {
    // The result is ignored because the call has to throw; reaching the next line is the failure.
    loader.TakeIfDone(broken, PLReduceWish{{400, 300}, 1}, bitmap);
    ADD_FAILURE() << "no error";
  } catch (const std::exception& error) {
    EXPECT_EQ(std::string(error.what()), own);
  }
  EXPECT_FALSE(loader.Wants(broken, PLReduceWish{{400, 300}, 1})) << "taken with its error";
}

}  // namespace ViewerLoader_test
