// Motion photos: a still photo with the few seconds of video a phone
// recorded around it. Two kinds:
// - the video inside the photo's file, after the picture (a JPEG or a
//   HEIC), as the photo's XMP says: the motion photo's GCamera:MotionPhoto
//   with the Container directory of its items and their lengths, or the
//   older GCamera:MicroVideo with the video's offset from the end;
// - a companion video beside the photo: the same name in the same folder,
//   .MOV beside .HEIC, .HEIF, .JPG or .JPEG (letter case aside), as phones
//   that keep the two apart write them.
// The XMP is read through Exiv2, as the rest of this library reads it. No
// Qt; every call may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace metadata {

// Where a photo's motion is, for a player.
struct Motion {
  // The companion video's path; empty when the video is inside the photo.
  std::string companion;
  // Inside the photo's file: the byte where the video (an MP4) starts, and
  // its length. 0 and 0 for a companion.
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  // Where in the video the still photo was taken, in microseconds; -1 when
  // the photo does not say.
  std::int64_t stillAtUs = -1;

  bool operator==(const Motion&) const = default;
};

// The photo's motion; none for a photo without one, or for a file that is
// not a JPEG or a HEIF file, or that cannot be read. A video inside the
// photo counts only when it lies within the file and starts as an MP4 does
// (its ftyp box): what the XMP says is not trusted further.
std::optional<Motion> FindMotion(const std::string& photo);

// By names alone: whether the video is the companion a phone writes
// beside the photo.
bool IsCompanionVideo(const std::string& video, const std::string& photo);
// The photo's companion video on the disk; empty when there is none.
std::string CompanionVideoOf(const std::string& photo);
// The positions of the paths that are companion videos of photos among the
// paths, by names alone, so that a photo added with its companion is listed
// once.
std::vector<std::size_t> CompanionsAmong(const std::vector<std::string>& paths);

}  // namespace metadata
