// The EXIF preview as the viewer's stand-in: upright as the main picture
// and of its proportions for every orientation, refused when it is too
// small, of another shape or not where IFD1 says.
#include "display/decoders/JpegPreview.h"

#include "common/byte_writer.h"
#include "display/decoders/Decoders.h"
#include "display/decoders/Exif.h"
#include "exif_fixture.h"
#include "jpeg_fixture.h"
#include "orientation_cases.h"
#include "pixel_match.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace JpegPreview_test {

namespace {

const Rgba Colours[4] = {{220, 30, 30}, {30, 200, 40}, {40, 50, 210}, {250, 250, 250}};

// Four flat quadrants over w x h, inside black bands of the given widths
// (a camera's 4:3 preview of a 3:2 picture).
JpegFill Quadrants(int w, int h, int bandX = 0, int bandY = 0)
{
  return [=](int x, int y, uint8_t* s) {
    const int ix = x - bandX, iy = y - bandY;
    if (ix < 0 || iy < 0 || ix >= w || iy >= h) {
      s[0] = s[1] = s[2] = 0;
      return;
    }
    const Rgba& c = Colours[(iy >= h / 2 ? 2 : 0) + (ix >= w / 2 ? 1 : 0)];
    s[0] = uint8_t(c.r);
    s[1] = uint8_t(c.g);
    s[2] = uint8_t(c.b);
  };
}

Bytes MainJpeg(int w, int h, const Bytes& exif)
{
  JpegOptions options;
  options.fullChroma = true;
  options.app1 = {exif};
  return EncodeJpeg(w, h, options, Quadrants(w, h));
}

Bytes PreviewJpeg(int w, int h, int bandX, int bandY)
{
  JpegOptions options;
  options.fullChroma = true;
  return EncodeJpeg(w + 2 * bandX, h + 2 * bandY, options, Quadrants(w, h, bandX, bandY));
}

const PLReduceWish AnySize{{1, 1}, 1};

// Each of a grid of points, from near the edges inwards, has the colour of
// the same place in the main picture: the bands are gone and the preview
// stands as the picture does.
::testing::AssertionResult StandsAsThePicture(const PLBmp& preview, const PLBmp& main)
{
  for (const double fx : {0.1, 0.3, 0.7, 0.9})
    for (const double fy : {0.1, 0.3, 0.7, 0.9}) {
      const PLPixel32 want = main.GetPixel(int(fx * main.GetWidth()), int(fy * main.GetHeight()));
      ::testing::AssertionResult near =
        PixelNear(preview, int(fx * preview.GetWidth()), int(fy * preview.GetHeight()), {want.r, want.g, want.b}, 40);
      if (!near)
        return near << " at " << fx << ", " << fy;
    }
  return ::testing::AssertionSuccess();
}

TEST(JpegPreview, EveryOrientationStandsUprightWithThePicturesProportions)
{
  // A 3:2 picture (96 x 64) with its preview in 4:3 (48 x 36 with bands of
  // 2 lines), both stored as the sensor saw them; and the same preview
  // stored already upright, which IFD1 says with an orientation of 1.
  for (const bool previewUpright : {false, true})
    for (const OrientationCase& c : OrientationCases) {
      SCOPED_TRACE(std::string(c.name) + (previewUpright ? ", preview stored upright" : ""));
      Bytes preview = PreviewJpeg(48, 32, 0, 2);
      if (previewUpright && SwapsSides(c))
        preview = PreviewJpeg(32, 48, 2, 0);
      // The upright preview of a turned picture holds the picture upright.
      PLBmp uprightMain;
      const Bytes main = MainJpeg(96, 64, ExifWithPreview(unsigned(c.orientation), std::nullopt, {}));
      DecodeJpeg(main.data(), main.size(), uprightMain);
      if (previewUpright) {
        // Re-encoded from the upright main picture, with bands.
        const int w = uprightMain.GetWidth() / 2, h = uprightMain.GetHeight() / 2;
        const bool wide = w > h;
        JpegOptions options;
        options.fullChroma = true;
        preview = EncodeJpeg(w + (wide ? 0 : 4), h + (wide ? 4 : 0), options, [&](int x, int y, uint8_t* s) {
          const int ix = x - (wide ? 0 : 2), iy = y - (wide ? 2 : 0);
          if (ix < 0 || iy < 0 || ix >= w || iy >= h) {
            s[0] = s[1] = s[2] = 0;
            return;
          }
          const PLPixel32 p = uprightMain.GetPixel(ix * 2, iy * 2);
          s[0] = p.r;
          s[1] = p.g;
          s[2] = p.b;
        });
      }
      const Bytes file = MainJpeg(
        96, 64,
        ExifWithPreview(unsigned(c.orientation), previewUpright ? std::optional<unsigned>(1) : std::nullopt, preview));
      PLBmp bmp;
      PLSize headSize;
      const std::optional<PLSize> full = DecodeJpegPreview(file.data(), file.size(), bmp, AnySize, &headSize);
      ASSERT_TRUE(full);
      EXPECT_EQ(*full, UprightSize(c, {96, 64}));
      EXPECT_EQ(headSize, *full);
      EXPECT_EQ(bmp.GetSize(), UprightSize(c, {48, 32}));
      EXPECT_TRUE(StandsAsThePicture(bmp, uprightMain));
    }
}

TEST(JpegPreview, APreviewSmallerThanTheWishNeedsIsRefused)
{
  const Bytes file = MainJpeg(96, 64, ExifWithPreview(1, std::nullopt, PreviewJpeg(48, 32, 0, 2)));
  // The 96 x 64 picture fitted into 48 x 48 is 48 x 32: the preview's own
  // size, enough with a margin of 1 and not with 2; stretched over 50 x 32
  // it is too narrow.
  struct Case {
    PLReduceWish wish;
    bool used;
  } cases[] = {
    {{{48, 48}, 1}, true}, {{{48, 48}, 2}, false}, {{{50, 32}, 1, true}, false}, {{{48, 32}, 1, true}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.wish.box.width) + " x " + std::to_string(c.wish.box.height) + " margin " +
                 std::to_string(c.wish.margin) + (c.wish.stretch ? " stretched" : ""));
    PLBmp bmp;
    bmp.Create(3, 3, 32);
    EXPECT_EQ(DecodeJpegPreview(file.data(), file.size(), bmp, c.wish).has_value(), c.used);
    EXPECT_EQ(bmp.GetSize(), c.used ? PLSize(48, 32) : PLSize(3, 3));
  }
}

