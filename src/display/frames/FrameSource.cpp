/*
 * Decides whether a picture may be or is an animation, and opens the frame source that plays it.
 * The format is sniffed from the bytes each time. IsAnimationFile reads the head of a file and
 * answers from that, except for a GIF, whose blocks are walked from the start of the file.
 * OpenFrames instead takes the whole file in memory and hands it to the format's own opener.
 */
#include "display/frames/FrameSource.h"

#include "platform/Files.h"

#include <algorithm>
#include <cstring>

#include <jxl/decode.h>

void FrameSource::CopyCanvas(const PLBmp& canvas, PLBmp& frame)
{
  if (frame.GetSize() != canvas.GetSize() || frame.GetBitsPerPixel() != 32)
    frame.Create(canvas.GetWidth(), canvas.GetHeight(), 32);
  // One copy for all lines: the canvas must be 32 bits too, so that both bitmaps have the same
  // line length.
  std::memcpy(frame.GetBits(), canvas.GetBits(),
              std::size_t(canvas.GetBytesPerLine()) * std::size_t(canvas.GetHeight()));
  frame.SetHasAlpha(canvas.HasAlpha());
}

// Zero and very short delays become 100 ms, while 11 stays 11. AvifFrames reports 0 for a duration
// it cannot use, so such a frame gets 100 as well.
int ShownDelay(int delayMs)
{
  return delayMs <= 10 ? 100 : delayMs;
}

// Goes by the format alone, so a still PNG gives true as well.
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

// Null means there is nothing to play: another format, or a PNG or AVIF whose Probe found a still
// picture.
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

namespace {

// Reads a file forward a block at a time, for the GIF walk.
class ForwardReader {
public:
  explicit ForwardReader(const std::string& path) : m_File(files::OpenForReading(path)) {}

  bool Open() const { return m_File.IsOpen(); }
  // The next byte; -1 at the end, after a failed read or past the limit.
  int Byte()
  {
    if (m_At == m_Have) {
      // Checked only when a new block is needed; m_Offset counts the bytes read from the file, not
      // those handed out.
      if (m_Offset >= MaxRead)
        return -1;
      const long long got = files::ReadAt(m_File, m_Block, sizeof m_Block, m_Offset);
      if (got <= 0)
        return -1;
      m_Offset += uint64_t(got);
      m_Have = std::size_t(got);
      m_At = 0;
    }
    return m_Block[m_At++];
  }
  bool Skip(std::size_t n)
  {
    for (std::size_t i = 0; i < n; ++i)
      if (Byte() < 0)
        return false;
    return true;
  }
  // Skips a run of sub-blocks up to its terminator.
  bool SkipSubBlocks()
  {
    for (;;) {
      const int length = Byte();
      if (length < 0)
        return false;
      if (length == 0)
        return true;
      if (!Skip(std::size_t(length)))
        return false;
    }
  }

private:
  // A GIF whose first picture takes more than this is not looked through
  // for the mark.
  static constexpr uint64_t MaxRead = uint64_t(16) << 20;
  files::Handle m_File;
  uint8_t m_Block[65536];
  std::size_t m_Have = 0, m_At = 0;
  uint64_t m_Offset = 0;
};

bool GifHasSecondPicture(const std::string& path)
{
  auto reader = std::make_unique<ForwardReader>(path);
  if (!reader->Open() || !reader->Skip(10))
    return false;
  const int flags = reader->Byte();
  if (flags < 0 || !reader->Skip(2))
    return false;
  // A colour table holds 3 bytes for each of 2^(n+1) colours, n being the low three bits: n = 7
  // gives 3 << 8 = 768 bytes.
  if ((flags & 0x80) && !reader->Skip(std::size_t(3) << ((flags & 7) + 1)))
    return false;
  int pictures = 0;
  for (;;) {
    const int introducer = reader->Byte();
    if (introducer == 0x21) {
      if (reader->Byte() < 0 || !reader->SkipSubBlocks())
        return false;
    } else if (introducer == 0x2C) {
      // The second picture's descriptor settles it; its data is not read.
      if (++pictures == 2)
        return true;
      if (!reader->Skip(8))
        return false;
      const int local = reader->Byte();
      if (local < 0 || ((local & 0x80) && !reader->Skip(std::size_t(3) << ((local & 7) + 1))))
        return false;
      if (reader->Byte() < 0 || !reader->SkipSubBlocks())  // the code size, then the data
        return false;
    } else {
      return false;  // the trailer, the end, or damage
    }
  }
}

uint32_t Be32At(const uint8_t* p)
{
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

bool PngHeadHasAnimation(const std::vector<uint8_t>& head)
{
  // Starts past the 8-byte signature; 12 is a chunk's length, type and CRC without its content.
  for (std::size_t at = 8; at + 12 <= head.size();) {
    const uint32_t length = Be32At(&head[at]);
    const uint8_t* type = &head[at + 4];
    if (std::memcmp(type, "IDAT", 4) == 0)
      return false;
    if (std::memcmp(type, "acTL", 4) == 0)
      return length == 8 && at + 16 <= head.size() && Be32At(&head[at + 8]) >= 2;
    // A chunk longer than the head leaves nothing after it to look at. Stopping here also keeps
    // the sum below from wrapping.
    if (length > head.size())
      return false;
    at += 12 + std::size_t(length);
  }
  return false;
}

bool AvifHeadIsSequence(const std::vector<uint8_t>& head)
{
  if (head.size() < 16)
    return false;
  // The first box's own size bounds the search for the brand, so later boxes cannot match by
  // chance; a size of 0 finds nothing.
  const std::size_t end = std::min<std::size_t>(Be32At(head.data()), head.size());
  for (std::size_t at = 8; at + 4 <= end; at += 4)
    if (std::memcmp(&head[at], "avis", 4) == 0)
      return true;
  return false;
}

bool JxlHeadHasAnimation(const std::vector<uint8_t>& head)
{
  JxlDecoder* decoder = JxlDecoderCreate(nullptr);
  if (!decoder)
    return false;
  bool animated = false;
  // With only the basic info subscribed, the decoder stops at the header and decodes no pixels. A
  // failed step leaves the answer false and still reaches the destroy call.
  if (JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO) == JXL_DEC_SUCCESS &&
      JxlDecoderSetInput(decoder, head.data(), head.size()) == JXL_DEC_SUCCESS) {
    JxlDecoderCloseInput(decoder);
    JxlBasicInfo info{};
    if (JxlDecoderProcessInput(decoder) == JXL_DEC_BASIC_INFO &&
        JxlDecoderGetBasicInfo(decoder, &info) == JXL_DEC_SUCCESS)
      animated = info.have_animation;
  }
  JxlDecoderDestroy(decoder);
  return animated;
}

}  // namespace

bool IsAnimationFile(const std::string& path)
{
  // Enough for a PNG's head chunks and a JPEG XL's header.
  constexpr std::size_t HeadSize = 65536;
  const std::vector<uint8_t> head = files::ReadHead(path, HeadSize);
  switch (PLSniffFormat(head.data(), head.size())) {
  case PLPictureFormat::Gif:
    return GifHasSecondPicture(path);
  case PLPictureFormat::Png:
    return PngHeadHasAnimation(head);
  case PLPictureFormat::Webp:
    // VP8X, with the animation flag.
    return head.size() >= 21 && std::memcmp(&head[12], "VP8X", 4) == 0 && (head[20] & 0x02) != 0;
  case PLPictureFormat::Avif:
    return AvifHeadIsSequence(head);
  case PLPictureFormat::Jxl:
    return JxlHeadHasAnimation(head);
  default:
    return false;
  }
}
