// Camera raw decoding through LibRaw. The DNG files are made here with
// libtiff (dng_fixture.h): a scene of four coloured quadrants mosaiced as a
// Bayer sensor records it, and, where a test wants one, an embedded JPEG
// preview whose quadrants are painted in another order, so that every
// result tells whether it came from the preview or from the developed raw
// data, and which way up it is.
#include "common/byte_writer.h"
#include "common/scratch_folder.h"
#include "damaged_files.h"
#include "display/DecodeCancel.h"
#include "display/decoders/Decoders.h"
#include "display/planydec.h"
#include "display/plexcept.h"
#include "dng_fixture.h"
#include "exif_fixture.h"
#include "jpeg_fixture.h"
#include "orientation_cases.h"
#include "pixel_match.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace Raw_test {

namespace {

constexpr uint32_t SensorWidth = 96, SensorHeight = 64;

// Red, green, blue and yellow: told apart by which channels stand out, what
// survives the developer's white balance, colour matrix and brightening.
const uint8_t QuadrantColours[4][3] = {{200, 30, 40}, {20, 180, 60}, {30, 60, 210}, {230, 220, 40}};

int QuadrantIndex(uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
  return (x < w / 2 ? 0 : 1) + (y < h / 2 ? 0 : 2);
}

// Which of the four colours a pixel shows; -1 for none.
int ColourIndex(PLPixel32 p)
{
  const int r = p.r, g = p.g, b = p.b, clear = 60;
  if (r > g + clear && r > b + clear)
    return 0;
  if (g > r + clear && g > b + clear)
    return 1;
  if (b > r + clear && b > g + clear)
    return 2;
  if (r > b + clear && g > b + clear)
    return 3;
  return -1;
}

// The preview shows quadrant q in the colour of q ^ 3 (top left painted
// as bottom right and so on): told apart from the raw data at a glance.
constexpr int PreviewSwap = 3;

DngFixture Scene(uint16_t orientation)
{
  DngFixture f;
  f.width = SensorWidth, f.height = SensorHeight;
  f.orientation = orientation;
  f.scene = [](uint32_t x, uint32_t y, uint8_t* rgb) {
    const uint8_t* c = QuadrantColours[QuadrantIndex(x, y, SensorWidth, SensorHeight)];
    rgb[0] = c[0], rgb[1] = c[1], rgb[2] = c[2];
  };
  return f;
}

// A preview of w x h as stored (the camera's sensor way up), with an EXIF
// orientation of its own when exifOrientation is not 0.
void AddPreview(DngFixture& f, int w, int h, unsigned exifOrientation = 0)
{
  JpegOptions options;
  if (exifOrientation != 0)
    options.app1.push_back(WriteExif(CameraExif(exifOrientation)));
  f.preview = EncodeJpeg(w, h, options, [w, h](int x, int y, uint8_t* s) {
    const uint8_t* c = QuadrantColours[QuadrantIndex(uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h)) ^ PreviewSwap];
    s[0] = c[0], s[1] = c[1], s[2] = c[2];
  });
  f.previewWidth = uint32_t(w), f.previewHeight = uint32_t(h);
}

// Each quadrant of the upright bitmap shows the colour of the stored
// quadrant the orientation puts there (swapped as the preview paints it
// when fromPreview).
::testing::AssertionResult ShowsScene(const PLBmp& bmp, const OrientationCase& c, bool fromPreview)
{
  for (const QuadrantProbe& probe : QuadrantProbes(c, bmp.GetWidth(), bmp.GetHeight())) {
    const int stored = probe.from == TopLeft ? 0 : probe.from == TopRight ? 1 : probe.from == BottomLeft ? 2 : 3;
    const int want = fromPreview ? stored ^ PreviewSwap : stored;
    const PLPixel32 p = bmp.GetPixel(probe.x, probe.y);
    if (ColourIndex(p) != want)
      return ::testing::AssertionFailure()
             << "(" << probe.x << ", " << probe.y << ") is rgb(" << int(p.r) << ", " << int(p.g) << ", " << int(p.b)
             << "), expected colour " << want << (fromPreview ? " of the preview" : " of the raw data");
  }
  return ::testing::AssertionSuccess();
}

const OrientationCase& CaseOf(int orientation)
{
  return OrientationCases[orientation - 1];
}