TEST(JpegPreview, NoPreviewAnotherShapeOrAPointerOutsideIsRefused)
{
  const Bytes preview = PreviewJpeg(48, 32, 0, 2);
  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {
    {"no EXIF", EncodeJpeg(96, 64, {}, Quadrants(96, 64))},
    {"IFD1 without a preview", MainJpeg(96, 64, ExifWithPreview(1, std::nullopt, {}))},
    {"a portrait preview of a landscape picture",
     MainJpeg(96, 64, ExifWithPreview(1, std::nullopt, PreviewJpeg(32, 48, 0, 0)))},
    {"a preview past the segment", MainJpeg(96, 64, ExifWithPreview(1, std::nullopt, preview, 40))},
    {"a pointer to bytes that are not a JPEG", MainJpeg(96, 64, ExifWithPreview(1, std::nullopt, preview, -12))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PLBmp bmp;
    PLSize full;
    EXPECT_FALSE(DecodeJpegPreview(c.file.data(), c.file.size(), bmp, AnySize, &full));
    EXPECT_EQ(bmp.GetWidth(), 0);
    EXPECT_EQ(full, PLSize(96, 64)) << "the head gives the size all the same";
  }
}

TEST(JpegPreview, IfdOneIsReadWhereItsLinkPoints)
{
  const Bytes preview = PreviewJpeg(8, 8, 0, 0);
  const Bytes exif = ExifWithPreview(6, 3, preview);
  const std::optional<ExifThumbnail> found = ExifThumbnailOf(exif.data(), exif.size());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->orientation, 3);
  EXPECT_EQ(found->length, preview.size());
  EXPECT_EQ(Bytes(exif.begin() + std::ptrdiff_t(found->offset), exif.end()), preview);
  // Cut short inside IFD1: nothing, and nothing read past the end.
  for (std::size_t size = 6; size < exif.size() - preview.size(); size += 5)
    EXPECT_FALSE(ExifThumbnailOf(exif.data(), size)) << size;
}

}  // namespace

}  // namespace JpegPreview_test
