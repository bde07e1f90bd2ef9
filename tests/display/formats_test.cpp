// Every format of the list in decoders/Formats.def, from the list itself: a
// format added there without a sample here fails, and each sample must be
// recognised as its format, decoded by the list's decoder and by the
// any-format decoder alike, and refused cut short with a message that
// starts with the list's name for it.
#include "display/decoders/Decoders.h"
#include "display/planydec.h"
#include "display/plexcept.h"

#include "common/byte_writer.h"
#include "damaged_files.h"
#include "dng_fixture.h"
#include "heif_fixture.h"
#include "jpeg_fixture.h"
#include "jxl_fixture.h"
#include "pixel_match.h"
#include "tiff_fixture.h"
#include "webp_fixture.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace formats_test {

namespace {

// Red, green and blue as every sample paints its first pixel.
constexpr Rgba Colour{200, 30, 40};

struct Sample {
  Bytes bytes;
  PLSize size;
  int tolerance;  // lossy formats move the colour a little
  int cutCode;    // the code for the file cut to half its length: giflib and
                  // libtiff call a header or a directory cut off damaged
};

// Through Qt's own writers: an encoder that is not ours.
Bytes WrittenByQt(const char* format, QImage::Format depth)
{
  QImage image(3, 2, depth);
  image.fill(QColor(Colour.r, Colour.g, Colour.b));
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  const QByteArray data = buffer.data();
  return Bytes(data.begin(), data.end());
}

Bytes Tiff()
{
  TiffFixture f;
  f.width = 3, f.height = 2;
  f.value = [](uint32_t, uint32_t, uint16_t sample) {
    return unsigned(sample == 0 ? Colour.r : sample == 1 ? Colour.g : Colour.b);
  };
  return EncodeTiff(f);
}

// A DOS-binary EPS whose only section is the TIFF preview.
Bytes Eps()
{
  const Bytes tiff = Tiff();
  ByteWriter b{0xC5, 0xD0, 0xD3, 0xC6};
  b.Le32(0).Le32(0).Le32(0).Le32(0).Le32(30).Le32(uint32_t(tiff.size())).Le16(0xFFFF);
  return b.Raw(tiff).bytes;
}

// 1 x 1, one colour table of two entries, the pixel takes entry 0.
Bytes Gif()
{
  ByteWriter b;
  b.Text("GIF89a").Le16(1).Le16(1).Raw({0x80, 0, 0});
  b.Raw({uint8_t(Colour.r), uint8_t(Colour.g), uint8_t(Colour.b), 0, 0, 0});
  b.Raw({0x2C}).Le16(0).Le16(0).Le16(1).Le16(1).U8(0);
  return b.Raw({0x02, 0x02, 0x44, 0x01, 0x00, 0x3B}).bytes;
}

// 3 x 2 RGB, raw planes.
Bytes Psd()
{
  ByteWriter b;
  b.Text("8BPS").Be16(1).Repeat(0, 6).Be16(3).Be32(2).Be32(3).Be16(8).Be16(3);
  b.Be32(0).Be32(0).Be32(0).Be16(0);
  for (int channel : {Colour.r, Colour.g, Colour.b})
    b.Repeat(uint8_t(channel), 6);
  return b.bytes;
}

// 2 x 1, 24 bits in three planes, each line of a plane one run of two.
Bytes Pcx()
{
  ByteWriter b{0x0A, 5, 1, 8};
  b.Le16(0).Le16(0).Le16(1).Le16(0).Le16(72).Le16(72).Repeat(0, 48).U8(0).U8(3).Le16(2).Le16(1).PadTo(128);
  for (int channel : {Colour.r, Colour.g, Colour.b})
    b.Raw({0xC2, uint8_t(channel)});
  return b.bytes;
}

// A version 2 picture of 8 x 1: one packed indexed row of entry 1.
Bytes Pict()
{
  ByteWriter b;
  b.Be16(0).Be16(0).Be16(0).Be16(1).Be16(8);  // size, frame: top, left, bottom, right
  b.Raw({0x00, 0x11, 0x02, 0xFF}).Be16(0x0C00).Raw({0xFF, 0xFF, 0xFF, 0xFF});
  for (int v : {0, 0, 8, 1})
    b.Be16(uint16_t(v)).Be16(0);
  b.Be32(0);
  b.Be16(0x0098).Be16(0x8000 | 8).Be16(0).Be16(0).Be16(1).Be16(8);  // PackBitsRect, rowBytes, bounds
  b.Be16(0).Be16(0).Be32(0).Be16(72).Be16(0).Be16(72).Be16(0);      // version, packing, resolution
  b.Be16(0).Be16(8).Be16(1).Be16(8).Be32(0).Be32(0).Be32(0);        // 8 bits, one component
  b.Be32(0).Be16(0).Be16(1);                                        // colour table of two entries
  b.Be16(0).Be16(0).Be16(0).Be16(0);
  b.Be16(1).Be16(Colour.r * 0x101).Be16(Colour.g * 0x101).Be16(Colour.b * 0x101);
  for (int i = 0; i < 2; ++i)
    b.Be16(0).Be16(0).Be16(1).Be16(8);  // source and destination
  b.Be16(0);                            // transfer mode
  b.Raw({2, 0xF9, 1});                  // one counted row: a run of 8 of entry 1
  if (b.Size() & 1)
    b.U8(0);
  return b.Be16(0x00FF).bytes;
}

// 1 x 1 true colour.
Bytes Tga()
{
  ByteWriter b{0, 0, 2};
  b.Repeat(0, 5 + 4).Le16(1).Le16(1).U8(24).U8(0);
  return b.Raw({uint8_t(Colour.b), uint8_t(Colour.g), uint8_t(Colour.r)}).bytes;
}

// A DNG of one colour, developed from its Bayer mosaic.
Bytes Dng()
{
  DngFixture f;
  f.scene = [](uint32_t, uint32_t, uint8_t* rgb) {
    rgb[0] = uint8_t(Colour.r), rgb[1] = uint8_t(Colour.g), rgb[2] = uint8_t(Colour.b);
  };
  return EncodeDng(f);
}

const std::map<PLPictureFormat, Sample>& Samples()
{
  static const std::map<PLPictureFormat, Sample> samples = [] {
    const auto fill = [](int, int, uint8_t* s) {
      s[0] = uint8_t(Colour.r), s[1] = uint8_t(Colour.g), s[2] = uint8_t(Colour.b);
    };
    const auto fillRgba = [](int x, int y, uint8_t* s) {
      (void)x, (void)y, s[0] = uint8_t(Colour.r), s[1] = uint8_t(Colour.g), s[2] = uint8_t(Colour.b), s[3] = 255;
    };
    HeifOptions avif;
    avif.codec = heif_compression_AV1;
    return std::map<PLPictureFormat, Sample>{
      {PLPictureFormat::Jpeg, {EncodeJpeg(16, 8, {}, fill), {16, 8}, 8, PL_ERREND_OF_FILE}},
      {PLPictureFormat::Png, {WrittenByQt("PNG", QImage::Format_RGB32), {3, 2}, 0, PL_ERREND_OF_FILE}},
      {PLPictureFormat::Gif, {Gif(), {1, 1}, 0, PL_ERRCORRUPT}},
      {PLPictureFormat::Tiff, {Tiff(), {3, 2}, 0, PL_ERRCORRUPT}},
      {PLPictureFormat::Eps, {Eps(), {3, 2}, 0, PL_ERREND_OF_FILE}},
      {PLPictureFormat::Psd, {Psd(), {3, 2}, 0, PL_ERREND_OF_FILE}},
      {PLPictureFormat::Bmp, {WrittenByQt("BMP", QImage::Format_RGB32), {3, 2}, 0, PL_ERREND_OF_FILE}},
      {PLPictureFormat::Pcx, {Pcx(), {2, 1}, 0, PL_ERREND_OF_FILE}},
      {PLPictureFormat::Pnm, {WrittenByQt("PPM", QImage::Format_RGB32), {3, 2}, 0, PL_ERREND_OF_FILE}},
      {PLPictureFormat::Pict, {Pict(), {8, 1}, 0, PL_ERREND_OF_FILE}},
      {PLPictureFormat::Tga, {Tga(), {1, 1}, 0, PL_ERREND_OF_FILE}},
      {PLPictureFormat::Webp, {EncodeWebp(16, 8, {true, false, 90}, fillRgba), {16, 8}, 0, PL_ERREND_OF_FILE}},
      {PLPictureFormat::Heif, {EncodeHeif(64, 64, {}, fillRgba), {64, 64}, 16, PL_ERREND_OF_FILE}},
      {PLPictureFormat::Avif, {EncodeHeif(64, 64, avif, fillRgba), {64, 64}, 16, PL_ERREND_OF_FILE}},
      {PLPictureFormat::Jxl, {EncodeJxl(16, 8, {}, fill), {16, 8}, 0, PL_ERREND_OF_FILE}},
      {PLPictureFormat::Raw, {Dng(), {96, 64}, 2, PL_ERREND_OF_FILE}},
    };
  }();
  return samples;
}

::testing::AssertionResult PaintedAsSampled(const PLBmp& bmp, const Sample& sample)
{
  if (bmp.GetSize() != sample.size)
    return ::testing::AssertionFailure() << "decoded " << bmp.GetWidth() << " x " << bmp.GetHeight() << ", expected "
                                         << sample.size.width << " x " << sample.size.height;
  return PixelNear(bmp, sample.size.width / 2, sample.size.height / 2, Colour, sample.tolerance);
}

class EveryFormat : public ::testing::TestWithParam<PLFormatEntry> {};

// A test's name takes letters, digits and underscores only: "JPEG XL" is
// JPEG_XL.
std::string FormatName(const ::testing::TestParamInfo<PLFormatEntry>& info)
{
  std::string name = info.param.name;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)))
      c = '_';
  return name;
}

}  // namespace

