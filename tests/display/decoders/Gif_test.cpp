// GIF decoding: fixtures are made here with giflib's own encoder.
#include "common/byte_writer.h"
#include "display/decoders/Decoders.h"
#include "display/plexcept.h"
#include "pixel_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gif_lib.h>

namespace Gif_test {

namespace {

// Describes GIF pictures, writes them with giflib and checks that DecodeGif gives the same pixels
// back. A GifFixture holds the screen, the global table and its GifImages; EncodeGif turns it into
// file bytes, and MatchesFixture works out each expected pixel from the same fixture. The index
// function of an image thus serves both writing and checking, and must give the same answer for
// the same position. Damaged or lying files are made by patching the encoded bytes, which relies
// on the fixed layout of signature, screen and global table.
struct GifImage {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  // Empty means that the image has no table of its own and uses the global one.
  std::vector<GifColorType> localMap;
  int transparent = -1;  // written as a graphic control extension before the image
  // Takes positions inside the image, not on the screen, and must return an index that exists in
  // the table in use.
  std::function<int(int x, int y)> index;
};

// The screen may be smaller than its images or even 0, which some tests want. The background is an
// index into the global table, whose size must be a power of two because giflib makes no table
// otherwise.
struct GifFixture {
  int screenWidth = 0, screenHeight = 0;
  int background = 0;
  std::vector<GifColorType> globalMap;
  std::vector<GifImage> images;
};

// The write callback giflib calls for each piece of output. UserData is the vector given to
// EGifOpen, and returning the full length reports that everything was written.
int AppendToVector(GifFileType* gif, const GifByteType* data, int length)
{
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// The caller frees the result. A null map tells giflib to write no table.
ColorMapObject* MakeMap(const std::vector<GifColorType>& colours)
{
  return colours.empty() ? nullptr : GifMakeMapObject(int(colours.size()), colours.data());
}

std::vector<uint8_t> EncodeGif(const GifFixture& f)
{
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, AppendToVector, &error);
  // Transparency needs the 89a version. It has to be chosen before the screen descriptor, because
  // the signature is written along with that.
  EGifSetGifVersion(gif, true);
  ColorMapObject* global = MakeMap(f.globalMap);
  EGifPutScreenDesc(gif, f.screenWidth, f.screenHeight, 8, f.background, global);
  // giflib has made its own copy of the table, so this one can go at once.
  GifFreeMapObject(global);
  for (const GifImage& image : f.images) {
    if (image.transparent >= 0) {
      // Zeroed, so that apart from the transparent index the extension asks for no delay and no
      // disposal.
      GraphicsControlBlock control{};
      control.TransparentColor = image.transparent;
      GifByteType bytes[4];
      const size_t length = EGifGCBToExtension(&control, bytes);
      // A graphic control extension applies to the image that follows it, so it has to come before
      // the image descriptor.
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), bytes);
    }
    ColorMapObject* local = MakeMap(image.localMap);
    EGifPutImageDesc(gif, image.left, image.top, image.width, image.height, image.interlaced, local);
    GifFreeMapObject(local);
    // giflib writes lines in the order it is given them, so an interlaced
    // picture is handed over pass by pass.
    std::vector<int> order;
    if (image.interlaced) {
      // The four GIF passes. A height of 11 gives the rows 0 8, then 4, then 2 6 10, then 1 3 5 7
      // 9; a height of 3 gives 0, 2, 1 with the second pass empty.
      const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < image.height; y += step[pass])
          order.push_back(y);
    } else {
      for (int y = 0; y < image.height; ++y)
        order.push_back(y);
    }
    std::vector<GifPixelType> line(std::size_t(image.width));
    for (int y : order) {
      for (int x = 0; x < image.width; ++x)
        line[std::size_t(x)] = GifPixelType(image.index(x, y));
      EGifPutLine(gif, line.data(), image.width);
    }
  }
  // Closing writes the trailer and releases the encoder, so the bytes are complete only from here
  // on.
  EGifCloseFile(gif, &error);
  return out;
}

// The casts wrap at 256. As 31 is odd, the red values of up to 256 entries all differ, so no two
// entries are the same colour. With seed 5, entry 1 is 36, 242, 86.
std::vector<GifColorType> Colours(int count, int seed)
{
  std::vector<GifColorType> colours;
  for (int i = 0; i < count; ++i)
    colours.push_back({GifByteType(i * 31 + seed), GifByteType(255 - i * 13), GifByteType(i * 71 + seed * 3)});
  return colours;
}

