// HEIC and AVIF decoding: fixtures are made here with libheif's own encoder
// API, through x265 and libaom as Debian's libheif carries them.
#include "common/byte_writer.h"
#include "damaged_files.h"
#include "display/decoders/Decoders.h"
#include "display/plexcept.h"
#include "display/plfilter.h"
#include "heif_fixture.h"
#include "pixel_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace Heif_test {

namespace {

struct Codec {
  const char* name;
  heif_compression_format format;
  PLDecodeFunction* decode;
};
const Codec Codecs[] = {
  {"HEIF", heif_compression_HEVC, DecodeHeif},
  {"AVIF", heif_compression_AV1, DecodeAvif},
};

// Four flat quadrants, so that lossy coding keeps the middle of each.
const Rgba Quadrants[4] = {{200, 30, 40}, {20, 180, 60}, {30, 60, 210}, {230, 220, 40}};

HeifFill QuadrantFill(int width, int height, bool withAlpha)
{
  return [=](int x, int y, uint8_t* rgba) {
    const int q = (x < width / 2 ? 0 : 1) + (y < height / 2 ? 0 : 2);
    rgba[0] = uint8_t(Quadrants[q].r);
    rgba[1] = uint8_t(Quadrants[q].g);
    rgba[2] = uint8_t(Quadrants[q].b);
    rgba[3] = !withAlpha || q < 2 ? 255 : q == 2 ? 128 : 0;
  };
}

// The middle of each quadrant of a w x h picture, as it is stored.
Rgba QuadrantColour(int q, bool withAlpha)
{
  Rgba colour = Quadrants[q];
  colour.a = !withAlpha || q < 2 ? 255 : q == 2 ? 128 : 0;
  return colour;
}

constexpr int LossyTolerance = 16;

::testing::AssertionResult QuadrantsNear(const PLBmp& bmp, bool withAlpha)
{
  const int w = bmp.GetWidth(), h = bmp.GetHeight();
  for (int q = 0; q < 4; ++q) {
    const int x = q % 2 == 0 ? w / 4 : 3 * w / 4, y = q < 2 ? h / 4 : 3 * h / 4;
    const Rgba want = QuadrantColour(q, withAlpha);
    // The colour under full transparency is the encoder's to choose.
    const bool hidden = want.a == 0;
    const PLPixel32 p = bmp.GetPixel(x, y);
    if (hidden ? p.a > 2 : !PixelNear(bmp, x, y, want, LossyTolerance))
      return ::testing::AssertionFailure() << "quadrant " << q << ": " << PixelNear(bmp, x, y, want, LossyTolerance);
  }
  return ::testing::AssertionSuccess();
}

// The offset of the first box of a type anywhere in the file (boxes are
// not walked: the fixtures are small and the type is distinctive).
std::size_t FindBox(const Bytes& bytes, const char* type)
{
  const auto at = std::search(bytes.begin(), bytes.end(), type, type + 4);
  return at == bytes.end() ? 0 : std::size_t(at - bytes.begin()) - 4;
}

}  // namespace

TEST(HeifDecode, PicturesDecodeToTheirSizeAndColours)
{
  for (const Codec& codec : Codecs) {
    for (const bool alpha : {false, true}) {
      SCOPED_TRACE(std::string(codec.name) + (alpha ? " with alpha" : ""));
      const int w = 64, h = 48;
      HeifOptions options;
      options.codec = codec.format;
      options.alpha = alpha;
      const Bytes file = EncodeHeif(w, h, options, QuadrantFill(w, h, alpha));
      PLBmp bmp;
      codec.decode(file.data(), file.size(), bmp, std::nullopt);
      ASSERT_EQ(bmp.GetSize(), (PLSize{w, h}));
      EXPECT_EQ(bmp.GetBitsPerPixel(), 32);
      EXPECT_EQ(bmp.HasAlpha(), alpha);
      EXPECT_TRUE(QuadrantsNear(bmp, alpha));
    }
  }
}

