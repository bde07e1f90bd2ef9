// An animated JPEG XL through libjxl. libjxl composes the frames itself (its
// coalescing, on by default): every blend mode the format has (replace,
// add, blend, alpha-weighted add, multiply), frames on other frames' saved
// references, and frames of duration 0 that are layers of the next, come
// out as the whole canvas at each frame that shows. The delay is the frame
// header's duration in the animation's ticks; the loop count is the
// header's, 0 for ever. As for the still picture, libjxl turns the frames
// upright and is asked for sRGB; it allocates through a memory manager
// that holds it to a budget.
#include "display/frames/FrameSource.h"

#include "display/Orientation.h"
#include "display/decoders/FormatErrors.h"
#include "display/plexcept.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include <jxl/decode.h>

namespace {

constexpr FormatErrors Errors("JPEG XL");

constexpr uint64_t LibraryMemoryFloor = uint64_t(64) << 20;
constexpr uint64_t LibraryMemoryPerPixel = 64;
constexpr uint64_t LibraryMemoryCap = uint64_t(3) << 30;
constexpr std::size_t BlockHeader = 16;

struct Budget {
  uint64_t limit = LibraryMemoryFloor;
  uint64_t held = 0;
  bool refused = false;
};

void* BudgetAlloc(void* opaque, std::size_t size)
{
  auto* budget = static_cast<Budget*>(opaque);
  if (size > budget->limit - budget->held || size > SIZE_MAX - BlockHeader) {
    budget->refused = true;
    return nullptr;
  }
  auto* block = static_cast<uint8_t*>(std::malloc(size + BlockHeader));
  if (!block) {
    budget->refused = true;
    return nullptr;
  }
  std::memcpy(block, &size, sizeof size);
  budget->held += size;
  return block + BlockHeader;
}

void BudgetFree(void* opaque, void* address)
{
  if (!address)
    return;
  auto* block = static_cast<uint8_t*>(address) - BlockHeader;
  std::size_t size;
  std::memcpy(&size, block, sizeof size);
  static_cast<Budget*>(opaque)->held -= size;
  std::free(block);
}

struct DecoderFree {
  void operator()(JxlDecoder* decoder) const { JxlDecoderDestroy(decoder); }
};

class JxlFrames final : public FrameSource {
public:
  explicit JxlFrames(std::vector<uint8_t> data) : m_Data(std::move(data)) {}

  bool Probe()
  {
    const JxlSignature signature = JxlSignatureCheck(m_Data.data(), m_Data.size());
    if (signature != JXL_SIG_CODESTREAM && signature != JXL_SIG_CONTAINER)
      Errors.WrongSignature("not a JPEG XL file.");
    m_Memory = {&m_Budget, BudgetAlloc, BudgetFree};
    m_Decoder.reset(JxlDecoderCreate(&m_Memory));
    if (!m_Decoder)
      Errors.OutOfMemory();
    JxlDecoder* dec = m_Decoder.get();
    Configure();
    for (;;) {
      const JxlDecoderStatus status = JxlDecoderProcessInput(dec);
      if (status == JXL_DEC_BASIC_INFO)
        break;
      Fail(status);
    }
    if (JxlDecoderGetBasicInfo(dec, &m_Info) != JXL_DEC_SUCCESS)
      Fail(JXL_DEC_ERROR);
    if (!m_Info.have_animation)
      return false;
    const uint64_t w = m_Info.xsize, h = m_Info.ysize;
    if (!PLBmp::Fits(w, h, 32) || !PLBmp::Fits(h, w, 32))
      PLBmp::ThrowOutOfMemory();
    m_Canvas = PLOrientedSize({int(w), int(h)}, int(m_Info.orientation));
    m_Budget.limit = std::min(LibraryMemoryCap, LibraryMemoryFloor + LibraryMemoryPerPixel * w * h);
    m_Plays = int(std::min<uint32_t>(m_Info.animation.num_loops, INT_MAX));
    return true;
  }