Rgba ColourOf(const GifColorType& c, int alpha = 255)
{
  return {c.Red, c.Green, c.Blue, alpha};
}

// A picture that fills its screen, with a global table only. The pattern varies along both axes,
// so swapped or shifted rows show up: with 4 colours, position 2, 1 gives (6 + 5 + 2) % 4 = 1.
GifFixture SinglePicture(int width, int height, int colours)
{
  GifFixture f;
  f.screenWidth = width;
  f.screenHeight = height;
  f.globalMap = Colours(colours, 5);
  GifImage image;
  image.width = width;
  image.height = height;
  // The count is captured by value because the function is called long after this one has
  // returned.
  image.index = [colours](int x, int y) { return (x * 3 + y * 5 + x * y) % colours; };
  f.images.push_back(image);
  return f;
}

// Every pixel inside the first image must show that image's colour; every
// pixel outside it the fill colour.
::testing::AssertionResult MatchesFixture(const PLBmp& bmp, const GifFixture& f, Rgba outside)
{
  // Only the first image is compared, since that is the one the decoder is to show even if the
  // fixture holds more.
  const GifImage& image = f.images.front();
  const std::vector<GifColorType>& map = image.localMap.empty() ? f.globalMap : image.localMap;
  for (int y = 0; y < bmp.GetHeight(); ++y)
    for (int x = 0; x < bmp.GetWidth(); ++x) {
      // From bitmap to image coordinates; negative results lie left of or above the image.
      const int ix = x - image.left, iy = y - image.top;
      const bool inside = ix >= 0 && iy >= 0 && ix < image.width && iy < image.height;
      Rgba want = outside;
      if (inside) {
        const int i = image.index(ix, iy);
        // A transparent pixel keeps its table colour and loses only its alpha. With transparent at
        // -1 no index matches, so all pixels are opaque.
        want = ColourOf(map[std::size_t(i)], i == image.transparent ? 0 : 255);
      }
      ::testing::AssertionResult r = PixelNear(bmp, x, y, want);
      if (!r)
        return r;
    }
  return ::testing::AssertionSuccess();
}

