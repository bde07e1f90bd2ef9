#include "display/ByteSource.h"
#include "display/Orientation.h"
#include "display/decoders/Decoders.h"
#include "display/planydec.h"
#include "display/plexcept.h"
#include "display/plfilter.h"
#include "platform/Files.h"

#include "common/byte_writer.h"
#include "common/scratch_folder.h"
#include "dng_fixture.h"
#include "exif_fixture.h"
#include "heif_fixture.h"
#include "jpeg_fixture.h"
#include "tiff_fixture.h"
#include "webp_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace planydec_test {

namespace fs = std::filesystem;

namespace {

Bytes FromText(const std::string& text)
{
  return ByteWriter().Text(text).bytes;
}

// 2 x 1 binary PPM: a red and a blue pixel.
Bytes TinyPpm()
{
  return ByteWriter().Text("P6\n2 1\n255\n").Raw({255, 0, 0, 0, 0, 255}).bytes;
}

// 3 x 1 binary PGM: black, mid grey, white.
Bytes TinyPgm()
{
  return ByteWriter().Text("P5 3 1 255\n").Raw({0, 128, 255}).bytes;
}

// 2 x 1 Windows bitmap, 24 bits: a green and a white pixel.
Bytes TinyBmp()
{
  ByteWriter b{'B', 'M'};
  b.Le32(14 + 40 + 8).Le32(0).Le32(14 + 40);
  b.Le32(40);  // info header
  b.Le32(2).Le32(1).Le16(1).Le16(24);
  b.Le32(0);  // no compression
  b.Le32(8).Repeat(0, 4 * 4);
  b.Raw({0, 255, 0, 255, 255, 255, 0, 0});  // blue, green, red each; line padded to 4
  return b.bytes;
}

// A version 2 picture of 1 x 1 with nothing drawn. There is no magic
// number: only the version opcode behind a sane frame tells it apart.
Bytes Pict(bool fileHeader)
{
  ByteWriter b;
  b.Repeat(0, fileHeader ? 512 : 0);
  b.Be16(0);                          // picture size, unreliable
  b.Be16(0).Be16(0).Be16(1).Be16(1);  // frame: top, left, bottom, right
  b.Raw({0x00, 0x11, 0x02, 0xFF}).Be16(0x0C00).Repeat(0xFF, 4).Repeat(0, 20);
  return b.Be16(0x00FF).bytes;
}

// The start of a version 1 picture, for the sniffer only, whose first 18
// bytes also make a plausible Targa header: true colour, a colour map of 512
// 16-bit entries (the frame's bottom) present in full, 1 x 1 x 24 bits.
Bytes PictThatPassesForTarga()
{
  ByteWriter b;
  b.Be16(0x0001);                                // size; Targa: no id, a colour map
  b.Be16(0x0200).Be16(0).Be16(0x0210).Be16(16);  // frame; Targa: type 2, map of 512 x 16 bits
  b.Raw({0x11, 0x01});                           // version 1
  b.Le16(1).Le16(1).U8(24).U8(0);                // Targa: 1 x 1 x 24, descriptor 0
  return b.PadTo(18 + 512 * 2 + 3).bytes;
}

// 1 x 1 true-colour Targa.
Bytes TinyTga()
{
  ByteWriter b{0, 0, 2};  // no id, no colour map, true colour
  b.Repeat(0, 5 + 4);     // colour map fields, origin
  b.Le16(1).Le16(1).U8(24).U8(0);
  return b.Raw({10, 20, 30}).bytes;
}

Bytes PlaceableWmf()
{
  ByteWriter b{0xD7, 0xCD, 0xC6, 0x9A, 0, 0};
  for (int v : {0, 0, 100, 100})
    b.Le16(unsigned(v));
  b.Le16(1440).Le32(0).Le16(0);
  return b.Raw({1, 0, 9, 0, 0, 3, 0x20, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0}).bytes;
}

Bytes PlainWmf()
{
  return Bytes{1, 0, 9, 0, 0, 3, 0x20, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0};
}

Bytes Emf()
{
  ByteWriter b;
  b.Le32(1);   // header record
  b.Le32(88);  // its size
  for (int i = 0; i < 8; ++i)
    b.Le32(uint32_t(i * 10));  // bounds and frame
  return b.Text(" EMF").Le32(0x10000).PadTo(88).bytes;
}

// An ISO-BMFF `ftyp` box: major brand, minor version 0, compatible brands,
// then the start of the next box.
Bytes Ftyp(const char* major, std::initializer_list<const char*> compatible)
{
  ByteWriter b;
  b.Be32(uint32_t(16 + 4 * compatible.size())).Text("ftyp").Text(major).Be32(0);
  for (const char* brand : compatible)
    b.Text(brand);
  return b.Be32(8).Text("free").bytes;
}

// A little-endian TIFF structure of IFD0 and, when subIfd is not empty, one
// SubIFD: each directory a list of SHORT entries (tag, value), written by
// hand so that a camera's layout shows in a few bytes. The SubIFD follows
// IFD0 after gap bytes (a preview's, say).
using TiffEntries = std::vector<std::pair<uint16_t, uint16_t>>;
Bytes TiffLayoutOf(const TiffEntries& ifd0, const TiffEntries& subIfd = {}, std::size_t gap = 0)
{
  ByteWriter b;
  b.Text("II").Le16(42).Le32(8);
  const uint32_t subAt = uint32_t(8 + 2 + 12 * (ifd0.size() + (subIfd.empty() ? 0 : 1)) + 4 + gap);
  b.Le16(unsigned(ifd0.size() + (subIfd.empty() ? 0 : 1)));
  for (const auto& [tag, value] : ifd0)
    b.Le16(tag).Le16(3).Le32(1).Le16(value).Le16(0);
  if (!subIfd.empty())
    b.Le16(330).Le16(4).Le32(1).Le32(subAt);
  b.Le32(0);
  b.Repeat(0, gap);
  if (!subIfd.empty()) {
    b.Le16(unsigned(subIfd.size()));
    for (const auto& [tag, value] : subIfd)
      b.Le16(tag).Le16(3).Le32(1).Le16(value).Le16(0);
    b.Le32(0);
  }
  return b.bytes;
}

// A plain RGB TIFF with a camera maker's name, as scanners and cameras
// write them: a picture for libtiff, whoever made it.
Bytes RgbTiffMadeBy(const char* make)
{
  TiffFixture f;
  f.width = 4, f.height = 2;
  f.make = make;
  f.value = [](uint32_t, uint32_t, uint16_t) { return 100u; };
  return EncodeTiff(f);
}

Bytes GreyDng()
{
  DngFixture f;
  f.scene = [](uint32_t, uint32_t, uint8_t* rgb) { rgb[0] = rgb[1] = rgb[2] = 90; };
  return EncodeDng(f);
}

Bytes Riff(const char* form)
{
  return ByteWriter().Text("RIFF").Le32(1000).Text(form).Text("VP8 ").Le32(0).bytes;
}

testing::AssertionResult FailsWith(const std::function<void()>& action, int code, const std::string& inMessage)
{
  try {
    action();
  } catch (const PLTextException& e) {
    if (e.GetCode() != code)
      return testing::AssertionFailure() << "code " << e.GetCode() << " (" << e.what() << "), expected " << code;
    if (std::string(e.what()).find(inMessage) == std::string::npos)
      return testing::AssertionFailure() << "message \"" << e.what() << "\" lacks \"" << inMessage << "\"";
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "no exception";
}

}  // namespace

TEST(PLSniffFormat, RecognisesEachFormatByItsFirstBytes)
{
  struct Case {
    const char* name;
    Bytes bytes;
    PLPictureFormat format;
  };
  const Case cases[] = {
    {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16}, PLPictureFormat::Jpeg},
    {"PNG", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0}, PLPictureFormat::Png},
    {"GIF87a", FromText("GIF87a\x01\x00"), PLPictureFormat::Gif},
    {"GIF89a", FromText("GIF89a\x01\x00"), PLPictureFormat::Gif},
    {"TIFF little-endian", {'I', 'I', 42, 0, 8, 0, 0, 0}, PLPictureFormat::Tiff},
    {"TIFF big-endian", {'M', 'M', 0, 42, 0, 0, 0, 8}, PLPictureFormat::Tiff},
    {"DOS EPS", {0xC5, 0xD0, 0xD3, 0xC6, 30, 0, 0, 0}, PLPictureFormat::Eps},
    {"PSD", FromText("8BPS\x00\x01"), PLPictureFormat::Psd},
    {"BMP", TinyBmp(), PLPictureFormat::Bmp},
    {"OS/2 bitmap array", FromText("BA\x28\x00"), PLPictureFormat::Bmp},
    {"OS/2 colour icon", FromText("CI\x1a\x00"), PLPictureFormat::Bmp},
    {"OS/2 colour pointer", FromText("CP\x1a\x00"), PLPictureFormat::Bmp},
    {"OS/2 icon", FromText("IC\x1a\x00"), PLPictureFormat::Bmp},
    {"OS/2 pointer", FromText("PT\x1a\x00"), PLPictureFormat::Bmp},
    {"PGM ASCII", FromText("P2\n1 1\n255\n0\n"), PLPictureFormat::Pnm},
    {"PPM ASCII", FromText("P3 1 1 255 0 0 0"), PLPictureFormat::Pnm},
    {"PGM binary", TinyPgm(), PLPictureFormat::Pnm},
    {"PPM binary", TinyPpm(), PLPictureFormat::Pnm},
    {"PCX", {0x0A, 5, 1, 8, 0, 0}, PLPictureFormat::Pcx},
    {"placeable WMF", PlaceableWmf(), PLPictureFormat::Metafile},
    {"plain WMF", PlainWmf(), PLPictureFormat::Metafile},
    {"EMF", Emf(), PLPictureFormat::Metafile},
    {"PICT", Pict(false), PLPictureFormat::Pict},
    {"PICT after a 512-byte file header", Pict(true), PLPictureFormat::Pict},
    {"Targa", TinyTga(), PLPictureFormat::Tga},
    {"PICT whose header Targa would take too", PictThatPassesForTarga(), PLPictureFormat::Pict},
    {"WebP", Riff("WEBP"), PLPictureFormat::Webp},
    {"WebP cut after its form type", Cut(Riff("WEBP"), 12), PLPictureFormat::Webp},
    {"RIFF WAVE", Riff("WAVE"), PLPictureFormat::Unknown},
    {"RIFF AVI", Riff("AVI "), PLPictureFormat::Video},
    {"RIFF cut inside WEBP", FromText("RIFF\x10\x00\x00\x00WEB"), PLPictureFormat::Unknown},
    {"HEIC", Ftyp("heic", {"mif1", "heic"}), PLPictureFormat::Heif},
    {"HEIF of 10 bits", Ftyp("heix", {"mif1", "heix"}), PLPictureFormat::Heif},
    {"HEIF by a compatible brand only", Ftyp("mif1", {"miaf", "heic"}), PLPictureFormat::Heif},
    {"HEIF of any codec", Ftyp("mif1", {"mif1"}), PLPictureFormat::Heif},
    {"HEVC image sequence", Ftyp("msf1", {"hevc", "iso8"}), PLPictureFormat::Heif},
    {"AVIF", Ftyp("avif", {"mif1", "miaf", "MA1B"}), PLPictureFormat::Avif},
    {"AVIF by a compatible brand only", Ftyp("mif1", {"avif", "miaf"}), PLPictureFormat::Avif},
    {"AVIF image sequence", Ftyp("avis", {"msf1", "avif"}), PLPictureFormat::Avif},
    {"HEIC that lists AV1 too", Ftyp("mif1", {"avif", "heic"}), PLPictureFormat::Heif},
    {"HEIC cut inside its ftyp box", Cut(Ftyp("heic", {"mif1"}), 16), PLPictureFormat::Heif},
    {"MP4", Ftyp("isom", {"isom", "iso2", "avc1", "mp41"}), PLPictureFormat::Video},
    {"QuickTime", Ftyp("qt  ", {"qt  "}), PLPictureFormat::Video},
    {"Canon CR3", Ftyp("crx ", {"crx ", "isom"}), PLPictureFormat::Raw},
    {"HEIC that lists crx among its brands", Ftyp("heic", {"mif1", "crx "}), PLPictureFormat::Heif},
    {"MP4 with heic only after its ftyp box", ByteWriter(Ftyp("isom", {})).Text("heic").bytes, PLPictureFormat::Video},
    {"ftyp box shorter than its fields", ByteWriter().Be32(12).Text("ftypheic").Be32(0).bytes,
     PLPictureFormat::Unknown},
    // Camera raws on TIFF: by DNGVersion, by raw data in IFD0 or a SubIFD
    // (a colour filter array, linear raw, a maker's raw codec), by CR2's
    // mark; everything else on TIFF stays TIFF.
    {"DNG, raw in IFD0", GreyDng(), PLPictureFormat::Raw},
    {"DNG by its version alone", TiffLayoutOf({{256, 8}, {257, 8}, {262, 2}, {50706, 1}}), PLPictureFormat::Raw},
    {"DNG version in a SubIFD only", TiffLayoutOf({{256, 8}, {262, 2}}, {{50706, 1}}), PLPictureFormat::Tiff},
    {"NEF: RGB thumbnail, CFA in a SubIFD", TiffLayoutOf({{256, 8}, {262, 2}}, {{262, 32803}, {259, 34713}}),
     PLPictureFormat::Raw},
    {"NEF whose CFA SubIFD lies 100 KB on", TiffLayoutOf({{256, 8}, {262, 2}}, {{262, 32803}}, 100000),
     PLPictureFormat::Raw},
    {"linear raw in a SubIFD", TiffLayoutOf({{256, 8}, {262, 6}}, {{262, 34892}}), PLPictureFormat::Raw},
    {"ARW: Sony's codec in a SubIFD", TiffLayoutOf({{256, 8}, {259, 6}}, {{259, 32767}}), PLPictureFormat::Raw},
    {"PEF: Pentax's codec in IFD0", TiffLayoutOf({{256, 8}, {259, 65535}}), PLPictureFormat::Raw},
    {"Nikon's codec alone in IFD0", TiffLayoutOf({{259, 34713}}), PLPictureFormat::Raw},
    {"TIFF with a reduced-size SubIFD in RGB", TiffLayoutOf({{256, 8}, {262, 2}}, {{254, 1}, {262, 2}}),
     PLPictureFormat::Tiff},
    {"TIFF in YCbCr with JPEG", TiffLayoutOf({{262, 6}, {259, 7}}), PLPictureFormat::Tiff},
    {"RGB TIFF of a camera maker", RgbTiffMadeBy("NIKON CORPORATION"), PLPictureFormat::Tiff},
    {"TIFF whose first directory lies past the end", ByteWriter().Text("II").Le16(42).Le32(4000).bytes,
     PLPictureFormat::Tiff},
    {"CR2", ByteWriter().Text("II").Le16(42).Le32(16).Text("CR").U8(2).U8(0).bytes, PLPictureFormat::Raw},
    {"TIFF with CR but no version 2", ByteWriter().Text("II").Le16(42).Le32(16).Text("CR").U8(0).U8(0).bytes,
     PLPictureFormat::Tiff},
    {"BigTIFF", {'I', 'I', 0x2B, 0, 8, 0, 0, 0}, PLPictureFormat::Tiff},
    {"Olympus ORF", FromText("IIRO\x08\x00\x00\x00"), PLPictureFormat::Raw},
    {"Olympus ORF (IIRS)", FromText("IIRS\x08\x00\x00\x00"), PLPictureFormat::Raw},
    {"Olympus ORF big-endian", FromText("MMOR\x00\x00\x00\x08"), PLPictureFormat::Raw},
    {"Panasonic RW2", {'I', 'I', 'U', 0, 8, 0, 0, 0}, PLPictureFormat::Raw},
    {"Fujifilm RAF", FromText("FUJIFILMCCD-RAW 0201"), PLPictureFormat::Raw},
    {"FUJIFILM text", FromText("FUJIFILM holiday notes"), PLPictureFormat::Unknown},
    {"JPEG XL codestream", {0xFF, 0x0A, 0xFA, 0x1F}, PLPictureFormat::Jxl},
    {"JPEG XL container",
     {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A, 0, 0, 0, 0x14},
     PLPictureFormat::Jxl},
    {"JPEG XL container signature damaged",
     {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0B},
     PLPictureFormat::Unknown},
    {"text", FromText("Hello, this is plainly text and no picture at all.\n"), PLPictureFormat::Unknown},
    {"text that starts like PNM", FromText("P5ychology notes, not a picture at all.\n"), PLPictureFormat::Unknown},
    {"line feed then text", FromText("\nHello, this is plainly text.\n"), PLPictureFormat::Unknown},
    {"one JPEG byte", {0xFF}, PLPictureFormat::Unknown},
    {"empty", {}, PLPictureFormat::Unknown},
  };
  ScratchFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PLSniffFormat(c.bytes.data(), c.bytes.size()), c.format);
    // A file is taken for a raw from its head and its directories, read
    // where they lie (a DNG's follow its data): exactly when its bytes are.
    MemoryBytes memory(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(PLIsRawSource(memory), c.format == PLPictureFormat::Raw);
    const fs::path path = folder.Write("picture", c.bytes);
    const files::Handle file = files::OpenForReading(path.string());
    ASSERT_TRUE(file.IsOpen());
    FileBytes onDisk(file, c.bytes.size(), path);
    EXPECT_EQ(PLIsRawSource(onDisk), c.format == PLPictureFormat::Raw);
    EXPECT_FALSE(onDisk.Failed());
  }
  EXPECT_EQ(PLSniffFormat(nullptr, 0), PLPictureFormat::Unknown);
}

