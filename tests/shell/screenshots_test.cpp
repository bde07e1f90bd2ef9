// The screenshots the package's software-centre description shows: the main
// window with an album, and a picture in the full-screen viewer. Rendered
// to <build>/renders/screenshots/; tools/screenshots.sh runs this test with
// FOTAVO_SCREENSHOT_DIR=resources/screenshots to refresh the committed ones.
#include "ShellTest.h"
#include "common/dialog_driver.h"

#include "catalogue/Catalogue.h"
#include "platform/Settings.h"
#include "platform/Texts.h"
#include "shell/LoadImage.h"
#include "shell/Main.h"
#include "slideshow/ShowPic.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSet>
#include <QTest>

#include <vector>

namespace screenshots_test {

namespace {

// A made-up photo: a sky, a sun, hills, in the hue given.
QImage Scene(QSize size, int hue)
{
  QImage image(size, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, size.height());
  sky.setColorAt(0, QColor::fromHsv(hue, 120, 250));
  sky.setColorAt(1, QColor::fromHsv((hue + 30) % 360, 60, 255));
  painter.fillRect(image.rect(), sky);
  QRadialGradient sun(size.width() * 0.7, size.height() * 0.3, size.height() * 0.12);
  sun.setColorAt(0, QColor(255, 250, 220));
  // The outer stop has alpha 0, and a radial gradient carries its last stop on beyond its radius.
  // Filling the whole image therefore paints only the disc and leaves the sky elsewhere as it was.
  sun.setColorAt(1, QColor(255, 200, 80, 0));
  painter.fillRect(image.rect(), sun);
  for (int hill = 0; hill < 3; ++hill) {
    QPainterPath path;
    // Multiplying before the integer division keeps the percentage from truncating to zero. At
    // height 320 the three hills start at 176, 214 and 252, so each later hill is drawn over the
    // one behind it, lower down.
    const int base = size.height() * (55 + 12 * hill) / 100;
    path.moveTo(0, size.height());
    path.lineTo(0, base);
    path.cubicTo(size.width() * 0.3, base - size.height() * 0.15, size.width() * 0.6, base + size.height() * 0.1,
                 size.width(), base - size.height() * 0.05 * hill);
    path.lineTo(size.width(), size.height());
    // The hue must stay within 0 to 359 for a valid colour: hue 329 with hill 2 gives 469, which
    // wraps to 109. Brightness falls 170, 130, 90, so the nearest hill is the darkest.
    painter.fillPath(path, QColor::fromHsv((hue + 100 + 20 * hill) % 360, 150, 170 - 40 * hill));
  }
  return image;
}

// Distinct colours, to tell a picture from an empty window.
int Colours(const QImage& image)
{
  QSet<QRgb> seen;
  // After this conversion the samples are all opaque, so only red, green and blue tell them apart.
  // Looking at every third pixel both ways can only undercount the colours, which suits the lower
  // bounds the tests ask for.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < rgb.height(); y += 3)
    for (int x = 0; x < rgb.width(); x += 3)
      seen.insert(rgb.pixel(x, y));
  return int(seen.size());
}

// A failed ASSERT returns from this function only, not from the calling test. It also skips the
// folders still to come, whereas a failed save is noted and the next folder is tried.
void Save(const QImage& image, const QString& name)
{
  QStringList folders{QStringLiteral(FOTAVO_RENDER_DIR "/screenshots")};
  // The chosen folder is added to the render folder and does not replace it, so an ordinary run
  // without the variable still writes its copy.
  if (const QString chosen = qEnvironmentVariable("FOTAVO_SCREENSHOT_DIR"); !chosen.isEmpty())
    folders << chosen;
  for (const QString& folder : folders) {
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    EXPECT_TRUE(image.save(file)) << file.toStdString();
  }
}

}  // namespace

class ScreenshotsTest : public ShellTest {};

TEST_F(ScreenshotsTest, MainWindowWithAnAlbum)
{
  // The main window opens the catalogue.
  TMainForm form(*m_Catalogue);
  form.resize(720, 520);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("pictures"))));
  Catalogue().AddAlbum("秋天的旅行");
  const QStringList names{"山谷.jpg", "湖边.jpg",     "日落.jpg", "IMG_0412.jpg", "IMG_0413.jpg", "家门口.jpg",
                          "夜景.jpg", "IMG_0420.jpg", "花园.jpg", "海边.jpg",     "IMG_0431.jpg", "雪山.jpg"};
  for (int i = 0; i < names.size(); ++i) {
    const QString file = Path(QStringLiteral("pictures/") + names[i]);
    // Pictures 3, 7 and 11 are upright and the rest lie flat, so the list shows both shapes.
    // Stepping the hue by 47 gives twelve different ones, as picture 8 wraps from 376 to 16.
    const QSize size = i % 4 == 3 ? QSize(300, 400) : QSize(480, 320);
    ASSERT_TRUE(Scene(size, (i * 47) % 360).save(file, "JPEG", 90));
    Catalogue().AppendPicture(ToCatalogue(file).c_str());
  }
  Catalogue().SelectAlbum("秋天的旅行");
  form.FillPictureList();
  ASSERT_TRUE(WaitForFill(form));
  // A filled list may still be loading its thumbnails. A grab taken before the count reaches zero
  // could catch placeholders.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.ListView->LoadingCount() == 0; }, 20000));
  form.ListView->SetCurrentRow(2);
  ASSERT_EQ(form.ListView->Count(), names.size());
  const QImage shot = form.grab().toImage();
  // The grab is measured in device pixels: at a ratio of 2 it is 1440 x 1040.
  EXPECT_EQ(shot.size(), QSize(720, 520) * shot.devicePixelRatio());
  // Thumbnails, not twelve placeholders.
  EXPECT_GT(Colours(shot), 500);
  Save(shot, QStringLiteral("main-window"));
}

TEST_F(ScreenshotsTest, PictureInTheViewer)
{
  const QString file = Path(QStringLiteral("valley.jpg"));
  ASSERT_TRUE(Scene({1600, 1000}, 200).save(file, "JPEG", 92));
  // With the slide show off, no interval timer can move past the only picture while the test waits
  // for its sharp version.
  TFullScr viewer({ToCatalogue(file)}, 0, false, 3, int(PictureDisplayMode::FitVisible), nullptr);
  QImage shot;
  // exec() blocks until the viewer closes, so the waiting and the copying happen in the second
  // callback, and the image is kept outside it for the checks that follow.
  ASSERT_TRUE(WhenShown<TFullScr>([&] { viewer.exec(); },
                                  [&](TFullScr& shown) {
                                    // The sharp picture, not the quick reduced one first shown.
                                    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.Sharp(); }, 20000));
                                    EXPECT_GT(Colours(shown.Surface()), 300);
                                    shot = shown.Surface();
                                  }));
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.size(), viewer.size());
  Save(shot, QStringLiteral("viewer"));
}

}  // namespace screenshots_test