TEST(GifDecode, PicturesBecome8BitsWithTheirColourTable)
{
  struct Case {
    const char* name;
    int width, height, colours;
    bool interlaced;
  };
  // 19 rows put something in every interlace pass, while 3 rows leave the second pass empty.
  const Case cases[] = {
    {"4 colours", 10, 6, 4, false},         {"256 colours", 23, 9, 256, false},
    {"2 colours", 9, 5, 2, false},          {"interlaced, all passes", 7, 19, 16, true},
    {"interlaced, 3 lines", 5, 3, 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GifFixture f = SinglePicture(c.width, c.height, c.colours);
    f.images[0].interlaced = c.interlaced;
    const std::vector<uint8_t> file = EncodeGif(f);
    PLBmp bmp;
    DecodeGif(file.data(), file.size(), bmp);
    ASSERT_EQ(bmp.GetWidth(), c.width);
    ASSERT_EQ(bmp.GetHeight(), c.height);
    ASSERT_EQ(bmp.GetBitsPerPixel(), 8);
    // The image covers the whole bitmap here, so the outside colour is not used.
    EXPECT_TRUE(MatchesFixture(bmp, f, {}));
    // A palette entry is filled blue first, the reverse of giflib's red, green, blue.
    EXPECT_EQ(bmp.GetPalette()[1], (PLPixel32{f.globalMap[1].Blue, f.globalMap[1].Green, f.globalMap[1].Red, 255}));
  }
}

TEST(GifDecode, LocalColourTableWinsOverGlobal)
{
  GifFixture f = SinglePicture(8, 8, 4);
  // The local table has 8 entries and the global one 4, so the indexes 4 to 7 exist only in the
  // local one, and the other seed makes the shared indexes differ as well.
  f.images[0].localMap = Colours(8, 99);
  f.images[0].index = [](int x, int y) { return (x + y) % 8; };
  const std::vector<uint8_t> file = EncodeGif(f);
  PLBmp bmp;
  DecodeGif(file.data(), file.size(), bmp);
  EXPECT_TRUE(MatchesFixture(bmp, f, {}));
}

TEST(GifDecode, SmallPictureIsPlacedOnTheScreen)
{
  struct Case {
    const char* name;
    int transparent;
    bool interlaced;
  };
  for (const Case& c : {Case{"background fill", -1, false}, Case{"transparent fill", 2, false},
                        Case{"transparent fill, interlaced", 2, true}}) {
    SCOPED_TRACE(c.name);
    GifFixture f;
    f.screenWidth = 12;
    f.screenHeight = 15;
    f.background = 1;
    f.globalMap = Colours(4, 17);
    GifImage image;
    image.left = 3;
    image.top = 2;
    image.width = 5;
    image.height = 11;
    image.transparent = c.transparent;
    image.interlaced = c.interlaced;
    // The pattern also uses index 2 inside the picture, at 1, 0 for example, so the transparent
    // cases check the picture as well as the space around it.
    image.index = [](int x, int y) { return (x * 2 + y) % 4; };
    f.images.push_back(image);
    const std::vector<uint8_t> file = EncodeGif(f);
    PLBmp bmp;
    DecodeGif(file.data(), file.size(), bmp);
    ASSERT_EQ(bmp.GetWidth(), 12);
    ASSERT_EQ(bmp.GetHeight(), 15);
    ASSERT_EQ(bmp.GetBitsPerPixel(), 8);
    // With a transparent index, the space around the picture takes that entry with alpha 0;
    // otherwise it takes the opaque background entry 1.
    const Rgba outside = c.transparent >= 0 ? ColourOf(f.globalMap[2], 0) : ColourOf(f.globalMap[1]);
    EXPECT_TRUE(MatchesFixture(bmp, f, outside));
  }
}

TEST(GifDecode, TransparentIndexGetsZeroAlphaInTheTable)
{
  GifFixture f = SinglePicture(6, 6, 16);
  f.images[0].transparent = 5;
  const std::vector<uint8_t> file = EncodeGif(f);
  PLBmp bmp;
  DecodeGif(file.data(), file.size(), bmp);
  ASSERT_EQ(bmp.GetBitsPerPixel(), 8);
  EXPECT_EQ(bmp.GetPalette()[5].a, 0);
  // The entry next to it must stay opaque, which catches an index that is off by one.
  EXPECT_EQ(bmp.GetPalette()[4].a, 255);
  EXPECT_TRUE(MatchesFixture(bmp, f, {}));
}

TEST(GifDecode, OnlyTheFirstFrameOfAnAnimationIsRead)
{
  GifFixture f = SinglePicture(6, 4, 4);
  GifImage second = f.images[0];
  // The first frame uses index 0 too, at its top left corner for one, so a leak would show there
  // as lost alpha.
  second.transparent = 0;  // must not leak back into the first frame either
  second.index = [](int, int) { return 3; };
  f.images.push_back(second);
  const std::vector<uint8_t> file = EncodeGif(f);
  PLBmp bmp;
  DecodeGif(file.data(), file.size(), bmp);
  EXPECT_TRUE(MatchesFixture(bmp, f, {}));
  EXPECT_EQ(bmp.GetPalette()[0].a, 255);
}

TEST(GifDecode, ScreenTooSmallGrowsToHoldThePicture)
{
  GifFixture f = SinglePicture(9, 7, 4);
  f.screenWidth = 0;
  f.screenHeight = 3;
  f.images[0].left = 2;
  const std::vector<uint8_t> file = EncodeGif(f);
  PLBmp bmp;
  DecodeGif(file.data(), file.size(), bmp);
  // The picture needs 2 + 9 = 11 columns and 7 rows. The two columns to its left show the
  // background, entry 0.
  EXPECT_EQ(bmp.GetWidth(), 11);
  EXPECT_EQ(bmp.GetHeight(), 7);
  EXPECT_TRUE(MatchesFixture(bmp, f, ColourOf(f.globalMap[0])));
}

TEST(GifDecode, NoColourTableGivesGreys)
{
  // giflib will not write a picture without a table, so take the table out
  // of a written one: clear the screen's table flag, drop its 4 x 3 bytes.
  const GifFixture f = SinglePicture(4, 4, 4);
  std::vector<uint8_t> file = EncodeGif(f);
  // The flags byte follows the 6-byte signature and two 16-bit sizes. Its top bit says that a
  // global table is present, and the table starts at byte 13.
  file[10] &= 0x7F;
  file.erase(file.begin() + 13, file.begin() + 13 + 12);
  PLBmp bmp;
  DecodeGif(file.data(), file.size(), bmp);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // The grey expected for an index is the index itself, so index 3 shows as 3, 3, 3.
      const int i = f.images[0].index(x, y);
      EXPECT_TRUE(PixelNear(bmp, x, y, {i, i, i}));
    }
}

