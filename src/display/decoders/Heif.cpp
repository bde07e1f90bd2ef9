// HEIF (HEIC) and AVIF through libheif, straight from memory: the primary
// image, turned and mirrored as the file's own irot and imir properties say
// (libheif applies them, and crops by clap). An EXIF orientation in the file
// is not applied on top: irot and imir are what a HEIF file rotates by, and
// writers that set both describe one turn twice.
//
// The result is 32 bits, B, G, R, A, with straight alpha as in the PNG
// decoder: a premultiplied alpha plane is undone, and the alpha flag is on
// when the image has an alpha plane. Pictures of more than 8 bits a sample
// are brought down to 8 by libheif.
//
// Limits: the primary image's size, turned and as coded, must fit a bitmap
// before anything is decoded; no image libheif makes on the way may have a
// side longer than the primary image's (libheif's own size limit, lowered
// per file); and libheif keeps its other security limits on (the number of
// items and boxes, the memory a box may claim). The coded data cannot be
// weighed against the size: a flat HEVC or AV1 picture costs next to nothing
// a block.
//
// An ICC profile in the image's colr property brings the colours to sRGB,
// and so does an nclx one of other primaries than sRGB's (Display P3, as
// phones write it; BT.2020), through a profile made of it. A thumbnail
// without either of its own takes the primary image's.
//
// A file often carries a small thumbnail of the primary image beside it. A
// reduced decode reads the smallest thumbnail that keeps each side at least
// margin times the fitted size, with the primary image's proportions; the
// primary image otherwise, and also when the thumbnail cannot be read.
#include "display/decoders/Decoders.h"

#include "display/ColourProfile.h"
#include "display/decoders/ByteCursor.h"
#include "display/decoders/FormatErrors.h"
#include "display/plbmp.h"
#include "display/plfilter.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <libheif/heif.h>

namespace {

constexpr FormatErrors HeifErrors("HEIF");
constexpr FormatErrors AvifErrors("AVIF");
// The largest block a codec pads its coded pictures to: HEVC's coding tree
// unit is at most 64 pixels square, AV1's superblock 128.
constexpr int LargestCodedBlock = 128;

// A file cut short inside a box is refused by libheif for what is missing
// ("No 'meta' box"); when one of the top-level boxes runs past the end of
// the data, the file is called truncated instead.
void ThrowIfCutShort(const FormatErrors& errors, const uint8_t* data, std::size_t size)
{
  ByteCursor boxes(data, size, errors.Format());
  while (!boxes.AtEnd()) {
    uint64_t boxSize = boxes.U32BE();
    const uint8_t* type = boxes.Take(4);
    uint64_t header = 8;
    if (boxSize == 1) {
      const uint64_t high = boxes.U32BE();
      boxSize = high << 32 | boxes.U32BE();
      header = 16;
    }
    // A box to the end of the file, one shorter than its header or of a
    // type no writer would name is damage, not a file cut short.
    const bool named = std::all_of(type, type + 4, [](uint8_t c) { return c >= 0x20 && c < 0x7F; });
    if (boxSize == 0 || boxSize < header || !named)
      return;
    if (boxSize - header > boxes.Remaining())
      boxes.Truncated("the file ends inside its '" + std::string(type, type + 4) + "' box.");
    boxes.Skip(std::size_t(boxSize - header));
  }
}

// Turns libheif's failures into ours.
class Failures {
public:
  Failures(const FormatErrors& errors, const uint8_t* data, std::size_t size)
    : m_Errors(errors), m_Data(data), m_Size(size)
  {
  }

  const FormatErrors& Errors() const { return m_Errors; }

  void Check(const heif_error& error) const
  {
    if (error.code != heif_error_Ok)
      Throw(error);
  }

