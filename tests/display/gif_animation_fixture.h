// Animated GIF files written in memory with giflib's own encoder: each
// frame placed, timed, disposed of and made transparent as given, and the
// NETSCAPE2.0 loop count.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include <gif_lib.h>

// Describes an animation as plain data and turns it into GIF bytes. EncodeGifAnimation writes the
// screen and global palette first, then the optional loop extension, then for each frame its
// control block, descriptor and lines. giflib hands its output to AppendToVector, which collects
// it in the returned vector.
struct GifFrame {
  int left = 0, top = 0, width = 0, height = 0;
  int disposal = DISPOSAL_UNSPECIFIED;
  int delayCs = 0;       // hundredths of a second
  int transparent = -1;  // the transparent index, or none
  std::function<int(int x, int y)> index;
};
struct GifAnimation {
  int width = 0, height = 0;
  std::vector<GifColorType> palette;  // global, up to 256
  int loops = -1;                     // the NETSCAPE2.0 count; -1 writes none
  std::vector<GifFrame> frames;
};

namespace animation_fixture {
// giflib takes a returned count other than length as a failed write.
inline int AppendToVector(GifFileType* gif, const GifByteType* data, int length)
{
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}
}  // namespace animation_fixture

inline std::vector<uint8_t> EncodeGifAnimation(const GifAnimation& a)
{
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, animation_fixture::AppendToVector, &error);
  if (!gif)
    throw std::runtime_error("EGifOpen failed");
  // The extensions below belong to GIF89a, and the version goes out with the screen descriptor, so
  // it is set first.
  EGifSetGifVersion(gif, true);
  std::vector<GifColorType> colours = a.palette;
  // GifMakeMapObject wants a power of two; padding with black also gives every 8-bit index a
  // colour.
  colours.resize(256, GifColorType{0, 0, 0});
  ColorMapObject* map = GifMakeMapObject(256, colours.data());
  EGifPutScreenDesc(gif, a.width, a.height, 8, 0, map);
  // giflib has made its own copy of the map by now.
  GifFreeMapObject(map);
  if (a.loops >= 0) {
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
    // Sub-block id 1, then the count with its low byte first: 300 is written as 1, 0x2C, 0x01.
    const uint8_t loop[3] = {1, uint8_t(a.loops & 0xFF), uint8_t(a.loops >> 8)};
    EGifPutExtensionBlock(gif, 3, loop);
    EGifPutExtensionTrailer(gif);
  }
  for (const GifFrame& f : a.frames) {
    GraphicsControlBlock control{};
    control.DisposalMode = f.disposal;
    control.DelayTime = f.delayCs;
    control.TransparentColor = f.transparent;
    GifByteType bytes[4];
    const size_t length = EGifGCBToExtension(&control, bytes);
    // A control block applies to the image after it, so it must precede the descriptor.
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), bytes);
    EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, nullptr);
    std::vector<GifPixelType> line(std::size_t(f.width));
    // The index function gets coordinates within the frame, not on the canvas.
    for (int y = 0; y < f.height; ++y) {
      for (int x = 0; x < f.width; ++x)
        line[std::size_t(x)] = GifPixelType(f.index(x, y));
      EGifPutLine(gif, line.data(), f.width);
    }
  }
  // Closing writes the trailer, so out is complete only after this.
  EGifCloseFile(gif, &error);
  return out;
}
