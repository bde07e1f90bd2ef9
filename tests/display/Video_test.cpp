// Videos read through the helper process: the facts and frames of real
// videos of every container and codec we list, made by ffmpeg; damaged
// ones; and stand-in helpers that hang, spin, lie or die, which must cost
// no more than the one video.
#include "display/Video.h"
#include "display/VideoReply.h"
#include "display/planydec.h"
#include "display/winbmpex.h"
#include "platform/Files.h"

#include "common/scratch_folder.h"
#include "common/video_fixture.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Video_test {

namespace fs = std::filesystem;
using video_fixture::MakeVideo;
using video_fixture::Videos;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The memory checks further down lean on this: a sanitizer reserves far more address space than it
// uses, so a limit on address space cannot be tested in such a build.
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

// Integer division picks the pixel, (8, 6) in a 16 x 12 frame. The frame must not be null, since a
// null image has no pixel to read.
QRgb Middle(const QImage& frame)
{
  return frame.pixel(frame.width() / 2, frame.height() / 2);
}

::testing::AssertionResult Near(QRgb colour, int r, int g, int b)
{
  // Lossy coding and the trip through YUV shift colours a little, so each channel may be off by
  // 40: a red of 215 still passes for 255. Pure red, green, blue and black stay far apart, as they
  // differ by 255 in at least one channel.
  const int tolerance = 40;
  if (std::abs(qRed(colour) - r) <= tolerance && std::abs(qGreen(colour) - g) <= tolerance &&
      std::abs(qBlue(colour) - b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "colour " << qRed(colour) << "," << qGreen(colour) << "," << qBlue(colour)
                                       << " is not near " << r << "," << g << "," << b;
}

// The failure ReadVideo gives, or none when it succeeds.
std::optional<VideoFailure> FailureOf(const std::string& path, int box, const VideoLimits& limits = {})
{
  // Only a VideoError becomes a value. Any other exception goes on to the test, so that a file
  // error is not counted as a failure of the video.
  try {
    ReadVideo(path, box, limits);
    return std::nullopt;
  } catch (const VideoError& error) {
    return error.Failure();
  }
}

// Makes FOTAVO_VIDEO_HELPER name another helper while it lives.
class HelperReplaced {
public:
  explicit HelperReplaced(const std::string& helper)
  {
    // The old value is copied into a string because the pointer getenv gives may no longer hold
    // after the setenv that follows.
    if (const char* was = std::getenv("FOTAVO_VIDEO_HELPER"))
      m_Was = was;
    ::setenv("FOTAVO_VIDEO_HELPER", helper.c_str(), 1);
  }
  ~HelperReplaced() { ::setenv("FOTAVO_VIDEO_HELPER", m_Was.c_str(), 1); }

private:
  std::string m_Was;
};

// A stand-in helper: a shell script that writes its process id to pidFile
// and then does what body says.
fs::path StandIn(const ScratchFolder& scratch, const std::string& name, const std::string& body)
{
  const fs::path script = scratch.Path() / name;
  // The stream is a temporary, so the script is written out and closed at the end of this
  // statement. Linux refuses to run a file that is still open for writing. The shell's $$ is its
  // own process id, and the name of the pid file is the one StandInGone looks for.
  std::ofstream(script) << "#!/bin/sh\necho $$ > '" << (scratch.Path() / (name + ".pid")).string() << "'\n"
                        << body << "\n";
  ::chmod(script.c_str(), 0755);
  return script;
}

bool StandInGone(const ScratchFolder& scratch, const std::string& name)
{
  std::ifstream in(scratch.Path() / (name + ".pid"));
  pid_t pid = 0;
  // Without a readable process id nothing shows that the script ever ran, so the answer is no
  // rather than a hollow yes.
  if (!(in >> pid) || pid <= 0)
    return false;
  // Signal 0 is not delivered; kill only checks that the process exists. ESRCH means there is
  // none, while another error, such as a lack of permission, would mean there is one.
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

// One row of the container test: the fixture video and the facts ReadVideo must report for it. The
// file name also becomes the name of the test.
struct ContainerCase {
  const char* file;
  PLVideoContainer container;
  const char* codec;
  int width, height;
  bool sound;
};

// GoogleTest finds this by the type of its argument and names the file in its messages, where it
// would otherwise print the bytes of the struct.
void PrintTo(const ContainerCase& c, std::ostream* out)
{
  *out << c.file;
}

class VideoContainers : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(VideoContainers, FactsAndAFrame)
{
  const ContainerCase& c = GetParam();
  REQUIRE_VIDEO(c.file);
  const std::string path = Videos::Get()[c.file].string();
  EXPECT_TRUE(IsVideoFile(path));
  // The box bounds the longer side: 64 x 48 comes back as 32 x 24, and 176 x 144 as 32 x 26.
  const VideoRead read = ReadVideo(path, 32);
  EXPECT_EQ(read.facts.container, c.container);
  EXPECT_EQ(read.facts.codec, c.codec);
  EXPECT_EQ(read.facts.width, c.width);
  EXPECT_EQ(read.facts.height, c.height);
  EXPECT_EQ(read.facts.hasSound, c.sound);
  // At ten frames a second a frame lasts 100 ms, so the margin lets containers differ by about one
  // frame in how they count the end.
  EXPECT_NEAR(double(read.facts.durationMs), 2000.0, 150.0);
  EXPECT_NEAR(read.facts.frameRate, 10.0, 0.5);
  EXPECT_EQ(read.facts.rotation, 0);
  // Fitted into the box, proportions kept, not black: ffmpeg's test picture.
  ASSERT_FALSE(read.frame.isNull());
  EXPECT_EQ(std::max(read.frame.width(), read.frame.height()), 32);
  // Whole pixels cannot keep the proportions exactly: 176 / 144 is 1.222 while 32 / 26 is 1.231,
  // well within the margin.
  EXPECT_NEAR(double(read.frame.width()) / read.frame.height(), double(c.width) / c.height, 0.1);
  EXPECT_EQ(read.frame.format(), QImage::Format_RGB32);
  // Counts the pixels brighter than a dark grey. More than a quarter must be, which for 32 x 24
  // means over 192 of 768, so a black or nearly black frame fails.
  int bright = 0;
  for (int y = 0; y < read.frame.height(); ++y)
    for (int x = 0; x < read.frame.width(); ++x)
      bright += qGray(read.frame.pixel(x, y)) > 60 ? 1 : 0;
  EXPECT_GT(bright, read.frame.width() * read.frame.height() / 4);
}

INSTANTIATE_TEST_SUITE_P(
  EveryListedKind, VideoContainers,
  ::testing::Values(ContainerCase{"h264.mp4", PLVideoContainer::Mp4, "h264", 64, 48, true},
                    ContainerCase{"hevc.mov", PLVideoContainer::QuickTime, "hevc", 64, 48, false},
                    ContainerCase{"vp9.webm", PLVideoContainer::WebM, "vp9", 64, 48, true},
                    ContainerCase{"vp8.mkv", PLVideoContainer::Matroska, "vp8", 64, 48, false},
                    ContainerCase{"av1.mkv", PLVideoContainer::Matroska, "av1", 64, 48, false},
                    ContainerCase{"mpeg4.avi", PLVideoContainer::Avi, "mpeg4", 64, 48, true},
                    ContainerCase{"h264.3gp", PLVideoContainer::ThreeGp, "h264", 176, 144, false},
                    ContainerCase{"h264.m4v", PLVideoContainer::M4v, "h264", 64, 48, false}),
  [](const ::testing::TestParamInfo<ContainerCase>& info) {
    // GoogleTest takes only letters, digits and underscores in these names, so h264.3gp becomes
    // h264_3gp. Two files must not end up with the same name. The cast is there because isalnum is
    // undefined for a negative char.
    std::string name = info.param.file;
    for (char& c : name)
      if (!std::isalnum(static_cast<unsigned char>(c)))
        c = '_';
    return name;
  });

TEST(VideoFactsTest, TheFactsAloneWithoutAFrame)
{
  REQUIRE_VIDEO("vp9.webm");
  // A box of 0 asks for no picture: the frame stays null while the facts are filled in as usual.
  const VideoRead read = ReadVideo(Videos::Get()["vp9.webm"].string(), 0);
  EXPECT_TRUE(read.frame.isNull());
  EXPECT_EQ(read.facts.width, 64);
  EXPECT_EQ(read.facts.height, 48);
  EXPECT_EQ(read.facts.codec, "vp9");
  EXPECT_TRUE(read.facts.hasSound);
  EXPECT_NEAR(double(read.facts.durationMs), 2000.0, 150.0);
}

TEST(VideoFrameTest, ComesFromATenthOfTheWayIn)
{
  // Red for the first second, green for the second, blue after: a tenth of
  // ten seconds is the green one.
  REQUIRE_VIDEO("tenth.mp4");
  const VideoRead read = ReadVideo(Videos::Get()["tenth.mp4"].string(), 16);
  EXPECT_NEAR(double(read.facts.durationMs), 10000.0, 300.0);
  // Red or blue would be 255 off in two channels, so a frame taken from the neighbouring seconds
  // cannot pass.
  EXPECT_TRUE(Near(Middle(read.frame), 0, 255, 0));
}

TEST(VideoFrameTest, BlackFramesAreSkipped)
{
  // Black for the first three seconds: the keyframes at one and two seconds
  // are passed over for the one at three. With a single keyframe at the
  // start, the frames after it are looked at instead.
  for (const char* name : {"fade.mp4", "fade-one-key.mp4"}) {
    SCOPED_TRACE(name);
    REQUIRE_VIDEO(name);
    const VideoRead read = ReadVideo(Videos::Get()[name].string(), 16);
    // Red is what follows the black. A frame taken too early would lack the whole red channel.
    EXPECT_TRUE(Near(Middle(read.frame), 255, 0, 0));
  }
}

TEST(VideoFrameTest, AVideoBlackThroughoutStillHasAFrame)
{
  REQUIRE_VIDEO("all-black.mp4");
  const VideoRead read = ReadVideo(Videos::Get()["all-black.mp4"].string(), 16);
  // When there is nothing but black, a black frame is still better than none. The check stops the
  // test here, as Middle needs a frame to read.
  ASSERT_FALSE(read.frame.isNull());
  EXPECT_TRUE(Near(Middle(read.frame), 0, 0, 0));
}

TEST(VideoFrameTest, ShownUprightWithSquarePixels)
{
  // Stored 64 x 48 with pixels twice as wide: shown 128 x 48.
  REQUIRE_VIDEO("wide.mp4");
  // The box is applied to the shown size, not the stored one: 128 x 48 is halved to 64 x 24.
  const VideoRead wide = ReadVideo(Videos::Get()["wide.mp4"].string(), 64);
  EXPECT_EQ(wide.facts.width, 128);
  EXPECT_EQ(wide.facts.height, 48);
  EXPECT_EQ(wide.frame.size(), QSize(64, 24));

  // Red on the left, blue on the right, to be turned a quarter clockwise:
  // red on top.
  REQUIRE_VIDEO("turned.mov");
  // The quarter turn swaps the sides, 64 x 48 to 48 x 64. Fitting the height of 64 into 48 then
  // scales the width to 48 * 48 / 64 = 36.
  const VideoRead turned = ReadVideo(Videos::Get()["turned.mov"].string(), 48);
  EXPECT_EQ(turned.facts.rotation, 90);
  EXPECT_EQ(turned.facts.width, 48);
  EXPECT_EQ(turned.facts.height, 64);
  ASSERT_EQ(turned.frame.size(), QSize(36, 48));
  // Both points lie in the middle column, 16 rows above and below the border between the colours
  // at row 24, so blur from scaling does not reach them. A turn the other way would swap the two
  // colours.
  EXPECT_TRUE(Near(turned.frame.pixel(18, 8), 255, 0, 0));
  EXPECT_TRUE(Near(turned.frame.pixel(18, 40), 0, 0, 255));
}

TEST(VideoFactsTest, DateRecorded)
{
  // The UTC time of an MP4 in this computer's zone; a phone's own local time
  // as it states it.
  const char* const zone = std::getenv("TZ");
  // Copied, since changing TZ may invalidate what getenv returned. POSIX writes zones with the
  // sign reversed, so CST-8 is eight hours ahead of UTC. The C library takes up a change after
  // tzset.
  const std::string was = zone ? zone : "";
  ::setenv("TZ", "CST-8", 1);
  ::tzset();
  REQUIRE_VIDEO("h264.mp4");
  REQUIRE_VIDEO("apple-date.mov");
  const std::string utc = ReadVideo(Videos::Get()["h264.mp4"].string(), 0).facts.recorded;
  const std::string local = ReadVideo(Videos::Get()["apple-date.mov"].string(), 0).facts.recorded;
  if (zone)
    ::setenv("TZ", was.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
  // 10:20:30 UTC is 18:20:30 in a zone eight hours ahead.
  EXPECT_EQ(utc, "2024-05-01T18:20:30");
  // Shifting this one by the computer's zone would be wrong: it already is the local time of the
  // place of recording.
  EXPECT_EQ(local, "2023-07-14T21:05:09");
}

TEST(VideoFactsTest, RecordedTimeAsFilesStateIt)
{
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  // With the zone set to UTC, times ending in Z come out unchanged. A stated offset is dropped and
  // not applied: 21:05:09+0200 stays 21:05:09. Zero dates, a month of 13, an hour of 25 and text
  // that is no full date give an empty string.
  const std::pair<const char*, const char*> cases[] = {
    {"2024-05-01T10:20:30.000000Z", "2024-05-01T10:20:30"},
    {"2024-05-01T10:20:30Z", "2024-05-01T10:20:30"},
    {"2024-05-01 10:20:30", "2024-05-01T10:20:30"},
    {"2023-07-14T21:05:09+0200", "2023-07-14T21:05:09"},
    {"2023-07-14T21:05:09-05:00", "2023-07-14T21:05:09"},
    {"1904-01-01T00:00:00Z", ""},  // MP4's zero
    {"1970-01-01T00:00:00Z", ""},
    {"2024-13-01T10:20:30Z", ""},
    {"2024-05-01T25:20:30Z", ""},
    {"2024", ""},
    {"", ""},
    {"yesterday", ""},
  };
  for (const auto& [stated, expected] : cases)
    EXPECT_EQ(RecordedTime(stated), expected) << stated;
  ::unsetenv("TZ");
  ::tzset();
}

TEST(VideoFactsTest, TextsForPeople)
{
  // Milliseconds are cut off, not rounded: 59999 is 0:59. Hours appear from 3600000 on, and
  // minutes are then padded: 3723 seconds are 1:02:03. Hours do not wrap into days, and a negative
  // duration reads as zero.
  const std::pair<std::int64_t, const char*> durations[] = {
    {-1, "0:00"},         {0, "0:00"},          {999, "0:00"},           {7000, "0:07"},
    {59999, "0:59"},      {60000, "1:00"},      {754000, "12:34"},       {3599999, "59:59"},
    {3600000, "1:00:00"}, {3723000, "1:02:03"}, {360000000, "100:00:00"}};
  for (const auto& [ms, text] : durations)
    EXPECT_EQ(VideoDurationText(ms), text) << ms;
  // H.264 gets its dot; the other names here are expected in plain capitals.
  EXPECT_EQ(VideoCodecLabel("h264"), "H.264");
  EXPECT_EQ(VideoCodecLabel("hevc"), "HEVC");
  EXPECT_EQ(VideoCodecLabel("av1"), "AV1");
  EXPECT_EQ(VideoCodecLabel("theora"), "THEORA");
  EXPECT_EQ(VideoMimeType(PLVideoContainer::QuickTime), "video/quicktime");
  EXPECT_EQ(VideoMimeType(PLVideoContainer::None), "");
}

TEST(VideoSniffTest, ContainersByTheirFirstBytes)
{
  // Builds a whole ftyp box. Its size of 0x18 is 24: 8 bytes of size and type, then the brand, a
  // version, one compatible brand and mp41 at 4 bytes each. Brands must have four characters,
  // hence the padding in "qt  ".
  const auto ftyp = [](const char* brand, const char* compatible = "isom") {
    // The literal is split so that the f of ftyp is not read as another hex digit of \x18, and its
    // length is given because it begins with zero bytes.
    std::string box("\0\0\0\x18"
                    "ftyp",
                    8);
    box += std::string(brand, 4) + std::string("\0\0\0\0", 4) + std::string(compatible, 4) + "mp41";
    return box;
  };
  // Stops just before the length and name of the document type, which the cases append: \x84 goes
  // with the four letters of webm, \x88 with the eight of matroska.
  const std::string ebml("\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01\x42\xf7\x81\x01\x42\xf2\x81\x04\x42\xf3\x81\x08\x42\x82",
                         23);
  const std::pair<std::string, PLVideoContainer> cases[] = {
    {ftyp("isom"), PLVideoContainer::Mp4},
    {ftyp("mp42"), PLVideoContainer::Mp4},
    {ftyp("qt  "), PLVideoContainer::QuickTime},
    {ftyp("M4V "), PLVideoContainer::M4v},
    {ftyp("3gp4"), PLVideoContainer::ThreeGp},
    {ftyp("3g2a"), PLVideoContainer::ThreeGp},
    {ftyp("M4A "), PLVideoContainer::None},          // music
    {ftyp("heic", "mif1"), PLVideoContainer::None},  // a photo
    {ftyp("avif", "mif1"), PLVideoContainer::None},
    {ftyp("crx "), PLVideoContainer::None},          // Canon's raw
    {ftyp("isom", "heic"), PLVideoContainer::None},  // a HEIC that lists isom first
    {ebml + "\x84webm", PLVideoContainer::WebM},
    {ebml + "\x88matroska", PLVideoContainer::Matroska},
    {std::string("RIFF\x10\0\0\0AVI LIST", 16), PLVideoContainer::Avi},
    {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), PLVideoContainer::None},
    {std::string("\0\0\0\x20moov\0\0\0\0", 12), PLVideoContainer::QuickTime},
    {std::string("\xff\xd8\xff\xe1\0\0ftypisom", 14), PLVideoContainer::None},  // a JPEG
    {std::string("\0\0\0\x04ftypisom", 12), PLVideoContainer::None},            // a box too short
    {"hello, world", PLVideoContainer::None},
    {"", PLVideoContainer::None},
  };
  for (const auto& [bytes, container] : cases) {
    // Most of these byte strings hold zeros or unprintable bytes, so they are escaped for the
    // message.
    SCOPED_TRACE(::testing::PrintToString(bytes));
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    EXPECT_EQ(PLSniffVideo(data, bytes.size()), container);
    // The general sniffer has to agree with the video one in both directions: what one calls a
    // container the other calls a video, and the photos, music and raw files here are not videos
    // to either.
    EXPECT_EQ(PLSniffFormat(data, bytes.size()) == PLPictureFormat::Video, container != PLVideoContainer::None);
  }
}

TEST(VideoPictureTest, TheDecoderRefusesAVideoAfterItsHead)
{
  // A video is never read whole as a picture might be.
  REQUIRE_VIDEO("tenth.mp4");
  const fs::path path = Videos::Get()["tenth.mp4"];
  // Cleared before it is switched on, so that the count holds nothing but what DecodeFile reads.
  files::Recorder() = {};
  files::Recorder().on = true;
  PLWinBmpEx bitmap;
  try {
    PLAnyPicDecoder::DecodeFile(path, bitmap);
    ADD_FAILURE() << "a video decoded as a picture";
  } catch (const PLTextException& error) {
    EXPECT_EQ(error.GetCode(), PL_ERRFORMAT_NOT_SUPPORTED);
  }
  // Taken before the reset on the next line, which clears the count and switches recording off for
  // the tests that follow.
  const std::uint64_t read = files::Recorder().bytesRead;
  files::Recorder() = {};
  EXPECT_LE(read, 8192u) << "of " << fs::file_size(path);
}

TEST(VideoDamageTest, DamagedVideosGiveNoFrame)
{
  ScratchFolder scratch;
  REQUIRE_VIDEO("h264.mp4");
  REQUIRE_VIDEO("faststart.mp4");
  const std::vector<std::uint8_t> whole = video_fixture::ReadAll(Videos::Get()["h264.mp4"]);
  const std::vector<std::uint8_t> indexed = video_fixture::ReadAll(Videos::Get()["faststart.mp4"]);
  const std::string text(indexed.begin(), indexed.end());
  // In this file the index stands before the data, so cutting shortly after the mdat tag leaves
  // the index complete. The cut at data + 40 keeps the four letters and 36 bytes after them.
  const std::size_t data = text.find("mdat");
  ASSERT_NE(data, std::string::npos);
  // Garbage from a formula is the same on every run, so a failure can be repeated. The largest
  // product, 19999 * 7919, is about 158 million and fits an int.
  std::vector<std::uint8_t> garbage(whole.begin(), whole.begin() + 32);
  for (int i = 0; i < 20000; ++i)
    garbage.push_back(std::uint8_t(i * 7919 >> 3));
  const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
    // MP4 keeps its index at the end: cut off, nothing says where a frame is.
    {"cut-before-index.mp4", {whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() * 2 / 5)}},
    // The index whole, the frames it names gone.
    {"index-without-frames.mp4", {indexed.begin(), indexed.begin() + std::ptrdiff_t(data + 40)}},
    {"garbage-after-ftyp.mp4", garbage},
    {"ftyp-alone.mp4", {whole.begin(), whole.begin() + 32}},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const fs::path path = scratch.Write(name, bytes);
    const std::optional<VideoFailure> failure = FailureOf(path.string(), 64);
    ASSERT_TRUE(failure.has_value());
    // Either verdict will do, but it must be a verdict: a helper that crashed or ran out of time
    // over a damaged file would give Stopped or TooSlow and fail here.
    EXPECT_TRUE(*failure == VideoFailure::NotVideo || *failure == VideoFailure::Unreadable) << int(*failure);
  }
}

TEST(VideoDamageTest, NotAVideoIsToldWithoutTheHelper)
{
  ScratchFolder scratch;
  const fs::path picture = scratch.Write("photo.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'});
  // If the helper were started at all, the answer would be NoHelper. NotVideo therefore shows that
  // the file's own first bytes decided it.
  HelperReplaced missing((scratch.Path() / "no-such-helper").string());
  EXPECT_EQ(FailureOf(picture.string(), 64), VideoFailure::NotVideo);
  EXPECT_FALSE(IsVideoFile(picture.string()));
  // VideoError is caught ahead of PLTextException so that it cannot be taken for the file error
  // the test wants.
  try {
    ReadVideo((scratch.Path() / "missing.mp4").string(), 64);
    ADD_FAILURE() << "a missing file was read";
  } catch (const VideoError&) {
    ADD_FAILURE() << "a missing file is the file's error, not the video's";
  } catch (const PLTextException& error) {
    EXPECT_EQ(error.GetCode(), PL_ERRFILE_NOT_FOUND);
  }
}

TEST(VideoDamageTest, AHugeFrameMeetsTheMemoryLimit)
{
  // Motion JPEG whose every frame claims 16000 x 16000: decoding one takes
  // more than the helper may have.
  ScratchFolder scratch;
  const fs::path avi = scratch.Path() / "mjpeg.avi";
  ASSERT_TRUE(MakeVideo(avi, "-f lavfi -i color=c=white:s=64x48:r=5:d=1 -c:v mjpeg"));
  std::vector<std::uint8_t> bytes = video_fixture::ReadAll(avi);
  int patched = 0;
  // The bound keeps i + 8, the last byte written, inside the file. Within coded JPEG data an FF is
  // followed by 00 or a restart marker, so FF C0 there does not turn up by chance. The bytes 3E 80
  // are 16000.
  for (std::size_t i = 0; i + 9 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
      // SOF0: length, precision, then height and width.
      bytes[i + 5] = 0x3E, bytes[i + 6] = 0x80, bytes[i + 7] = 0x3E, bytes[i + 8] = 0x80;
      ++patched;
    }
  // Without a patched header the video would be sound, and the test would say nothing about the
  // limit.
  ASSERT_GT(patched, 0);
  video_fixture::WriteAll(avi, bytes);
  VideoLimits limits;
  // 200 MiB is about 210 million bytes, while 16000 x 16000 is 256 million pixels: even one byte
  // for each is too much.
  limits.memoryBytes = std::uint64_t(200) << 20;
  const std::optional<VideoFailure> failure = FailureOf(avi.string(), 64, limits);
  if (Sanitized)
    GTEST_SKIP() << "the sanitizers' helper runs without an address-space limit";
  ASSERT_TRUE(failure.has_value());
  // The helper may notice the failed allocation and report it, or die of it; both leave this
  // process unharmed.
  EXPECT_TRUE(*failure == VideoFailure::Unreadable || *failure == VideoFailure::Stopped) << int(*failure);
}

TEST(VideoHelperTest, AHelperThatHangsIsKilledAtItsDeadline)
{
  ScratchFolder scratch;
  REQUIRE_VIDEO("h264.mp4");
  // With exec the sleep takes over the shell's process, so the recorded id is that of the sleep,
  // and killing it leaves no child behind that holds the pipe open.
  HelperReplaced hanging(StandIn(scratch, "hang", "exec sleep 600").string());
  VideoLimits limits;
  limits.wall = std::chrono::milliseconds(300);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(FailureOf(Videos::Get()["h264.mp4"].string(), 64, limits), VideoFailure::TooSlow);
  // Generous enough for a busy machine, yet far below the 600 seconds of the sleep, so waiting for
  // the helper to end by itself would fail.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(StandInGone(scratch, "hang"));
}

TEST(VideoHelperTest, AHelperThatSpinsIsStoppedByItsProcessorLimit)
{
  ScratchFolder scratch;
  REQUIRE_VIDEO("h264.mp4");
  // The loop uses only the shell's own commands, so the processor time is charged to the one
  // process that carries the limit.
  HelperReplaced spinning(StandIn(scratch, "spin", "while :; do :; done").string());
  VideoLimits limits;
  limits.cpuSeconds = 1;
  // Stopped, not TooSlow: the processor limit has to end it before the wall clock does.
  EXPECT_EQ(FailureOf(Videos::Get()["h264.mp4"].string(), 64, limits), VideoFailure::Stopped);
  EXPECT_TRUE(StandInGone(scratch, "spin"));
}

TEST(VideoHelperTest, TheHelperRunsUnderItsLimitsWithTheFileAlone)
{
  // What the helper is given: its limits, the video on its standard input,
  // and no descriptor this process holds, even one left inheritable.
  ScratchFolder scratch;
  REQUIRE_VIDEO("h264.mp4");
  const fs::path report = scratch.Path() / "limits";
  const fs::path marker = scratch.Write("inheritable-marker", {1});
  // Opened without O_CLOEXEC, so a started program would inherit it by default.
  const int held = ::open(marker.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  // The script prints its limits for processor time, address space and core files, then the first
  // eight bytes of its input, then its open descriptors. All of it goes to the report, so its
  // standard output stays empty and the read ends in BadReply.
  HelperReplaced reporting(StandIn(scratch, "report",
                                   "{ ulimit -t; ulimit -v; ulimit -c; head -c 8 | od -An -c; "
                                   "ls -l /proc/$$/fd; } > '" +
                                     report.string() + "'")
                             .string());
  VideoLimits limits;
  limits.cpuSeconds = 7;
  limits.memoryBytes = std::uint64_t(300) << 20;
  EXPECT_EQ(FailureOf(Videos::Get()["h264.mp4"].string(), 64, limits), VideoFailure::BadReply);
  ::close(held);
  std::ifstream in(report);
  std::string cpu, memory, core, head, descriptors, line;
  std::getline(in, cpu);
  std::getline(in, memory);
  std::getline(in, core);
  std::getline(in, head);
  while (std::getline(in, line))
    descriptors += line + "\n";
  EXPECT_EQ(cpu, "7");
  EXPECT_EQ(core, "0");
  // od gives each character a column of four, hence the three spaces between the letters.
  EXPECT_NE(head.find("f   t   y   p"), std::string::npos) << head;
  // The descriptor's link names the video, so the helper was handed the open file itself.
  EXPECT_NE(descriptors.find("h264.mp4"), std::string::npos) << descriptors;
  EXPECT_EQ(descriptors.find("inheritable-marker"), std::string::npos) << descriptors;
  if (!Sanitized) {
    // The shell states this limit in KiB: 300 MiB are 307200.
    EXPECT_EQ(memory, std::to_string((std::uint64_t(300) << 20) / 1024));
  }
}

struct ReplyCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  int exitCode;
  std::optional<VideoFailure> failure;
};

TEST(VideoHelperTest, WhatTheHelperSaysIsHeldToItsBounds)
{
  ScratchFolder scratch;
  REQUIRE_VIDEO("h264.mp4");
  video::Reply good;
  good.status = video::ReplyStatus::Ok;
  good.durationUs = 2'000'000;
  good.width = 64;
  good.height = 48;
  good.codec = "h264";
  good.frameWidth = 4;
  good.frameHeight = 3;
  // Four bytes for each of the 4 x 3 pixels, 48 in all.
  good.pixels.assign(4 * 3 * 4, 0x80);
  const std::vector<std::uint8_t> valid = video::EncodeReply(good);
  video::Reply wide = good;
  // Consistent in itself, with 200 x 1 pixels and the bytes for them, so that only its width
  // breaks the rule: the box asked for below is 64.
  wide.frameWidth = 200;
  wide.frameHeight = 1;
  wide.pixels.assign(200 * 4, 0);
  // Only the eight bytes of the head, with the length set to 0x7FFFFFFF, lowest byte first. No
  // content follows, so the length must be refused rather than waited for or allocated.
  std::vector<std::uint8_t> huge(valid.begin(), valid.begin() + 8);
  huge[4] = huge[5] = huge[6] = 0xFF, huge[7] = 0x7F;
  std::vector<std::uint8_t> longer = valid;
  longer.push_back(0);
  video::Reply failed;
  failed.status = video::ReplyStatus::Failed;
  failed.message = "decode: Invalid data found when processing input";
  // The exit code counts as well as the bytes: a valid reply with code 1 is still a failure. 127
  // is what a shell returns for a command it cannot find, and stands for a missing helper.
  const ReplyCase cases[] = {
    {"valid", valid, 0, std::nullopt},
    {"valid but the helper failed", valid, 1, VideoFailure::Stopped},
    {"frame wider than asked", video::EncodeReply(wide), 0, VideoFailure::BadReply},
    {"a head that asks for 2 GB", huge, 0, VideoFailure::BadReply},
    {"cut short", {valid.begin(), valid.end() - 5}, 0, VideoFailure::BadReply},
    {"a byte past its length", longer, 0, VideoFailure::BadReply},
    {"nothing", {}, 0, VideoFailure::BadReply},
    {"not ours", {'R', 'I', 'F', 'F', 0, 0, 0, 0}, 0, VideoFailure::BadReply},
    {"the helper found it damaged", video::EncodeReply(failed), 0, VideoFailure::Unreadable},
    {"the helper could not run", {}, 127, VideoFailure::NoHelper},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The case names contain spaces, so the script puts quotes around the path.
    const fs::path reply = scratch.Write(std::string(c.name) + ".reply", c.bytes);
    // Lives for one pass, so the variable is put back before the next pass replaces it again.
    HelperReplaced saying(
      StandIn(scratch, "say", "cat '" + reply.string() + "'; exit " + std::to_string(c.exitCode)).string());
    EXPECT_EQ(FailureOf(Videos::Get()["h264.mp4"].string(), 64), c.failure);
  }
  HelperReplaced missing((scratch.Path() / "no-such-helper").string());
  EXPECT_EQ(FailureOf(Videos::Get()["h264.mp4"].string(), 64), VideoFailure::NoHelper);
}

TEST(VideoHelperTest, SeveralVideosAtOnceOnSeveralThreads)
{
  const std::vector<std::string> names = {"h264.mp4", "vp9.webm", "hevc.mov", "mpeg4.avi"};
  for (const std::string& name : names)
    REQUIRE_VIDEO(name);
  // Each helper is started while the others' pipes are open: none may keep
  // another's open, or that one's reader would wait for its end.
  std::vector<QSize> sizes(names.size());
  std::vector<std::thread> threads;
  // The index is captured by value because the loop goes on changing i while the threads run.
  for (std::size_t i = 0; i < names.size(); ++i)
    threads.emplace_back([&, i] { sizes[i] = ReadVideo(Videos::Get()[names[i]].string(), 24).frame.size(); });
  for (std::thread& thread : threads)
    thread.join();
  // Read only after all threads are joined. Each video is 64 x 48, which fits a box of 24 as 24 x
  // 18.
  for (const QSize& size : sizes)
    EXPECT_EQ(size, QSize(24, 18));
}

}  // namespace Video_test