  [[noreturn]] void Throw(const heif_error& error) const
  {
    // libheif's messages end in a full stop, a line feed or nothing.
    std::string what = error.message ? error.message : "";
    while (!what.empty() && (what.back() == '.' || std::isspace(static_cast<unsigned char>(what.back()))))
      what.pop_back();
    what = what.empty() ? "damaged data." : what + ".";
    switch (error.code) {
    case heif_error_Invalid_input:
      if (error.subcode == heif_suberror_End_of_data)
        m_Errors.Truncated(what);
      ThrowIfCutShort(m_Errors, m_Data, m_Size);
      m_Errors.Corrupt(what);
    case heif_error_Unsupported_filetype:
    case heif_error_Unsupported_feature:
      m_Errors.Unsupported(what);
    case heif_error_Memory_allocation_error:
      m_Errors.OutOfMemory(what);
    default:
      m_Errors.Corrupt(what);
    }
  }

private:
  const FormatErrors& m_Errors;
  const uint8_t* m_Data;
  std::size_t m_Size;
};

// libheif counts its users; ours stays for the life of the process, so that
// the codecs are registered once and not per picture.
void InitLibheifOnce()
{
  static const bool initialised = [] {
    heif_init(nullptr);
    return true;
  }();
  (void)initialised;
}

struct ContextFree {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
  void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
  void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsFree {
  void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
using Handle = std::unique_ptr<heif_image_handle, HandleRelease>;

PLSize SizeOf(const heif_image_handle* handle)
{
  return {heif_image_handle_get_width(handle), heif_image_handle_get_height(handle)};
}

bool Fits(PLSize size)
{
  return size.width > 0 && size.height > 0 && PLBmp::Fits(uint64_t(size.width), uint64_t(size.height), 32);
}

// The smallest thumbnail of the primary image that the wish can use, or none.
Handle ThumbnailFor(const heif_image_handle* primary, PLSize full, const PLReduceWish& wish)
{
  const int count = heif_image_handle_get_number_of_thumbnails(primary);
  if (count <= 0)
    return {};
  std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
  ids.resize(std::size_t(heif_image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), count)));
  const PLSize fitted = wish.stretch ? wish.box : PLFitSize(full, wish.box);
  const int64_t margin = wish.margin > 1 ? wish.margin : 1;
  Handle best;
  int64_t bestArea = 0;
  for (const heif_item_id id : ids) {
    heif_image_handle* raw = nullptr;
    if (heif_image_handle_get_thumbnail(primary, id, &raw).code != heif_error_Ok)
      continue;
    Handle thumbnail(raw);
    const PLSize size = SizeOf(thumbnail.get());
    const int64_t w = size.width, h = size.height;
    // A thumbnail of other proportions (cut differently, or not turned as
    // the primary image is) would show another picture.
    const bool sameShape = std::llabs(w * full.height - h * full.width) <= std::max(full.width, full.height);
    const bool largeEnough = w >= margin * fitted.width && h >= margin * fitted.height;
    if (!sameShape || !largeEnough || w >= full.width || !Fits(size))
      continue;
    if (!best || w * h < bestArea) {
      best = std::move(thumbnail);
      bestArea = w * h;
    }
  }
  return best;
}

struct NclxFree {
  void operator()(heif_color_profile_nclx* nclx) const { heif_nclx_color_profile_free(nclx); }
};

// The image's colours as an ICC profile: its own, or one made of its nclx
// description (empty when that is sRGB's or cannot be shown that way); none
// when the image says nothing of its colours or its profile cannot be read.
std::optional<std::vector<uint8_t>> ProfileOf(const heif_image_handle* handle)
{
  const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
  if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
    std::vector<uint8_t> profile(heif_image_handle_get_raw_color_profile_size(handle));
    if (profile.empty() || heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok)
      return std::nullopt;
    return profile;
  }
  heif_color_profile_nclx* raw = nullptr;
  if (heif_image_handle_get_nclx_color_profile(handle, &raw).code != heif_error_Ok || !raw)
    return std::nullopt;
  const std::unique_ptr<heif_color_profile_nclx, NclxFree> nclx(raw);
  return RgbProfileForCodePoints(nclx->color_primaries, nclx->transfer_characteristics);
}

