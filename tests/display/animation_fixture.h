// Animations written in memory with each format's own library, for the
// frame sources' tests: GIF with giflib's encoder, APNG assembled from
// frames libpng wrote, WebP with libwebpmux, JPEG XL with libjxl's encoder
// and AVIF sequences with libavif's. Each frame says where it stands, how
// long it shows and how it is disposed of and blended, in the format's own
// terms.
#pragma once

#include "display/frames/FrameSource.h"
#include "display/plbmp.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "gif_animation_fixture.h"

#include <avif/avif.h>
#include <jxl/encode.h>
#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

// R, G, B, A of pixel (x, y) of a frame's own rectangle.
using FrameFill = std::function<void(int x, int y, uint8_t* rgba)>;

// The same colour everywhere. The values are captured by copy, so the fill can be kept after this
// call returns.
inline FrameFill Solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
{
  return [=](int, int, uint8_t* p) {
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
  };
}

// Every frame of one loop of the source, as it comes.
struct ShownFrame {
  std::shared_ptr<PLBmp> bitmap;
  int delayMs = 0;
};
// Collects frames until the source says there are no more. The cap ends the loop for a source that
// never says so.
inline std::vector<ShownFrame> OneLoop(FrameSource& source, int most = 1000)
{
  std::vector<ShownFrame> frames;
  for (int i = 0; i < most; ++i) {
    // A new bitmap for each pass, as the earlier ones are kept in the result and must not be drawn
    // over.
    auto bitmap = std::make_shared<PLBmp>();
    // Starts at -1, so a source that leaves the delay unset shows up in the test.
    int delay = -1;
    if (!source.Next(*bitmap, delay))
      break;
    frames.push_back({bitmap, delay});
  }
  return frames;
}

// ---- APNG -------------------------------------------------------------

struct ApngFrame {
  // The delay is a fraction of a second: 5 / 100 is 50 ms. The numbers for dispose and blend go
  // into the file as they are.
  int x = 0, y = 0, width = 0, height = 0;
  int delayNum = 0, delayDen = 100;
  int dispose = 0, blend = 0;
  FrameFill fill;
};
struct ApngAnimation {
  int width = 0, height = 0;
  // Zero plays means repeating without end.
  uint32_t plays = 0;
  // A value other than 0 lets a test write a count that disagrees with the frames that follow.
  uint32_t declaredFrames = 0;  // 0: the number of frames
  bool firstIsStill = true;     // the first frame's data is IDAT
  FrameFill still;              // firstIsStill false: the hidden still picture
  std::vector<ApngFrame> frames;
};

