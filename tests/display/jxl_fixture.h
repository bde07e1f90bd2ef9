// Writes JPEG XL files in memory with libjxl's own encoder, for the decoder
// tests: lossless for exact comparison, lossy for the reduced decode, bare
// codestream or container, with an orientation and an alpha channel.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include <jxl/encode.h>

struct JxlOptions {
  bool container = false;
  bool lossless = true;
  bool alpha = false;
  int orientation = 1;       // as stored in the header, 1 to 8
  float distance = 1.0f;     // lossy only; 0 would be lossless
  std::vector<uint8_t> icc;  // the picture's own profile when not empty (lossless only)
};

// samples: R, G, B (and A) of one pixel.
using JxlFill = std::function<void(int x, int y, uint8_t* samples)>;

inline std::vector<uint8_t> EncodeJxl(int width, int height, const JxlOptions& options, const JxlFill& fill)
{
  JxlEncoder* enc = JxlEncoderCreate(nullptr);
  const auto fail = [enc](const char* what) {
    JxlEncoderDestroy(enc);
    throw std::runtime_error(what);
  };
  if (JxlEncoderUseContainer(enc, options.container ? JXL_TRUE : JXL_FALSE) != JXL_ENC_SUCCESS)
    fail("container");
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = uint32_t(width);
  info.ysize = uint32_t(height);
  info.bits_per_sample = 8;
  info.num_color_channels = 3;
  info.num_extra_channels = options.alpha ? 1 : 0;
  info.alpha_bits = options.alpha ? 8 : 0;
  info.orientation = JxlOrientation(options.orientation);
  info.uses_original_profile = options.lossless ? JXL_TRUE : JXL_FALSE;
  if (JxlEncoderSetBasicInfo(enc, &info) != JXL_ENC_SUCCESS)
    fail("basic info");
  if (options.icc.empty()) {
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
    if (JxlEncoderSetColorEncoding(enc, &srgb) != JXL_ENC_SUCCESS)
      fail("colour encoding");
  } else if (JxlEncoderSetICCProfile(enc, options.icc.data(), options.icc.size()) != JXL_ENC_SUCCESS) {
    fail("ICC profile");
  }
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
  // The quickest effort: the fixtures need the format, not its best size.
  JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 3);
  if (options.lossless)
    JxlEncoderSetFrameLossless(settings, JXL_TRUE);
  else
    JxlEncoderSetFrameDistance(settings, options.distance);

  const int channels = options.alpha ? 4 : 3;
  std::vector<uint8_t> pixels(std::size_t(width) * std::size_t(height) * std::size_t(channels));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t samples[4] = {0, 0, 0, 255};
      fill(x, y, samples);
      for (int c = 0; c < channels; ++c)
        pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * std::size_t(channels) + std::size_t(c)] =
          samples[c];
    }
  const JxlPixelFormat format{uint32_t(channels), JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  if (JxlEncoderAddImageFrame(settings, &format, pixels.data(), pixels.size()) != JXL_ENC_SUCCESS)
    fail("frame");
  JxlEncoderCloseInput(enc);

  std::vector<uint8_t> out(4096);
  uint8_t* next = out.data();
  std::size_t avail = out.size();
  for (;;) {
    const JxlEncoderStatus status = JxlEncoderProcessOutput(enc, &next, &avail);
    if (status == JXL_ENC_SUCCESS)
      break;
    if (status != JXL_ENC_NEED_MORE_OUTPUT)
      fail("encode");
    const std::size_t used = std::size_t(next - out.data());
    out.resize(out.size() * 2);
    next = out.data() + used;
    avail = out.size() - used;
  }
  out.resize(std::size_t(next - out.data()));
  JxlEncoderDestroy(enc);
  return out;
}
