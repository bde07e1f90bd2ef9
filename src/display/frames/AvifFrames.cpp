// An AVIF image sequence through libavif (Debian's libheif reads the still
// picture of an AVIF file, not its track). Every frame of a sequence is a
// whole picture: there is nothing to blend or dispose of. The delay is the
// sample's duration in the track's timescale. libavif of this Debian tells
// no loop count, so a sequence plays for ever, as browsers play one that
// says nothing.
//
// libavif is held to a canvas the bitmap can take and to a number of
// frames (a few bytes can claim millions of samples) before it decodes
// anything, and to one thread: the viewer's player decodes ahead on a
// worker of its own.
#include "display/frames/FrameSource.h"

#include "display/decoders/FormatErrors.h"
#include "display/plexcept.h"

#include <cmath>
#include <cstring>
#include <memory>

#include <avif/avif.h>

namespace {

constexpr FormatErrors Errors("AVIF");
// Two hours at 60 frames a second.
constexpr uint32_t MaxFrames = 2 * 3600 * 60;
constexpr uint32_t MaxCanvasPixels = 8192u * 8192u;

struct DecoderDelete {
  void operator()(avifDecoder* decoder) const { avifDecoderDestroy(decoder); }
};

[[noreturn]] void Fail(avifResult result)
{
  switch (result) {
  case AVIF_RESULT_OUT_OF_MEMORY:
    Errors.OutOfMemory();
  case AVIF_RESULT_TRUNCATED_DATA:
  case AVIF_RESULT_WAITING_ON_IO:
    Errors.Truncated();
  case AVIF_RESULT_NOT_IMPLEMENTED:
  case AVIF_RESULT_NO_CODEC_AVAILABLE:
    Errors.Unsupported(avifResultToString(result));
  default:
    Errors.Corrupt(avifResultToString(result));
  }
}

class AvifFrames final : public FrameSource {
public:
  explicit AvifFrames(std::vector<uint8_t> data) : m_Data(std::move(data)) {}

  bool Probe()
  {
    m_Decoder.reset(avifDecoderCreate());
    if (!m_Decoder)
      Errors.OutOfMemory();
    avifDecoder* decoder = m_Decoder.get();
    decoder->maxThreads = 1;
    decoder->imageSizeLimit = MaxCanvasPixels;
    decoder->imageCountLimit = MaxFrames;
    decoder->requestedSource = AVIF_DECODER_SOURCE_TRACKS;
    avifResult result = avifDecoderSetIOMemory(decoder, m_Data.data(), m_Data.size());
    if (result != AVIF_RESULT_OK)
      Fail(result);
    result = avifDecoderParse(decoder);
    // A file without a track is a still picture, for the still decoder.
    if (result == AVIF_RESULT_NO_CONTENT)
      return false;
    if (result != AVIF_RESULT_OK)
      Fail(result);
    if (decoder->imageCount < 2)
      return false;
    const uint64_t w = decoder->image->width, h = decoder->image->height;
    if (w == 0 || h == 0 || !PLBmp::Fits(w, h, 32))
      PLBmp::ThrowOutOfMemory();
    m_Canvas = {int(w), int(h)};
    m_Plays = 0;
    return true;
  }

  bool Next(PLBmp& frame, int& delayMs) override
  {
    avifDecoder* decoder = m_Decoder.get();
    const avifResult result = avifDecoderNextImage(decoder);
    if (result == AVIF_RESULT_NO_IMAGES_REMAINING)
      return false;
    if (result != AVIF_RESULT_OK)
      Fail(result);
    const avifImage* image = decoder->image;
    if (int(image->width) != m_Canvas.width || int(image->height) != m_Canvas.height)
      Errors.Corrupt("a frame is not the size of the first.");
    if (frame.GetSize() != m_Canvas || frame.GetBitsPerPixel() != 32)
      frame.Create(m_Canvas.width, m_Canvas.height, 32);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_BGRA;
    rgb.depth = 8;
    rgb.alphaPremultiplied = AVIF_FALSE;
    rgb.pixels = frame.GetBits();
    rgb.rowBytes = uint32_t(frame.GetBytesPerLine());
    const avifResult converted = avifImageYUVToRGB(image, &rgb);
    if (converted != AVIF_RESULT_OK)
      Fail(converted);
    frame.SetHasAlpha(image->alphaPlane != nullptr);
    const double ms = decoder->imageTiming.duration * 1000.0;
    delayMs = std::isfinite(ms) && ms > 0 && ms < 1e9 ? int(std::lround(ms)) : 0;
    return true;
  }

  void Rewind() override
  {
    const avifResult result = avifDecoderReset(m_Decoder.get());
    if (result != AVIF_RESULT_OK)
      Fail(result);
  }

private:
  const std::vector<uint8_t> m_Data;
  std::unique_ptr<avifDecoder, DecoderDelete> m_Decoder;
};

}  // namespace

std::unique_ptr<FrameSource> OpenAvifFrames(std::vector<uint8_t> data)
{
  auto frames = std::make_unique<AvifFrames>(std::move(data));
  if (!frames->Probe())
    return nullptr;
  return frames;
}
