// Writes HEIC and AVIF files in memory with libheif's own encoder API (x265
// for HEVC, libaom for AV1), for the decoder and sniffing tests.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <libheif/heif.h>

// Writes the R, G, B, A of pixel (x, y).
using HeifFill = std::function<void(int x, int y, uint8_t* rgba)>;

struct HeifOptions {
  heif_compression_format codec = heif_compression_HEVC;
  bool alpha = false;
  int quality = 90;
  heif_orientation orientation = heif_orientation_normal;  // stored as irot and imir
  int thumbnailBox = 0;             // when positive, a thumbnail fitted into this square is added
  std::vector<uint8_t> iccProfile;  // the primary image's colr when not empty
  // When not 0, the nclx colr written, with BT.601's matrix and full range
  // as libheif's own default.
  int nclxPrimaries = 0;
  int nclxTransfer = 0;
};

namespace heif_fixture {

inline void Check(const heif_error& error, const char* what)
{
  if (error.code != heif_error_Ok)
    throw std::runtime_error(std::string(what) + ": " + error.message);
}

inline heif_error Append(heif_context*, const void* data, size_t size, void* userdata)
{
  auto* out = static_cast<std::vector<uint8_t>*>(userdata);
  out->insert(out->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
}

// The parts of one encoding, released whichever way the scope ends.
struct Session {
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  heif_encoding_options* options = heif_encoding_options_alloc();
  std::vector<heif_image*> images;
  std::vector<heif_image_handle*> handles;
  heif_color_profile_nclx* nclx = nullptr;
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session()
  {
    for (heif_image_handle* handle : handles)
      heif_image_handle_release(handle);
    for (heif_image* image : images)
      heif_image_release(image);
    heif_encoding_options_free(options);
    if (nclx)
      heif_nclx_color_profile_free(nclx);
    if (encoder)
      heif_encoder_release(encoder);
    heif_context_free(context);
  }

  heif_image* Image(int width, int height, bool alpha, const HeifFill& fill)
  {
    heif_image* image = nullptr;
    Check(heif_image_create(width, height, heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &image),
          "heif_image_create");
    images.push_back(image);
    Check(heif_image_add_plane(image, heif_channel_interleaved, width, height, 8), "heif_image_add_plane");
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const int channels = alpha ? 4 : 3;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        uint8_t rgba[4] = {0, 0, 0, 255};
        fill(x, y, rgba);
        for (int c = 0; c < channels; ++c)
          plane[std::size_t(y) * std::size_t(stride) + std::size_t(x * channels + c)] = rgba[c];
      }
    return image;
  }

  heif_image_handle* Encode(heif_image* image)
  {
    heif_image_handle* handle = nullptr;
    Check(heif_context_encode_image(context, image, encoder, options, &handle), "heif_context_encode_image");
    handles.push_back(handle);
    return handle;
  }

  std::vector<uint8_t> Write()
  {
    std::vector<uint8_t> bytes;
    heif_writer writer{1, Append};
    Check(heif_context_write(context, &writer, &bytes), "heif_context_write");
    return bytes;
  }
};

inline void Start(Session& session, const HeifOptions& options)
{
  Check(heif_context_get_encoder_for_format(session.context, options.codec, &session.encoder),
        "no encoder for the codec");
  Check(heif_encoder_set_lossy_quality(session.encoder, options.quality), "quality");
  if (options.codec == heif_compression_AV1)
    heif_encoder_set_parameter_integer(session.encoder, "speed", 8);  // small pictures, no need to search long
  session.options->image_orientation = options.orientation;
  if (options.nclxPrimaries != 0) {
    session.nclx = heif_nclx_color_profile_alloc();
    Check(heif_nclx_color_profile_set_color_primaries(session.nclx, uint16_t(options.nclxPrimaries)), "primaries");
    Check(heif_nclx_color_profile_set_transfer_characteristics(session.nclx, uint16_t(options.nclxTransfer)),
          "transfer characteristics");
    Check(heif_nclx_color_profile_set_matrix_coefficients(session.nclx, 6), "matrix coefficients");
    session.nclx->full_range_flag = 1;
    session.options->output_nclx_profile = session.nclx;
    // Left on, libheif writes no nclx at all (older macOS refused files with one).
    session.options->macOS_compatibility_workaround_no_nclx_profile = 0;
  }
}

}  // namespace heif_fixture

inline std::vector<uint8_t> EncodeHeif(int width, int height, const HeifOptions& options, const HeifFill& fill)
{
  heif_fixture::Session session;
  heif_fixture::Start(session, options);
  heif_image* image = session.Image(width, height, options.alpha, fill);
  // libheif writes the image's own primaries and curve, the options' matrix.
  if (session.nclx)
    heif_fixture::Check(heif_image_set_nclx_color_profile(image, session.nclx), "heif_image_set_nclx_color_profile");
  if (!options.iccProfile.empty())
    heif_fixture::Check(
      heif_image_set_raw_color_profile(image, "prof", options.iccProfile.data(), options.iccProfile.size()),
      "heif_image_set_raw_color_profile");
  heif_image_handle* primary = session.Encode(image);
  if (options.thumbnailBox > 0) {
    heif_image_handle* thumbnail = nullptr;
    heif_fixture::Check(heif_context_encode_thumbnail(session.context, image, primary, session.encoder, session.options,
                                                      options.thumbnailBox, &thumbnail),
                        "heif_context_encode_thumbnail");
    if (thumbnail)
      session.handles.push_back(thumbnail);
  }
  return session.Write();
}

// A file whose primary image is given a thumbnail that is another picture
// altogether (of its own size and fill), as a writer could get wrong.
inline std::vector<uint8_t> EncodeHeifWithForeignThumbnail(int width, int height, const HeifOptions& options,
                                                           const HeifFill& fill, int thumbnailWidth,
                                                           int thumbnailHeight, const HeifFill& thumbnailFill)
{
  heif_fixture::Session session;
  heif_fixture::Start(session, options);
  heif_image_handle* primary = session.Encode(session.Image(width, height, options.alpha, fill));
  heif_image_handle* other = session.Encode(session.Image(thumbnailWidth, thumbnailHeight, false, thumbnailFill));
  heif_fixture::Check(heif_context_set_primary_image(session.context, primary), "heif_context_set_primary_image");
  heif_fixture::Check(heif_context_assign_thumbnail(session.context, primary, other), "heif_context_assign_thumbnail");
  return session.Write();
}
