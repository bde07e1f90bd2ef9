// The picture control: where a picture is drawn, the name and size it
// reports, and what a failed or empty load leaves.
#include "common/window_test.h"

#include "dialogs/ImageEx.h"
#include "display/plexcept.h"
#include "platform/Files.h"
#include "platform/Threads.h"

#include "common/stalled_open.h"
#include "common/wait_until.h"
#include "display/gif_animation_fixture.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <chrono>

namespace ImageEx_test {

namespace {

const QColor Backdrop(255, 0, 255);
const QColor PictureColour(0, 160, 0);

// A control of the preview's size on a parent painted in a colour no
// picture here has, so that the drawn area can be told from the rest.
struct Preview {
  Preview()
  {
    parent.setAutoFillBackground(true);
    QPalette backdrop = parent.palette();
    backdrop.setColor(QPalette::Window, Backdrop);
    parent.setPalette(backdrop);
    parent.resize(177, 177);
    control.setGeometry(4, 4, 169, 169);
  }
  // The rectangle of control pixels that are not the parent's colour.
  QRect Drawn()
  {
    const QImage image = control.grab().toImage();
    QRect drawn;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (QColor(image.pixel(x, y)) != Backdrop)
          drawn |= QRect(x, y, 1, 1);
    return drawn;
  }
  QWidget parent;
  TImageEx control{&parent};
};

}  // namespace

class ImageExTest : public WindowTest {
protected:
  QString Picture(const QString& name, QSize size, QImage::Format format = QImage::Format_RGB32)
  {
    QImage image(size, QImage::Format_RGB32);
    image.fill(PictureColour);
    if (format != QImage::Format_RGB32)
      image = image.convertToFormat(format);
    const QString file = Path(name);
    EXPECT_TRUE(image.save(file)) << file.toStdString();
    return file;
  }
};

TEST_F(ImageExTest, ShrinksToFitAndCentresNeverEnlarging)
{
  const struct {
    QSize picture;
    QRect drawn;
  } cases[] = {
    {{80, 60}, {44, 54, 80, 60}},
    // 169 / 640 in single precision is 0.26406249...: 480 x that is 126.75.
    {{640, 480}, {0, 21, 168, 126}},
    {{169, 169}, {0, 0, 169, 169}},
    {{300, 900}, {56, 0, 56, 168}},
    {{2000, 1500}, {0, 21, 168, 126}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.picture.width() << " x " << c.picture.height());
    Preview preview;
    // A JPEG too, so that a picture decoded at a fraction of its size is
    // still placed by its own size.
    for (const char* extension : {".png", ".jpg"}) {
      SCOPED_TRACE(extension);
      preview.control.LoadFromFile(Picture(QStringLiteral("p") + QLatin1String(extension), c.picture));
      EXPECT_EQ(preview.control.PictureRect(), c.drawn);
      EXPECT_EQ(preview.Drawn(), c.drawn);
    }
  }
}

TEST_F(ImageExTest, FileNameKeepsTheNamePartCutToWholeCharacters)
{
  const struct {
    const char* path;
    const char* kept;
  } cases[] = {
    {"/home/user/pictures/sea.jpg", "sea.jpg"},
    {"C:\\photos\\2004\\tower.bmp", "tower.bmp"},
    {"D:pic.bmp", "pic.bmp"},
    {"plain.gif", "plain.gif"},
    {"/p/abcdefghijklmnopqrstuvwxyz1234.jpg", "abcdefghijklmnopqrstuvwx"},
    // Three bytes a character: eight fit in 24 bytes.
    {"/p/一二三四五六七八九十.jpg", "一二三四五六七八"},
    // The ninth character would straddle byte 24.
    {"/p/a一二三四五六七八九.jpg", "a一二三四五六七"},
    {"", ""},
  };
  TImageEx control;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    control.SetFileName(QString::fromUtf8(c.path));
    EXPECT_EQ(control.FileName(), QString::fromUtf8(c.kept));
    EXPECT_LE(control.FileName().toUtf8().size(), TImageEx::MaxFileNameBytes);
  }
}