TEST_P(EveryFormat, SampleIsRecognisedAndDecodedAlikeByBothWays)
{
  const PLFormatEntry& format = GetParam();
  const auto found = Samples().find(format.id);
  ASSERT_NE(found, Samples().end()) << "no sample for " << format.name;
  const Sample& sample = found->second;
  EXPECT_EQ(PLSniffFormat(sample.bytes.data(), sample.bytes.size()), format.id);

  PLBmp direct;
  EXPECT_EQ(format.decode(sample.bytes.data(), sample.bytes.size(), direct, std::nullopt), sample.size);
  EXPECT_TRUE(PaintedAsSampled(direct, sample));

  PLBmp any;
  PLAnyPicDecoder::DecodeMemory(sample.bytes.data(), sample.bytes.size(), any);
  EXPECT_TRUE(PaintedAsSampled(any, sample));
  EXPECT_EQ(any.GetBitsPerPixel(), direct.GetBitsPerPixel());
  // The reduced decode reports the whole picture's size, whatever it made.
  PLBmp reduced;
  EXPECT_EQ(PLAnyPicDecoder::DecodeMemory(sample.bytes.data(), sample.bytes.size(), reduced, PLReduceWish{{1, 1}, 1}),
            sample.size);
}

TEST_P(EveryFormat, SampleCutShortIsRefusedInTheFormatsName)
{
  const PLFormatEntry& format = GetParam();
  const auto found = Samples().find(format.id);
  ASSERT_NE(found, Samples().end()) << "no sample for " << format.name;
  const Sample& sample = found->second;
  const Bytes cut = Cut(sample.bytes, sample.bytes.size() / 2);
  EXPECT_TRUE(FailsWithCode(format.decode, cut, sample.cutCode, format.name));
  EXPECT_TRUE(FailsWithCode(ReducedForThumbnail(format.decode), cut, sample.cutCode, format.name));
  // Where the cut file still shows its format, the any-format decoder
  // reaches the same decoder and says the same.
  if (PLSniffFormat(cut.data(), cut.size()) == format.id) {
    EXPECT_TRUE(FailsWithCode(
      [&](const uint8_t* data, std::size_t size, PLBmp& bmp) { PLAnyPicDecoder::DecodeMemory(data, size, bmp); }, cut,
      sample.cutCode, format.name));
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat, ::testing::ValuesIn(PLFormats), FormatName);

TEST(FormatList, NamesIdsAndExtensionsAreEachGivenOnce)
{
  std::set<PLPictureFormat> ids;
  std::set<std::string> names;
  for (const PLFormatEntry& format : PLFormats) {
    SCOPED_TRACE(format.name);
    EXPECT_TRUE(ids.insert(format.id).second);
    EXPECT_TRUE(names.insert(format.name).second);
    EXPECT_NE(format.id, PLPictureFormat::Unknown);
    EXPECT_NE(format.id, PLPictureFormat::Metafile);
    EXPECT_EQ(PLFindFormat(format.id), &format);
    EXPECT_NE(format.decode, nullptr);
  }
  EXPECT_EQ(PLFindFormat(PLPictureFormat::Unknown), nullptr);
  EXPECT_EQ(PLFindFormat(PLPictureFormat::Metafile), nullptr);

  const std::vector<std::string> extensions = PLFileExtensions();
  const std::set<std::string> distinct(extensions.begin(), extensions.end());
  EXPECT_EQ(distinct.size(), extensions.size()) << "an extension listed twice";
  for (const std::string& extension : extensions) {
    SCOPED_TRACE(extension);
    EXPECT_FALSE(extension.empty());
    EXPECT_TRUE(std::all_of(extension.begin(), extension.end(),
                            [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }));
  }
  // The common names of the formats the program was first made for.
  for (const char* extension :
       {"bmp", "jpg", "jpeg", "gif", "png", "tif", "tiff", "eps", "tga", "pct", "psd", "pcx", "pgm", "ppm"})
    EXPECT_TRUE(distinct.count(extension)) << extension;
}

}  // namespace formats_test