// Decodes one image of the file, turned as the file says, into the bitmap;
// profile is the one to take when the image has none of its own.
void DecodeImage(const Failures& failures, const heif_image_handle* handle, PLBmp& bmp,
                 const std::optional<std::vector<uint8_t>>& fallbackProfile)
{
  const FormatErrors& errors = failures.Errors();
  const std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
  if (!options)
    errors.OutOfMemory();
  options->convert_hdr_to_8bit = 1;
  const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
  heif_image* raw = nullptr;
  failures.Check(heif_decode_image(handle, &raw, heif_colorspace_RGB,
                                   alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get()));
  const std::unique_ptr<heif_image, ImageRelease> image(raw);
  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
  const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
  const int channels = alpha ? 4 : 3;
  if (!plane || width <= 0 || height <= 0 || stride < width * channels)
    errors.Corrupt("the decoded picture has no pixels.");
  if (!Fits({width, height}))
    PLBmp::ThrowOutOfMemory();

  bmp.Create(width, height, 32);
  const bool premultiplied = alpha && heif_image_handle_is_premultiplied_alpha(handle) != 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t* from = plane + std::size_t(y) * std::size_t(stride);
    PLPixel32* to = bmp.GetLine32(y);
    for (int x = 0; x < width; ++x, from += channels) {
      to[x] = PLPixel32{from[2], from[1], from[0], alpha ? from[3] : uint8_t(255)};
      if (premultiplied)
        PLUnpremultiply(to[x]);
    }
  }
  bmp.SetHasAlpha(alpha);
  std::optional<std::vector<uint8_t>> profile = ProfileOf(handle);
  if (!profile)
    profile = fallbackProfile;
  if (profile)
    ConvertToSrgb(bmp, profile->data(), profile->size(), false);
}

PLSize Decode(const FormatErrors& errors, const uint8_t* data, std::size_t size, PLBmp& bmp,
              const std::optional<PLReduceWish>& wish)
{
  const Failures failures(errors, data, size);
  if (size < 16 || std::memcmp(data + 4, "ftyp", 4) != 0)
    errors.WrongSignature("not a HEIF file.");
  InitLibheifOnce();
  const std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
  if (!context)
    errors.OutOfMemory();
  // The thumbnails already decode on a pool of workers; libheif would start
  // threads of its own for the tiles of a grid image.
  heif_context_set_max_decoding_threads(context.get(), 0);
  failures.Check(heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr));
  heif_image_handle* raw = nullptr;
  failures.Check(heif_context_get_primary_image_handle(context.get(), &raw));
  const Handle primary(raw);
  const PLSize full = SizeOf(primary.get());
  const PLSize coded{heif_image_handle_get_ispe_width(primary.get()), heif_image_handle_get_ispe_height(primary.get())};
  if (full.width <= 0 || full.height <= 0)
    errors.Corrupt("the picture has no size.");
  // The coded picture, before turning and cropping, must fit as well: libheif
  // makes it whole before it crops.
  if (!Fits(full) || (coded.width > 0 && coded.height > 0 && !Fits(coded)))
    PLBmp::ThrowOutOfMemory();
  // libheif makes the canvas of a grid or an overlay image as large as the
  // image's own description says, which a file can set far beyond the size
  // it gives the image (a kilobyte made it allocate 2.6 GB); no image it
  // decodes may have a side longer than the primary image's, give or take
  // the padding of its coded picture up to whole blocks (a 16 x 8 picture
  // comes out of x265 as 64 x 64).
  const int longest = std::max({full.width, full.height, coded.width, coded.height});
  heif_context_set_maximum_image_size_limit(context.get(), (longest / LargestCodedBlock + 1) * LargestCodedBlock);

  if (wish) {
    if (const Handle thumbnail = ThumbnailFor(primary.get(), full, *wish)) {
      try {
        DecodeImage(failures, thumbnail.get(), bmp, ProfileOf(primary.get()));
        if (bmp.GetWidth() <= full.width && bmp.GetHeight() <= full.height)
          return full;
      } catch (const PLTextException&) {
        // A damaged thumbnail does not hide a good picture.
      }
    }
  }
  DecodeImage(failures, primary.get(), bmp, std::nullopt);
  // Should the pixels disagree with the size the file gave, the pixels win.
  return bmp.GetSize();
}

}  // namespace

PLSize DecodeHeif(const uint8_t* data, std::size_t size, PLBmp& bmp, const std::optional<PLReduceWish>& wish)
{
  return Decode(HeifErrors, data, size, bmp, wish);
}

PLSize DecodeAvif(const uint8_t* data, std::size_t size, PLBmp& bmp, const std::optional<PLReduceWish>& wish)
{
  return Decode(AvifErrors, data, size, bmp, wish);
}
