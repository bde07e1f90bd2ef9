// Videos for the rest of the program, without windows: whether a file is
// one, its facts (duration, size, codec, when it was recorded, sound) and a
// frame of it for its thumbnail.
//
// A video is never opened by the program itself. The helper program
// fotavo-video (installed beside the program's own helpers, see
// InstalledHelperFolder) reads it with FFmpeg's libraries in a process of
// its own, started for each call with limits on its processor time and its
// memory, and killed when it overruns its wall-clock time: a damaged or
// hostile video costs at most its own thumbnail. The helper gets the opened
// file on its standard input and nothing else, and its answer is checked
// against bounds fixed before it is read (VideoReply.h).
//
// Every call may run on any thread, several at once, and blocks until the
// helper has answered or been killed: never call ReadVideo on the UI thread.
#pragma once

#include "display/planydec.h"
#include "display/plexcept.h"

#include <QImage>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct VideoFacts {
  std::int64_t durationMs = -1;  // -1: the file does not say
  // As shown: square pixels, turned upright as the file asks.
  int width = 0, height = 0;
  int rotation = 0;   // the clockwise turn the file asks for (0, 90, 180, 270)
  std::string codec;  // FFmpeg's short name: "h264", "hevc", "vp9", "av1" ...
  // When it was recorded, "YYYY-MM-DDTHH:MM:SS": the local time where it was
  // recorded when the file says (phones do), otherwise the file's UTC time in
  // this computer's time zone; empty when the file does not say.
  std::string recorded;
  bool hasSound = false;
  double frameRate = 0;  // frames per second; 0 unknown
  PLVideoContainer container = PLVideoContainer::None;
};

struct VideoLimits {
  // Wall-clock time before the helper is killed: a file on a stalled disk,
  // or a helper the system starves.
  std::chrono::milliseconds wall{20000};
  // Processor time the helper may use (it is killed past it): a file that
  // sends the decoder round in circles.
  int cpuSeconds = 10;
  // Address space the helper may take (FFmpeg's libraries and a few 4K
  // frames fit well within it).
  std::uint64_t memoryBytes = std::uint64_t(1536) << 20;
};

// What ReadVideo found.
struct VideoRead {
  VideoFacts facts;
  // The frame asked for, RGB32, upright, fitted into the box; null when
  // only the facts were asked for.
  QImage frame;
};

// Why a video could not be read.
enum class VideoFailure {
  NotVideo,    // no container we read, or no video stream in it
  Unreadable,  // damaged, or a codec we do not decode; the helper said so
  Stopped,     // the helper died: a crash, or past its processor or memory limit
  BadReply,    // the helper's answer broke its bounds
  TooSlow,     // killed past its wall-clock time
  NoHelper,    // the helper program cannot be started
};

// A video that cannot be read. Its code (PLTextException) says whose fault
// it is: PL_ERRINTERNAL for TooSlow and NoHelper, which may go by the next
// time, the picture's codes otherwise.
class VideoError : public PLTextException {
public:
  VideoError(VideoFailure failure, std::string message);
  VideoFailure Failure() const { return m_Failure; }
  std::string UserText() const override;

private:
  VideoFailure m_Failure;
};

// The file name extensions of the videos we list, lower case, no dot.
std::vector<std::string> VideoFileExtensions();

// Whether the file is a video, from its first bytes; false when it cannot be
// read.
bool IsVideoFile(const std::string& path);

// The facts of the video and, with frameBox > 0, a frame from about a tenth
// of the way in that is not black, fitted into frameBox square (at most
// video::MaxFrameSide). Throws VideoError as above, or PLTextException when
// the file cannot be opened.
VideoRead ReadVideo(const std::string& path, int frameBox, const VideoLimits& limits = {});

// The helper program started: FOTAVO_VIDEO_HELPER when it is set (the tests
// and tools of the build tree), else fotavo-video beside the running
// executable (the build tree, a portable copy), else in the installed
// program's helper folder.
std::string VideoHelperPath();

// For people: "0:07", "12:34", "1:02:03" (rounded down to the second).
std::string VideoDurationText(std::int64_t durationMs);
// The codec's usual name: "H.264", "HEVC", "VP9", "AV1" ...; FFmpeg's name in
// capitals for the others.
std::string VideoCodecLabel(std::string_view codec);
// The MIME type of the container, as the desktop's shared database names it.
std::string_view VideoMimeType(PLVideoContainer container);

// The date recorded as a file states it ("2024-05-01T10:20:30.000000Z",
// "2024-05-01T12:20:30+0200", "2024-05-01 10:20:30"), as VideoFacts keeps it;
// empty for anything else, or a year before 1971 (a zero date).
std::string RecordedTime(std::string_view stated);
