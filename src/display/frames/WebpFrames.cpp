// An animated WebP through libwebp's animation decoder (libwebpdemux's
// WebPAnimDecoder), which applies each frame's blending (alpha-blended or
// not) and disposal (none, or its area to transparent) as the format says
// and hands out the whole canvas, B, G, R, A with straight alpha. The delay
// of a frame is the step between the timestamps the decoder gives; the
// loop count is the ANIM chunk's, 0 for ever. The background colour of the
// ANIM chunk is a hint only, left aside as browsers leave it.
//
// The canvas is weighed against the bitmap's limit before the decoder,
// which holds two canvases of its own, is made. An ICCP chunk's profile
// brings every frame to sRGB, as for the still picture.
#include "display/frames/FrameSource.h"

#include "display/ColourProfile.h"
#include "display/decoders/FormatErrors.h"
#include "display/plexcept.h"

#include <cstring>
#include <memory>

#include <webp/demux.h>

namespace {

constexpr FormatErrors Errors("WebP");

struct AnimDecoderDelete {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};
struct DemuxerDelete {
  void operator()(WebPDemuxer* demuxer) const { WebPDemuxDelete(demuxer); }
};

class WebpFrames final : public FrameSource {
public:
  explicit WebpFrames(std::vector<uint8_t> data) : m_Data(std::move(data)) {}

  bool Probe()
  {
    if (m_Data.size() < 12 || std::memcmp(m_Data.data(), "RIFF", 4) != 0 ||
        std::memcmp(m_Data.data() + 8, "WEBP", 4) != 0)
      Errors.WrongSignature("not a WebP file.");
    const WebPData whole{m_Data.data(), m_Data.size()};
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    const std::unique_ptr<WebPDemuxer, DemuxerDelete> demuxer(WebPDemuxPartial(&whole, &state));
    if (!demuxer || state == WEBP_DEMUX_PARSE_ERROR)
      Errors.Corrupt("damaged file structure.");
    if (state != WEBP_DEMUX_DONE)
      Errors.Truncated();
    if (!(WebPDemuxGetI(demuxer.get(), WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG) ||
        WebPDemuxGetI(demuxer.get(), WEBP_FF_FRAME_COUNT) < 2)
      return false;
    const uint64_t width = WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_WIDTH);
    const uint64_t height = WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_HEIGHT);
    if (!PLBmp::Fits(width, height, 32))
      PLBmp::ThrowOutOfMemory();
    // Without the alpha flag every frame is opaque; what no frame covers is
    // then drawn black, as the viewer's ground is: drawing the frames
    // without blending saves the viewer most of its work at 1080p.
    m_Alpha = (WebPDemuxGetI(demuxer.get(), WEBP_FF_FORMAT_FLAGS) & ALPHA_FLAG) != 0;
    if (WebPDemuxGetI(demuxer.get(), WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG) {
      WebPChunkIterator chunk{};
      if (WebPDemuxGetChunk(demuxer.get(), "ICCP", 1, &chunk)) {
        // Points into our own bytes, which live as long as the source.
        m_Profile = chunk.chunk;
        WebPDemuxReleaseChunkIterator(&chunk);
      }
    }

    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
      throw PLTextException(PL_ERRINTERNAL, "WebP: the library does not match its headers.");
    options.color_mode = MODE_BGRA;  // straight alpha, our byte order
    options.use_threads = 0;
    m_Decoder.reset(WebPAnimDecoderNew(&whole, &options));
    if (!m_Decoder)
      Errors.Corrupt("the animation cannot be read.");
    WebPAnimInfo info{};
    if (!WebPAnimDecoderGetInfo(m_Decoder.get(), &info))
      Errors.Corrupt("the animation cannot be read.");
    m_Canvas = {int(info.canvas_width), int(info.canvas_height)};
    m_Plays = int(std::min<uint32_t>(info.loop_count, 0x7FFFFFFF));
    return true;
  }

  bool Next(PLBmp& frame, int& delayMs) override
  {
    if (!WebPAnimDecoderHasMoreFrames(m_Decoder.get()))
      return false;
    uint8_t* pixels = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(m_Decoder.get(), &pixels, &timestamp))
      Errors.Corrupt("damaged frame data.");
    if (frame.GetSize() != m_Canvas || frame.GetBitsPerPixel() != 32)
      frame.Create(m_Canvas.width, m_Canvas.height, 32);
    const std::size_t line = std::size_t(m_Canvas.width) * 4;
    for (int y = 0; y < m_Canvas.height; ++y)
      std::memcpy(frame.GetLine(y), pixels + line * std::size_t(y), line);
    frame.SetHasAlpha(m_Alpha);
    if (m_Profile.size > 0)
      ConvertToSrgb(frame, m_Profile.bytes, m_Profile.size, false);
    delayMs = timestamp - m_Timestamp;
    m_Timestamp = timestamp;
    return true;
  }

  void Rewind() override
  {
    WebPAnimDecoderReset(m_Decoder.get());
    m_Timestamp = 0;
  }

private:
  const std::vector<uint8_t> m_Data;
  std::unique_ptr<WebPAnimDecoder, AnimDecoderDelete> m_Decoder;
  WebPData m_Profile{nullptr, 0};
  bool m_Alpha = true;
  int m_Timestamp = 0;
};

}  // namespace

std::unique_ptr<FrameSource> OpenWebpFrames(std::vector<uint8_t> data)
{
  auto frames = std::make_unique<WebpFrames>(std::move(data));
  if (!frames->Probe())
    return nullptr;
  return frames;
}