// The sniffing row of this file tells the order of the PICT and Targa checks
// only while both would take its bytes.
TEST(PLSniffFormat, SomeBytesPassBothThePictAndTheTargaCheck)
{
  const Bytes both = PictThatPassesForTarga();
  EXPECT_TRUE(LooksLikePict(both.data(), both.size()));
  EXPECT_TRUE(LooksLikeTga(both.data(), both.size()));
}

TEST(PLAnyPicDecoder, FindsTheFormatFromTheContentNotTheName)
{
  ScratchFolder folder;

  PLBmp ppm;
  PLAnyPicDecoder::DecodeFile(folder.Write("holiday.jpg", TinyPpm()), ppm);
  ASSERT_EQ(ppm.GetWidth(), 2);
  ASSERT_EQ(ppm.GetHeight(), 1);
  EXPECT_EQ(ppm.GetBitsPerPixel(), 32);
  EXPECT_EQ(ppm.GetPixel(0, 0), (PLPixel32{0, 0, 255, 255}));
  EXPECT_EQ(ppm.GetPixel(1, 0), (PLPixel32{255, 0, 0, 255}));

  PLBmp bmp;
  PLAnyPicDecoder::DecodeFile(folder.Write("scan.png", TinyBmp()), bmp);
  ASSERT_EQ(bmp.GetWidth(), 2);
  ASSERT_EQ(bmp.GetHeight(), 1);
  EXPECT_EQ(bmp.GetPixel(0, 0), (PLPixel32{0, 255, 0, 255}));
  EXPECT_EQ(bmp.GetPixel(1, 0), (PLPixel32{255, 255, 255, 255}));

  PLBmp pgm;
  PLAnyPicDecoder::DecodeFile(folder.Write("no-extension", TinyPgm()), pgm);
  EXPECT_EQ(pgm.GetBitsPerPixel(), 8);
  EXPECT_EQ(pgm.GetPixel(1, 0), (PLPixel32{128, 128, 128, 255}));
}

