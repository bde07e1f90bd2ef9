// JPEG XL through libjxl, straight from memory, bare codestream and ISO-media
// container alike: the first frame (an animation's, composited as libjxl
// does), 8 bits a sample, into a 32-bit bitmap (B, G, R, A) with straight
// alpha. libjxl turns the picture upright as its header's orientation says
// (JxlDecoderSetKeepOrientation is left off), and returns its pixels in the
// upright size; the basic info's sides are the stored ones.
//
// Colour: libjxl is asked for sRGB. A picture coded in XYB (every lossy
// one) can be rendered in any colour space and comes out in sRGB; one kept
// in its own colour space (lossless with an ICC profile) cannot, and libjxl
// hands us that profile, which ColourProfile converts from as for the other
// formats.
//
// Limits: the upright size must fit a bitmap before anything is decoded,
// and libjxl allocates through a memory manager of ours that refuses to
// hold more than a budget per decode (its own buffers for a frame are a few
// times the picture's pixels).
//
// A thumbnail's decode (a wish that the picture may come back smaller)
// stops once libjxl can render the frame from its DC, the 1/8 image every
// lossy frame is coded from first: the upsampled DC is blurred, which the
// thumbnail's shrink by far more than 8 never shows, and the AC groups,
// most of the work, are skipped. Lossless (modular) frames have no such
// pass and decode whole.
#include "display/decoders/Decoders.h"

#include "display/ColourProfile.h"
#include "display/DecodeCancel.h"
#include "display/Orientation.h"
#include "display/decoders/FormatErrors.h"
#include "display/plbmp.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <jxl/decode.h>

