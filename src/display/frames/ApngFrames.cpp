// An animated PNG. Debian's libpng reads no APNG chunks, so the file is
// taken apart here, through ByteCursor: the acTL chunk before the first
// IDAT says the file is animated (how many frames, how many plays); each
// frame is an fcTL chunk (its area, delay, disposal and blending) followed
// by its data, IDAT chunks for a first frame that is also the still
// picture, fdAT chunks (a sequence number, then IDAT's content) for the
// rest. Each frame becomes a PNG file of its own in memory (the signature,
// IHDR with the frame's size, the chunks of the head that describe the
// colours, its data as IDAT, IEND) that the PNG decoder reads with libpng,
// colour profile and all; it is then put on the canvas:
//   blend_op 0 (source) replaces the area, alpha and all; 1 (over) lays the
//   frame over what is there;
//   dispose_op 0 leaves the frame, 1 clears its area to transparent, 2
//   restores the area as it was before the frame (on the first frame it
//   counts as 1), before the next frame is drawn.
// The canvas starts transparent at every play. A frame that does not lie
// wholly on the canvas, or whose data decodes to another size than its
// fcTL says, is damaged data. The frame count of acTL is not trusted for
// anything but telling an animation from a still picture: frames are read
// as they come, one at a time.
#include "display/frames/FrameSource.h"

#include "display/decoders/ByteCursor.h"
#include "display/decoders/Decoders.h"
#include "display/plexcept.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

namespace {

constexpr const char* Format = "APNG";
constexpr uint8_t Signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

struct Chunk {
  std::size_t start = 0;  // of its length field
  uint32_t length = 0;
  char type[5] = {};
  const uint8_t* data = nullptr;
  std::size_t end = 0;  // past its CRC

  bool Is(const char* name) const { return std::memcmp(type, name, 4) == 0; }
};

// The chunk at the cursor; the cursor moves past it.
Chunk ReadChunk(ByteCursor& bytes)
{
  Chunk chunk;
  chunk.start = bytes.Pos();
  chunk.length = bytes.U32BE();
  if (chunk.length > 0x7FFFFFFFu)
    bytes.Corrupt("a chunk's length is out of range.");
  bytes.Read(chunk.type, 4);
  chunk.data = bytes.Take(chunk.length);
  bytes.Skip(4);  // CRC
  chunk.end = bytes.Pos();
  return chunk;
}

uint32_t Be32(const uint8_t* p)
{
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void PutBe32(std::vector<uint8_t>& out, uint32_t value)
{
  const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
  out.insert(out.end(), bytes, bytes + 4);
}

// Appends a chunk of that type and content, with its CRC.
void PutChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, std::size_t length)
{
  PutBe32(out, uint32_t(length));
  const std::size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  if (length > 0)
    out.insert(out.end(), data, data + length);
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib's length is 32 bits: a chunk's content is less than 2^31 bytes.
  crc = crc32(crc, out.data() + typeAt, uInt(length + 4));
  PutBe32(out, uint32_t(crc));
}

struct FrameControl {
  uint32_t width = 0, height = 0, x = 0, y = 0;
  uint16_t delayNum = 0, delayDen = 0;
  uint8_t dispose = 0, blend = 0;
};

enum : uint8_t { DisposeNone = 0, DisposeBackground = 1, DisposePrevious = 2 };
enum : uint8_t { BlendSource = 0, BlendOver = 1 };

class ApngFrames final : public FrameSource {
public:
  explicit ApngFrames(std::vector<uint8_t> data) : m_Data(std::move(data)) {}