TEST(PLAnyPicDecoder, MemoryAndFileDecodeAlike)
{
  ScratchFolder folder;
  const Bytes content = TinyBmp();
  PLBmp fromFile, fromMemory;
  PLAnyPicDecoder::DecodeFile(folder.Write("a.bmp", content), fromFile);
  PLAnyPicDecoder::DecodeMemory(content.data(), content.size(), fromMemory);
  ASSERT_EQ(fromMemory.GetWidth(), fromFile.GetWidth());
  ASSERT_EQ(fromMemory.GetHeight(), fromFile.GetHeight());
  for (int x = 0; x < fromFile.GetWidth(); ++x)
    EXPECT_EQ(fromMemory.GetPixel(x, 0), fromFile.GetPixel(x, 0));
}

TEST(PLAnyPicDecoder, RequestedDepthOf32ExpandsIndexedPictures)
{
  const Bytes content = TinyPgm();
  PLBmp bmp;
  PLAnyPicDecoder::DecodeMemory(content.data(), content.size(), bmp, 32);
  EXPECT_EQ(bmp.GetBitsPerPixel(), 32);
  EXPECT_EQ(bmp.GetPixel(0, 0), (PLPixel32{0, 0, 0, 255}));
  EXPECT_EQ(bmp.GetPixel(1, 0), (PLPixel32{128, 128, 128, 255}));
  EXPECT_EQ(bmp.GetPixel(2, 0), (PLPixel32{255, 255, 255, 255}));

  EXPECT_TRUE(FailsWith([&] { PLAnyPicDecoder::DecodeMemory(content.data(), content.size(), bmp, 24); },
                        PL_ERRFORMAT_NOT_SUPPORTED, "24 bits"));
}

