// PNG decoding: fixtures are made here with libpng's own writer, every
// colour type and depth, plain and interlaced.
#include "common/byte_writer.h"
#include "display/decoders/Decoders.h"
#include "display/plexcept.h"
#include "pixel_match.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <png.h>
#include <zlib.h>

namespace Png_test {

namespace {

// Describes one picture to encode, and from the same values Expected works out the decoded pixels.
// The 13 x 7 default makes rows of 1, 2 and 4 bits end in a partly filled byte.
struct PngFixture {
  int width = 13;
  int height = 7;
  int colourType = PNG_COLOR_TYPE_RGB;
  int depth = 8;
  bool interlaced = false;
  std::vector<png_color> palette;
  std::vector<png_byte> paletteAlpha;  // tRNS of a palette picture
  bool colourKey = false;              // tRNS of a grey or RGB picture
  png_color_16 key{};
};

int Channels(int colourType)
{
  switch (colourType) {
  case PNG_COLOR_TYPE_GRAY:
  case PNG_COLOR_TYPE_PALETTE:
    return 1;
  case PNG_COLOR_TYPE_GRAY_ALPHA:
    return 2;
  case PNG_COLOR_TYPE_RGB:
    return 3;
  default:
    return 4;
  }
}

int Levels(const PngFixture& f)
{
  // A palette may have fewer colours than the depth allows, for example 11 at 4 bits, and samples
  // must stay below that number. The palette must be filled before Sample is called, since Sample
  // divides by this result.
  if (f.colourType == PNG_COLOR_TYPE_PALETTE)
    return int(f.palette.size());
  return 1 << f.depth;
}

// The stored sample of channel c at (x, y): spread over all levels, with
// the colour key sitting at (0, 0) and (5, 3) by construction below.
unsigned Sample(const PngFixture& f, int x, int y, int c)
{
  // The value depends only on position and channel, so EncodePng and Expected get the same sample
  // without storing the picture. The x * y term keeps rows from being mere shifted copies of each
  // other.
  const unsigned mixed = unsigned(x * 5 + y * 3 + c * 7 + x * y * 11);
  if (f.depth == 16)
    return (mixed * 2477u + 1000u) % 65536u;
  return mixed % unsigned(Levels(f));
}

void AppendToVector(png_structp png, png_bytep data, png_size_t length)
{
  // libpng hands back the pointer given to png_set_write_fn, so the vector in EncodePng must live
  // until writing has ended.
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

std::vector<uint8_t> EncodePng(const PngFixture& f)
{
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, AppendToVector, nullptr);
  png_set_IHDR(png, info, png_uint_32(f.width), png_uint_32(f.height), f.depth, f.colourType,
               f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!f.palette.empty())
    png_set_PLTE(png, info, f.palette.data(), int(f.palette.size()));
  if (!f.paletteAlpha.empty())
    png_set_tRNS(png, info, f.paletteAlpha.data(), int(f.paletteAlpha.size()), nullptr);
  if (f.colourKey) {
    png_color_16 key = f.key;
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  // Header, palette and transparency are written here, so all of them must be set before this
  // call.
  png_write_info(png, info);

  const int channels = Channels(f.colourType);
  // Rounds up to whole bytes: 13 one-bit pixels need (13 + 7) / 8 = 2 bytes.
  const std::size_t rowBytes = (std::size_t(f.width) * std::size_t(channels * f.depth) + 7) / 8;
  // The rows start zeroed, which the OR for depths below 8 relies on.
  std::vector<std::vector<png_byte>> rows(std::size_t(f.height), std::vector<png_byte>(rowBytes));
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x)
      for (int c = 0; c < channels; ++c) {
        const unsigned v = Sample(f, x, y, c);
        const std::size_t bit = std::size_t(x * channels + c) * std::size_t(f.depth);
        png_byte* row = rows[std::size_t(y)].data();
        if (f.depth == 16) {
          row[bit / 8] = png_byte(v >> 8);
          row[bit / 8 + 1] = png_byte(v);
        } else if (f.depth == 8) {
          row[bit / 8] = png_byte(v);
        } else {
          // PNG puts the leftmost pixel in the highest bits. At depth 2, x = 5 starts at bit 10,
          // so it goes into byte 1 with a shift of 8 - 2 - 2 = 4.
          row[bit / 8] |= png_byte(v << (8 - f.depth - bit % 8));
        }
      }
  // These pointers refer to the storage of rows, which must not be resized until the image is
  // written.
  std::vector<png_bytep> pointers;
  for (auto& row : rows)
    pointers.push_back(row.data());
  // png_write_image runs the Adam7 passes itself, so the rows are supplied in full for both
  // interlaced and plain pictures.
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

int To8(const PngFixture& f, unsigned v)
{
  // Rounds to the nearest level: 1000 gives 1128 / 257 = 4, and 65535 gives 255.
  if (f.depth == 16)
    return int((v + 128) / 257);
  // The division is exact for depths 1, 2, 4 and 8, where a step is 255, 85, 17 or 1; the 4-bit
  // sample 11 becomes 187.
  return int(v * 255 / unsigned((1 << f.depth) - 1));
}

// What the decoded pixel (x, y) must be, worked out from the fixture.
Rgba Expected(const PngFixture& f, int x, int y)
{
  const auto s = [&](int c) { return Sample(f, x, y, c); };
  switch (f.colourType) {
  case PNG_COLOR_TYPE_PALETTE: {
    const unsigned i = s(0);
    const png_color& p = f.palette[i];
    // A tRNS chunk may be shorter than the palette; the entries it leaves out are opaque.
    const int alpha = i < f.paletteAlpha.size() ? f.paletteAlpha[i] : 255;
    return {p.red, p.green, p.blue, alpha};
  }
  case PNG_COLOR_TYPE_GRAY: {
    const int v = To8(f, s(0));
    // The key is compared with the stored sample, not the 8-bit result. At 16 bits many samples
    // share one 8-bit value, and only the exact one is transparent.
    return {v, v, v, f.colourKey && s(0) == f.key.gray ? 0 : 255};
  }
  case PNG_COLOR_TYPE_GRAY_ALPHA: {
    const int v = To8(f, s(0));
    return {v, v, v, To8(f, s(1))};
  }
  case PNG_COLOR_TYPE_RGB: {
    const bool keyed = f.colourKey && s(0) == f.key.red && s(1) == f.key.green && s(2) == f.key.blue;
    return {To8(f, s(0)), To8(f, s(1)), To8(f, s(2)), keyed ? 0 : 255};
  }
  default:
    return {To8(f, s(0)), To8(f, s(1)), To8(f, s(2)), To8(f, s(3))};
  }
}

std::vector<png_color> MakePalette(int count)
{
  // The casts wrap modulo 256. Because 37 is odd, the red values of up to 256 entries all differ,
  // so a wrong index shows up as a wrong colour. A count of 0 gives an empty palette, and
  // EncodePng then writes no PLTE.
  std::vector<png_color> palette;
  for (int i = 0; i < count; ++i)
    palette.push_back({png_byte(i * 37), png_byte(255 - i * 5), png_byte(i * 91 + 3)});
  return palette;
}

struct PngCase {
  const char* name;
  int colourType;
  int depth;
  int paletteSize;    // palette pictures only
  int paletteAlphas;  // entries given in tRNS, palette pictures only
  bool colourKey;     // tRNS on grey or RGB
  int expectedBpp;
  bool expectedAlpha;
};

PngFixture MakeFixture(const PngCase& c, bool interlaced)
{
  PngFixture f;
  f.colourType = c.colourType;
  f.depth = c.depth;
  f.interlaced = interlaced;
  f.palette = MakePalette(c.paletteSize);
  // Spreads alpha evenly from 0 to 255: five entries give 0, 63, 127, 191 and 255. A single entry
  // gives 0, with the divisor kept at 1 to avoid dividing by zero. Entry 0 is thus fully
  // transparent in every case.
  for (int i = 0; i < c.paletteAlphas; ++i)
    f.paletteAlpha.push_back(png_byte(i * 255 / (c.paletteAlphas > 1 ? c.paletteAlphas - 1 : 1)));
  if (c.colourKey) {
    f.colourKey = true;
    // The key is taken from the pixel at (0, 0), so at least that pixel is transparent. Sample
    // depends on the depth, which therefore has to be set earlier.
    f.key.gray = png_uint_16(Sample(f, 0, 0, 0));
    f.key.red = png_uint_16(Sample(f, 0, 0, 0));
    f.key.green = png_uint_16(Sample(f, 0, 0, 1));
    f.key.blue = png_uint_16(Sample(f, 0, 0, 2));
  }
  return f;
}

// Without transparency, 1-bit pictures stay at 1 bit, other grey and palette pictures become
// 8-bit, and RGB becomes 32-bit. Any tRNS or alpha channel calls for 32 bits with alpha.
const PngCase Cases[] = {
  {"grey 1 bit", PNG_COLOR_TYPE_GRAY, 1, 0, 0, false, 1, false},
  {"grey 2 bits", PNG_COLOR_TYPE_GRAY, 2, 0, 0, false, 8, false},
  {"grey 4 bits", PNG_COLOR_TYPE_GRAY, 4, 0, 0, false, 8, false},
  {"grey 8 bits", PNG_COLOR_TYPE_GRAY, 8, 0, 0, false, 8, false},
  {"grey 16 bits", PNG_COLOR_TYPE_GRAY, 16, 0, 0, false, 8, false},
  {"grey 1 bit with colour key", PNG_COLOR_TYPE_GRAY, 1, 0, 0, true, 32, true},
  {"grey 4 bits with colour key", PNG_COLOR_TYPE_GRAY, 4, 0, 0, true, 32, true},
  {"grey 8 bits with colour key", PNG_COLOR_TYPE_GRAY, 8, 0, 0, true, 32, true},
  {"grey 16 bits with colour key", PNG_COLOR_TYPE_GRAY, 16, 0, 0, true, 32, true},
  {"palette 1 bit", PNG_COLOR_TYPE_PALETTE, 1, 2, 0, false, 1, false},
  {"palette 2 bits", PNG_COLOR_TYPE_PALETTE, 2, 4, 0, false, 8, false},
  {"palette 4 bits, 11 colours", PNG_COLOR_TYPE_PALETTE, 4, 11, 0, false, 8, false},
  {"palette 8 bits, 200 colours", PNG_COLOR_TYPE_PALETTE, 8, 200, 0, false, 8, false},
  {"palette 1 bit with tRNS", PNG_COLOR_TYPE_PALETTE, 1, 2, 1, false, 32, true},
  {"palette 4 bits with partial tRNS", PNG_COLOR_TYPE_PALETTE, 4, 16, 5, false, 32, true},
  {"palette 8 bits with tRNS", PNG_COLOR_TYPE_PALETTE, 8, 256, 256, false, 32, true},
  {"grey and alpha 8 bits", PNG_COLOR_TYPE_GRAY_ALPHA, 8, 0, 0, false, 32, true},
  {"grey and alpha 16 bits", PNG_COLOR_TYPE_GRAY_ALPHA, 16, 0, 0, false, 32, true},
  {"RGB 8 bits", PNG_COLOR_TYPE_RGB, 8, 0, 0, false, 32, false},
  {"RGB 16 bits", PNG_COLOR_TYPE_RGB, 16, 0, 0, false, 32, false},
  {"RGB 8 bits with colour key", PNG_COLOR_TYPE_RGB, 8, 0, 0, true, 32, true},
  {"RGB 16 bits with colour key", PNG_COLOR_TYPE_RGB, 16, 0, 0, true, 32, true},
  {"RGBA 8 bits", PNG_COLOR_TYPE_RGB_ALPHA, 8, 0, 0, false, 32, true},
  {"RGBA 16 bits", PNG_COLOR_TYPE_RGB_ALPHA, 16, 0, 0, false, 32, true},
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct, so it must stay in the namespace of PngCase.
void PrintTo(const PngCase& c, std::ostream* os)
{
  *os << c.name;
}

class PngColourTypes : public ::testing::TestWithParam<std::tuple<PngCase, bool>> {};

TEST_P(PngColourTypes, DecodesSizeDepthAndEveryPixel)
{
  const auto& [c, interlaced] = GetParam();
  const PngFixture f = MakeFixture(c, interlaced);
  const std::vector<uint8_t> file = EncodePng(f);
  PLBmp bmp;
  DecodePng(file.data(), file.size(), bmp);
  ASSERT_EQ(bmp.GetWidth(), f.width);
  ASSERT_EQ(bmp.GetHeight(), f.height);
  ASSERT_EQ(bmp.GetBitsPerPixel(), c.expectedBpp);
  EXPECT_EQ(bmp.HasAlpha(), c.expectedAlpha);
  int transparent = 0;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      const Rgba want = Expected(f, x, y);
      transparent += want.a == 0;
      // One level of difference is allowed at 16 bits, where the reduction to 8 bits may round
      // differently; other depths must match exactly. ASSERT ends the test at the first wrong
      // pixel instead of reporting up to 91.
      ASSERT_TRUE(PixelNear(bmp, x, y, want, f.depth == 16 ? 1 : 0));
    }
  if (c.colourKey || c.paletteAlphas > 0) {
    EXPECT_GT(transparent, 0) << "the fixture should contain transparent pixels";
  }
}

TEST(PngDecode, GreyPicturesGetTheFullRamp)
{
  for (const PngCase& c : Cases) {
    // Pictures with a colour key decode to 32 bits, so there is no grey ramp to check.
    if (c.colourType != PNG_COLOR_TYPE_GRAY || c.expectedBpp == 32)
      continue;
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = EncodePng(MakeFixture(c, false));
    PLBmp bmp;
    DecodePng(file.data(), file.size(), bmp);
    const int n = bmp.GetNumColors();
    ASSERT_GE(n, 2);
    EXPECT_EQ(bmp.GetPalette()[0], (PLPixel32{0, 0, 0, 255}));
    EXPECT_EQ(bmp.GetPalette()[n - 1], (PLPixel32{255, 255, 255, 255}));
    // With 256 entries the ramp must map each index to itself; smaller palettes are checked only
    // at their black and white ends.
    if (n == 256) {
      EXPECT_EQ(bmp.GetPalette()[100], (PLPixel32{100, 100, 100, 255}));
    }
  }
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<PngCase, bool>>& info)
{
  // GoogleTest accepts only letters, digits and underscores here, and names must be unique, hence
  // the suffix for interlaced runs. The cast keeps isalnum defined where char is signed.
  std::string name = std::get<0>(info.param).name;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch)))
      ch = '_';
  return name + (std::get<1>(info.param) ? "_interlaced" : "");
}