  // Reads the head; false when the file is a still picture.
  bool Probe()
  {
    ByteCursor bytes(m_Data.data(), m_Data.size(), Format);
    if (m_Data.size() < 8 || std::memcmp(m_Data.data(), Signature, 8) != 0)
      bytes.WrongSignature("not a PNG file.");
    bytes.Skip(8);
    const Chunk header = ReadChunk(bytes);
    if (!header.Is("IHDR") || header.length != 13)
      bytes.Corrupt("the file does not start with its header.");
    std::memcpy(m_Header, header.data, 13);
    const uint64_t width = Be32(header.data), height = Be32(header.data + 4);
    if (width == 0 || height == 0 || width > INT_MAX || height > INT_MAX)
      bytes.Corrupt("the picture has no pixels.");
    bool animated = false;
    for (;;) {
      const Chunk chunk = ReadChunk(bytes);
      if (chunk.Is("IDAT") || chunk.Is("IEND"))
        break;
      if (chunk.Is("acTL")) {
        if (chunk.length != 8)
          bytes.Corrupt("the animation control chunk has the wrong length.");
        const uint32_t frames = Be32(chunk.data), plays = Be32(chunk.data + 4);
        animated = frames >= 2;
        m_Plays = int(std::min<uint32_t>(plays, INT_MAX));
      } else if (chunk.Is("fcTL")) {
        if (m_FirstFrame == 0)
          m_FirstFrame = chunk.start;
      } else if (!chunk.Is("fdAT")) {
        // What describes the pixels goes into every frame's file.
        m_Colours.insert(m_Colours.end(), m_Data.data() + chunk.start, m_Data.data() + chunk.end);
      }
    }
    if (!animated)
      return false;
    if (!PLBmp::Fits(width, height, 32))
      PLBmp::ThrowOutOfMemory();
    m_Canvas = {int(width), int(height)};
    // Without an fcTL before IDAT the still picture is not a frame: the
    // first frame is the first fcTL after it.
    if (m_FirstFrame == 0)
      m_FirstFrame = bytes.Pos();
    return true;
  }

  bool Next(PLBmp& frame, int& delayMs) override
  {
    if (m_Pos == 0)
      Start();
    ByteCursor bytes(m_Data.data(), m_Data.size(), Format);
    bytes.Seek(m_Pos);
    // On to the next fcTL; the end of the file, or IEND, ends the loop.
    Chunk chunk;
    for (;;) {
      if (bytes.AtEnd())
        return false;
      chunk = ReadChunk(bytes);
      if (chunk.Is("IEND"))
        return false;
      if (chunk.Is("fcTL"))
        break;
    }
    const FrameControl control = ReadControl(bytes, chunk);
    // Its data, up to the next chunk of another kind.
    m_File.assign(Signature, Signature + 8);
    uint8_t header[13];
    std::memcpy(header, m_Header, 13);
    const uint8_t size[8] = {uint8_t(control.width >> 24), uint8_t(control.width >> 16),  uint8_t(control.width >> 8),
                             uint8_t(control.width),       uint8_t(control.height >> 24), uint8_t(control.height >> 16),
                             uint8_t(control.height >> 8), uint8_t(control.height)};
    std::memcpy(header, size, 8);
    PutChunk(m_File, "IHDR", header, 13);
    m_File.insert(m_File.end(), m_Colours.begin(), m_Colours.end());
    // Chunks of other kinds between them (text, say) are passed over.
    bool data = false;
    while (!bytes.AtEnd()) {
      const std::size_t at = bytes.Pos();
      const Chunk next = ReadChunk(bytes);
      if (next.Is("IDAT")) {
        m_File.insert(m_File.end(), m_Data.data() + next.start, m_Data.data() + next.end);
        data = true;
      } else if (next.Is("fdAT")) {
        if (next.length < 4)
          bytes.Corrupt("a frame data chunk is too short.");
        PutChunk(m_File, "IDAT", next.data + 4, next.length - 4);
        data = true;
      } else if (next.Is("fcTL") || next.Is("IEND")) {
        bytes.Seek(at);
        break;
      }
    }
    m_Pos = bytes.Pos();
    if (!data)
      bytes.Corrupt("a frame has no data.");
    PutChunk(m_File, "IEND", nullptr, 0);

    DecodePng(m_File.data(), m_File.size(), m_Pixels, std::nullopt);
    m_Pixels.ExpandTo32();
    if (m_Pixels.GetSize() != PLSize{int(control.width), int(control.height)})
      bytes.Corrupt("a frame's data is not the size its control chunk says.");

    Dispose();
    m_Last = control;
    if (m_First && m_Last.dispose == DisposePrevious)
      m_Last.dispose = DisposeBackground;
    m_First = false;
    if (m_Last.dispose == DisposePrevious)
      CopyCanvas(m_Canvas32, m_Previous);
    Compose(control, m_Pixels);
    CopyCanvas(m_Canvas32, frame);
    // A denominator of 0 means hundredths.
    const uint32_t denominator = control.delayDen == 0 ? 100 : control.delayDen;
    delayMs = int(uint32_t(control.delayNum) * 1000u / denominator);
    return true;
  }