  bool Next(PLBmp& frame, int& delayMs) override
  {
    JxlDecoder* dec = m_Decoder.get();
    const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    for (;;) {
      const JxlDecoderStatus status = JxlDecoderProcessInput(dec);
      switch (status) {
      case JXL_DEC_BASIC_INFO:
        break;
      case JXL_DEC_COLOR_ENCODING: {
        JxlColorEncoding srgb{};
        srgb.color_space = m_Info.num_color_channels == 1 ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB;
        srgb.white_point = JXL_WHITE_POINT_D65;
        srgb.primaries = JXL_PRIMARIES_SRGB;
        srgb.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
        srgb.rendering_intent = JXL_RENDERING_INTENT_PERCEPTUAL;
        (void)JxlDecoderSetPreferredColorProfile(dec, &srgb);
        break;
      }
      case JXL_DEC_FRAME: {
        JxlFrameHeader header{};
        if (JxlDecoderGetFrameHeader(dec, &header) != JXL_DEC_SUCCESS)
          Fail(JXL_DEC_ERROR);
        const uint64_t ticks = m_Info.animation.tps_numerator;
        m_Delay = ticks == 0
                    ? 0
                    : int(std::min<uint64_t>(
                        uint64_t(header.duration) * 1000u * m_Info.animation.tps_denominator / ticks, INT_MAX));
        break;
      }
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
        std::size_t needed = 0;
        if (JxlDecoderImageOutBufferSize(dec, &format, &needed) != JXL_DEC_SUCCESS)
          Fail(JXL_DEC_ERROR);
        if (frame.GetSize() != m_Canvas || frame.GetBitsPerPixel() != 32)
          frame.Create(m_Canvas.width, m_Canvas.height, 32);
        const std::size_t have = std::size_t(frame.GetBytesPerLine()) * std::size_t(frame.GetHeight());
        if (needed != have)
          Errors.Corrupt("a frame's size differs from the canvas's.");
        if (JxlDecoderSetImageOutBuffer(dec, &format, frame.GetBits(), have) != JXL_DEC_SUCCESS)
          Fail(JXL_DEC_ERROR);
        break;
      }
      case JXL_DEC_FULL_IMAGE:
        for (int y = 0; y < frame.GetHeight(); ++y) {
          PLPixel32* line = frame.GetLine32(y);
          for (int x = 0; x < frame.GetWidth(); ++x)
            std::swap(line[x].r, line[x].b);
        }
        frame.SetHasAlpha(m_Info.alpha_bits > 0);
        delayMs = m_Delay;
        return true;
      case JXL_DEC_SUCCESS:
        return false;
      default:
        Fail(status);
      }
    }
  }

  void Rewind() override
  {
    JxlDecoderRewind(m_Decoder.get());
    Configure();
  }

private:
  // The events and settings, and the whole file as input: anew after a
  // rewind, which in this libjxl forgets the events.
  void Configure()
  {
    JxlDecoder* dec = m_Decoder.get();
    if (JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FRAME |
                                         JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetKeepOrientation(dec, JXL_FALSE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetUnpremultiplyAlpha(dec, JXL_TRUE) != JXL_DEC_SUCCESS)
      Errors.Unsupported("the decoder refused its settings.");
    // Left open, as for the still picture: a file cut short then asks for
    // more, which tells it from a damaged one.
    if (JxlDecoderSetInput(dec, m_Data.data(), m_Data.size()) != JXL_DEC_SUCCESS)
      Errors.Corrupt("damaged data.");
  }

  [[noreturn]] void Fail(JxlDecoderStatus status) const
  {
    if (m_Budget.refused)
      Errors.OutOfMemory("the picture needs more memory than allowed.");
    if (status == JXL_DEC_NEED_MORE_INPUT)
      Errors.Truncated();
    if (status == JXL_DEC_SUCCESS)
      Errors.Corrupt("the file holds no frame.");
    Errors.Corrupt("damaged data.");
  }

  const std::vector<uint8_t> m_Data;
  Budget m_Budget;
  JxlMemoryManager m_Memory{};
  std::unique_ptr<JxlDecoder, DecoderFree> m_Decoder;
  JxlBasicInfo m_Info{};
  int m_Delay = 0;
};

}  // namespace

std::unique_ptr<FrameSource> OpenJxlFrames(std::vector<uint8_t> data)
{
  auto frames = std::make_unique<JxlFrames>(std::move(data));
  if (!frames->Probe())
    return nullptr;
  // Back to the start: the events up to the basic info come again.
  frames->Rewind();
  return frames;
}
