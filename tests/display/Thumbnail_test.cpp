// The thumbnail cell, pixel by pixel, and the loader's work on real files.
#include "display/Thumbnail.h"
#include "display/plexcept.h"

#include "exif_fixture.h"
#include "jpeg_fixture.h"
#include "orientation_cases.h"
#include "pixel_match.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace Thumbnail_test {

namespace fs = std::filesystem;

namespace {

// Four colours no picture below uses, so that every pixel tells what drew it.
const ThumbnailColours Colours{0xfff0f0f0, 0xffffffff, 0xff101010, 0xffa0a0a0};

// What a picture pixel looks like, so that a misplaced picture is caught.
PLPixel32 Pattern(int x, int y)
{
  return Rgb(uint8_t(40 + x % 150), uint8_t(60 + y % 150), 7);
}

void MakePattern(PLBmp& bmp, int w, int h)
{
  bmp.Create(w, h, 32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      bmp.GetLine32(y)[x] = Pattern(x, y);
}

std::string Hex(QRgb colour)
{
  char text[16];
  std::snprintf(text, sizeof text, "#%08x", colour);
  return text;
}

QRgb ToQRgb(PLPixel32 p)
{
  return qRgb(p.r, p.g, p.b);
}

// The cell as the rendering rules build it for a w x h picture at (x0, y0),
// where picture(x, y) gives the picture's colours.
template <typename Picture>
QRgb ExpectedCellPixel(int x, int y, int x0, int y0, int w, int h, Picture picture)
{
  if (x >= x0 && x < x0 + w && y >= y0 && y < y0 + h)
    return picture(x - x0, y - y0);
  // The sunken frame: shadow along the top and the left, highlight along the
  // bottom and the right, the right edge reaching up into the top-right corner.
  if (x == x0 + w && y >= y0 - 1 && y <= y0 + h)
    return Colours.btnHighlight;
  if (y == y0 + h && x >= x0 - 1 && x < x0 + w)
    return Colours.btnHighlight;
  if ((y == y0 - 1 && x >= x0 - 1 && x < x0 + w) || (x == x0 - 1 && y >= y0 - 1 && y < y0 + h))
    return Colours.btnShadow;
  // The raised frame: the dark right column and bottom row are drawn last.
  if (x == ThumbnailCellSize - 1 || y == ThumbnailCellSize - 1)
    return Colours.dkShadow3D;
  if (x == 0 || y == 0)
    return Colours.btnHighlight;
  return Colours.btnFace;
}

template <typename Picture>
testing::AssertionResult CellIs(const QImage& cell, int x0, int y0, int w, int h, Picture picture)
{
  if (cell.width() != ThumbnailCellSize || cell.height() != ThumbnailCellSize || cell.format() != QImage::Format_RGB32)
    return testing::AssertionFailure() << "cell is " << cell.width() << " x " << cell.height() << ", format "
                                       << cell.format();
  for (int y = 0; y < ThumbnailCellSize; ++y)
    for (int x = 0; x < ThumbnailCellSize; ++x) {
      const QRgb want = ExpectedCellPixel(x, y, x0, y0, w, h, picture);
      if (cell.pixel(x, y) != want)
        return testing::AssertionFailure()
               << "cell pixel (" << x << ", " << y << ") is " << Hex(cell.pixel(x, y)) << ", expected " << Hex(want);
    }
  return testing::AssertionSuccess();
}

struct CellCase {
  int w, h, x0, y0;
};

TEST(DrawThumbnailCell, PlacesPictureAndFramesPixelExactly)
{
  const CellCase cases[] = {
    {80, 60, 6, 16},                                                      // a 1024 x 768 photo after shrinking
    {79, 59, 6, 16},                                                      // 120 x 90 after shrinking
    {79, 79, 6, 6},  {80, 80, 6, 6}, {50, 30, 21, 31}, {32, 32, 30, 30},  // the placeholder
    {1, 1, 45, 45},  {3, 90, 44, 1},
  };
  for (const CellCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    PLWinBmpEx picture;
    MakePattern(picture, c.w, c.h);
    QImage cell;
    EXPECT_NE(DrawThumbnailCell(cell, picture, Colours), 0);
    EXPECT_TRUE(CellIs(cell, c.x0, c.y0, c.w, c.h, [](int x, int y) { return ToQRgb(Pattern(x, y)); }));
  }
}

TEST(DrawThumbnailCell, FramesOfAnEightyBySixtyPictureSitWhereTheLooksNeedThem)
{
  PLWinBmpEx picture;
  MakePattern(picture, 80, 60);
  QImage cell(5, 5, QImage::Format_ARGB32);  // remade whatever it was
  DrawThumbnailCell(cell, picture, Colours);
  EXPECT_EQ(cell.pixel(0, 0), Colours.btnHighlight);
  EXPECT_EQ(cell.pixel(90, 0), Colours.btnHighlight);
  EXPECT_EQ(cell.pixel(91, 0), Colours.dkShadow3D);
  EXPECT_EQ(cell.pixel(0, 90), Colours.btnHighlight);
  EXPECT_EQ(cell.pixel(0, 91), Colours.dkShadow3D);
  EXPECT_EQ(cell.pixel(5, 15), Colours.btnShadow);      // sunken frame, top left
  EXPECT_EQ(cell.pixel(86, 15), Colours.btnHighlight);  // top right
  EXPECT_EQ(cell.pixel(5, 76), Colours.btnHighlight);   // bottom left
  EXPECT_EQ(cell.pixel(86, 76), Colours.btnHighlight);  // bottom right
  EXPECT_EQ(cell.pixel(6, 16), ToQRgb(Pattern(0, 0)));
  EXPECT_EQ(cell.pixel(85, 75), ToQRgb(Pattern(79, 59)));
  EXPECT_EQ(cell.pixel(4, 14), Colours.btnFace);
}

TEST(DrawThumbnailCell, PictureLargerThanTheCellShowsItsMiddle)
{
  // 641 x 481: (92 - 641) / 2 truncates to -274, where flooring gives -275.
  PLWinBmpEx picture;
  picture.Create(641, 481, 8);
  for (int i = 0; i < 256; ++i)
    picture.SetPaletteEntry(i, uint8_t(i), uint8_t(255 - i), uint8_t(i / 2));
  for (int y = 0; y < 481; ++y)
    for (int x = 0; x < 641; ++x)
      picture.GetLine(y)[x] = uint8_t((x * 3 + y * 7) % 256);
  QImage cell;
  EXPECT_NE(DrawThumbnailCell(cell, picture, Colours), 0);
  for (int y = 0; y < ThumbnailCellSize; ++y)
    for (int x = 0; x < ThumbnailCellSize; ++x)
      ASSERT_EQ(cell.pixel(x, y), ToQRgb(picture.GetPixel(x + 274, y + 194))) << x << ", " << y;
}

TEST(ThumbnailPictureSize, FitsEightyByEightyTruncatingAnExtendedProduct)
{
  const struct {
    PLSize from, to;
  } cases[] = {
    {{1024, 768}, {80, 60}}, {{160, 120}, {80, 60}},   {{120, 90}, {79, 59}},
    {{81, 81}, {79, 79}},    {{2592, 1944}, {79, 59}}, {{3000, 2000}, {80, 53}},
    {{768, 1024}, {60, 80}}, {{80, 80}, {80, 80}},     {{50, 30}, {50, 30}},
    {{1, 1}, {1, 1}},        {{81, 10}, {79, 9}},      {{10000, 1}, {80, 1}},  // a side never vanishes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from.width) + " x " + std::to_string(c.from.height));
    const PLSize got = ThumbnailPictureSize(c.from);
    EXPECT_EQ(got.width, c.to.width);
    EXPECT_EQ(got.height, c.to.height);
  }
}

TEST(ShrinkForThumbnail, ResamplesToTheFittedSizeAndKeepsSmallPalettePictures)
{
  const struct {
    int w, h, bpp;
    PLSize to;
    int bppAfter;
  } cases[] = {
    {1024, 768, 32, {80, 60}, 32}, {120, 90, 32, {79, 59}, 32}, {50, 30, 32, {50, 30}, 32},
    {640, 480, 8, {80, 60}, 32},  // would otherwise show only its middle
    {200, 100, 1, {80, 40}, 32},   {50, 30, 8, {50, 30}, 8},    {80, 80, 1, {80, 80}, 1},
  };
  const PLPixel32 colour = Rgb(200, 90, 30);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " x " + std::to_string(c.bpp));
    PLBmp picture;
    picture.Create(c.w, c.h, c.bpp);
    if (c.bpp == 32)
      Fill(picture, colour);
    else
      picture.SetPaletteEntry(0, colour.r, colour.g, colour.b);  // every pixel is index 0
    ShrinkForThumbnail(picture);
    EXPECT_EQ(picture.GetWidth(), c.to.width);
    EXPECT_EQ(picture.GetHeight(), c.to.height);
    EXPECT_EQ(picture.GetBitsPerPixel(), c.bppAfter);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{c.to.width - 1, c.to.height - 1}})
      EXPECT_TRUE(PixelNear(picture, x, y, {colour.r, colour.g, colour.b}));
  }
}

