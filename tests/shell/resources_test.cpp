// The pictures built into the program.
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

namespace resources_test {

TEST(ResourcesTest, PicturesHaveTheirSizesAndFormats)
{
  const struct {
    const char* path;
    QSize size;
    QByteArray format;
  } pictures[] = {
    {":/toolbar/new.png", {16, 16}, "png"},
    {":/toolbar/open.png", {16, 16}, "png"},
    {":/toolbar/addpicture.png", {16, 16}, "png"},
    {":/toolbar/delpicture.png", {16, 16}, "png"},
    {":/toolbar/play.png", {16, 16}, "png"},
    {":/toolbar/help.png", {16, 16}, "png"},
    {":/icons/fotavo-16.png", {16, 16}, "png"},
    {":/icons/fotavo-32.png", {32, 32}, "png"},
    {":/BMP/1001", {32, 32}, "jpeg"},
  };
  for (const auto& p : pictures) {
    SCOPED_TRACE(p.path);
    QImageReader reader(QString::fromLatin1(p.path));
    // The format is asked for before read() consumes the data. ":/BMP/1001" has no file suffix, so
    // its "jpeg" can only come from the content.
    EXPECT_EQ(reader.format(), p.format);
    const QImage image = reader.read();
    // A failed decode gives a null image, so this stops the test with the reader's reason, and the
    // pictures after it go unchecked.
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(image.size(), p.size);
  }
}

TEST(ResourcesTest, PlaceholderIsAJpegWhateverItsResourceIsCalled)
{
  // The decoders recognise it from its bytes: a JPEG starts with SOI and ends with EOI.
  QFile placeholder(QStringLiteral(":/BMP/1001"));
  ASSERT_TRUE(placeholder.open(QIODevice::ReadOnly));
  const QByteArray bytes = placeholder.readAll();
  // At least five bytes, so the three checked at the start and the two at the end cannot overlap.
  ASSERT_GT(bytes.size(), 4);
  // SOI is FF D8; the third byte, FF, opens the next marker.
  EXPECT_TRUE(bytes.startsWith("\xFF\xD8\xFF"));
  EXPECT_TRUE(bytes.endsWith("\xFF\xD9"));
}

}  // namespace resources_test