// The scene on a sensor of w x h, as Scene paints it on the small one.
DngFixture SceneOf(uint32_t w, uint32_t h)
{
  DngFixture f;
  f.width = w, f.height = h;
  f.scene = [w, h](uint32_t x, uint32_t y, uint8_t* rgb) {
    const uint8_t* c = QuadrantColours[QuadrantIndex(x, y, w, h)];
    rgb[0] = c[0], rgb[1] = c[1], rgb[2] = c[2];
  };
  return f;
}

::testing::AssertionResult SameBitmaps(const PLBmp& a, const PLBmp& b)
{
  if (a.GetSize() != b.GetSize() || a.GetBitsPerPixel() != b.GetBitsPerPixel())
    return ::testing::AssertionFailure() << "sizes " << a.GetWidth() << " x " << a.GetHeight() << " and "
                                         << b.GetWidth() << " x " << b.GetHeight();
  const std::size_t line = std::size_t(a.GetWidth()) * std::size_t(a.GetBitsPerPixel() / 8);
  for (int y = 0; y < a.GetHeight(); ++y)
    if (std::memcmp(a.GetLine(y), b.GetLine(y), line) != 0)
      return ::testing::AssertionFailure() << "line " << y << " differs";
  return ::testing::AssertionSuccess();
}

// The decodes of a raw that read different parts of it: the thumbnail's
// from the preview, the viewer's quick one developed at half size, the
// whole picture developed.
struct RawRead {
  const char* name;
  std::optional<PLReduceWish> wish;
};
const RawRead RawReads[] = {
  {"thumbnail from the preview", PLReduceWish{{12, 12}, 2}},
  {"developed at half size", PLReduceWish{{24, 24}, 2, true}},
  {"developed whole", std::nullopt},
};

// Decodes the file with the read after `reads` successful ones failing;
// the error's message, or "" when the decode succeeded.
std::string DecodeWithReadFailing(const std::filesystem::path& path, int reads, const std::optional<PLReduceWish>& wish)
{
  files::Faults().readsBeforeFailure = reads;
  std::string message;
  try {
    PLBmp bmp;
    PLAnyPicDecoder::DecodeFile(path, bmp, wish);
  } catch (const PLTextException& e) {
    message = std::to_string(e.GetCode()) + " " + e.what();
  }
  files::Faults() = {};
  return message;
}

// The reads and bytes a decode of the file makes.
struct ReadTally {
  int reads = 0;
  uint64_t bytes = 0;
};
ReadTally ReadsOfDecode(const std::filesystem::path& path, const std::optional<PLReduceWish>& wish, PLBmp& bmp)
{
  files::Recorder() = {.on = true};
  PLAnyPicDecoder::DecodeFile(path, bmp, wish);
  const ReadTally tally{files::Recorder().reads, files::Recorder().bytesRead};
  files::Recorder() = {};
  return tally;
}

}  // namespace

TEST(RawDecode, DevelopedDngIsUprightInEveryOrientation)
{
  for (const OrientationCase& c : OrientationCases) {
    SCOPED_TRACE(c.name);
    // The preview is there but too small for a whole decode, which develops.
    DngFixture f = Scene(uint16_t(c.orientation));
    AddPreview(f, 48, 32);
    const Bytes file = EncodeDng(f);
    PLBmp bmp;
    const PLSize upright = UprightSize(c, {int(SensorWidth), int(SensorHeight)});
    EXPECT_EQ(DecodeRaw(file.data(), file.size(), bmp, std::nullopt), upright);
    EXPECT_EQ(bmp.GetSize(), upright);
    EXPECT_EQ(bmp.GetBitsPerPixel(), 32);
    EXPECT_TRUE(ShowsScene(bmp, c, false));
  }
}

