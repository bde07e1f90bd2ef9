#include "display/frames/FrameSource.h"

#include <cstring>

void FrameSource::CopyCanvas(const PLBmp& canvas, PLBmp& frame)
{
  if (frame.GetSize() != canvas.GetSize() || frame.GetBitsPerPixel() != 32)
    frame.Create(canvas.GetWidth(), canvas.GetHeight(), 32);
  std::memcpy(frame.GetBits(), canvas.GetBits(),
              std::size_t(canvas.GetBytesPerLine()) * std::size_t(canvas.GetHeight()));
  frame.SetHasAlpha(canvas.HasAlpha());
}

int ShownDelay(int delayMs)
{
  return delayMs <= 10 ? 100 : delayMs;
}

bool MayBeAnimation(const uint8_t* data, std::size_t size)
{
  switch (PLSniffFormat(data, size)) {
  case PLPictureFormat::Gif:
  case PLPictureFormat::Png:
  case PLPictureFormat::Webp:
  case PLPictureFormat::Avif:
  case PLPictureFormat::Jxl:
    return true;
  default:
    return false;
  }
}

std::unique_ptr<FrameSource> OpenFrames(std::vector<uint8_t> data)
{
  switch (PLSniffFormat(data.data(), data.size())) {
  case PLPictureFormat::Gif:
    return OpenGifFrames(std::move(data));
  case PLPictureFormat::Png:
    return OpenApngFrames(std::move(data));
  case PLPictureFormat::Webp:
    return OpenWebpFrames(std::move(data));
  case PLPictureFormat::Avif:
    return OpenAvifFrames(std::move(data));
  case PLPictureFormat::Jxl:
    return OpenJxlFrames(std::move(data));
  default:
    return nullptr;
  }
}
