// The viewer's arithmetic without a window: where each key lands, the zoom
// around the cursor with its clamped pan, and the details line.
#include "slideshow/ViewerGeometry.h"

#include "platform/Settings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ViewerGeometry_test {

namespace {

// Positions 0 to count - 1 are pictures and position count is the end message, so a five-picture
// album has six places to stand. Moves that would change nothing give no target instead of the
// current position.
TEST(MoveTarget, EveryMoveFromEveryPlace)
{
  struct Case {
    const char* what;
    ViewerMove move;
    // current may lie beyond count: Previous from 9 of 5 and Last from 7 of 5 must both land on 4,
    // the last picture, rather than on current - 1.
    int current, count;
    std::optional<int> target;
  };
  using enum ViewerMove;
  // With count 0 the start is already the end message. First must then not answer 0, nor Last -1,
  // so all four moves have no target.
  const Case cases[] = {
    {"next from the start", Next, 0, 5, 1},
    {"next from the middle", Next, 2, 5, 3},
    {"next from the last goes to the end message", Next, 4, 5, 5},
    {"next on the end message stays", Next, 5, 5, std::nullopt},
    {"previous from the start stays", Previous, 0, 5, std::nullopt},
    {"previous from the middle", Previous, 2, 5, 1},
    {"previous from the end message is the last", Previous, 5, 5, 4},
    {"previous from far past the end is the last", Previous, 9, 5, 4},
    {"first from the middle", First, 3, 5, 0},
    {"first at the start stays", First, 0, 5, std::nullopt},
    {"first from the end message", First, 5, 5, 0},
    {"last from the start", Last, 0, 5, 4},
    {"last at the last stays", Last, 4, 5, std::nullopt},
    {"last from the end message", Last, 7, 5, 4},
    {"one picture: next is the end message", Next, 0, 1, 1},
    {"one picture: previous from the end message", Previous, 1, 1, 0},
    {"empty album: next", Next, 0, 0, std::nullopt},
    {"empty album: previous", Previous, 0, 0, std::nullopt},
    {"empty album: first", First, 0, 0, std::nullopt},
    {"empty album: last", Last, 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message; EXPECT rather than ASSERT lets the remaining rows run
    // after one fails.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MoveTarget(c.move, c.current, c.count), c.target);
  }
}

// The picture's point that was under the cursor is under it after the zoom.
testing::AssertionResult PointStays(const ZoomView& before, const ZoomView& after, QPointF cursor)
{
  // A picture point p is drawn at origin + p * scale. Here that is solved for p with the old view,
  // and the next line draws p again with the new one.
  const QPointF inPicture = (cursor - before.origin) / before.scale;
  const QPointF now = after.origin + inPicture * after.scale;
  // Dividing and multiplying by scales leaves rounding errors, hence a tolerance far below one
  // pixel instead of equality.
  if (std::abs(now.x() - cursor.x()) < 1e-6 && std::abs(now.y() - cursor.y()) < 1e-6)
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "point moved from (" << cursor.x() << ", " << cursor.y() << ") to (" << now.x()
                                     << ", " << now.y() << ")";
}

const QSize Screen(1000, 800);

TEST(Zoom, BaseViewIsTheDisplayModesPlacement)
{
  struct Case {
    const char* what;
    int mode;
    QSize picture;
    ZoomView view;
  };
  // BaseView is given its mode as an int, so the enum values are converted once here to keep the
  // rows short.
  const int fit = int(PictureDisplayMode::FitVisible), natural = int(PictureDisplayMode::PictureSize),
            full = int(PictureDisplayMode::FullScreen);
  // The origin is half of what the screen has left over. For 4000 x 2000 the scale is the smaller
  // of 1000/4000 and 800/2000, 0.25, giving 1000 x 500 and a top margin of (800 - 500) / 2 = 150.
  // A picture larger than the screen gets a negative origin: (1000 - 2000) / 2 = -500. Only the
  // full screen row enlarges, by min(1000/500, 800/200) = 2.
  const Case cases[] = {
    {"small fitted: natural size, centred", fit, {500, 400}, {1, {250, 200}}},
    {"large fitted: scaled down, centred", fit, {4000, 2000}, {0.25, {0, 150}}},
    {"large at natural size: its middle", natural, {2000, 1600}, {1, {-500, -400}}},
    {"small filling the screen: uniform fit", full, {500, 200}, {2, {0, 200}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(BaseView(c.mode, c.picture, Screen), c.view);
  }
}

TEST(Zoom, AroundTheCursorThenClamped)
{
  const QSize picture(4000, 3200);  // fitted at 0.25 it fills the screen exactly
  const ZoomView fitted{0.25, {0, 0}};
  const QPointF cursors[] = {{500, 400}, {100, 700}, {999, 1}, {0, 0}};
  for (const QPointF cursor : cursors) {
    SCOPED_TRACE(testing::Message() << cursor.x() << "," << cursor.y());
    // The picture becomes 1250 x 1000, so the origin may run from -250 to 0 across and from -200
    // to 0 down. Cursor (100, 700) gives 100 - 100 * 1.25 = -25 and 700 - 700 * 1.25 = -175,
    // inside both ranges; the other cursors stay inside too, so the point must hold exactly.
    const ZoomView in = ZoomAround(fitted, ZoomStep, cursor, picture, Screen);
    EXPECT_DOUBLE_EQ(in.scale, 0.3125);
    EXPECT_TRUE(PointStays(fitted, in, cursor)) << "larger than the screen: nothing to clamp";
    // The inverse step returns to a picture that just fills the screen, where the only origin is
    // (0, 0) whichever cursor was used.
    const ZoomView back = ZoomAround(in, 1 / ZoomStep, cursor, picture, Screen);
    EXPECT_DOUBLE_EQ(back.scale, 0.25);
    EXPECT_NEAR(back.origin.x(), 0, 1e-9);
    EXPECT_NEAR(back.origin.y(), 0, 1e-9);
  }
  // Zoomed out below the screen the picture is centred, whatever the cursor.
  const ZoomView out = ZoomAround(fitted, 1 / ZoomStep, {10, 10}, picture, Screen);
  // 0.25 / 1.25 = 0.2 draws 800 x 640, leaving margins of 100 and 80. Following the cursor at (10,
  // 10) alone would have put the origin at (2, 2).
  EXPECT_DOUBLE_EQ(out.scale, 0.2);
  EXPECT_EQ(out.origin, QPointF(100, 80));
  // Zooming in at an edge keeps that edge on the screen's.
  const ZoomView corner = ZoomAround({1, {0, 0}}, 2, {0, 0}, picture, Screen);
  EXPECT_EQ(corner.origin, QPointF(0, 0));
  // The scale stays within its limits.
  EXPECT_DOUBLE_EQ(ZoomAround({MaxZoom, {0, 0}}, 2, {0, 0}, picture, Screen).scale, MaxZoom);
  EXPECT_DOUBLE_EQ(ZoomAround({MinZoom, {0, 0}}, 0.5, {0, 0}, picture, Screen).scale, MinZoom);
}

TEST(Zoom, PanStopsAtTheEdges)
{
  const QSize picture(2000, 1000);
  // Drawn at 2000 x 1000 on the 1000 x 800 screen, the picture starts centred, and its origin can
  // move within -1000 to 0 across and -200 to 0 down.
  const ZoomView view{1, {-500, -100}};
  struct Case {
    const char* what;
    QPointF delta, origin;
  };
  // Each axis is clamped on its own: a pan of 900 would bring x to 400 and is held at 0, while y
  // keeps its -100. Going the other way, -500 - 900 = -1400 is held at -1000.
  const Case cases[] = {
    {"inside", {100, 50}, {-400, -50}},
    {"past the left edge", {900, 0}, {0, -100}},
    {"past the right edge", {-900, 0}, {-1000, -100}},
    {"past the top", {0, 500}, {-500, 0}},
    {"past the bottom", {0, -500}, {-500, -200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PanBy(view, c.delta, picture, Screen).origin, c.origin);
  }
  // A side narrower than the screen stays centred.
  EXPECT_EQ(PanBy({0.25, {250, 275}}, {300, 300}, picture, Screen).origin, QPointF(250, 275));
}

TEST(Details, TheLineWithAndWithoutExif)
{
  PictureDetails plain{QStringLiteral("花.png"), 3, 12, {640, 480}, 2048, {}, {}, {}};
  EXPECT_EQ(DetailsLine(plain), QStringLiteral("花.png    3/12    640 × 480    2.0 KB"));

  // 5 MB and 300 KB is 5 + 300/1024, about 5.29, shown as 5.3 MB.
  PictureDetails photo{QStringLiteral("IMG_0001.JPG"),
                       1,
                       2,
                       {6000, 4000},
                       5 * 1024 * 1024 + 300 * 1024,
                       QStringLiteral("2023:07:15 18:04:09"),
                       QStringLiteral("Canon"),
                       QStringLiteral("Canon EOS R5")};
  // The colons of the EXIF date turn into dashes while those of the time stay. The model already
  // begins with the make, so Canon is written once.
  EXPECT_EQ(DetailsLine(photo), QStringLiteral("IMG_0001.JPG    1/2    6000 × 4000    5.3 MB    拍摄时间 2023-07-15 "
                                               "18:04:09    相机 Canon EOS R5"));
  // Sharing the word NIKON is not enough to drop the make: the model does not begin with the whole
  // of it, so both are shown.
  photo.make = QStringLiteral("NIKON CORPORATION");
  photo.model = QStringLiteral("NIKON Z 6");
  EXPECT_TRUE(DetailsLine(photo).endsWith(QStringLiteral("相机 NIKON CORPORATION NIKON Z 6")));
  photo.model.clear();
  photo.dateTaken.clear();
  EXPECT_TRUE(DetailsLine(photo).endsWith(QStringLiteral("5.3 MB    相机 NIKON CORPORATION")));
  photo.make.clear();
  photo.size = {};
  EXPECT_EQ(DetailsLine(photo), QStringLiteral("IMG_0001.JPG    1/2    5.3 MB")) << "nothing unknown is shown";
  // bytes is optional, which keeps a size not yet known apart from a true zero: the first leaves
  // the field out, the second prints it.
  photo.bytes.reset();
  EXPECT_EQ(DetailsLine(photo), QStringLiteral("IMG_0001.JPG    1/2")) << "nor a size on disk not yet known";
  photo.bytes = 0;
  EXPECT_EQ(DetailsLine(photo), QStringLiteral("IMG_0001.JPG    1/2    0 字节")) << "an empty file is known";
}

TEST(Details, ByteSizes)
{
  // The values sit on both sides of each change of unit. The unit is chosen before rounding, so
  // 1048575 bytes, one short of a megabyte, reads 1024.0 KB and not 1.0 MB.
  const std::pair<std::uint64_t, const char*> cases[] = {{0, "0 字节"},    {1023, "1023 字节"},    {1024, "1.0 KB"},
                                                         {1536, "1.5 KB"}, {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}};
  for (const auto& [bytes, text] : cases)
    EXPECT_EQ(ByteSizeText(bytes), QString::fromUtf8(text)) << bytes;
}

}  // namespace

}  // namespace ViewerGeometry_test