// A thumbnail reads the preview when it is at least margin times the
// fitted size, through the JPEG decoder's reduction, and turns it upright
// once: by the raw's orientation, or by the preview's own EXIF when it has
// one (the two describe the same turn).
TEST(RawDecode, ThumbnailReadsThePreviewUprightOnce)
{
  struct Case {
    const char* name;
    int orientation;
    bool previewInIfd0;
    unsigned previewExif;
  };
  const Case cases[] = {
    {"as stored, preview in IFD0", 1, true, 0},
    {"as stored, preview in a SubIFD", 1, false, 0},
    {"turned clockwise", 6, true, 0},
    {"turned anticlockwise, preview in a SubIFD", 8, false, 0},
    {"half turn", 3, true, 0},
    {"turned clockwise, the preview saying so too", 6, true, 6},
    {"turned clockwise, the preview's EXIF saying as stored", 6, true, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const OrientationCase& c = CaseOf(k.orientation);
    DngFixture f = Scene(uint16_t(k.orientation));
    AddPreview(f, 48, 32, k.previewExif);
    f.previewInIfd0 = k.previewInIfd0;
    const Bytes file = EncodeDng(f);
    PLBmp bmp;
    // Fitted into 12 x 12 the picture is 12 x 8 (or 8 x 12): twice that is
    // 24 x 16, which the preview's DCT halving gives exactly.
    EXPECT_EQ(DecodeRaw(file.data(), file.size(), bmp, PLReduceWish{{12, 12}, 2}),
              UprightSize(c, {int(SensorWidth), int(SensorHeight)}));
    EXPECT_EQ(bmp.GetSize(), UprightSize(c, {24, 16}));
    EXPECT_TRUE(ShowsScene(bmp, c, true));
  }
}

// The viewer's screen-sized wish takes the preview only when it covers the
// wish; otherwise the raw data is developed, at half size where that
// covers it.
TEST(RawDecode, WishesTakeThePreviewOrDevelopAsLargeAsNeeded)
{
  struct Case {
    const char* name;
    bool preview;
    PLReduceWish wish;
    PLSize bitmap;
    bool fromPreview;
  };
  const Case cases[] = {
    {"screen larger than the preview", true, {{96, 64}, 1}, {96, 64}, false},
    {"screen the preview covers", true, {{40, 40}, 1}, {48, 32}, true},
    {"thumbnail larger than the preview allows", true, {{40, 40}, 2}, {96, 64}, false},
    {"no preview, half size covers", false, {{24, 24}, 2}, {48, 32}, false},
    {"no preview, half size too small", false, {{40, 40}, 2}, {96, 64}, false},
    {"no preview, stretched over a box half size covers", false, {{40, 30}, 1, true}, {48, 32}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    DngFixture f = Scene(1);
    if (k.preview)
      AddPreview(f, 48, 32);
    const Bytes file = EncodeDng(f);
    PLBmp bmp;
    EXPECT_EQ(DecodeRaw(file.data(), file.size(), bmp, k.wish), (PLSize{int(SensorWidth), int(SensorHeight)}));
    EXPECT_EQ(bmp.GetSize(), k.bitmap);
    EXPECT_TRUE(ShowsScene(bmp, CaseOf(1), k.fromPreview));
  }
}

// A preview that cannot be read is no reason to refuse the raw: the
// thumbnail develops the raw data instead.
TEST(RawDecode, DamagedPreviewFallsBackToTheRawData)
{
  DngFixture f = Scene(1);
  AddPreview(f, 48, 32);
  f.preview.resize(f.preview.size() / 3);
  const Bytes file = EncodeDng(f);
  PLBmp bmp;
  EXPECT_EQ(DecodeRaw(file.data(), file.size(), bmp, PLReduceWish{{12, 12}, 2}),
            (PLSize{int(SensorWidth), int(SensorHeight)}));
  EXPECT_EQ(bmp.GetSize(), (PLSize{48, 32}));
  EXPECT_TRUE(ShowsScene(bmp, CaseOf(1), false));
}

TEST(RawDecode, DamagedFilesFailCleanly)
{
  const Bytes file = EncodeDng(Scene(1));
  // libtiff writes the directory after the raw data: a file cut in half has
  // lost its directory, and one whose strip is moved near the end has its
  // directory whole but the data running past the end.
  const auto patch = [](Bytes& huge, uint16_t tag, uint32_t value) {
    const uint32_t ifd = uint32_t(huge[4]) | uint32_t(huge[5]) << 8 | uint32_t(huge[6]) << 16 | uint32_t(huge[7]) << 24;
    const unsigned count = unsigned(huge[ifd]) | unsigned(huge[ifd + 1]) << 8;
    for (unsigned i = 0; i < count; ++i) {
      uint8_t* entry = &huge[ifd + 2 + 12 * i];
      if ((entry[0] | entry[1] << 8) == tag) {
        entry[2] = 4, entry[3] = 0;  // LONG
        for (int b = 0; b < 4; ++b)
          entry[8 + b] = uint8_t(value >> (8 * b));
      }
    }
  };
  // ImageWidth and ImageLength of IFD0 (the raw one) far past what a
  // bitmap may hold.
  Bytes huge = file;
  patch(huge, 256, 60000);
  patch(huge, 257, 40000);
  Bytes dataPastTheEnd = file;
  patch(dataPastTheEnd, 273, uint32_t(file.size() - 1000));
  const std::vector<DamagedFile> files = {
    {"empty", {}, PL_ERREND_OF_FILE},
    {"cut in half", Cut(file, file.size() / 2), PL_ERREND_OF_FILE},
    {"raw data running past the end", dataPastTheEnd, PL_ERREND_OF_FILE},
    {"a sensor of 60,000 x 40,000", huge, PL_ERRNO_MEMORY},
  };
  ExpectEachRefused(DecodeRaw, files, "RAW");
  ExpectEachRefused(ReducedForThumbnail(DecodeRaw), files, "RAW");
  // Read from their files, where LibRaw looks, those still taken for raws
  // (the cut one has lost the directory that says so) fail alike.
  ScratchFolder folder;
  for (const std::optional<PLReduceWish>& wish :
       {std::optional<PLReduceWish>(), std::optional(PLReduceWish{{80, 80}, 2})}) {
    SCOPED_TRACE(wish ? "thumbnail" : "whole");
    const auto fromFile = [&](const uint8_t* data, std::size_t size, PLBmp& bmp) {
      PLAnyPicDecoder::DecodeFile(folder.Write("damaged.dng", Bytes(data, data + size)), bmp, wish);
    };
    ExpectEachRefused(fromFile, {files[2], files[3]}, "RAW");
  }
}

// The raws that are not TIFF inside are recognised by their own marks; a
// header alone holds no picture (no camera model LibRaw knows, no raw
// data), and LibRaw refuses it: the file is then refused cleanly as a raw
// we cannot read, not taken for another format nor called no raw at all.
TEST(RawDecode, OtherCameraLayoutsAreRecognisedAndHeadersAloneRefused)
{
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
    {"Olympus ORF", ByteWriter().Text("IIRO").Le32(8).Repeat(0, 120).bytes},
    {"Olympus ORF (IIRS)", ByteWriter().Text("IIRS").Le32(8).Repeat(0, 120).bytes},
    {"Olympus ORF big-endian", ByteWriter().Text("MMOR").Be32(8).Repeat(0, 120).bytes},
    {"Panasonic RW2", ByteWriter().Raw({'I', 'I', 'U', 0}).Le32(8).Repeat(0, 120).bytes},
    {"Fujifilm RAF", ByteWriter().Text("FUJIFILMCCD-RAW 0201FF383501").Repeat(0, 120).bytes},
    {"Canon CR3", ByteWriter().Be32(24).Text("ftypcrx ").Be32(1).Text("crx isom").Repeat(0, 120).bytes},
    {"Canon CR2", ByteWriter().Text("II").Le16(42).Le32(16).Text("CR").U8(2).U8(0).Le32(0).Le16(0).Le32(0).bytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PLSniffFormat(c.bytes.data(), c.bytes.size()), PLPictureFormat::Raw);
    PLBmp bmp;
    std::string message;
    EXPECT_TRUE(FailsCleanly([&](const uint8_t* d, std::size_t n, PLBmp& b) { PLAnyPicDecoder::DecodeMemory(d, n, b); },
                             c.bytes, &message));
    EXPECT_EQ(message.rfind("RAW: ", 0), 0u) << message;
  }
}

// The viewer gives up a decode when the next key comes: a watched flag
// stops the decode, whichever way it would go.
TEST(RawDecode, AWatchedFlagStopsTheDecode)
{
  DngFixture f = Scene(1);
  AddPreview(f, 48, 32);
  const Bytes file = EncodeDng(f);
  std::atomic<bool> cancel = true;
  decodecancel::Watch(&cancel);
  for (const std::optional<PLReduceWish>& wish :
       {std::optional<PLReduceWish>(), std::optional(PLReduceWish{{12, 12}, 2})}) {
    SCOPED_TRACE(wish ? "preview" : "developed");
    PLBmp bmp;
    EXPECT_TRUE(FailsWithCode([&](const uint8_t* d, std::size_t n, PLBmp& b) { DecodeRaw(d, n, b, wish); }, file,
                              PL_ERRCORRUPT, "RAW"));
  }
  cancel = false;
  PLBmp bmp;
  EXPECT_EQ(DecodeRaw(file.data(), file.size(), bmp, std::nullopt), (PLSize{int(SensorWidth), int(SensorHeight)}));
  decodecancel::Watch(nullptr);
}

// The list decodes on several threads at once: each decode has a LibRaw of
// its own, and gives what it gives alone.
TEST(RawDecode, DecodesOnSeveralThreadsAtOnceAsAlone)
{
  std::vector<Bytes> files;
  std::vector<PLBmp> alone(4);
  for (int i = 0; i < 4; ++i) {
    DngFixture f = Scene(uint16_t(i % 2 == 0 ? 1 : 6));
    if (i >= 2)
      AddPreview(f, 48, 32);
    files.push_back(EncodeDng(f));
    DecodeRaw(files[i].data(), files[i].size(), alone[i], std::nullopt);
  }
  std::vector<std::future<bool>> runs;
  for (int i = 0; i < 8; ++i)
    runs.push_back(std::async(std::launch::async, [&, i] {
      const Bytes& file = files[i % 4];
      PLBmp bmp;
      DecodeRaw(file.data(), file.size(), bmp, std::nullopt);
      const PLBmp& want = alone[i % 4];
      if (bmp.GetSize() != want.GetSize())
        return false;
      for (int y = 0; y < bmp.GetHeight(); ++y)
        if (std::memcmp(bmp.GetLine(y), want.GetLine(y), std::size_t(bmp.GetWidth()) * 4) != 0)
          return false;
      return true;
    }));
  for (std::size_t i = 0; i < runs.size(); ++i)
    EXPECT_TRUE(runs[i].get()) << "decode " << i;
}

// A raw read from its file, where LibRaw looks, gives what the same bytes
// give in memory, whichever parts the decode reads and wherever the
// preview lies.
TEST(RawDecode, FromAFileAsFromMemory)
{
  struct Case {
    const char* name;
    DngFixture dng;
    int orientation;
    bool preview;
  };
  // Large enough that the raw data spans many of the blocks a file is
  // read in; and lines longer than a block, which are read straight into
  // LibRaw's buffer.
  Case cases[] = {
    {"preview in IFD0", SceneOf(640, 480), 6, true},
    {"preview in a SubIFD", SceneOf(640, 480), 6, true},
    {"lines longer than a block, no preview", SceneOf(16400, 24), 1, false},
  };
  cases[1].dng.previewInIfd0 = false;
  ScratchFolder folder;
  for (Case& c : cases) {
    c.dng.orientation = uint16_t(c.orientation);
    if (c.preview)
      AddPreview(c.dng, 48, 32);
    const Bytes bytes = EncodeDng(c.dng);
    const std::filesystem::path path = folder.Write("photo.dng", bytes);
    const PLSize upright = UprightSize(CaseOf(c.orientation), {int(c.dng.width), int(c.dng.height)});
    for (const RawRead& read : RawReads) {
      SCOPED_TRACE(std::string(c.name) + ", " + read.name);
      PLBmp fromFile, fromMemory;
      const PLSize full = PLAnyPicDecoder::DecodeFile(path, fromFile, read.wish);
      EXPECT_EQ(full, DecodeRaw(bytes.data(), bytes.size(), fromMemory, read.wish));
      EXPECT_EQ(full, upright);
      EXPECT_TRUE(SameBitmaps(fromFile, fromMemory));
      const bool fromPreview = fromFile.GetWidth() < 100 && fromFile.GetHeight() < 100;
      EXPECT_EQ(fromPreview, read.wish && !read.wish->stretch && c.preview);
      EXPECT_TRUE(ShowsScene(fromFile, CaseOf(c.orientation), fromPreview));
    }
  }
}

// What a decode gives: the error, or the size and the bitmap.
struct Outcome {
  std::string error;
  PLSize full;
  PLBmp bmp;
};
template <typename Decode>
void Record(Outcome& o, Decode&& decode)
{
  try {
    o.full = decode(o.bmp);
  } catch (const PLTextException& e) {
    o.error = std::to_string(e.GetCode()) + " " + e.what();
  }
}

// Damage in the directories, where LibRaw's parsers seek about and read
// byte by byte, takes the same turns read from a file as from memory: the
// thumbnail's decode, which reads the headers and the preview, or develops
// the raw data when the damage leaves no preview to read.
TEST(RawDecode, DamagedRawsDecodeFromAFileAsFromMemory)
{
  DngFixture f = Scene(1);
  AddPreview(f, 48, 32);
  f.previewInIfd0 = false;
  const Bytes healthy = EncodeDng(f);
  ScratchFolder folder;
  std::mt19937 random(20261217);
  int failed = 0, decoded = 0;
  const PLReduceWish thumbnail{{12, 12}, 2};
  for (int i = 0; i < 48; ++i) {
    // A few bytes of the directories after the raw data, or of the header.
    Bytes bytes = healthy;
    const std::size_t tail = 1024;
    for (int flips = 0; flips < 3; ++flips) {
      const std::size_t at = random() % 8 == 0 ? random() % 16 : bytes.size() - 1 - random() % tail;
      bytes[at] = uint8_t(random());
    }
    if (PLSniffFormat(bytes.data(), bytes.size()) != PLPictureFormat::Raw)
      continue;
    const std::filesystem::path path = folder.Write("damaged.dng", bytes);
    SCOPED_TRACE("damage " + std::to_string(i));
    Outcome fromFile, fromMemory;
    Record(fromFile, [&](PLBmp& bmp) { return PLAnyPicDecoder::DecodeFile(path, bmp, thumbnail); });
    Record(fromMemory, [&](PLBmp& bmp) { return DecodeRaw(bytes.data(), bytes.size(), bmp, thumbnail); });
    EXPECT_EQ(fromFile.error, fromMemory.error);
    failed += !fromFile.error.empty();
    decoded += fromFile.error.empty();
    if (fromFile.error.empty() && fromMemory.error.empty()) {
      EXPECT_EQ(fromFile.full, fromMemory.full);
      EXPECT_TRUE(SameBitmaps(fromFile.bmp, fromMemory.bmp));
    }
  }
  // The damage is of the kind that matters: some decodes fail, some not.
  EXPECT_GT(failed, 0);
  EXPECT_GT(decoded, 0);
}

// A read that fails anywhere in a raw, from its head to the last byte of
// its raw data, is the file's read error: not damaged data, and never a
// picture with a hole where the bytes were missing (LibRaw fills what it
// cannot read with black).
TEST(RawDecode, AReadFailingAnywhereIsTheFilesReadError)
{
  ScratchFolder folder;
  DngFixture f = SceneOf(320, 240);
  AddPreview(f, 48, 32);
  const std::filesystem::path path = folder.Write("photo.dng", EncodeDng(f));
  const std::string readError =
    std::to_string(PL_ERRINTERNAL) + " Cannot read " + path.string() + ": " + std::strerror(EIO);
  for (const RawRead& read : RawReads) {
    SCOPED_TRACE(read.name);
    PLBmp bmp;
    const int reads = ReadsOfDecode(path, read.wish, bmp).reads;
    ASSERT_GT(reads, 2);
    for (int n = 0; n < reads; ++n)
      EXPECT_EQ(DecodeWithReadFailing(path, n, read.wish), readError) << "after " << n << " reads";
    EXPECT_EQ(DecodeWithReadFailing(path, reads, read.wish), "") << "a fault past the last read";
  }
}

// A thumbnail of a large raw reads its headers and its preview; the raw
// data, nearly all of the file, is read only when it is developed.
TEST(RawDecode, AThumbnailReadsAFractionOfTheFile)
{
  ScratchFolder folder;
  DngFixture f = SceneOf(1536, 1024);
  AddPreview(f, 192, 128);
  const Bytes bytes = EncodeDng(f);
  const std::filesystem::path path = folder.Write("photo.dng", bytes);
  PLBmp bmp;
  const ReadTally thumbnail = ReadsOfDecode(path, PLReduceWish{{48, 48}, 2}, bmp);
  EXPECT_TRUE(ShowsScene(bmp, CaseOf(1), true));
  EXPECT_LT(thumbnail.bytes, bytes.size() / 10) << "of " << bytes.size();
  EXPECT_GE(thumbnail.bytes, f.preview.size());
  const ReadTally developed = ReadsOfDecode(path, PLReduceWish{{600, 600}, 1}, bmp);
  EXPECT_TRUE(ShowsScene(bmp, CaseOf(1), false));
  EXPECT_GE(developed.bytes, uint64_t(f.width) * f.height * 2);
}

}  // namespace Raw_test