TEST(GifDecode, HugeScreenFailsBeforeAllocating)
{
  GifFixture f = SinglePicture(2, 2, 2);
  // Over 4 billion pixels. Such a screen is refused outright, unlike the 30000 x 30000 one further
  // down, where the picture alone is decoded.
  f.screenWidth = 65535;
  f.screenHeight = 65535;
  std::string message;
  ASSERT_TRUE(FailsCleanly(DecodeGif, EncodeGif(f), &message));
  EXPECT_EQ(message, "Out of memory creating bitmap.");
}

TEST(GifDecode, DamagedFilesFailCleanly)
{
  const GifFixture fixture = SinglePicture(20, 10, 4);
  const std::vector<uint8_t> good = EncodeGif(fixture);
  // Signature 6, screen 7, global table 4 x 3, then the image descriptor
  // (10 bytes: separator, left, top, width, height, flags) and the LZW data.
  const std::size_t descriptor = 6 + 7 + 12;
  // Guards the offsets used below: 0x2C is the image separator, so a different layout stops the
  // test here instead of patching the wrong bytes.
  ASSERT_EQ(good[descriptor], 0x2C);
  const std::size_t lzw = descriptor + 10;

  const auto patched = [&](std::size_t at, std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> copy = good;
    std::size_t i = at;
    for (uint8_t b : bytes)
      copy[i++] = b;
    return copy;
  };
  std::vector<uint8_t> garbageLzw = good;
  // Leaves the code size and the first block length in front, and the block terminator and trailer
  // at the end. The file keeps its frame, and only the codes are bad.
  for (std::size_t i = lzw + 2; i + 2 < good.size(); ++i)
    garbageLzw[i] = 0xFF;
  std::vector<uint8_t> noImage(good.begin(), good.begin() + std::ptrdiff_t(descriptor));
  noImage.push_back(0x3B);

  struct Case {
    const char* name;
    std::vector<uint8_t> data;
  };
  // The cuts fall in successive parts of the file: 9 is 3 bytes into the screen descriptor, 20 is
  // 7 bytes into the 12-byte table. The width and height are patched 5 and 7 bytes into the image
  // descriptor.
  const Case cases[] = {
    {"empty", {}},
    {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
    {"signature only", {'G', 'I', 'F', '8', '9', 'a'}},
    {"cut inside the screen", std::vector<uint8_t>(good.begin(), good.begin() + 9)},
    {"cut inside the colour table", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
    {"cut inside the descriptor", std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(descriptor + 4))},
    {"cut inside the pixels", std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(lzw + 4))},
    {"no picture before the trailer", noImage},
    {"unknown record", patched(descriptor, {0x77})},
    {"zero width", patched(descriptor + 5, {0, 0})},
    {"zero height", patched(descriptor + 7, {0, 0})},
    {"code size 12", patched(lzw, {12})},
    {"LZW codes past the table", garbageLzw},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(FailsCleanly(DecodeGif, c.data));
  }
}

// Screen and picture sizes of a written file, both little-endian 16-bit:
// the screen right after the signature, the picture 5 bytes into its
// descriptor (which follows the global table when there is one).
void PatchSizes(std::vector<uint8_t>& file, int screenWidth, int screenHeight, int width, int height)
{
  // The low three bits n of the flags stand for 2^(n+1) table entries of 3 bytes each. For 4
  // colours n is 1, so the table takes 3 << 2 = 12 bytes and the descriptor is at 25.
  const std::size_t descriptor = 13 + ((file[10] & 0x80) ? 3u << ((file[10] & 7) + 1) : 0u);
  // A failed ASSERT leaves only this helper; the calling test goes on with the file as it was.
  ASSERT_LT(descriptor + 9, file.size());
  ASSERT_EQ(file[descriptor], 0x2C);
  SetLe16(file, 6, unsigned(screenWidth));
  SetLe16(file, 8, unsigned(screenHeight));
  SetLe16(file, descriptor + 5, unsigned(width));
  SetLe16(file, descriptor + 7, unsigned(height));
}

