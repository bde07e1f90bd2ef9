// The video helper's work on one video: its facts and one frame, read with
// FFmpeg's libraries. It runs inside the helper process (fotavo-video),
// which the program starts with limits on its time and memory, and inside
// the fuzz target; never inside the program itself.
//
// Only the containers and codecs a camera or a phone writes are read: MP4,
// QuickTime, 3GP, Matroska, WebM and AVI; H.264, HEVC, VP8, VP9, AV1,
// MPEG-4 part 2, H.263, MPEG-1 and 2, Motion JPEG and ProRes. A container
// that would open other files (references, playlists) is refused that.
#pragma once

#include "display/VideoReply.h"

#include <cstddef>
#include <cstdint>

namespace video {

// Where the bytes of the video come from: a file on a descriptor, or
// memory.
class Source {
public:
  virtual ~Source() = default;
  // Up to n bytes at the offset: the count read, 0 at the end, -1 on error.
  virtual long long ReadAt(std::uint8_t* data, std::size_t n, std::uint64_t offset) = 0;
  // The size in bytes, -1 when unknown.
  virtual long long Size() = 0;
};

class FileSource : public Source {
public:
  explicit FileSource(int fd) : m_Fd(fd) {}
  long long ReadAt(std::uint8_t* data, std::size_t n, std::uint64_t offset) override;
  long long Size() override;

private:
  int m_Fd;
};

class MemorySource : public Source {
public:
  MemorySource(const std::uint8_t* data, std::size_t size) : m_Data(data), m_Size(size) {}
  long long ReadAt(std::uint8_t* data, std::size_t n, std::uint64_t offset) override;
  long long Size() override { return static_cast<long long>(m_Size); }

private:
  const std::uint8_t* m_Data;
  std::size_t m_Size;
};

// The facts of the video and, when box > 0, one frame fitted into box x box
// (never enlarged), upright and with square pixels: from about a tenth of
// the way in, the first keyframe from there on that is not black; when
// every keyframe there is black (a fade, a title on black), the frames
// between them are looked at too, and failing all, the brightest is taken.
Reply Probe(Source& source, int box);

// Whether a frame of BGRA pixels (4 bytes each) is black: fewer than one
// pixel in fifty is brighter than a dark grey.
bool LooksBlack(const std::uint8_t* pixels, std::size_t count);

}  // namespace video