TEST(HeifDecode, PicturesSmallerThanTheCodecsBlockDecode)
{
  // The codecs code such pictures padded up to a whole block, which is
  // larger than the picture itself.
  const Rgba colour{40, 150, 220};
  const auto flat = [&](int, int, uint8_t* rgba) {
    rgba[0] = uint8_t(colour.r), rgba[1] = uint8_t(colour.g), rgba[2] = uint8_t(colour.b), rgba[3] = 255;
  };
  for (const Codec& codec : Codecs)
    for (const PLSize size : {PLSize{1, 1}, PLSize{16, 8}, PLSize{8, 16}, PLSize{63, 1}}) {
      SCOPED_TRACE(std::string(codec.name) + " " + std::to_string(size.width) + " x " + std::to_string(size.height));
      HeifOptions options;
      options.codec = codec.format;
      const Bytes file = EncodeHeif(size.width, size.height, options, flat);
      PLBmp bmp;
      ASSERT_NO_THROW(codec.decode(file.data(), file.size(), bmp, std::nullopt));
      ASSERT_EQ(bmp.GetSize(), size);
      EXPECT_TRUE(PixelNear(bmp, size.width / 2, size.height / 2, colour, LossyTolerance));
    }
}

TEST(HeifDecode, RotationAndMirrorOfTheFileAreApplied)
{
  // Stored 64 x 48 in quadrants 0 1 / 2 3; where each lands once shown.
  struct Case {
    const char* name;
    heif_orientation orientation;
    PLSize shown;
    int quadrantAt[4];  // the stored quadrant shown at top left, top right, bottom left, bottom right
  };
  const Case cases[] = {
    {"as stored", heif_orientation_normal, {64, 48}, {0, 1, 2, 3}},
    {"turned 90 degrees clockwise", heif_orientation_rotate_90_cw, {48, 64}, {2, 0, 3, 1}},
    {"turned 180 degrees", heif_orientation_rotate_180, {64, 48}, {3, 2, 1, 0}},
    {"turned 90 degrees anticlockwise", heif_orientation_rotate_270_cw, {48, 64}, {1, 3, 0, 2}},
    {"mirrored left to right", heif_orientation_flip_horizontally, {64, 48}, {1, 0, 3, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeifOptions options;
    options.orientation = c.orientation;
    const Bytes file = EncodeHeif(64, 48, options, QuadrantFill(64, 48, false));
    PLBmp bmp;
    DecodeHeif(file.data(), file.size(), bmp);
    ASSERT_EQ(bmp.GetSize(), c.shown);
    const int w = c.shown.width, h = c.shown.height;
    const int xs[4] = {w / 4, 3 * w / 4, w / 4, 3 * w / 4}, ys[4] = {h / 4, h / 4, 3 * h / 4, 3 * h / 4};
    for (int corner = 0; corner < 4; ++corner)
      EXPECT_TRUE(PixelNear(bmp, xs[corner], ys[corner], Quadrants[c.quadrantAt[corner]], LossyTolerance))
        << "corner " << corner;
    // The reduced decode tells the turned size as the picture's.
    PLBmp reduced;
    EXPECT_EQ(DecodeHeif(file.data(), file.size(), reduced, PLReduceWish{{8, 8}, 2}), c.shown);
  }
}

TEST(HeifDecode, DamagedFilesFailCleanly)
{
  for (const Codec& codec : Codecs) {
    SCOPED_TRACE(codec.name);
    HeifOptions options;
    options.codec = codec.format;
    // Sides the codecs take as they are, so that no crop of the coded
    // picture stands between the ispe box and the size shown.
    const int w = 64, h = 64;
    const Bytes file = EncodeHeif(w, h, options, QuadrantFill(w, h, false));
    const std::size_t ftypEnd = GetBe32(file, 0);
    const std::size_t ispe = FindBox(file, "ispe");
    const std::size_t mdat = FindBox(file, "mdat");
    ASSERT_NE(ispe, 0u);
    ASSERT_NE(mdat, 0u);

    const auto garbageAfter = [&](std::size_t from) {
      Bytes b = file;
      unsigned seed = 777;
      for (std::size_t i = from; i < b.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        b[i] = uint8_t(seed >> 16);
      }
      return b;
    };
    // ispe: size, type, version and flags, then width and height.
    const auto claimed = [&](uint32_t width, uint32_t height) {
      Bytes b = file;
      SetBe32(b, ispe + 12, width);
      SetBe32(b, ispe + 16, height);
      return b;
    };
    struct Case {
      const char* name;
      Bytes bytes;
      int code;
    };
    const Case cases[] = {
      {"only the ftyp box", Cut(file, ftypEnd), PL_ERRCORRUPT},
      {"cut inside the meta box", Cut(file, (ftypEnd + mdat) / 2), PL_ERREND_OF_FILE},
      {"cut inside the coded picture", Cut(file, mdat + 8 + (file.size() - mdat - 8) / 2), PL_ERREND_OF_FILE},
      {"garbage after the ftyp box", garbageAfter(ftypEnd), PL_ERRCORRUPT},
      {"garbage in the coded picture", garbageAfter(mdat + 8 + 2), PL_ERRCORRUPT},
      {"claims 60000 x 60000", claimed(60000, 60000), PL_ERRNO_MEMORY},
      {"claims 30000 x 30000", claimed(30000, 30000), PL_ERRNO_MEMORY},
      {"claims no width", claimed(0, 48), PL_ERRCORRUPT},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_TRUE(FailsWithCode(codec.decode, c.bytes, c.code, codec.name));
      EXPECT_TRUE(FailsWithCode(ReducedForThumbnail(codec.decode), c.bytes, c.code, codec.name));
    }
  }
}

TEST(HeifDecode, ReducedDecodeReadsAThumbnailLargeEnough)
{
  // A 400 x 300 picture with a thumbnail of 200 x 150.
  struct Case {
    const char* name;
    PLReduceWish wish;
    PLSize decoded;
  };
  const Case cases[] = {
    {"thumbnail holds twice 80 x 60", {{80, 80}, 2}, {200, 150}},
    {"thumbnail holds twice 100 x 75", {{100, 100}, 2}, {200, 150}},
    {"thumbnail too small for twice 120 x 90", {{120, 120}, 2}, {400, 300}},
    {"thumbnail too small for three times 80 x 60", {{80, 80}, 3}, {400, 300}},
    {"stretched over 100 x 50: 200 x 100 wanted", {{100, 50}, 2, true}, {200, 150}},
    {"stretched over 50 x 100: 100 x 200 wanted", {{50, 100}, 2, true}, {400, 300}},
  };
  for (const Codec& codec : Codecs) {
    HeifOptions options;
    options.codec = codec.format;
    options.thumbnailBox = 200;
    const Bytes file = EncodeHeif(400, 300, options, QuadrantFill(400, 300, false));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(codec.name) + ": " + c.name);
      PLBmp bmp;
      EXPECT_EQ(codec.decode(file.data(), file.size(), bmp, c.wish), (PLSize{400, 300}));
      ASSERT_EQ(bmp.GetSize(), c.decoded);
      EXPECT_TRUE(QuadrantsNear(bmp, false));
    }
    PLBmp full;
    codec.decode(file.data(), file.size(), full, std::nullopt);
    EXPECT_EQ(full.GetSize(), (PLSize{400, 300}));
  }
}