TEST(PLAnyPicDecoder, UnknownContentAndMetafilesFailAlike)
{
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
    {"text", FromText("Dear diary, today I took no pictures.\n")},
    {"empty", {}},
    {"placeable WMF", PlaceableWmf()},
    {"plain WMF", PlainWmf()},
    {"EMF", Emf()},
  };
  ScratchFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PLBmp bmp;
    EXPECT_TRUE(FailsWith([&] { PLAnyPicDecoder::DecodeMemory(c.bytes.data(), c.bytes.size(), bmp); },
                          PL_ERRWRONG_SIGNATURE, "Unknown file type."));
    const fs::path file = folder.Write("picture.bmp", c.bytes);
    EXPECT_TRUE(
      FailsWith([&] { PLAnyPicDecoder::DecodeFile(file, bmp); }, PL_ERRWRONG_SIGNATURE, "Unknown file type."));
  }
}

TEST(PLAnyPicDecoder, FilesThatCannotBeReadNameThePath)
{
  ScratchFolder folder;
  PLBmp bmp;
  const fs::path missing = folder.Path() / "gone.jpg";
  EXPECT_TRUE(FailsWith([&] { PLAnyPicDecoder::DecodeFile(missing, bmp); }, PL_ERRFILE_NOT_FOUND, missing.string()));
  const fs::path underMissing = folder.Path() / "no-such-folder" / "a.jpg";
  EXPECT_TRUE(
    FailsWith([&] { PLAnyPicDecoder::DecodeFile(underMissing, bmp); }, PL_ERRFILE_NOT_FOUND, underMissing.string()));
  EXPECT_TRUE(
    FailsWith([&] { PLAnyPicDecoder::DecodeFile(folder.Path(), bmp); }, PL_ERRFILE_NOT_FOUND, folder.Path().string()));
}