  void Rewind() override { m_Pos = 0; }

private:
  void Start()
  {
    m_Pos = m_FirstFrame;
    if (m_Canvas32.GetSize() != m_Canvas)
      m_Canvas32.Create(m_Canvas.width, m_Canvas.height, 32);
    else
      std::memset(m_Canvas32.GetBits(), 0, std::size_t(m_Canvas32.GetBytesPerLine()) * std::size_t(m_Canvas.height));
    m_Canvas32.SetHasAlpha(true);
    m_First = true;
    m_Last = {};
  }

  FrameControl ReadControl(const ByteCursor& bytes, const Chunk& chunk) const
  {
    if (chunk.length != 26)
      bytes.Corrupt("a frame control chunk has the wrong length.");
    ByteCursor fields(chunk.data, chunk.length, Format);
    fields.Skip(4);  // sequence number
    FrameControl control;
    control.width = fields.U32BE();
    control.height = fields.U32BE();
    control.x = fields.U32BE();
    control.y = fields.U32BE();
    control.delayNum = fields.U16BE();
    control.delayDen = fields.U16BE();
    control.dispose = fields.U8();
    control.blend = fields.U8();
    if (control.width == 0 || control.height == 0 || uint64_t(control.x) + control.width > uint64_t(m_Canvas.width) ||
        uint64_t(control.y) + control.height > uint64_t(m_Canvas.height))
      bytes.Corrupt("a frame lies outside the canvas.");
    if (control.dispose > DisposePrevious || control.blend > BlendOver)
      bytes.Corrupt("a frame's disposal or blending is unknown.");
    return control;
  }

  // The previous frame's disposal, on its area.
  void Dispose()
  {
    if (m_Last.width == 0)
      return;
    const int x = int(m_Last.x), y = int(m_Last.y), w = int(m_Last.width), h = int(m_Last.height);
    if (m_Last.dispose == DisposeBackground) {
      for (int row = y; row < y + h; ++row)
        std::memset(m_Canvas32.GetLine(row) + std::size_t(x) * 4, 0, std::size_t(w) * 4);
    } else if (m_Last.dispose == DisposePrevious) {
      for (int row = y; row < y + h; ++row)
        std::memcpy(m_Canvas32.GetLine(row) + std::size_t(x) * 4, m_Previous.GetLine(row) + std::size_t(x) * 4,
                    std::size_t(w) * 4);
    }
  }

  void Compose(const FrameControl& control, const PLBmp& pixels)
  {
    const int x0 = int(control.x), y0 = int(control.y);
    for (int row = 0; row < pixels.GetHeight(); ++row) {
      const PLPixel32* from = pixels.GetLine32(row);
      PLPixel32* to = m_Canvas32.GetLine32(y0 + row) + x0;
      if (control.blend == BlendSource) {
        std::copy_n(from, pixels.GetWidth(), to);
        continue;
      }
      for (int x = 0; x < pixels.GetWidth(); ++x)
        to[x] = Over(from[x], to[x]);
    }
  }

  // Straight-alpha "over".
  static PLPixel32 Over(PLPixel32 src, PLPixel32 dst)
  {
    if (src.a == 255 || dst.a == 0)
      return src;
    if (src.a == 0)
      return dst;
    const unsigned sa = src.a, da = dst.a * (255u - sa) / 255u;
    const unsigned a = sa + da;
    const auto mix = [&](unsigned s, unsigned d) { return uint8_t((s * sa + d * da + a / 2) / a); };
    return {mix(src.b, dst.b), mix(src.g, dst.g), mix(src.r, dst.r), uint8_t(a)};
  }

  const std::vector<uint8_t> m_Data;
  uint8_t m_Header[13] = {};
  std::vector<uint8_t> m_Colours;  // the head's chunks, whole
  std::size_t m_FirstFrame = 0;    // where the first frame's fcTL is looked for
  std::size_t m_Pos = 0;           // 0 before the first frame of a play
  std::vector<uint8_t> m_File;     // the frame's own PNG file
  PLBmp m_Pixels;
  PLBmp m_Canvas32;
  PLBmp m_Previous;
  FrameControl m_Last;
  bool m_First = true;
};

}  // namespace

std::unique_ptr<FrameSource> OpenApngFrames(std::vector<uint8_t> data)
{
  auto frames = std::make_unique<ApngFrames>(std::move(data));
  if (!frames->Probe())
    return nullptr;
  return frames;
}
