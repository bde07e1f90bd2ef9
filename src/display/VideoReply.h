// What the video helper (fotavo-video) answers about one video, as bytes on
// its standard output. The helper reads hostile files, so the program trusts
// nothing it says: every length is checked against a bound fixed before
// anything is read, and the whole reply must be exactly as long as its head
// announces.
//
//   head   "FVR1", body length (u32)
//   body   status (u32), duration in microseconds (i64, -1 unknown),
//          width, height (u32, as shown: upright, square pixels),
//          rotation (u32: 0, 90, 180 or 270, clockwise, already applied to
//          the frame and the size), frame rate (u32 numerator, u32
//          denominator, 0/0 unknown), sound (u8: 0 or 1), then three texts,
//          each a u8 length and its bytes: the codec's name, the date
//          recorded as the file states it, a message for a failure; then the
//          frame: width, height (u32, 0 x 0 for none) and its pixels, 4 bytes
//          each (blue, green, red, 255), rows top down without padding.
//
// All numbers little-endian. No Qt here: the helper builds with FFmpeg alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace video {

constexpr std::uint8_t ReplyMagic[4] = {'F', 'V', 'R', '1'};
constexpr std::size_t ReplyHeadSize = 8;
// The largest side of a frame anyone may ask for: a 4K frame whole.
constexpr int MaxFrameSide = 4096;
// The longest side a video may state; anything larger is a lie.
constexpr std::uint32_t MaxVideoSide = 65535;

enum class ReplyStatus : std::uint32_t {
  Ok = 0,        // the facts are valid; the frame is there unless message says why not
  NotVideo = 1,  // no container we read, or no video stream in it
  Failed = 2,    // the container opened but could not be read; message says why
};

struct Reply {
  ReplyStatus status = ReplyStatus::Failed;
  std::int64_t durationUs = -1;
  std::uint32_t width = 0, height = 0;
  std::uint32_t rotation = 0;
  std::uint32_t frameRateNum = 0, frameRateDen = 0;
  bool hasSound = false;
  std::string codec;
  std::string recorded;
  std::string message;
  std::uint32_t frameWidth = 0, frameHeight = 0;
  std::vector<std::uint8_t> pixels;  // frameWidth * frameHeight * 4
};

// The longest a body may be for a frame of at most maxSide pixels a side.
std::size_t MaxBodySize(int maxSide);

// The reply as the helper writes it: head and body. Texts longer than a
// u8 can say are cut.
std::vector<std::uint8_t> EncodeReply(const Reply& reply);

// The body length the head announces; none when the head is not one of
// ours or announces more than a frame of maxSide allows.
std::optional<std::size_t> ParseReplyHead(const std::uint8_t* head, std::size_t size, int maxSide);

// The reply in a body of exactly that many bytes; none when anything is
// out of bounds: a status, rotation or flag that is not one of ours, a side
// of the video beyond MaxVideoSide, a frame wider or taller than maxSide or
// with a side of 0 beside one that is not, pixels that are not exactly the
// frame's, a text that runs past the end, bytes left over. Texts keep only
// printable ASCII (others become '?').
std::optional<Reply> ParseReplyBody(const std::uint8_t* body, std::size_t size, int maxSide);

}  // namespace video
