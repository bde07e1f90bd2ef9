// A fuzz target for one animation format's frame source, named by
// FOTAVO_FUZZ_FRAMES (gif, apng, webp, avif, jxl): the bytes go straight to
// that format's reader, past the sniffing, and every frame of two loops is
// read (a few hundred at most, so that a file of countless tiny frames
// still ends), the pixels looked at so that the sanitizers see any left
// unset.
#include "display/frames/FrameSource.h"
#include "display/plexcept.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#ifndef FOTAVO_FUZZ_FRAMES
#error "FOTAVO_FUZZ_FRAMES names the format: gif, apng, webp, avif or jxl"
#endif

namespace {

std::unique_ptr<FrameSource> Open(std::vector<uint8_t> data)
{
#define FOTAVO_OPENER_gif OpenGifFrames
#define FOTAVO_OPENER_apng OpenApngFrames
#define FOTAVO_OPENER_webp OpenWebpFrames
#define FOTAVO_OPENER_avif OpenAvifFrames
#define FOTAVO_OPENER_jxl OpenJxlFrames
#define FOTAVO_CONCAT(a, b) a##b
#define FOTAVO_OPENER(format) FOTAVO_CONCAT(FOTAVO_OPENER_, format)
  return FOTAVO_OPENER(FOTAVO_FUZZ_FRAMES)(std::move(data));
}

constexpr int MostFrames = 300;
volatile unsigned Sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  try {
    const std::unique_ptr<FrameSource> source = Open(std::vector<uint8_t>(data, data + size));
    if (!source)
      return 0;
    PLBmp frame;
    int frames = 0;
    for (int loop = 0; loop < 2 && frames < MostFrames; ++loop) {
      int delay = 0;
      while (frames < MostFrames && source->Next(frame, delay)) {
        ++frames;
        if (frame.GetSize() != source->Canvas() || frame.GetBitsPerPixel() != 32)
          __builtin_trap();  // every frame is the whole canvas
        unsigned sum = 0;
        for (int y = 0; y < frame.GetHeight(); y += 3)
          for (int x = 0; x < frame.GetWidth(); x += 7)
            sum += frame.GetPixel(x, y).a;
        Sink = sum + unsigned(delay);
      }
      source->Rewind();
    }
  } catch (const PLTextException&) {
  }
  return 0;
}