INSTANTIATE_TEST_SUITE_P(AllTypes, PngColourTypes, ::testing::Combine(::testing::ValuesIn(Cases), ::testing::Bool()),
                         CaseName);

// Chunk surgery on a fixture: chunks start after the 8-byte signature as
// length, type, data, CRC.
struct Chunk {
  std::size_t offset;  // of the length field
  // Counts the data bytes only; the whole chunk takes 12 more.
  std::size_t length;
};

Chunk FindChunk(const std::vector<uint8_t>& file, const char* type)
{
  std::size_t pos = 8;
  while (pos + 8 <= file.size()) {
    const std::size_t length = GetBe32(file, pos);
    if (std::memcmp(&file[pos + 4], type, 4) == 0)
      return {pos, length};
    // Skips the length, type and CRC fields, 4 bytes each, together with the data.
    pos += 12 + length;
  }
  // A missing chunk marks the test as failed but does not stop it, and the caller carries on with
  // offset 0.
  ADD_FAILURE() << "no " << type << " chunk";
  return {0, 0};
}

void FixCrc(std::vector<uint8_t>& file, const Chunk& chunk)
{
  // The CRC covers the type and the data but not the length field, so it starts 4 bytes into the
  // chunk and runs over length + 4 bytes. Call this after the data has been changed.
  const uLong crc = crc32(0, &file[chunk.offset + 4], uInt(chunk.length + 4));
  SetBe32(file, chunk.offset + 8 + chunk.length, uint32_t(crc));
}