TEST(HeifDecode, ThumbnailOfOtherProportionsIsPassedOver)
{
  // The file's thumbnail is a square grey picture: it cannot be the
  // 400 x 300 primary image shrunk, so the primary image is decoded.
  const HeifFill grey = [](int, int, uint8_t* rgba) { rgba[0] = rgba[1] = rgba[2] = 128; };
  const Bytes file = EncodeHeifWithForeignThumbnail(400, 300, {}, QuadrantFill(400, 300, false), 200, 200, grey);
  PLBmp bmp;
  EXPECT_EQ(DecodeHeif(file.data(), file.size(), bmp, PLReduceWish{{80, 80}, 2}), (PLSize{400, 300}));
  EXPECT_EQ(bmp.GetSize(), (PLSize{400, 300}));
  EXPECT_TRUE(QuadrantsNear(bmp, false));
}

TEST(HeifDecode, DerivedImageCanvasBeyondTheImageSizeIsRefusedBeforeItIsMade)
{
  // Found by the fuzzer: an overlay image said to be 64 x 48 whose own
  // description asks for a canvas of 28769 x 30313. libheif must refuse it
  // (its message) rather than make the canvas and leave the bitmap's limit
  // to refuse the result ("Out of memory creating bitmap.").
  std::ifstream in(std::string(FOTAVO_TEST_DATA) + "/fuzz-regressions/heif-overlay-canvas-far-beyond-its-size.heic",
                   std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(file.empty());
  std::string message;
  EXPECT_TRUE(FailsCleanly(DecodeHeif, file, &message));
  EXPECT_EQ(message.rfind("HEIF: ", 0), 0u) << message;
  EXPECT_NE(message.find("28769x30313"), std::string::npos) << message;
}

}  // namespace Heif_test