TEST_F(ImageExTest, InfoGivesTheFullSizeAndTheDecodedDepth)
{
  Preview preview;
  TImageEx& control = preview.control;
  EXPECT_EQ(control.GetPictureInfo(), QString());
  const struct {
    const char* name;
    QSize size;
    QImage::Format format;
    const char* info;
  } cases[] = {
    {"true.png", {800, 600}, QImage::Format_RGB32, "800 x 600 x 32b"},
    {"indexed.bmp", {320, 200}, QImage::Format_Indexed8, "320 x 200 x 8b"},
    // Decoded at a fraction, reported whole.
    {"camera.jpg", {3000, 2000}, QImage::Format_RGB32, "3000 x 2000 x 32b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = Picture(QString::fromLatin1(c.name), c.size, c.format);
    control.LoadFromFile(file);
    EXPECT_TRUE(control.HasPicture());
    EXPECT_EQ(control.GetPictureInfo(), QString::fromLatin1(c.info));
    EXPECT_EQ(control.FileName(), QString::fromLatin1(c.name));
  }
  control.ClearPicture();
  EXPECT_EQ(control.GetPictureInfo(), QString());
  EXPECT_EQ(control.FileName(), QString());
}

// The add-pictures dialog closing while the next file of the folder is read
// ahead and that read hangs (a stalled network mount): the preview goes at
// once.
TEST_F(ImageExTest, GoesWithoutWaitingForTheNextFileStuckInItsRead)
{
  using namespace std::chrono_literals;
  ASSERT_TRUE(threads::WaitUntilNoneRunning(30s));
  const QString shown = Picture(QStringLiteral("shown.png"), {80, 60});
  const QString next = Picture(QStringLiteral("next.png"), {80, 60});
  StalledOpen stall(QFile::encodeName(next).toStdString());
  auto preview = std::make_unique<Preview>();
  preview->control.LoadFromFile(shown, next);
  EXPECT_TRUE(preview->control.HasPicture());
  ASSERT_TRUE(QTest::qWaitFor([] { return files::OpensStalled() == 1; }, 30000));
  // The shown picture's player has found it still and gone.
  ASSERT_TRUE(QTest::qWaitFor([&] { return preview->control.Animation().Ended(); }, 30000));
  preview.reset();
  EXPECT_FALSE(stall.LiftedByDeadline()) << "the preview waited for the stalled read";
  EXPECT_EQ(threads::Running(), 1) << "the reader is left to end by itself";
  stall.Lift();
  EXPECT_TRUE(threads::WaitUntilNoneRunning(60s));
}

// A phone's portrait photo as the phone stores it: landscape lines with an
// EXIF Orientation of 6. The size line and the drawing are the upright
// picture's, placed as a picture stored upright would be.
TEST_F(ImageExTest, SidewaysPhotoIsShownAndReportedUpright)
{
  QImage stored(3000, 2000, QImage::Format_RGB32);
  stored.fill(Qt::white);
  QPainter(&stored).fillRect(1500, 0, 1500, 2000, Qt::black);
  QByteArray jpeg;
  {
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(stored.save(&buffer, "JPEG"));
  }
  // APP1 right after the start marker: "Exif\0\0", a big-endian TIFF
  // header, IFD0 with one entry, Orientation (0x0112) SHORT 1 = 6.
  const char exif[] = "\xFF\xE1\x00\x22"
                      "Exif\0\0"
                      "MM\x00\x2A\x00\x00\x00\x08"
                      "\x00\x01"
                      "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00"
                      "\x00\x00\x00\x00";
  jpeg.insert(2, QByteArray(exif, sizeof exif - 1));
  QFile file(Path(QStringLiteral("portrait.jpg")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(jpeg);
  file.close();

  Preview upright;
  upright.control.LoadFromFile(Picture(QStringLiteral("upright.png"), {2000, 3000}));
  Preview preview;
  preview.control.LoadFromFile(file.fileName());
  EXPECT_EQ(preview.control.GetPictureInfo(), QStringLiteral("2000 x 3000 x 32b"));
  const QRect drawn = preview.Drawn();
  EXPECT_EQ(drawn, upright.Drawn());
  EXPECT_EQ(preview.control.PictureRect(), drawn);
  // Turned clockwise: the stored left half, white, is the top.
  const QImage shown = preview.control.grab().toImage();
  EXPECT_GT(qGray(shown.pixel(drawn.center().x(), drawn.top() + drawn.height() / 4)), 200);
  EXPECT_LT(qGray(shown.pixel(drawn.center().x(), drawn.bottom() - drawn.height() / 4)), 50);
}

TEST_F(ImageExTest, LoadFromMemoryKeepsTheFileName)
{
  Preview preview;
  TImageEx& control = preview.control;
  control.LoadFromFile(Picture(QStringLiteral("first.png"), {40, 30}));
  QFile file(Picture(QStringLiteral("second.png"), {50, 20}));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  QSignalSpy changes(&control, &TImageEx::OnPictureChange);
  control.LoadFromMemory(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(control.GetPictureInfo(), QStringLiteral("50 x 20 x 32b"));
  EXPECT_EQ(control.FileName(), QStringLiteral("first.png"));
  EXPECT_EQ(preview.Drawn(), QRect(59, 74, 50, 20));
}

TEST_F(ImageExTest, EmptyOrFailedLoadsChangeNothing)
{
  Preview preview;
  TImageEx& control = preview.control;
  const QString good = Picture(QStringLiteral("good.png"), {100, 50});
  QFile broken(Path(QStringLiteral("broken.jpg")));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not a picture at all");
  broken.close();

  QSignalSpy changes(&control, &TImageEx::OnPictureChange);
  control.LoadFromFile(QString());
  EXPECT_EQ(changes.count(), 0);
  EXPECT_FALSE(control.HasPicture());

  control.LoadFromFile(good);
  ASSERT_EQ(changes.count(), 1);
  EXPECT_EQ(changes.takeFirst().at(0).value<TImageEx*>(), &control);
  const QRect drawn = preview.Drawn();

  const QString failures[] = {broken.fileName(), Path(QStringLiteral("missing.png"))};
  for (const QString& file : failures) {
    SCOPED_TRACE(file.toStdString());
    EXPECT_THROW(control.LoadFromFile(file), PLTextException);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_TRUE(control.HasPicture());
    EXPECT_EQ(control.FileName(), QStringLiteral("good.png"));
    EXPECT_EQ(control.GetPictureInfo(), QStringLiteral("100 x 50 x 32b"));
  }
  control.LoadFromFile(QString());
  EXPECT_EQ(changes.count(), 0);
  EXPECT_EQ(control.FileName(), QStringLiteral("good.png"));
  EXPECT_EQ(drawn, QRect(34, 59, 100, 50));
}

TEST_F(ImageExTest, EmptyControlShowsNoPictureOnItsBrush)
{
  Preview preview;
  TImageEx& control = preview.control;
  QSignalSpy changes(&control, &TImageEx::OnPictureChange);
  // Clearing an empty control still tells its owner.
  control.ClearPicture();
  EXPECT_EQ(changes.count(), 1);
  for (const QColor& colour : {QColor(Qt::white), QColor(200, 200, 40)}) {
    SCOPED_TRACE(colour.name().toStdString());
    control.SetBrush(colour);
    const QImage image = control.grab().toImage();
    EXPECT_EQ(QColor(image.pixel(0, 0)), colour);
    EXPECT_EQ(QColor(image.pixel(168, 168)), colour);
    // The text sits in the middle.
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (QColor(image.pixel(x, y)) != colour)
          ink |= QRect(x, y, 1, 1);
    EXPECT_FALSE(ink.isEmpty());
    EXPECT_TRUE(QRect(40, 64, 89, 41).contains(ink))
      << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
    EXPECT_LE(std::abs(ink.center().x() - 84), 3);
  }
}

// An animated GIF plays in the preview, each frame in the picture's place,
// and stops when the control is cleared.
TEST_F(ImageExTest, AnimationPlaysInThePictureAndStopsWhenCleared)
{
  GifAnimation a{80, 60, {{255, 0, 0}, {0, 0, 255}}, 0, {}};
  for (const int colour : {0, 1})
    a.frames.push_back({0, 0, 80, 60, DISPOSE_DO_NOT, 3, -1, [colour](int, int) { return colour; }});
  const std::vector<uint8_t> bytes = EncodeGifAnimation(a);
  QFile file(Path(QStringLiteral("moving.gif")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
  file.close();

  Preview preview;
  preview.control.LoadFromFile(file.fileName());
  const QPoint middle = preview.control.PictureRect().center();
  const auto colourShown = [&] { return QColor(preview.control.grab().toImage().pixel(middle)); };
  ASSERT_TRUE(WaitUntil([&] { return colourShown() == QColor(255, 0, 0); }));
  ASSERT_TRUE(WaitUntil([&] { return colourShown() == QColor(0, 0, 255); }));
  ASSERT_TRUE(WaitUntil([&] { return colourShown() == QColor(255, 0, 0); }));
  EXPECT_EQ(preview.control.PictureRect(), QRect(44, 54, 80, 60));
  EXPECT_EQ(preview.control.GetPictureInfo(), QStringLiteral("80 x 60 x 8b"));

  preview.control.ClearPicture();
  EXPECT_FALSE(preview.control.Animation().Showing());
  EXPECT_TRUE(preview.control.Animation().Path().empty());
}

}  // namespace ImageEx_test