// A small file claiming a picture of 20000 x 20000 (a bitmap under the
// limit) must be refused for want of LZW data before anything is made.
TEST(GifDecode, TooLittleDataForTheClaimedSizeFailsBeforeAllocating)
{
  struct Case {
    const char* name;
    bool interlaced;
    int screenWidth, screenHeight;
  };
  // Interlaced pictures and a screen that must first grow to the picture's size have to meet the
  // same check, hence the same message for all three.
  for (const Case& c : {Case{"screen as large", false, 20000, 20000}, Case{"interlaced", true, 20000, 20000},
                        Case{"screen of size 0", false, 0, 0}}) {
    SCOPED_TRACE(c.name);
    GifFixture f = SinglePicture(40, 30, 4);
    f.images[0].interlaced = c.interlaced;
    std::vector<uint8_t> file = EncodeGif(f);
    PatchSizes(file, c.screenWidth, c.screenHeight, 20000, 20000);
    std::string message;
    EXPECT_TRUE(FailsCleanly(DecodeGif, file, &message));
    EXPECT_EQ(message, "GIF: the file holds too little data for a 20000 x 20000 picture.");
  }
}

// One colour all over is what LZW packs tightest.
TEST(GifDecode, LargeFlatPictureStillDecodes)
{
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "progressive lines");
    GifFixture f = SinglePicture(2048, 2048, 4);
    f.images[0].interlaced = interlaced;
    // A single index makes the file as small as its size allows, so a check for too little data
    // that asks for too much would refuse it.
    f.images[0].index = [](int, int) { return 2; };
    const std::vector<uint8_t> file = EncodeGif(f);
    PLBmp bmp;
    try {
      DecodeGif(file.data(), file.size(), bmp);
    } catch (const PLTextException& e) {
      ADD_FAILURE() << file.size() << " bytes refused: " << e.what();
      // The failure is already recorded, so the other line order still gets its turn.
      continue;
    }
    ASSERT_EQ(bmp.GetWidth(), 2048);
    ASSERT_EQ(bmp.GetHeight(), 2048);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{2047, 2047}, std::pair{700, 1500}})
      EXPECT_TRUE(PixelNear(bmp, x, y, ColourOf(f.globalMap[2])));
  }
}

// The screen beyond the picture holds no data; a vast one is not worth a
// bitmap of its size, a merely large one is kept.
TEST(GifDecode, ScreenFarBeyondThePictureLeavesThePictureAlone)
{
  struct Case {
    const char* name;
    int screenWidth, screenHeight;
    int left, top, width, height;
    bool screenKept;
  };
  // Neither size nor ratio decides alone. 4096 x 4096 is kept for a picture of 6 pixels, and 4200
  // x 4200 is larger still but only 4 times its picture, while 8000 x 8000 at 64 times is dropped.
  // The second case shows that a screen grown to reach a far-off picture, here 40003 x 30002, is
  // judged in the same way.
  const Case cases[] = {
    {"30000 x 30000 screen, 3 x 2 picture", 30000, 30000, 5, 7, 3, 2, false},
    {"small screen, picture placed far off", 10, 10, 40000, 30000, 3, 2, false},
    {"screen 64 times the picture", 8000, 8000, 100, 100, 1000, 1000, false},
    {"16-megapixel screen, 3 x 2 picture", 4096, 4096, 4090, 4093, 3, 2, true},
    {"screen four times the picture", 4200, 4200, 2100, 2100, 2100, 2100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GifFixture f = SinglePicture(c.width, c.height, 4);
    f.screenWidth = c.screenWidth;
    f.screenHeight = c.screenHeight;
    f.background = 1;
    f.images[0].left = c.left;
    f.images[0].top = c.top;
    const std::vector<uint8_t> file = EncodeGif(f);
    PLBmp bmp;
    DecodeGif(file.data(), file.size(), bmp);
    // Without the screen, the bitmap is the picture alone and its offset no longer counts.
    const int left = c.screenKept ? c.left : 0, top = c.screenKept ? c.top : 0;
    EXPECT_EQ(bmp.GetWidth(), c.screenKept ? std::max(c.screenWidth, c.left + c.width) : c.width);
    EXPECT_EQ(bmp.GetHeight(), c.screenKept ? std::max(c.screenHeight, c.top + c.height) : c.height);
    const GifImage& image = f.images[0];
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{c.width - 1, c.height - 1}, std::pair{c.width / 2, 1}})
      EXPECT_TRUE(PixelNear(bmp, left + x, top + y, ColourOf(f.globalMap[std::size_t(image.index(x, y))])));
    if (c.screenKept) {
      // In both kept cases the picture starts well away from the corner, so 0, 0 must show entry
      // 1.
      EXPECT_TRUE(PixelNear(bmp, 0, 0, ColourOf(f.globalMap[1])));  // the background fill
    }
  }
}

}  // namespace

}  // namespace Gif_test
