// WebP through libwebp, straight from memory: lossy, lossless, with or
// without alpha, and the first frame of an animation on its canvas. The
// result is always 32 bits, B, G, R, A, with straight alpha as in the PNG
// decoder; the alpha flag is on when the picture has an alpha channel or,
// in an animation, the first frame leaves part of the canvas uncovered.
//
// Every file goes through libwebpdemux, which reads the RIFF chunks of
// simple and extended files alike and hands out the first frame's
// bitstream (an ALPH chunk and a VP8 one, or a VP8L one); libwebp decodes
// it straight into the bitmap's lines. The first frame of an animation is
// blended onto a canvas that starts transparent, so it is just the frame's
// pixels at its offset: neither the background colour (a hint only) nor
// the frame's disposal matter yet.
//
// A few bytes can claim a canvas of 16384 x 16384 or more, so it is weighed
// before the bitmap is made:
//   - against the bitmap's limit (PLBmp::Fits);
//   - a lossy frame against its data: in a key frame every 16 x 16 macro-
//     block codes its luma and chroma prediction modes with fixed
//     probabilities, at least 1.6 bits; we ask one bit a macroblock. A
//     lossless frame can honestly code a flat picture of any size in a few
//     bytes, and has only the bitmap's limit;
//   - the canvas of an animation against its first frame: the canvas beyond
//     the frame holds no data. As a GIF's screen, a canvas of up to 16
//     megapixels, or up to four times the frame, is kept; a larger one is
//     dropped and the bitmap is the frame alone.
//
// An ICCP chunk's profile brings the colours to sRGB.
//
// An EXIF chunk's orientation is not applied: other viewers and browsers
// show WebP pixels as they are stored, and writers turn the pixels instead.
//
// A still picture decoded for a thumbnail is shrunk by libwebp while it is
// decoded. Its rescaler averages every source pixel over the area it
// covers (a box filter, with the alpha weighed in for transparent colour),
// not a point sample: shrunk to margin times the fitted size and finished
// by our own filter, it differs from the full picture resampled only by a
// slight softening.
#include "display/decoders/Decoders.h"

#include "display/ColourProfile.h"
#include "display/decoders/FormatErrors.h"
#include "display/plbmp.h"
#include "display/plfilter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <webp/decode.h>
#include <webp/demux.h>

namespace {

constexpr FormatErrors Errors("WebP");
constexpr uint64_t MacroblocksPerLeastByte = 8;
constexpr uint64_t PlausibleCanvasPixels = uint64_t(4096) * 4096;
constexpr uint64_t PlausibleCanvasPerFrame = 4;

[[noreturn]] void ThrowStatus(VP8StatusCode status)
{
  switch (status) {
  case VP8_STATUS_NOT_ENOUGH_DATA:
    Errors.Truncated();
  case VP8_STATUS_OUT_OF_MEMORY:
    Errors.OutOfMemory();
  case VP8_STATUS_UNSUPPORTED_FEATURE:
    Errors.Unsupported("the picture uses a feature libwebp does not read.");
  default:
    Errors.Corrupt("damaged picture data.");
  }
}

struct DemuxerDelete {
  void operator()(WebPDemuxer* demuxer) const { WebPDemuxDelete(demuxer); }
};

// The first frame's iterator, released whichever way the scope ends.
struct FrameIterator {
  WebPIterator iterator{};
  bool held = false;
  FrameIterator() = default;
  FrameIterator(const FrameIterator&) = delete;
  FrameIterator& operator=(const FrameIterator&) = delete;
  ~FrameIterator()
  {
    if (held)
      WebPDemuxReleaseIterator(&iterator);
  }
};

// The demuxed file and its first frame. Both are members, so that a
// constructor that throws half way still frees what it had.
class FirstFrame {
public:
  FirstFrame(const uint8_t* data, std::size_t size)
  {
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WEBP", 4) != 0)
      Errors.WrongSignature("not a WebP file.");
    const WebPData whole{data, size};
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    m_Demuxer.reset(WebPDemuxPartial(&whole, &state));
    if (state == WEBP_DEMUX_PARSE_ERROR)
      Errors.Corrupt("damaged file structure.");
    // Anything short of the whole file parsed means the data stops early
    // (the demuxer reads up to the RIFF size and ignores what follows).
    if (!m_Demuxer || state != WEBP_DEMUX_DONE)
      Errors.Truncated();
    m_Frame.held = WebPDemuxGetFrame(m_Demuxer.get(), 1, &m_Frame.iterator) != 0;
    if (!m_Frame.held)
      Errors.Corrupt("the file holds no picture.");
    if (!m_Frame.iterator.complete)
      Errors.Truncated();
    m_Canvas = {int(WebPDemuxGetI(m_Demuxer.get(), WEBP_FF_CANVAS_WIDTH)),
                int(WebPDemuxGetI(m_Demuxer.get(), WEBP_FF_CANVAS_HEIGHT))};
  }