std::vector<uint8_t> WithHeader(std::vector<uint8_t> file, uint32_t width, uint32_t height, int depth = -1,
                                int colourType = -1)
{
  const Chunk ihdr = FindChunk(file, "IHDR");
  // IHDR data holds the width at 0, the height at 4, the depth at 8 and the colour type at 9. A
  // negative depth or colour type leaves the byte as it is.
  const std::size_t d = ihdr.offset + 8;
  SetBe32(file, d, width);
  SetBe32(file, d + 4, height);
  if (depth >= 0)
    file[d + 8] = uint8_t(depth);
  if (colourType >= 0)
    file[d + 9] = uint8_t(colourType);
  // With a correct CRC the decoder has to refuse the values themselves, not the checksum.
  FixCrc(file, ihdr);
  return file;
}

std::vector<uint8_t> SmallRgb()
{
  PngFixture f;
  f.width = 40;
  f.height = 30;
  return EncodePng(f);
}

TEST(PngDecode, HugeHeaderFailsBeforeAllocating)
{
  std::string message;
  // The header asks for 10^10 pixels, a number that does not fit in 32 bits, so a size computed in
  // 32 bits would come out far too small.
  ASSERT_TRUE(FailsCleanly(DecodePng, WithHeader(SmallRgb(), 100000, 100000), &message));
  EXPECT_EQ(message, "Out of memory creating bitmap.");
}