namespace animation_fixture {

// The pointer is the vector WritePng handed to png_set_write_fn.
inline void WriteToVector(png_structp png, png_bytep data, png_size_t length)
{
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// A vector needs no flushing, but with no function given libpng would fall back on its own, which
// takes the pointer for a FILE.
inline void FlushNothing(png_structp) {}

// An RGBA PNG file of the fill, written by libpng.
inline std::vector<uint8_t> WritePng(int width, int height, const FrameFill& fill)
{
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this point, where it is turned into an exception
  // after the structs are freed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("libpng failed");
  }
  png_set_write_fn(png, &out, WriteToVector, FlushNothing);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(std::size_t(width) * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      fill(x, y, &row[std::size_t(x) * 4]);
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Each byte is widened before it is shifted; as an int, a first byte of 128 or more would overflow
// at 24 bits.
inline uint32_t Be32(const uint8_t* p)
{
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
// Highest byte first, as PNG wants its numbers. The shift has to be signed, since the loop ends
// when it drops below zero.
inline void Put32(std::vector<uint8_t>& out, uint32_t v)
{
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(uint8_t(v >> shift));
}
inline void Put16(std::vector<uint8_t>& out, uint16_t v)
{
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}
// The length counts the data alone, while the checksum covers the type as well. So the place of
// the type is remembered and four bytes are added to the size: an empty IEND has length 0 and a
// checksum over its four letters.
inline void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
{
  Put32(out, uint32_t(data.size()));
  const std::size_t at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  Put32(out, uint32_t(crc32(crc32(0, nullptr, 0), out.data() + at, uInt(data.size() + 4))));
}
// The content of the IDAT chunks of a PNG file, joined.
inline std::vector<uint8_t> ImageData(const std::vector<uint8_t>& png)
{
  std::vector<uint8_t> data;
  // Starts after the eight bytes of the signature. A chunk takes 12 bytes beside its data, for
  // length, type and checksum: IHDR with 13 bytes of data leads from 8 to 33. Lengths are taken as
  // stated, so the input has to be a complete PNG.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = Be32(&png[at]);
    if (std::memcmp(&png[at + 4], "IDAT", 4) == 0)
      data.insert(data.end(), png.begin() + long(at + 8), png.begin() + long(at + 8 + length));
    at += 12 + length;
  }
  return data;
}

}  // namespace animation_fixture

// Each frame is first written as a PNG of its own, then its compressed data is moved into the
// animation. That works because both use the same pixel format, 8-bit RGBA without interlacing.
inline std::vector<uint8_t> EncodeApng(const ApngAnimation& a)
{
  using namespace animation_fixture;
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> header;
  Put32(header, uint32_t(a.width));
  Put32(header, uint32_t(a.height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, not interlaced
  PutChunk(out, "IHDR", header);
  std::vector<uint8_t> control;
  Put32(control, a.declaredFrames ? a.declaredFrames : uint32_t(a.frames.size()));
  Put32(control, a.plays);
  PutChunk(out, "acTL", control);
  // One count runs through the fcTL and fdAT chunks together, without gaps; IDAT has no number.
  // Two frames with the first as the still give fcTL 0, IDAT, fcTL 1, fdAT 2.
  uint32_t sequence = 0;
  const auto frameControl = [&](const ApngFrame& f) {
    std::vector<uint8_t> fc;
    Put32(fc, sequence++);
    Put32(fc, uint32_t(f.width));
    Put32(fc, uint32_t(f.height));
    Put32(fc, uint32_t(f.x));
    Put32(fc, uint32_t(f.y));
    Put16(fc, uint16_t(f.delayNum));
    Put16(fc, uint16_t(f.delayDen));
    fc.push_back(uint8_t(f.dispose));
    fc.push_back(uint8_t(f.blend));
    PutChunk(out, "fcTL", fc);
  };
  for (std::size_t i = 0; i < a.frames.size(); ++i) {
    const ApngFrame& f = a.frames[i];
    const std::vector<uint8_t> data = ImageData(WritePng(f.width, f.height, f.fill));
    // An IDAT with no fcTL before it is not part of the animation: viewers that know APNG pass it
    // over, others show it. The numbering is untouched, so the first frame still gets 0.
    if (i == 0 && !a.firstIsStill)
      PutChunk(out, "IDAT", ImageData(WritePng(a.width, a.height, a.still)));
    frameControl(f);
    // The fcTL just written makes this IDAT the first frame as well as the still, so that frame
    // has to cover the whole canvas.
    if (i == 0 && a.firstIsStill) {
      PutChunk(out, "IDAT", data);
    } else {
      // The same data as an IDAT would hold, with the sequence number in front.
      std::vector<uint8_t> fd;
      Put32(fd, sequence++);
      fd.insert(fd.end(), data.begin(), data.end());
      PutChunk(out, "fdAT", fd);
    }
  }
  PutChunk(out, "IEND", {});
  return out;
}

// ---- WebP -------------------------------------------------------------

struct WebpAnimFrame {
  // WebP stores offsets halved, so an odd one cannot be kept.
  int x = 0, y = 0, width = 0, height = 0;  // even offsets
  int durationMs = 100;
  bool blend = true;  // alpha-blended onto the canvas, or replacing it
  bool disposeToBackground = false;
  FrameFill fill;
};

inline std::vector<uint8_t> EncodeWebpStill(int width, int height, const FrameFill& fill)
{
  WebPPicture picture;
  WebPPictureInit(&picture);
  // Keeps the pixels as ARGB instead of converting them to YUV, which would lose colour.
  picture.use_argb = 1;
  picture.width = width;
  picture.height = height;
  std::vector<uint8_t> rgba(std::size_t(width) * std::size_t(height) * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      fill(x, y, &rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4]);
  WebPPictureImportRGBA(&picture, rgba.data(), width * 4);
  WebPConfig config;
  WebPConfigInit(&config);
  // Lossless keeps the visible pixels, and exact keeps the colour under fully transparent ones,
  // which the encoder may otherwise change. Tests can thus compare exact values.
  config.lossless = 1;
  config.exact = 1;
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  // The result is looked at only after picture and writer are freed, so the exception leaks
  // nothing. The bytes are copied out before the writer's memory goes.
  const int ok = WebPEncode(&config, &picture);
  WebPPictureFree(&picture);
  std::vector<uint8_t> bytes(writer.mem, writer.mem + writer.size);
  WebPMemoryWriterClear(&writer);
  if (!ok)
    throw std::runtime_error("WebPEncode failed");
  return bytes;
}

// Assembled frame by frame with libwebpmux, each placed, timed, blended and
// disposed of as given.
inline std::vector<uint8_t> EncodeWebpFrames(int width, int height, int loops, const std::vector<WebpAnimFrame>& frames)
{
  WebPMux* mux = WebPMuxNew();
  // After the first failure the later steps are skipped, but the clean-up at the end still runs
  // before the exception.
  bool ok = WebPMuxSetCanvasSize(mux, width, height) == WEBP_MUX_OK;
  WebPMuxAnimParams params{0, loops};
  ok = ok && WebPMuxSetAnimationParams(mux, &params) == WEBP_MUX_OK;
  for (const WebpAnimFrame& f : frames) {
    const std::vector<uint8_t> still = EncodeWebpStill(f.width, f.height, f.fill);
    WebPMuxFrameInfo info{};
    info.bitstream = {still.data(), still.size()};
    info.x_offset = f.x;
    info.y_offset = f.y;
    info.duration = f.durationMs;
    info.id = WEBP_CHUNK_ANMF;
    info.dispose_method = f.disposeToBackground ? WEBP_MUX_DISPOSE_BACKGROUND : WEBP_MUX_DISPOSE_NONE;
    info.blend_method = f.blend ? WEBP_MUX_BLEND : WEBP_MUX_NO_BLEND;
    // The 1 makes the mux copy the bitstream, which is needed because still is gone at the end of
    // this pass.
    ok = ok && WebPMuxPushFrame(mux, &info, 1) == WEBP_MUX_OK;
  }
  WebPData data;
  // Sets the data to empty, so that copying and clearing it also work when assembling was skipped
  // or failed.
  WebPDataInit(&data);
  ok = ok && WebPMuxAssemble(mux, &data) == WEBP_MUX_OK;
  std::vector<uint8_t> bytes(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPMuxDelete(mux);
  if (!ok)
    throw std::runtime_error("WebPMux failed");
  return bytes;
}

// ---- JPEG XL ----------------------------------------------------------

struct JxlAnimFrame {
  int x = 0, y = 0, width = 0, height = 0;  // a crop when smaller than the canvas
  uint32_t ticks = 1;                       // duration in ticks
  JxlBlendMode blend = JXL_BLEND_REPLACE;
  FrameFill fill;
};

inline std::vector<uint8_t> EncodeJxlAnimation(int width, int height, uint32_t tpsNum, uint32_t tpsDen, uint32_t loops,
                                               const std::vector<JxlAnimFrame>& frames)
{
  JxlEncoder* enc = JxlEncoderCreate(nullptr);
  // Every failure after this goes through here, so the encoder is destroyed before the exception
  // leaves.
  const auto fail = [enc](const char* what) {
    JxlEncoderDestroy(enc);
    throw std::runtime_error(what);
  };
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = uint32_t(width);
  info.ysize = uint32_t(height);
  info.bits_per_sample = 8;
  info.num_color_channels = 3;
  info.num_extra_channels = 1;
  info.alpha_bits = 8;
  // Needed for lossless frames: otherwise the encoder converts the pixels to its own colour space.
  info.uses_original_profile = JXL_TRUE;
  info.have_animation = JXL_TRUE;
  // Ticks in a second, as a fraction. With 100 / 1 a frame of 10 ticks shows for 100 ms.
  info.animation.tps_numerator = tpsNum;
  info.animation.tps_denominator = tpsDen;
  info.animation.num_loops = loops;
  if (JxlEncoderSetBasicInfo(enc, &info) != JXL_ENC_SUCCESS)
    fail("basic info");
  JxlColorEncoding srgb;
  JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
  if (JxlEncoderSetColorEncoding(enc, &srgb) != JXL_ENC_SUCCESS)
    fail("colour encoding");
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const JxlAnimFrame& f = frames[i];
    // The settings belong to the encoder and go with it, so nothing frees them here.
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
    JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 3);
    JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    JxlFrameHeader header;
    JxlEncoderInitFrameHeader(&header);
    header.duration = f.ticks;
    // A frame counts as a crop as soon as its place or size differs from the canvas.
    const bool crop = f.x != 0 || f.y != 0 || f.width != width || f.height != height;
    header.layer_info.have_crop = crop ? JXL_TRUE : JXL_FALSE;
    header.layer_info.crop_x0 = f.x;
    header.layer_info.crop_y0 = f.y;
    header.layer_info.xsize = uint32_t(f.width);
    header.layer_info.ysize = uint32_t(f.height);
    // Each frame is kept in slot 1 and the next is laid on it: a frame of
    // a nonzero duration in slot 0 would be forgotten.
    header.layer_info.blend_info.blendmode = f.blend;
    header.layer_info.blend_info.source = 1;
    header.layer_info.blend_info.alpha = 0;
    header.layer_info.save_as_reference = 1;
    if (JxlEncoderSetFrameHeader(settings, &header) != JXL_ENC_SUCCESS)
      fail("frame header");
    // Alpha is an extra channel with blending of its own. It gets the same mode and source as the
    // colours; left at its default it would not follow them.
    JxlBlendInfo alphaBlend;
    JxlEncoderInitBlendInfo(&alphaBlend);
    alphaBlend.blendmode = f.blend;
    alphaBlend.source = 1;
    JxlEncoderSetExtraChannelBlendInfo(settings, 0, &alphaBlend);
    std::vector<uint8_t> rgba(std::size_t(f.width) * std::size_t(f.height) * 4);
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x)
        f.fill(x, y, &rgba[(std::size_t(y) * std::size_t(f.width) + std::size_t(x)) * 4]);
    const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    if (JxlEncoderAddImageFrame(settings, &format, rgba.data(), rgba.size()) != JXL_ENC_SUCCESS)
      fail("frame");
  }
  // Tells the encoder that no more frames come. Until then it cannot finish the last one, and the
  // loop below would not reach success.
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
    // Measured before the resize, which may move the buffer and leave next pointing at freed
    // memory. A full 4096 bytes become 8192, with next at 4096 and 4096 bytes available.
    const std::size_t used = std::size_t(next - out.data());
    out.resize(out.size() * 2);
    next = out.data() + used;
    avail = out.size() - used;
  }
  // Cuts off the unused end that the doubling left.
  out.resize(std::size_t(next - out.data()));
  JxlEncoderDestroy(enc);
  return out;
}

// ---- AVIF -------------------------------------------------------------

struct AvifAnimFrame {
  // With a timescale of 10, a duration of 1 is 100 ms.
  uint64_t duration = 1;  // in the timescale's units
  FrameFill fill;
};

inline std::vector<uint8_t> EncodeAvifSequence(int width, int height, uint64_t timescale,
                                               const std::vector<AvifAnimFrame>& frames)
{
  avifEncoder* encoder = avifEncoderCreate();
  encoder->timescale = timescale;
  encoder->speed = AVIF_SPEED_FASTEST;
  encoder->maxThreads = 1;
  // On a scale from 0, the best, to 63. The result is close but not exact, so colours read back
  // from it need some tolerance.
  encoder->minQuantizer = 0;
  encoder->maxQuantizer = 10;
  bool ok = true;
  for (const AvifAnimFrame& f : frames) {
    // Colour is kept at full resolution, so a sharp edge between two fills does not smear into its
    // neighbours.
    avifImage* image = avifImageCreate(uint32_t(width), uint32_t(height), 8, AVIF_PIXEL_FORMAT_YUV444);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.depth = 8;
    avifRGBImageAllocatePixels(&rgb);
    // Rows are placed by rowBytes, the library's own row length, rather than by the width.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        f.fill(x, y, rgb.pixels + std::size_t(y) * rgb.rowBytes + std::size_t(x) * 4);
    ok = ok && avifImageRGBToYUV(image, &rgb) == AVIF_RESULT_OK;
    // The flag has a lone frame written as a still picture; several frames make a sequence.
    ok = ok && avifEncoderAddImage(encoder, image, f.duration,
                                   frames.size() == 1 ? AVIF_ADD_IMAGE_FLAG_SINGLE : AVIF_ADD_IMAGE_FLAG_NONE) ==
                 AVIF_RESULT_OK;
    avifRGBImageFreePixels(&rgb);
    avifImageDestroy(image);
  }
  // Starts empty, so that copying and freeing it are harmless if an earlier step failed and
  // nothing was written.
  avifRWData output = AVIF_DATA_EMPTY;
  ok = ok && avifEncoderFinish(encoder, &output) == AVIF_RESULT_OK;
  std::vector<uint8_t> bytes(output.data, output.data + output.size);
  avifRWDataFree(&output);
  avifEncoderDestroy(encoder);
  if (!ok)
    throw std::runtime_error("libavif could not encode");
  return bytes;
}