  PLSize Canvas() const { return m_Canvas; }
  // The ICC profile's bytes; empty when the file has none.
  WebPData Profile() const
  {
    WebPData profile{nullptr, 0};
    if (!(WebPDemuxGetI(m_Demuxer.get(), WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG))
      return profile;
    WebPChunkIterator chunk{};
    if (WebPDemuxGetChunk(m_Demuxer.get(), "ICCP", 1, &chunk)) {
      profile = chunk.chunk;  // points into the file's own bytes
      WebPDemuxReleaseChunkIterator(&chunk);
    }
    return profile;
  }
  const WebPIterator& Frame() const { return m_Frame.iterator; }
  // Shows the first frame on its own, as if the canvas were its size.
  void DropCanvas()
  {
    m_Canvas = {m_Frame.iterator.width, m_Frame.iterator.height};
    m_Frame.iterator.x_offset = m_Frame.iterator.y_offset = 0;
  }
  bool CoversCanvas() const
  {
    const WebPIterator& frame = m_Frame.iterator;
    return frame.x_offset == 0 && frame.y_offset == 0 && frame.width == m_Canvas.width &&
           frame.height == m_Canvas.height;
  }

private:
  std::unique_ptr<WebPDemuxer, DemuxerDelete> m_Demuxer;
  FrameIterator m_Frame;
  PLSize m_Canvas;
};

// The size to have libwebp shrink a width x height picture to: each side
// margin times what fitting it into the box (or stretching it over the box)
// makes of it, never more than the picture's own.
PLSize ScaledSize(PLSize full, const PLReduceWish& wish)
{
  const PLSize fitted = wish.stretch ? wish.box : PLFitSize(full, wish.box);
  const int64_t margin = std::max(wish.margin, 1);
  const auto side = [margin](int fittedSide, int fullSide) {
    return int(std::clamp<int64_t>(margin * fittedSide, 1, fullSide));
  };
  return {side(fitted.width, full.width), side(fitted.height, full.height)};
}

PLSize DecodeFirstFrame(const uint8_t* data, std::size_t size, PLBmp& bmp, const std::optional<PLReduceWish>& wish)
{
  FirstFrame file(data, size);
  const WebPIterator& frame = file.Frame();
  // The demuxer keeps sides to 24 bits; the bitmap must hold the canvas
  // before libwebp allocates anything for the frame.
  if (!PLBmp::Fits(uint64_t(file.Canvas().width), uint64_t(file.Canvas().height), 32))
    PLBmp::ThrowOutOfMemory();

  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config))
    throw PLTextException(PL_ERRINTERNAL, "WebP: the library does not match its headers.");
  const VP8StatusCode features = WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &config.input);
  if (features != VP8_STATUS_OK)
    ThrowStatus(features);
  if (config.input.width != frame.width || config.input.height != frame.height)
    Errors.Corrupt("the frame's picture is not the size its header says.");
  if (frame.x_offset < 0 || frame.y_offset < 0 || frame.x_offset + frame.width > file.Canvas().width ||
      frame.y_offset + frame.height > file.Canvas().height)
    Errors.Corrupt("the first frame lies outside the canvas.");
  const uint64_t framePixels = uint64_t(frame.width) * uint64_t(frame.height);
  const uint64_t macroblocks = (uint64_t(frame.width) + 15) / 16 * ((uint64_t(frame.height) + 15) / 16);
  if (config.input.format == 1 && frame.fragment.size < macroblocks / MacroblocksPerLeastByte)
    Errors.Truncated("the file holds too little data for a " + std::to_string(frame.width) + " x " +
                     std::to_string(frame.height) + " picture.");
  const uint64_t canvasPixels = uint64_t(file.Canvas().width) * uint64_t(file.Canvas().height);
  if (canvasPixels > PlausibleCanvasPixels && canvasPixels > PlausibleCanvasPerFrame * framePixels)
    file.DropCanvas();
  const PLSize canvas = file.Canvas();

  PLSize out = canvas;
  if (wish && file.CoversCanvas()) {
    out = ScaledSize(canvas, *wish);
    if (out != canvas) {
      config.options.use_scaling = 1;
      config.options.scaled_width = out.width;
      config.options.scaled_height = out.height;
    }
  }
  // The canvas outside the frame stays as Create leaves it: transparent.
  bmp.Create(out.width, out.height, 32);
  const int frameWidth = config.options.use_scaling ? out.width : frame.width;
  const int frameHeight = config.options.use_scaling ? out.height : frame.height;
  const std::size_t stride = std::size_t(bmp.GetBytesPerLine());
  config.output.colorspace = MODE_BGRA;  // straight alpha; MODE_bgrA would be premultiplied
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = bmp.GetLine(frame.y_offset) + std::size_t(frame.x_offset) * 4;
  config.output.u.RGBA.stride = int(stride);
  config.output.u.RGBA.size = stride * std::size_t(frameHeight - 1) + std::size_t(frameWidth) * 4;
  // The thumbnails already decode on a pool of workers.
  config.options.use_threads = 0;
  const VP8StatusCode status = WebPDecode(frame.fragment.bytes, frame.fragment.size, &config);
  WebPFreeDecBuffer(&config.output);  // frees nothing of ours: the memory is external
  if (status != VP8_STATUS_OK)
    ThrowStatus(status);
  bmp.SetHasAlpha(config.input.has_alpha || !file.CoversCanvas());
  const WebPData profile = file.Profile();
  ConvertToSrgb(bmp, profile.bytes, profile.size, false);
  return canvas;
}

}  // namespace

PLSize DecodeWebp(const uint8_t* data, std::size_t size, PLBmp& bmp, const std::optional<PLReduceWish>& wish)
{
  return DecodeFirstFrame(data, size, bmp, wish);
}