TEST(PLAnyPicDecoder, SpecialFilesAreRefusedWithoutWaitingForData)
{
  ScratchFolder folder;
  const fs::path lonely = folder.Path() / "nobody-writes.jpg";
  const fs::path fed = folder.Path() / "a-writer-holds-it.jpg";
  ASSERT_EQ(::mkfifo(lonely.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(fed.c_str(), 0600), 0);
  // Read-write does not wait for a reader, so the test can hold it open.
  const int writer = ::open(fed.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  for (const fs::path& file : {lonely, fed, fs::path("/dev/null")}) {
    SCOPED_TRACE(file.string());
    auto decode = std::async(std::launch::async, [file] {
      PLBmp bmp;
      return FailsWith([&] { PLAnyPicDecoder::DecodeFile(file, bmp); }, PL_ERRFORMAT_NOT_SUPPORTED,
                       "Not a regular file: " + file.string());
    });
    if (decode.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "the decode waits for data that never comes";
      // A writer that comes and goes lets a reader stuck in open go.
      const int release = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (release >= 0)
        ::close(release);
    }
    EXPECT_TRUE(decode.get());
  }
  ::close(writer);
}

TEST(PLAnyPicDecoder, UnreadableFileIsAccessDenied)
{
  // The seam rather than permissions: the superuser, who runs CI, reads any file.
  ScratchFolder folder;
  const fs::path file = folder.Write("locked.bmp", TinyBmp());
  PLBmp bmp;
  for (const int error : {EACCES, EPERM}) {
    SCOPED_TRACE(error);
    files::Faults().openError = error;
    EXPECT_TRUE(FailsWith([&] { PLAnyPicDecoder::DecodeFile(file, bmp); }, PL_ERRACCESS_DENIED, file.string()));
    EXPECT_EQ(files::Faults().openError, 0);
  }
  PLAnyPicDecoder::DecodeFile(file, bmp);
  EXPECT_EQ(bmp.GetWidth(), 2);
}

TEST(PLBmpInfoText, GivesWidthHeightAndDepth)
{
  struct Case {
    int w, h, bpp;
    const char* text;
  };
  for (const Case c :
       {Case{640, 480, 32, "640 x 480 x 32 b"}, Case{320, 200, 8, "320 x 200 x 8 b"}, Case{1, 1, 1, "1 x 1 x 1 b"}}) {
    SCOPED_TRACE(c.text);
    PLBmp bmp;
    bmp.Create(c.w, c.h, c.bpp);
    EXPECT_EQ(PLBmpInfoText(bmp), c.text);
  }
}

// Every decoder with a signature of its own says the same thing, with the
// same code, when handed content that does not carry it. Targa has none: its
// decoder takes whatever header it is given.
TEST(Decoders, ContentWithoutTheirSignatureIsTheWrongSignature)
{
  // Long enough for every header, and past the 512 bytes PICT may skip.
  std::string text;
  while (text.size() < 1200)
    text += "Dear diary, today I took no pictures. ";
  const Bytes content = FromText(text);
  int checked = 0;
  for (const PLFormatEntry& format : PLFormats) {
    if (format.id == PLPictureFormat::Tga)
      continue;
    SCOPED_TRACE(format.name);
    PLBmp bmp;
    EXPECT_TRUE(FailsWith([&] { format.decode(content.data(), content.size(), bmp, std::nullopt); },
                          PL_ERRWRONG_SIGNATURE, std::string(format.name) + ": "));
    ++checked;
  }
  EXPECT_GE(checked, 13);
}

TEST(PLAnyPicDecoder, ReduceWishLeavesFormatsWithoutACheapWayDownWhole)
{
  const Bytes content = TinyPpm();
  PLBmp bmp;
  const PLSize full = PLAnyPicDecoder::DecodeMemory(content.data(), content.size(), bmp, PLReduceWish{{1, 1}, 1});
  EXPECT_EQ(full, (PLSize{2, 1}));
  EXPECT_EQ(bmp.GetSize(), (PLSize{2, 1}));
  EXPECT_EQ(bmp.GetPixel(1, 0), (PLPixel32{255, 0, 0, 255}));
  EXPECT_TRUE(FailsWith(
    [&] {
      PLAnyPicDecoder::DecodeMemory(nullptr, 0, bmp, PLReduceWish{{80, 80}, 2});
    },
    PL_ERRWRONG_SIGNATURE, "Unknown file type."));
}

// The formats with a cheap way down go to their own reduction; the full
// size comes back whatever was decoded.
TEST(PLAnyPicDecoder, WebpAndHeifFilesAreFoundAndReduced)
{
  const auto fill = [](int x, int y, uint8_t* rgba) {
    rgba[0] = uint8_t(x), rgba[1] = uint8_t(y), rgba[2] = 90, rgba[3] = 255;
  };
  HeifOptions heic, avif;
  heic.thumbnailBox = avif.thumbnailBox = 200;
  avif.codec = heif_compression_AV1;
  struct Case {
    const char* name;
    Bytes bytes;
    PLSize reduced;
  };
  const Case cases[] = {
    {"WebP", EncodeWebp(400, 300, {}, fill), {160, 120}},
    {"HEIC", EncodeHeif(400, 300, heic, fill), {200, 150}},
    {"AVIF", EncodeHeif(400, 300, avif, fill), {200, 150}},
  };
  ScratchFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PLBmp whole, reduced;
    PLAnyPicDecoder::DecodeFile(folder.Write("picture.jpg", c.bytes), whole);
    EXPECT_EQ(whole.GetSize(), (PLSize{400, 300}));
    EXPECT_EQ(PLAnyPicDecoder::DecodeMemory(c.bytes.data(), c.bytes.size(), reduced, PLReduceWish{{80, 80}, 2}),
              (PLSize{400, 300}));
    EXPECT_EQ(reduced.GetSize(), c.reduced);
  }
}

namespace {

// A phone's portrait photo as the phone stores it: the sensor's landscape
// lines with an EXIF Orientation of 6, the left half bright, the right dark.
Bytes SidewaysPhoto(int storedWidth, int storedHeight)
{
  JpegOptions options;
  options.app1 = {WriteExif(CameraExif(PLOrientationRightTop))};
  return EncodeJpeg(storedWidth, storedHeight, options,
                    [=](int x, int, uint8_t* s) { s[0] = s[1] = s[2] = x < storedWidth / 2 ? 230 : 20; });
}

}  // namespace

// The viewer places the picture by the full size the decode returns, then
// draws the (perhaps reduced) bitmap over that place; both must be upright.
TEST(PLAnyPicDecoder, ViewerGetsTheUprightFullSizeOfASidewaysPhoto)
{
  ScratchFolder folder;
  const fs::path photo = folder.Write("portrait.jpg", SidewaysPhoto(4000, 3000));
  const PLSize screen{1920, 1080};
  struct Case {
    const char* name;
    PLReduceWish wish;
    PLSize decoded;
  };
  const Case cases[] = {
    {"fitted", PLReduceWish{screen, 1}, {1500, 2000}},
    {"thumbnail", PLReduceWish{{80, 80}, 2}, {375, 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PLBmp bmp;
    const PLSize full = PLAnyPicDecoder::DecodeFile(photo, bmp, c.wish);
    EXPECT_EQ(full, (PLSize{3000, 4000}));
    EXPECT_EQ(PLFitSize(full, screen), (PLSize{810, 1080}));
    EXPECT_EQ(bmp.GetSize(), c.decoded);
    // Turned clockwise: the stored left half is now the top.
    EXPECT_GT(bmp.GetPixel(bmp.GetWidth() / 2, bmp.GetHeight() / 4).g, 200);
    EXPECT_LT(bmp.GetPixel(bmp.GetWidth() / 2, bmp.GetHeight() * 3 / 4).g, 50);
  }
  // The picture-size mode decodes whole.
  PLBmp whole;
  PLAnyPicDecoder::DecodeFile(photo, whole);
  EXPECT_EQ(whole.GetSize(), (PLSize{3000, 4000}));
  EXPECT_EQ(PLBmpInfoText(whole), "3000 x 4000 x 32 b");
}

}  // namespace planydec_test
