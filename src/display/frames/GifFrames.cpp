// An animated GIF through giflib's record-by-record reader, one frame at a
// time (DGifSlurp would hold every frame of the file at once).
//
// The canvas is the logical screen (or, for a screen of size 0, as some
// writers leave it, the first picture's extent) and starts transparent, as
// browsers show it: the background colour index is not painted. Each frame
// is drawn where its descriptor places it, clipped to the canvas, its
// transparent index (from the graphic control extension before it) leaving
// what was there. Before the next frame, the frame's disposal method is
// applied to its area:
//   0, 1  left in place;
//   2     cleared to transparent;
//   3     the canvas as it was before the frame was drawn, restored.
// Other values count as 1. The delay is the extension's, in hundredths of a
// second; the loop count is the NETSCAPE2.0 (or ANIMEXTS1.0) application
// extension's: no extension plays once, 0 for ever, n plays n + 1 times
// (the count is of the repeats, as browsers read it).
//
// The file is an animation when it holds a second picture: OpenGifFrames
// reads up to it, skipping the first picture's coded data unread.
#include "display/frames/FrameSource.h"

#include "display/decoders/FormatErrors.h"
#include "display/plexcept.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gif_lib.h>

namespace {

constexpr FormatErrors Errors("GIF");
// A screen beyond this would have no data behind it; real animations stay
// far below.
constexpr uint64_t MaxCanvasPixels = uint64_t(8192) * 8192;

struct MemoryReader {
  const uint8_t* data;
  std::size_t size;
  std::size_t pos;
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int length)
{
  auto* reader = static_cast<MemoryReader*>(gif->UserData);
  if (length <= 0)
    return 0;
  const std::size_t n = std::min(std::size_t(length), reader->size - reader->pos);
  if (n == 0)
    return 0;  // an empty file's data is no pointer at all
  std::memcpy(out, reader->data + reader->pos, n);
  reader->pos += n;
  return int(n);
}

[[noreturn]] void ThrowGifError(int code)
{
  if (code == D_GIF_ERR_READ_FAILED)
    Errors.Truncated();
  if (code == D_GIF_ERR_NOT_GIF_FILE)
    Errors.WrongSignature("not a GIF file.");
  if (code == D_GIF_ERR_NOT_ENOUGH_MEM)
    Errors.OutOfMemory();
  const char* text = GifErrorString(code);
  Errors.Corrupt(text ? text : "damaged data.");
}

// One pass over the file's records.
class Reader {
public:
  explicit Reader(const std::vector<uint8_t>& data) : m_Memory{data.data(), data.size(), 0}
  {
    int error = 0;
    m_Gif = DGifOpen(&m_Memory, ReadFromMemory, &error);
    if (!m_Gif)
      ThrowGifError(error);
  }
  ~Reader()
  {
    int error = 0;
    DGifCloseFile(m_Gif, &error);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  GifFileType* operator->() const { return m_Gif; }
  GifFileType* Get() const { return m_Gif; }
  void Check(int result) const
  {
    if (result == GIF_ERROR)
      ThrowGifError(m_Gif->Error);
  }

private:
  MemoryReader m_Memory;
  GifFileType* m_Gif = nullptr;
};

// What the extensions before a picture said of it.
struct FrameControl {
  int disposal = DISPOSAL_UNSPECIFIED;
  int delayMs = 0;
  int transparent = NO_TRANSPARENT_COLOR;
};

struct ImageFound {
  FrameControl control;
  bool found = false;
};

class GifFrames final : public FrameSource {
public:
  explicit GifFrames(std::vector<uint8_t> data) : m_Data(std::move(data)) {}

  // Reads the head and up to the second picture; false when there is none.
  bool Probe()
  {
    Reader reader(m_Data);
    int plays = 1;
    const ImageFound first = NextImage(reader, plays);
    if (!first.found)
      Errors.Corrupt("the file holds no picture.");
    const GifImageDesc& image = reader->Image;
    uint64_t width = uint64_t(reader->SWidth), height = uint64_t(reader->SHeight);
    if (width == 0 || height == 0) {
      width = uint64_t(image.Left) + uint64_t(image.Width);
      height = uint64_t(image.Top) + uint64_t(image.Height);
    }
    if (width == 0 || height == 0 || width * height > MaxCanvasPixels || !PLBmp::Fits(width, height, 32))
      PLBmp::ThrowOutOfMemory();
    m_Canvas = {int(width), int(height)};
    SkipImageData(reader);
    const ImageFound second = NextImage(reader, plays);
    m_Plays = plays;
    return second.found;
  }

  bool Next(PLBmp& frame, int& delayMs) override
  {
    if (!m_Reader)
      Start();
    int plays = m_Plays;
    const ImageFound next = NextImage(*m_Reader, plays);
    m_Plays = plays;
    if (!next.found)
      return false;
    Dispose();
    const GifImageDesc& image = (*m_Reader)->Image;
    m_Last = {image.Left, image.Top, image.Width, image.Height};
    m_LastDisposal = next.control.disposal;
    if (m_LastDisposal == DISPOSE_PREVIOUS)
      CopyCanvas(m_Canvas32, m_Previous);
    Draw(next.control.transparent);
    CopyCanvas(m_Canvas32, frame);
    delayMs = next.control.delayMs;
    return true;
  }

  void Rewind() override { m_Reader.reset(); }

private:
  struct Area {
    int left = 0, top = 0, width = 0, height = 0;
  };