class MakeThumbnailTest : public testing::Test {
protected:
  fs::path Save(const QImage& image, const char* name)
  {
    const QString path = m_Folder.filePath(name);
    EXPECT_TRUE(image.save(path, "PNG"));
    return fs::path(path.toStdString());
  }
  fs::path WriteBytes(const char* name, const std::vector<uint8_t>& content)
  {
    const fs::path path = Path(name);
    std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
    return path;
  }
  fs::path Path(const char* name) const { return m_Folder.filePath(name).toStdString(); }
  fs::path Write(const char* name, const std::string& content)
  {
    const fs::path path = Path(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

private:
  QTemporaryDir m_Folder;
};

TEST_F(MakeThumbnailTest, SmallPictureKeepsItsSizeAndGivesItsInfoWithTheFinalBlank)
{
  QImage image(50, 30, QImage::Format_RGB32);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 50; ++x)
      image.setPixel(x, y, ToQRgb(Pattern(x, y)));
  const Thumbnail thumbnail = MakeThumbnail(Save(image, "small.png"), Colours);
  EXPECT_EQ(thumbnail.info, "50 x 30 x 32 b ");
  EXPECT_TRUE(CellIs(thumbnail.cell, 21, 31, 50, 30, [](int x, int y) { return ToQRgb(Pattern(x, y)); }));
}

TEST_F(MakeThumbnailTest, LargeGreyPictureIsShrunkAndKeepsItsDecodedDepthInTheInfo)
{
  QImage image(200, 150, QImage::Format_Grayscale8);
  image.fill(qRgb(77, 77, 77));
  const Thumbnail thumbnail = MakeThumbnail(Save(image, "grey.png"), Colours);
  EXPECT_EQ(thumbnail.info, "200 x 150 x 8 b ");
  EXPECT_TRUE(CellIs(thumbnail.cell, 6, 16, 80, 60, [](int, int) { return qRgb(77, 77, 77); }));
}

TEST_F(MakeThumbnailTest, LargeTrueColourPictureBecomesEightyWide)
{
  QImage image(1024, 768, QImage::Format_RGB32);
  image.fill(qRgb(10, 120, 230));
  const Thumbnail thumbnail = MakeThumbnail(Save(image, "wide.png"), Colours);
  EXPECT_EQ(thumbnail.info, "1024 x 768 x 32 b ");
  EXPECT_TRUE(CellIs(thumbnail.cell, 6, 16, 80, 60, [](int, int) { return qRgb(10, 120, 230); }));
}

TEST_F(MakeThumbnailTest, FilesItCannotReadThrow)
{
  const struct {
    const char* name;
    fs::path file;
    int code;
  } cases[] = {
    {"missing", Path("missing.png"), PL_ERRFILE_NOT_FOUND},
    {"text", Write("notes.jpg", "no picture here\n"), PL_ERRWRONG_SIGNATURE},
    {"empty", Write("empty.png", ""), PL_ERRWRONG_SIGNATURE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      MakeThumbnail(c.file, Colours);
      ADD_FAILURE() << "made a thumbnail";
    } catch (const PLTextException& e) {
      EXPECT_EQ(e.GetCode(), c.code) << e.what();
    }
  }
}

// A scene with what photos have: smooth gradients, hard edges at every
// angle, fine stripes near the limit of the 1/8 decode, and grain.
void Scene(int x, int y, uint8_t* s)
{
  const double u = x / 2048.0, v = y / 1536.0;
  double r = 90 + 120 * v, g = 140 + 60 * u, b = 220 - 100 * v;
  const double dx = u - 0.3, dy = v - 0.55;
  if (dx * dx + dy * dy < 0.04)  // a disc
    r = 230, g = 200, b = 40;
  if (x > 1200 && x < 1700 && y > 300 && y < 1300)  // a dark block with stripes 6 pixels apart
    r = g = b = (x / 3) % 2 ? 20 : 200;
  if (std::abs((x - 200) - (y - 900) * 0.7) < 12)  // a slanted bar
    r = 250, g = 250, b = 250;
  const unsigned grain = (unsigned(x) * 2654435761u ^ unsigned(y) * 40503u) >> 27;  // 0..31
  s[0] = uint8_t(std::clamp(r + grain - 16, 0.0, 255.0));
  s[1] = uint8_t(std::clamp(g + grain - 16, 0.0, 255.0));
  s[2] = uint8_t(std::clamp(b + grain - 16, 0.0, 255.0));
}

// Mean and largest absolute difference over every channel of the pictures
// in two cells, frames left out.
struct PictureDifference {
  double mean = 0;
  int largest = 0;
};

PictureDifference Difference(const QImage& a, const QImage& b, const QRect& picture)
{
  PictureDifference d;
  long long sum = 0;
  for (int y = picture.top(); y <= picture.bottom(); ++y)
    for (int x = picture.left(); x <= picture.right(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      for (const int diff : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
        sum += std::abs(diff);
        d.largest = std::max(d.largest, std::abs(diff));
      }
    }
  d.mean = double(sum) / (3.0 * picture.width() * picture.height());
  return d;
}

// The thumbnail made from a JPEG decoded at 1/8 or 1/4 against the one
// resampled from the full decode. Measured on this scene, the two differ by
// a third of a level on average and by 3 levels at most (rounding in two
// 8-bit passes, the DC's quantisation). For scale: the same thumbnail moved
// by one pixel differs by 3.9 on average and 165 at most, and point sampling
// at 1/8 instead of averaging by 10 and 43. One level on average and 8 at
// most are well below what shows and well above the noise of rounding.
TEST_F(MakeThumbnailTest, ReducedJpegDecodeLooksLikeAThumbnailOfTheFullPicture)
{
  const struct {
    int width, height;
    bool progressive;
  } cases[] = {{2048, 1536, false}, {2048, 1536, true}, {1024, 768, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + (c.progressive ? " progressive" : " baseline"));
    JpegOptions options;
    options.progressive = c.progressive;
    options.quality = 90;
    const fs::path file = WriteBytes("scene.jpg", EncodeJpeg(c.width, c.height, options, Scene));

    const Thumbnail thumbnail = MakeThumbnail(file, Colours);
    PLWinBmpEx full;
    PLAnyPicDecoder::DecodeFile(file, full);
    EXPECT_EQ(thumbnail.info, std::to_string(c.width) + " x " + std::to_string(c.height) + " x 32 b ");
    ShrinkForThumbnail(full);
    ASSERT_EQ(full.GetSize(), (PLSize{80, 60}));
    QImage reference;
    DrawThumbnailCell(reference, full, Colours);

    // The frames sit exactly where an 80 x 60 picture puts them.
    const QImage& cell = thumbnail.cell;
    EXPECT_TRUE(CellIs(cell, 6, 16, 80, 60, [&](int x, int y) { return cell.pixel(x + 6, y + 16); }));
    const PictureDifference d = Difference(thumbnail.cell, reference, QRect(6, 16, 80, 60));
    EXPECT_LE(d.mean, 1.0);
    EXPECT_LE(d.largest, 8);
  }
}

// A camera JPEG stored on its side: the tool tip gives the upright size and
// the cell shows the upright picture, framed as a picture of that size.
TEST_F(MakeThumbnailTest, SidewaysJpegGivesTheUprightSizeAndPicture)
{
  // Four flat quadrants of 640 x 320 (whole MCUs at 1/8) in these colours:
  // top left, top right, bottom left, bottom right as stored.
  const QRgb quadrant[4] = {qRgb(220, 30, 30), qRgb(30, 200, 40), qRgb(40, 50, 210), qRgb(250, 250, 250)};
  const JpegFill fill = [&](int x, int y, uint8_t* s) {
    const QRgb c = quadrant[(y >= 320 ? 2 : 0) + (x >= 640 ? 1 : 0)];
    s[0] = uint8_t(qRed(c));
    s[1] = uint8_t(qGreen(c));
    s[2] = uint8_t(qBlue(c));
  };
  for (const OrientationCase& c : OrientationCases) {
    SCOPED_TRACE(c.name);
    JpegOptions options;
    options.app1 = {WriteExif(CameraExif(unsigned(c.orientation)))};
    const Thumbnail thumbnail = MakeThumbnail(WriteBytes("camera.jpg", EncodeJpeg(1280, 640, options, fill)), Colours);
    const bool portrait = SwapsSides(c);
    EXPECT_EQ(thumbnail.info, portrait ? "640 x 1280 x 32 b " : "1280 x 640 x 32 b ");
    const int w = portrait ? 40 : 80, h = portrait ? 80 : 40;
    const int x0 = (ThumbnailCellSize - w) / 2, y0 = (ThumbnailCellSize - h) / 2;
    const QImage& cell = thumbnail.cell;
    EXPECT_TRUE(CellIs(cell, x0, y0, w, h, [&](int x, int y) { return cell.pixel(x0 + x, y0 + y); }));
    for (const QuadrantProbe& p : QuadrantProbes(c, w, h)) {
      const QRgb got = cell.pixel(x0 + p.x, y0 + p.y), want = quadrant[p.from];
      EXPECT_LE(std::abs(qRed(got) - qRed(want)) + std::abs(qGreen(got) - qGreen(want)) +
                  std::abs(qBlue(got) - qBlue(want)),
                24)
        << "at (" << p.x << ", " << p.y << ") " << Hex(got) << ", expected " << Hex(want);
    }
  }
}

// Each call owns its decoder and bitmaps: many at once make exactly what
// one alone makes, failures included.
TEST_F(MakeThumbnailTest, CallsOnSeveralThreadsAtOnceMakeWhatOneCallMakes)
{
  JpegOptions progressive;
  progressive.progressive = true;
  QImage grey(200, 150, QImage::Format_Grayscale8);
  grey.fill(qRgb(90, 90, 90));
  const std::vector<fs::path> files = {
    WriteBytes("baseline.jpg", EncodeJpeg(1024, 768, {}, Scene)),
    WriteBytes("progressive.jpg", EncodeJpeg(1280, 960, progressive, Scene)),
    Save(grey, "grey.png"),
    Write("broken.jpg", "\xff\xd8\xff not really"),
  };
  const auto make = [&](const fs::path& file) {
    try {
      const Thumbnail t = MakeThumbnail(file, Colours);
      return std::pair{t.info, t.cell};
    } catch (const PLTextException& e) {
      return std::pair{std::string(e.what()), QImage()};
    }
  };
  std::vector<std::pair<std::string, QImage>> alone;
  for (const fs::path& file : files)
    alone.push_back(make(file));

  constexpr int Threads = 4, Rounds = 3;
  std::vector<std::vector<std::pair<std::string, QImage>>> together(Threads);
  {
    std::vector<std::jthread> workers;
    for (int t = 0; t < Threads; ++t)
      workers.emplace_back([&, t] {
        for (int round = 0; round < Rounds; ++round)
          for (std::size_t i = 0; i < files.size(); ++i)
            together[std::size_t(t)].push_back(make(files[(i + std::size_t(t)) % files.size()]));
      });
  }
  for (int t = 0; t < Threads; ++t)
    for (std::size_t k = 0; k < together[std::size_t(t)].size(); ++k) {
      const auto& expected = alone[(k % files.size() + std::size_t(t)) % files.size()];
      EXPECT_EQ(together[std::size_t(t)][k].first, expected.first) << "thread " << t << ", call " << k;
      EXPECT_TRUE(together[std::size_t(t)][k].second == expected.second) << "thread " << t << ", call " << k;
    }
}

}  // namespace

}  // namespace Thumbnail_test