TEST(PngDecode, DamagedAncillaryChunkIsSkippedQuietly)
{
  // A text chunk with a wrong CRC is only a warning for libpng.
  PngFixture f;
  std::vector<uint8_t> file = EncodePng(f);
  const Chunk idat = FindChunk(file, "IDAT");
  // Length 5, the type, the five data bytes "a", zero, "bcd", and then four bytes that are not
  // their CRC.
  const uint8_t text[] = {0, 0, 0, 5, 't', 'E', 'X', 't', 'a', 0, 'b', 'c', 'd', 1, 2, 3, 4};
  file.insert(file.begin() + std::ptrdiff_t(idat.offset), std::begin(text), std::end(text));
  PLBmp bmp;
  ::testing::internal::CaptureStderr();
  DecodePng(file.data(), file.size(), bmp);
  // libpng's default warning handler prints to stderr, so the decoder has to supply its own or
  // silence it.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(PixelNear(bmp, 3, 2, Expected(f, 3, 2)));
}

TEST(PngDecode, DamagedFilesFailCleanly)
{
  const std::vector<uint8_t> good = SmallRgb();
  const Chunk idat = FindChunk(good, "IDAT");

  std::vector<uint8_t> badHeaderCrc = good;
  // Byte 29 is the first CRC byte: 8 of signature, 8 of length and type, 13 of IHDR data.
  badHeaderCrc[8 + 8 + 13] ^= 0x55;
  std::vector<uint8_t> garbageIdat = good;
  // Starting at 2 keeps the two-byte zlib header, so decompression begins and then fails in the
  // compressed data itself.
  for (std::size_t i = 2; i < idat.length; ++i)
    garbageIdat[idat.offset + 8 + i] = uint8_t(i * 13);
  FixCrc(garbageIdat, idat);
  std::vector<uint8_t> shortIdat = good;  // a whole, valid chunk holding half the data
  shortIdat.erase(shortIdat.begin() + std::ptrdiff_t(idat.offset + 8 + idat.length / 2),
                  shortIdat.begin() + std::ptrdiff_t(idat.offset + 8 + idat.length));
  SetBe16(shortIdat, idat.offset + 2, unsigned(idat.length - idat.length / 2));
  FixCrc(shortIdat, {idat.offset, idat.length - idat.length / 2});

  PngFixture paletteFixture;
  paletteFixture.colourType = PNG_COLOR_TYPE_PALETTE;
  paletteFixture.palette = MakePalette(16);
  paletteFixture.depth = 4;
  std::vector<uint8_t> noPalette = EncodePng(paletteFixture);
  const Chunk plte = FindChunk(noPalette, "PLTE");
  // Removes the whole chunk including its length, type and CRC, so the chunks around it still
  // follow each other correctly.
  noPalette.erase(noPalette.begin() + std::ptrdiff_t(plte.offset),
                  noPalette.begin() + std::ptrdiff_t(plte.offset + 12 + plte.length));

  struct Case {
    const char* name;
    std::vector<uint8_t> data;
  };
  const Case cases[] = {
    {"empty", {}},
    {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
    {"signature only", std::vector<uint8_t>(good.begin(), good.begin() + 8)},
    {"cut inside the header", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
    {"cut before the pixels", std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(idat.offset))},
    {"cut inside the pixels",
     std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(idat.offset + idat.length / 2))},
    {"header CRC wrong", badHeaderCrc},
    {"pixel data not deflate", garbageIdat},
    {"pixel data too short", shortIdat},
    {"palette picture without palette", noPalette},
    {"zero width", WithHeader(good, 0, 30)},
    {"width past the limit", WithHeader(good, 0x7FFFFFFF, 30)},
    {"height past PNG's own limit", WithHeader(good, 40, 0x80000000u)},
    {"palette of 16 bits", WithHeader(good, 40, 30, 16, PNG_COLOR_TYPE_PALETTE)},
    {"RGB of 4 bits", WithHeader(good, 40, 30, 4, PNG_COLOR_TYPE_RGB)},
    {"colour type 5", WithHeader(good, 40, 30, 8, 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(FailsCleanly(DecodePng, c.data));
  }
}

}  // namespace

}  // namespace Png_test