namespace {

constexpr FormatErrors Errors("JPEG XL");

// What libjxl may hold at once for one picture besides our bitmap: its
// frame buffers take several float planes of the picture's size, so a
// budget in proportion to the pixels with a floor for small pictures, and a
// cap well below what the machine has.
constexpr uint64_t LibraryMemoryFloor = uint64_t(64) << 20;
constexpr uint64_t LibraryMemoryPerPixel = 64;
constexpr uint64_t LibraryMemoryCap = uint64_t(3) << 30;

// Counts what libjxl holds and refuses what would pass the budget: libjxl
// checks its allocations and fails cleanly when one is refused.
struct Budget {
  uint64_t limit = LibraryMemoryFloor;
  uint64_t held = 0;
  bool refused = false;
};

// Each block carries its size in front, for the free to give back.
constexpr std::size_t BlockHeader = 16;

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

// The bare codestream's signature, or the container's first box.
bool HasJxlSignature(const uint8_t* data, std::size_t size)
{
  const JxlSignature signature = JxlSignatureCheck(data, size);
  return signature == JXL_SIG_CODESTREAM || signature == JXL_SIG_CONTAINER;
}

// The decoder's ICC profile of the pixels it will hand out, when that is not
// sRGB already; empty otherwise.
std::vector<uint8_t> ProfileToConvert(const JxlDecoder* decoder, const JxlPixelFormat& format)
{
  JxlColorEncoding encoding{};
  if (JxlDecoderGetColorAsEncodedProfile(decoder, &format, JXL_COLOR_PROFILE_TARGET_DATA, &encoding) ==
      JXL_DEC_SUCCESS) {
    if (encoding.color_space == JXL_COLOR_SPACE_RGB && encoding.white_point == JXL_WHITE_POINT_D65 &&
        encoding.primaries == JXL_PRIMARIES_SRGB && encoding.transfer_function == JXL_TRANSFER_FUNCTION_SRGB)
      return {};
    if (encoding.color_space == JXL_COLOR_SPACE_GRAY && encoding.transfer_function == JXL_TRANSFER_FUNCTION_SRGB)
      return {};
  }
  std::size_t size = 0;
  if (JxlDecoderGetICCProfileSize(decoder, &format, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS ||
      size == 0)
    return {};
  std::vector<uint8_t> profile(size);
  if (JxlDecoderGetColorAsICCProfile(decoder, &format, JXL_COLOR_PROFILE_TARGET_DATA, profile.data(), size) !=
      JXL_DEC_SUCCESS)
    return {};
  return profile;
}

// libjxl says nothing of why it failed; its failures are told apart by what
// we know: a budget it passed, data that ended early.
[[noreturn]] void ThrowFailure(const Budget& budget, bool needsMoreInput)
{
  if (budget.refused)
    Errors.OutOfMemory("the picture needs more memory than allowed.");
  if (needsMoreInput)
    Errors.Truncated();
  Errors.Corrupt("damaged data.");
}

}  // namespace

PLSize DecodeJxl(const uint8_t* data, std::size_t size, PLBmp& bmp, const std::optional<PLReduceWish>& wish)
{
  if (size == 0)
    Errors.Truncated();
  if (!HasJxlSignature(data, size)) {
    if (JxlSignatureCheck(data, size) == JXL_SIG_NOT_ENOUGH_BYTES)
      Errors.Truncated();
    Errors.WrongSignature("not a JPEG XL file.");
  }

  Budget budget;
  const JxlMemoryManager memory{&budget, BudgetAlloc, BudgetFree};
  const std::unique_ptr<JxlDecoder, DecoderFree> decoder(JxlDecoderCreate(&memory));
  if (!decoder)
    Errors.OutOfMemory();
  JxlDecoder* dec = decoder.get();
  int events = JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE;
  if (wish)
    events |= JXL_DEC_FRAME_PROGRESSION;
  if (JxlDecoderSubscribeEvents(dec, events) != JXL_DEC_SUCCESS || JxlDecoderSetKeepOrientation(dec, JXL_FALSE) ||
      JxlDecoderSetUnpremultiplyAlpha(dec, JXL_TRUE) != JXL_DEC_SUCCESS)
    Errors.Unsupported("the decoder refused its settings.");
  if (wish && JxlDecoderSetProgressiveDetail(dec, kDC) != JXL_DEC_SUCCESS)
    Errors.Unsupported("the decoder refused its settings.");
  if (JxlDecoderSetInput(dec, data, size) != JXL_DEC_SUCCESS)
    Errors.Corrupt("damaged data.");
  // The input is left open: libjxl then asks for more where the data ends
  // early, which tells a file cut short from a damaged one (with the input
  // closed both are the same error).

  // R, G, B, A as libjxl writes them; the bitmap's lines have no padding at
  // 32 bits, so libjxl writes straight into it and R and B change places
  // after.
  const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  JxlBasicInfo info{};
  PLSize upright;
  std::vector<uint8_t> profile;
  PLBmp out;
  bool needsMoreInput = false;
  bool done = false;
  while (!done) {
    if (decodecancel::Requested())
      Errors.Corrupt("Decoding cancelled.");
    const JxlDecoderStatus status = JxlDecoderProcessInput(dec);
    switch (status) {
    case JXL_DEC_BASIC_INFO: {
      if (JxlDecoderGetBasicInfo(dec, &info) != JXL_DEC_SUCCESS)
        ThrowFailure(budget, false);
      const int orientation = int(info.orientation);
      const uint64_t w = info.xsize, h = info.ysize;
      if (!PLBmp::Fits(w, h, 32) || !PLBmp::Fits(h, w, 32))
        PLBmp::ThrowOutOfMemory();
      upright = PLOrientedSize({int(w), int(h)}, orientation);
      budget.limit = std::min(LibraryMemoryCap, LibraryMemoryFloor + LibraryMemoryPerPixel * w * h);
      break;
    }
    case JXL_DEC_COLOR_ENCODING: {
      // Asked for once libjxl knows the picture's own colour space, as its
      // interface wants; a picture it cannot render in sRGB keeps its own.
      JxlColorEncoding srgb{};
      srgb.color_space = info.num_color_channels == 1 ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB;
      srgb.white_point = JXL_WHITE_POINT_D65;
      srgb.primaries = JXL_PRIMARIES_SRGB;
      srgb.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
      srgb.rendering_intent = JXL_RENDERING_INTENT_PERCEPTUAL;
      (void)JxlDecoderSetPreferredColorProfile(dec, &srgb);
      break;
    }
    case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
      std::size_t needed = 0;
      if (JxlDecoderImageOutBufferSize(dec, &format, &needed) != JXL_DEC_SUCCESS)
        ThrowFailure(budget, false);
      out.Create(upright.width, upright.height, 32);
      const std::size_t have = std::size_t(out.GetBytesPerLine()) * std::size_t(out.GetHeight());
      if (needed != have)
        Errors.Corrupt("the frame's size differs from the picture's.");
      if (JxlDecoderSetImageOutBuffer(dec, &format, out.GetBits(), have) != JXL_DEC_SUCCESS)
        ThrowFailure(budget, false);
      profile = ProfileToConvert(dec, format);
      break;
    }
    case JXL_DEC_FRAME_PROGRESSION:
      // Rendered from the DC when libjxl can; otherwise on to the end.
      if (JxlDecoderFlushImage(dec) == JXL_DEC_SUCCESS)
        done = true;
      break;
    case JXL_DEC_FULL_IMAGE:
      // The first frame is the picture (an animation's first, composited).
      done = true;
      break;
    case JXL_DEC_SUCCESS:
      // The end of the file before any frame.
      Errors.Corrupt("the file holds no frame.");
    case JXL_DEC_NEED_MORE_INPUT:
      needsMoreInput = true;
      ThrowFailure(budget, needsMoreInput);
    case JXL_DEC_ERROR:
    default:
      ThrowFailure(budget, needsMoreInput);
    }
  }

  for (int y = 0; y < out.GetHeight(); ++y) {
    PLPixel32* line = out.GetLine32(y);
    for (int x = 0; x < out.GetWidth(); ++x)
      std::swap(line[x].r, line[x].b);
  }
  if (info.alpha_bits > 0)
    out.SettleAlpha();
  if (!profile.empty()) {
    const auto colour = SrgbTransformFor(profile.data(), profile.size(),
                                         info.num_color_channels == 1 ? ColourPixels::Grey : ColourPixels::Bgra);
    if (colour)
      colour->Convert(out);
  }
  bmp.Swap(out);
  return upright;
}
