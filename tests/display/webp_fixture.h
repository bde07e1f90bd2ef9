// Writes WebP files in memory with libwebp's own encoders (still pictures
// with WebPEncode, animations with WebPAnimEncoder), for the decoder and
// sniffing tests.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include <webp/encode.h>
#include <webp/mux.h>

// Writes the R, G, B, A of pixel (x, y).
using RgbaFill = std::function<void(int x, int y, uint8_t* rgba)>;

struct WebpOptions {
  bool lossless = false;
  bool alpha = false;  // without it the fill's alpha is ignored
  float quality = 90;
};

namespace webp_fixture {

inline std::vector<uint8_t> Pixels(int width, int height, const RgbaFill& fill)
{
  std::vector<uint8_t> rgba(std::size_t(width) * std::size_t(height) * 4, 255);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      fill(x, y, &rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4]);
  return rgba;
}

// A picture holding the pixels, owned for the length of a scope.
class Picture {
public:
  Picture(int width, int height, const RgbaFill& fill, bool alpha)
  {
    if (!WebPPictureInit(&m_Picture))
      throw std::runtime_error("libwebp version mismatch");
    m_Picture.use_argb = 1;
    m_Picture.width = width;
    m_Picture.height = height;
    const std::vector<uint8_t> rgba = Pixels(width, height, fill);
    const int ok = alpha ? WebPPictureImportRGBA(&m_Picture, rgba.data(), width * 4)
                         : WebPPictureImportRGBX(&m_Picture, rgba.data(), width * 4);
    if (!ok)
      throw std::runtime_error("WebPPictureImport failed");
  }
  ~Picture() { WebPPictureFree(&m_Picture); }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  WebPPicture* Get() { return &m_Picture; }

private:
  WebPPicture m_Picture{};
};

inline WebPConfig Config(const WebpOptions& options)
{
  WebPConfig config;
  if (!WebPConfigInit(&config))
    throw std::runtime_error("libwebp version mismatch");
  config.lossless = options.lossless ? 1 : 0;
  config.quality = options.quality;
  config.exact = 1;  // keep the colour under transparent pixels as written
  return config;
}

}  // namespace webp_fixture

inline std::vector<uint8_t> EncodeWebp(int width, int height, const WebpOptions& options, const RgbaFill& fill)
{
  webp_fixture::Picture picture(width, height, fill, options.alpha);
  const WebPConfig config = webp_fixture::Config(options);
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.Get()->writer = WebPMemoryWrite;
  picture.Get()->custom_ptr = &writer;
  const int ok = WebPEncode(&config, picture.Get());
  std::vector<uint8_t> bytes(writer.mem, writer.mem + writer.size);
  WebPMemoryWriterClear(&writer);
  if (!ok)
    throw std::runtime_error("WebPEncode failed");
  return bytes;
}

// An animation of canvas size, one frame per fill, each covering the canvas
// (the encoder keeps of each only the part that changes).
inline std::vector<uint8_t> EncodeWebpAnimation(int width, int height, const WebpOptions& options,
                                                const std::vector<RgbaFill>& frames)
{
  WebPAnimEncoderOptions animOptions;
  if (!WebPAnimEncoderOptionsInit(&animOptions))
    throw std::runtime_error("libwebpmux version mismatch");
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(width, height, &animOptions);
  if (!encoder)
    throw std::runtime_error("WebPAnimEncoderNew failed");
  const WebPConfig config = webp_fixture::Config(options);
  bool ok = true;
  int timestamp = 0;
  for (const RgbaFill& fill : frames) {
    webp_fixture::Picture picture(width, height, fill, true);
    ok = ok && WebPAnimEncoderAdd(encoder, picture.Get(), timestamp, &config);
    timestamp += 100;
  }
  ok = ok && WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
  WebPData data;
  WebPDataInit(&data);
  ok = ok && WebPAnimEncoderAssemble(encoder, &data);
  std::vector<uint8_t> bytes(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  if (!ok)
    throw std::runtime_error("WebPAnimEncoder failed");
  return bytes;
}

// A frame of an animation put together by hand: a still WebP file and where
// it stands on the canvas (even offsets, as the format stores them halved).
struct WebpFrame {
  std::vector<uint8_t> still;
  int x = 0, y = 0;
};

// An animation assembled with libwebpmux from frames placed as given, for
// layouts WebPAnimEncoder would not choose (a first frame smaller than the
// canvas).
inline std::vector<uint8_t> MuxWebpAnimation(int width, int height, const std::vector<WebpFrame>& frames)
{
  WebPMux* mux = WebPMuxNew();
  if (!mux)
    throw std::runtime_error("WebPMuxNew failed");
  bool ok = WebPMuxSetCanvasSize(mux, width, height) == WEBP_MUX_OK;
  WebPMuxAnimParams params{0, 0};  // transparent black background, loop for ever
  ok = ok && WebPMuxSetAnimationParams(mux, &params) == WEBP_MUX_OK;
  for (const WebpFrame& frame : frames) {
    WebPMuxFrameInfo info{};
    info.bitstream = {frame.still.data(), frame.still.size()};
    info.x_offset = frame.x;
    info.y_offset = frame.y;
    info.duration = 100;
    info.id = WEBP_CHUNK_ANMF;
    info.dispose_method = WEBP_MUX_DISPOSE_NONE;
    info.blend_method = WEBP_MUX_BLEND;
    ok = ok && WebPMuxPushFrame(mux, &info, 1) == WEBP_MUX_OK;
  }
  WebPData data;
  WebPDataInit(&data);
  ok = ok && WebPMuxAssemble(mux, &data) == WEBP_MUX_OK;
  std::vector<uint8_t> bytes(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPMuxDelete(mux);
  if (!ok)
    throw std::runtime_error("WebPMux failed");
  return bytes;
}