  void Start()
  {
    m_Reader = std::make_unique<Reader>(m_Data);
    if (m_Canvas32.GetSize() != m_Canvas)
      m_Canvas32.Create(m_Canvas.width, m_Canvas.height, 32);
    else
      std::memset(m_Canvas32.GetBits(), 0, std::size_t(m_Canvas32.GetBytesPerLine()) * std::size_t(m_Canvas.height));
    m_Canvas32.SetHasAlpha(true);
    m_LastDisposal = DISPOSAL_UNSPECIFIED;
    m_Last = {};
  }

  // Reads the records up to the next picture's descriptor, taking the loop
  // count from an application extension on the way.
  static ImageFound NextImage(const Reader& reader, int& plays)
  {
    ImageFound result;
    for (;;) {
      GifRecordType record = UNDEFINED_RECORD_TYPE;
      reader.Check(DGifGetRecordType(reader.Get(), &record));
      if (record == TERMINATE_RECORD_TYPE)
        return result;
      if (record == IMAGE_DESC_RECORD_TYPE) {
        reader.Check(DGifGetImageDesc(reader.Get()));
        if (reader->Image.Width <= 0 || reader->Image.Height <= 0)
          Errors.Corrupt("a frame has no pixels.");
        result.found = true;
        return result;
      }
      if (record != EXTENSION_RECORD_TYPE)
        Errors.Corrupt("unknown record in the data.");
      int code = 0;
      GifByteType* block = nullptr;
      reader.Check(DGifGetExtension(reader.Get(), &code, &block));
      bool looping = false;
      if (code == GRAPHICS_EXT_FUNC_CODE && block) {
        GraphicsControlBlock control{};
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
          result.control.disposal = control.DisposalMode;
          result.control.delayMs = control.DelayTime * 10;
          result.control.transparent = control.TransparentColor;
        }
      } else if (code == APPLICATION_EXT_FUNC_CODE && block && block[0] == 11) {
        looping = std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0 || std::memcmp(block + 1, "ANIMEXTS1.0", 11) == 0;
      }
      while (block) {
        reader.Check(DGifGetExtensionNext(reader.Get(), &block));
        // The looping sub-block: 1, then the count as 16 bits, low first.
        if (looping && block && block[0] >= 3 && block[1] == 1) {
          const int count = block[2] | block[3] << 8;
          plays = count == 0 ? 0 : count + 1;
          looping = false;
        }
      }
    }
  }

  static void SkipImageData(const Reader& reader)
  {
    int codeSize = 0;
    GifByteType* block = nullptr;
    reader.Check(DGifGetCode(reader.Get(), &codeSize, &block));
    while (block)
      reader.Check(DGifGetCodeNext(reader.Get(), &block));
  }

  // The previous frame's disposal, on its area.
  void Dispose()
  {
    if (m_LastDisposal == DISPOSE_BACKGROUND) {
      const int left = std::clamp(m_Last.left, 0, m_Canvas.width);
      const int right = std::clamp(m_Last.left + m_Last.width, 0, m_Canvas.width);
      const int top = std::clamp(m_Last.top, 0, m_Canvas.height);
      const int bottom = std::clamp(m_Last.top + m_Last.height, 0, m_Canvas.height);
      for (int y = top; y < bottom; ++y)
        std::memset(m_Canvas32.GetLine(y) + std::size_t(left) * 4, 0, std::size_t(right - left) * 4);
    } else if (m_LastDisposal == DISPOSE_PREVIOUS && m_Previous.GetSize() == m_Canvas) {
      m_Canvas32.Swap(m_Previous);
    }
  }

  // Decodes the current picture's lines onto the canvas.
  void Draw(int transparent)
  {
    const Reader& reader = *m_Reader;
    const GifImageDesc& image = reader->Image;
    const ColorMapObject* map = image.ColorMap ? image.ColorMap : reader->SColorMap;
    PLPixel32 colours[256];
    bool opaque[256] = {};
    if (map && map->Colors)
      for (int i = 0; i < std::min(map->ColorCount, 256); ++i) {
        colours[i] = {map->Colors[i].Blue, map->Colors[i].Green, map->Colors[i].Red, 255};
        opaque[i] = true;
      }
    else
      for (int i = 0; i < 256; ++i) {
        colours[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 255};  // no table: grey
        opaque[i] = true;
      }
    if (transparent >= 0 && transparent < 256)
      opaque[transparent] = false;

    m_Line.resize(std::size_t(image.Width));
    static constexpr int PassStart[4] = {0, 4, 2, 1};
    static constexpr int PassStep[4] = {8, 8, 4, 2};
    const int passes = image.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      const int start = image.Interlace ? PassStart[pass] : 0;
      const int step = image.Interlace ? PassStep[pass] : 1;
      for (int row = start; row < image.Height; row += step) {
        reader.Check(DGifGetLine(reader.Get(), m_Line.data(), image.Width));
        const int y = image.Top + row;
        if (y < 0 || y >= m_Canvas.height)
          continue;
        PLPixel32* out = m_Canvas32.GetLine32(y);
        const int from = std::max(0, -image.Left);
        const int to = std::min(image.Width, m_Canvas.width - image.Left);
        for (int x = from; x < to; ++x) {
          const GifPixelType index = m_Line[std::size_t(x)];
          if (opaque[index])
            out[image.Left + x] = colours[index];
        }
      }
    }
  }

  const std::vector<uint8_t> m_Data;
  std::unique_ptr<Reader> m_Reader;
  PLBmp m_Canvas32;
  PLBmp m_Previous;
  std::vector<GifPixelType> m_Line;
  Area m_Last;
  int m_LastDisposal = DISPOSAL_UNSPECIFIED;
};

}  // namespace

std::unique_ptr<FrameSource> OpenGifFrames(std::vector<uint8_t> data)
{
  auto frames = std::make_unique<GifFrames>(std::move(data));
  if (!frames->Probe())
    return nullptr;
  return frames;
}
