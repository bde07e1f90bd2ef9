// Mac PICT, version 1 and 2, as the file form (a 512-byte header in front)
// or the resource form (the picture alone).
//
// A picture is a list of QuickDraw opcodes. We draw only the bit and pixel
// images (BitsRect, PackBitsRect, DirectBitsRect and their region forms),
// which is what scanners and paint programs put into a PICT, and step over
// every other opcode by its length. The result is always 32 bits: a picture
// may hold several images of different depths and colour tables, and one
// depth for all of them keeps the drawing simple. A region's mask is taken
// as its bounding rectangle.
//
// The opcodes are walked twice: first to check that the picture is whole and
// holds at least one image, then to draw. So a damaged or empty picture fails
// before its (possibly large) bitmap is made.
#include "display/decoders/ByteCursor.h"
#include "display/decoders/Decoders.h"
#include "display/decoders/PackBits.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t FileHeaderSize = 512;
constexpr uint16_t OpEndPic = 0x00FF;

struct Rect {
  int top = 0, left = 0, bottom = 0, right = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Empty() const { return right <= left || bottom <= top; }
};

Rect ReadRect(ByteCursor& in)
{
  Rect r;
  r.top = in.S16BE();
  r.left = in.S16BE();
  r.bottom = in.S16BE();
  r.right = in.S16BE();
  return r;
}

bool IsVersionOpcode(const uint8_t* p, std::size_t size, std::size_t at)
{
  if (size < at + 4)
    return size >= at + 2 && p[at] == 0x11 && p[at + 1] == 0x01;
  return (p[at] == 0x11 && p[at + 1] == 0x01) ||
         (p[at] == 0x00 && p[at + 1] == 0x11 && p[at + 2] == 0x02 && p[at + 3] == 0xFF);
}

bool FrameIsSane(const uint8_t* p)
{
  const auto s16 = [p](int i) { return int(int16_t(uint16_t(p[i] << 8 | p[i + 1]))); };
  const int top = s16(2), left = s16(4), bottom = s16(6), right = s16(8);
  return bottom > top && right > left;
}

// Where the picture starts: 0 for the resource form, 512 after a file header.
// The header is usually zeros, so the version test at 10 tells them apart.
bool FindPicture(const uint8_t* data, std::size_t size, std::size_t& start)
{
  for (const std::size_t at : {std::size_t{0}, FileHeaderSize}) {
    if (IsVersionOpcode(data, size, at + 10) && FrameIsSane(data + at)) {
      start = at;
      return true;
    }
  }
  return false;
}

// How an image's rows are stored.
struct RowLayout {
  bool packed = false;
  std::size_t storedBytes = 0;   // per row when not packed
  std::size_t capacity = 0;      // the most a packed row may unpack to
  std::size_t needed = 0;        // the bytes a row must give to cover the bounds
  bool wideCounts = false;       // two-byte row byte counts
  bool wordRuns = false;         // runs of 16-bit pixels rather than bytes
  bool planar = false;           // 32 bits as component planes
  bool threeBytePixels = false;  // 32 bits with the pad byte removed
};

// One bit or pixel image found by the first walk.
struct Image {
  bool pixMap = false;
  std::size_t rowBytes = 0;
  Rect bounds, src, dst;
  int pixelSize = 1;
  int cmpCount = 1;
  int packType = 0;
  RowLayout layout;
  std::array<PLPixel32, 256> colours{};
  std::size_t dataPos = 0;
};

class PictReader {
public:
  PictReader(const uint8_t* data, std::size_t size, std::size_t start) : m_In(data + start, size - start, "PICT") {}

  // The first walk: everything is read and checked, the images recorded.
  void Walk()
  {
    m_In.Skip(2);  // the picture size, unreliable in version 2
    m_Frame = ReadRect(m_In);
    // Which of 11 01 and 00 11 02 FF is here was settled in FindPicture.
    if (m_In.U8() == 0x11) {
      m_Version = 1;
      m_In.Skip(1);
    } else {
      m_Version = 2;
      m_In.Skip(3);
    }
    for (;;) {
      const uint16_t opcode = NextOpcode();
      if (opcode == OpEndPic)
        break;
      Step(opcode);
    }
    if (m_Images.empty())
      m_In.Unsupported("the picture holds no bitmap image.");
    // Real pictures tile their frame with bands, perhaps over a background.
    // A few hundred bytes of opcodes could otherwise ask to repaint a huge
    // frame thousands of times.
    int64_t painted = 0;
    for (const Image& image : m_Images)
      painted += ClippedArea(image.dst);
    const int64_t frameArea = int64_t(m_Frame.Width()) * m_Frame.Height();
    if (painted > MaxCoverage * frameArea)
      m_In.Corrupt("the images cover the picture more than " + std::to_string(MaxCoverage) + " times.");
  }

  void Draw(PLBmp& bmp)
  {
    bmp.Create(m_Frame.Width(), m_Frame.Height(), 32);
    for (int y = 0; y < bmp.GetHeight(); ++y)
      std::fill_n(bmp.GetLine32(y), bmp.GetWidth(), PLPixel32{255, 255, 255, 255});
    for (const Image& image : m_Images)
      DrawImage(image, bmp);
  }

private:
  static constexpr int64_t MaxCoverage = 8;

  int64_t ClippedArea(const Rect& r) const
  {
    const int64_t w = std::min(r.right, m_Frame.right) - std::max(r.left, m_Frame.left);
    const int64_t h = std::min(r.bottom, m_Frame.bottom) - std::max(r.top, m_Frame.top);
    return w > 0 && h > 0 ? w * h : 0;
  }

  uint16_t NextOpcode()
  {
    if (m_Version == 1)
      return m_In.U8();
    if (m_In.Pos() & 1)
      m_In.Skip(1);
    return m_In.U16BE();
  }

  void SkipSized16() { m_In.Skip(m_In.U16BE()); }
  void SkipSized32() { m_In.Skip(m_In.U32BE()); }

  // Regions and polygons start with their own size, counted with itself.
  void SkipShape(const char* what)
  {
    const uint16_t size = m_In.U16BE();
    if (size < 10)
      m_In.Corrupt(std::string(what) + " of " + std::to_string(size) + " bytes is too small.");
    m_In.Skip(size - 2u);
  }

  // Reads one opcode's data: an image is recorded, anything else passed over.
  void Step(uint16_t opcode)
  {
    // Opcodes in numeric order; the lengths are those QuickDraw defines.
    if (opcode >= 0x8100) {
      SkipSized32();
    } else if (opcode >= 0x8000) {
      // no data
    } else if (opcode >= 0x0100) {
      if (opcode == 0x0C00)
        ReadHeaderOp();
      else
        m_In.Skip(2u * (opcode >> 8));
    } else if (opcode >= 0x00D0) {
      SkipSized32();
    } else if (opcode >= 0x00B0) {
      // no data
    } else if (opcode >= 0x00A2) {
      SkipSized16();
    } else if (opcode == 0x00A1) {
      m_In.Skip(2);  // the comment's kind
      SkipSized16();
    } else if (opcode == 0x00A0) {
      m_In.Skip(2);
    } else if (opcode >= 0x0090) {
      switch (opcode) {
      case 0x90:
      case 0x91:
      case 0x98:
      case 0x99:
      case 0x9A:
      case 0x9B:
        ReadImage(opcode);
        break;
      default:
        SkipSized16();
      }
    } else if (opcode >= 0x0070) {
      if ((opcode & 0x0F) < 8)
        SkipShape(opcode >= 0x80 ? "a region" : "a polygon");
    } else if (opcode >= 0x0030) {
      static constexpr uint8_t Lengths[4] = {8, 8, 8, 12};  // rects, round rects, ovals, arcs
      const int kind = (opcode - 0x30) >> 4;
      if ((opcode & 0x0F) < 8)
        m_In.Skip(Lengths[kind]);
      else if (kind == 3)
        m_In.Skip(4);  // an arc of the same rectangle keeps its angles
    } else {
      SkipLowOpcode(uint8_t(opcode));
    }
  }

  void SkipLowOpcode(uint8_t opcode)
  {
    // Fixed lengths of opcodes 0x00-0x2F; -1 marks those read by hand.
    static constexpr int8_t Lengths[0x30] = {
      0, -1, 8,  2,  1,  2,  4,  4,  2,  8,  8,  4,  4,  2,  4,  4,   // 0x00
      8, -1, -1, -1, -1, 2,  2,  0,  0,  0,  6,  6,  0,  6,  0,  6,   // 0x10
      8, 4,  6,  2,  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  // 0x20
    };
    const int length = Lengths[opcode];
    if (length >= 0) {
      m_In.Skip(std::size_t(length));
      return;
    }
    switch (opcode) {
    case 0x01:
      SkipShape("the clip region");
      break;
    case 0x11:
      m_In.Skip(m_Version == 1 ? 1 : 2);
      break;
    case 0x12:
    case 0x13:
    case 0x14:
      SkipPixPat();
      break;
    case 0x28:  // long text: a point, then counted text
      m_In.Skip(4);
      m_In.Skip(m_In.U8());
      break;
    case 0x29:
    case 0x2A:  // text moved by dh or dv
      m_In.Skip(1);
      m_In.Skip(m_In.U8());
      break;
    case 0x2B:
      m_In.Skip(2);
      m_In.Skip(m_In.U8());
      break;
    default:  // 0x24-0x27 and 0x2C-0x2F carry their length
      SkipSized16();
    }
  }

  void ReadHeaderOp()
  {
    ByteCursor header = m_In.Sub(24);
    // An extended picture (version -2) records its drawing at its own
    // resolution in this rectangle; the frame above is that at 72 dpi.
    if (header.S16BE() == -2) {
      header.Skip(10);
      const Rect native = ReadRect(header);
      if (!native.Empty())
        m_Frame = native;
    }
  }

  // A pixel pattern: a plain pattern, then either a colour or a small image.
  void SkipPixPat()
  {
    const uint16_t type = m_In.U16BE();
    m_In.Skip(8);
    if (type == 2) {
      m_In.Skip(6);
    } else if (type == 1) {
      Image pattern;
      ReadPixMap(pattern, true);
      ReadColourTable(pattern);
      pattern.layout = Layout(pattern, 0x98);
      SkipRows(pattern);
    } else if (type != 0) {
      m_In.Corrupt("unknown pattern type " + std::to_string(type) + ".");
    }
  }

  // The fields of a pixel map after its rowBytes, as pictures store it.
  void ReadPixMapFields(Image& image)
  {
    image.bounds = ReadRect(m_In);
    m_In.Skip(2);  // version
    image.packType = m_In.U16BE();
    m_In.Skip(4 + 8);  // packSize, resolutions
    m_In.Skip(2);      // pixelType
    image.pixelSize = m_In.U16BE();
    image.cmpCount = m_In.U16BE();
    m_In.Skip(2 + 12);  // cmpSize, planeBytes, table handle, reserved
  }

  void ReadPixMap(Image& image, bool pixMap)
  {
    const uint16_t rowBytes = m_In.U16BE();
    image.pixMap = pixMap || (rowBytes & 0x8000) != 0;
    image.rowBytes = rowBytes & (image.pixMap ? 0x3FFF : 0x7FFF);
    if (image.pixMap) {
      ReadPixMapFields(image);
    } else {
      image.bounds = ReadRect(m_In);
    }
    if (image.bounds.Empty())
      m_In.Corrupt("an image has empty bounds.");
    if (!image.pixMap) {
      image.pixelSize = 1;
      image.cmpCount = 1;
      return;
    }
    switch (image.pixelSize) {
    case 1:
    case 2:
    case 4:
    case 8:
      break;
    case 16:
      break;
    case 32:
      if (image.cmpCount != 3 && image.cmpCount != 4)
        m_In.Corrupt("32-bit pixels with " + std::to_string(image.cmpCount) + " components.");
      break;
    default:
      m_In.Corrupt(std::to_string(image.pixelSize) + "-bit pixels are not a QuickDraw depth.");
    }
  }

  void ReadColourTable(Image& image)
  {
    m_In.Skip(4);  // seed
    const bool byPosition = (m_In.U16BE() & 0x8000) != 0;
    const std::size_t entries = std::size_t(m_In.U16BE()) + 1;
    for (std::size_t i = 0; i < entries; ++i) {
      const uint16_t value = m_In.U16BE();
      const uint8_t r = uint8_t(m_In.U16BE() >> 8);
      const uint8_t g = uint8_t(m_In.U16BE() >> 8);
      const uint8_t b = uint8_t(m_In.U16BE() >> 8);
      const std::size_t index = byPosition ? i : value;
      if (index < image.colours.size())
        image.colours[index] = PLPixel32{b, g, r, 255};
    }
  }

  RowLayout Layout(const Image& image, uint16_t opcode)
  {
    const std::size_t width = std::size_t(image.bounds.Width());
    const std::size_t minRowBytes = (width * std::size_t(image.pixelSize) + 7) / 8;
    if (image.rowBytes < minRowBytes)
      m_In.Corrupt("rowBytes " + std::to_string(image.rowBytes) + " is too small for an image " +
                   std::to_string(width) + " pixels wide.");
    RowLayout layout;
    layout.storedBytes = image.rowBytes;
    layout.needed = minRowBytes;
    // Unpacked: BitsRect always, and any image with rows under 8 bytes.
    if (opcode == 0x90 || opcode == 0x91 || image.rowBytes < 8)
      return layout;
    const int packType = image.packType != 0     ? image.packType
                         : image.pixelSize == 32 ? 4
                         : image.pixelSize == 16 ? 3
                                                 : 1;
    if (image.pixelSize == 32 && packType == 2) {
      layout.threeBytePixels = true;
      layout.storedBytes = layout.needed = width * 3;
      return layout;
    }
    if (packType == 1 && image.pixelSize >= 16)
      return layout;
    layout.packed = true;
    layout.wideCounts = image.rowBytes > 250;
    layout.capacity = image.rowBytes;
    if (image.pixelSize == 16) {
      if (packType != 3)
        m_In.Corrupt("16-bit pixels with packing type " + std::to_string(packType) + ".");
      layout.wordRuns = true;
    } else if (image.pixelSize == 32) {
      if (packType != 4)
        m_In.Corrupt("32-bit pixels with packing type " + std::to_string(packType) + ".");
      layout.planar = true;
      layout.needed = width * std::size_t(image.cmpCount);
    }
    return layout;
  }

  void SkipRows(const Image& image)
  {
    for (int y = 0; y < image.bounds.Height(); ++y) {
      if (!image.layout.packed)
        m_In.Skip(image.layout.storedBytes);
      else
        m_In.Skip(image.layout.wideCounts ? m_In.U16BE() : m_In.U8());
    }
  }

  void ReadImage(uint16_t opcode)
  {
    Image image;
    const bool direct = opcode == 0x9A || opcode == 0x9B;
    if (direct)
      m_In.Skip(4);  // base address
    ReadPixMap(image, direct);
    if (direct && image.pixelSize != 16 && image.pixelSize != 32)
      m_In.Corrupt("direct pixels of " + std::to_string(image.pixelSize) + " bits.");
    if (!direct && image.pixMap) {
      if (image.pixelSize > 8)
        m_In.Corrupt("an indexed image of " + std::to_string(image.pixelSize) + "-bit pixels.");
      ReadColourTable(image);
    }
    image.src = ReadRect(m_In);
    image.dst = ReadRect(m_In);
    m_In.Skip(2);  // transfer mode: every image is copied
    if (opcode & 1)
      SkipShape("the mask region");
    image.layout = Layout(image, opcode);
    image.dataPos = m_In.Pos();
    SkipRows(image);
    m_Images.push_back(image);
  }

  // One stored row into row.
  void ReadRow(ByteCursor& in, const RowLayout& layout, std::vector<uint8_t>& row) const
  {
    if (!layout.packed) {
      in.Read(row.data(), layout.storedBytes);
      return;
    }
    const std::size_t count = layout.wideCounts ? in.U16BE() : in.U8();
    if (UnpackBits(in.Sub(count), row.data(), layout.capacity, layout.wordRuns ? 2 : 1) < layout.needed)
      in.Corrupt("a compressed row is shorter than its image.");
  }

  // The row's pixels as colours, one per pixel of the bounds.
  static void Colour(const Image& image, const std::vector<uint8_t>& row, std::vector<PLPixel32>& out)
  {
    const std::size_t width = out.size();
    const RowLayout& layout = image.layout;
    if (!image.pixMap) {
      for (std::size_t x = 0; x < width; ++x) {
        const bool ink = (row[x >> 3] >> (7 - (x & 7))) & 1;
        out[x] = ink ? PLPixel32{0, 0, 0, 255} : PLPixel32{255, 255, 255, 255};
      }
    } else if (image.pixelSize <= 8) {
      const int bits = image.pixelSize;
      const int perByte = 8 / bits;
      const int mask = (1 << bits) - 1;
      for (std::size_t x = 0; x < width; ++x) {
        const int shift = 8 - bits * (int(x % perByte) + 1);
        out[x] = image.colours[(row[x / perByte] >> shift) & mask];
      }
    } else if (image.pixelSize == 16) {
      const auto expand = [](int v) { return uint8_t(v << 3 | v >> 2); };
      for (std::size_t x = 0; x < width; ++x) {
        const int v = row[2 * x] << 8 | row[2 * x + 1];
        out[x] = PLPixel32{expand(v & 31), expand(v >> 5 & 31), expand(v >> 10 & 31), 255};
      }
    } else if (layout.planar) {
      // Planes follow the bytes of a pixel: the pad (or alpha) plane first
      // when there are four. The pad is not transparency in pictures.
      const std::size_t r = std::size_t(image.cmpCount - 3) * width;
      for (std::size_t x = 0; x < width; ++x)
        out[x] = PLPixel32{row[r + 2 * width + x], row[r + width + x], row[r + x], 255};
    } else if (layout.threeBytePixels) {
      for (std::size_t x = 0; x < width; ++x)
        out[x] = PLPixel32{row[3 * x + 2], row[3 * x + 1], row[3 * x], 255};
    } else {
      for (std::size_t x = 0; x < width; ++x)
        out[x] = PLPixel32{row[4 * x + 3], row[4 * x + 2], row[4 * x + 1], 255};
    }
  }

  // Copies src (in the image's bounds) onto dst (in the picture), scaled to
  // the nearest pixel when their sizes differ, clipped to the frame.
  void DrawImage(const Image& image, PLBmp& bmp) const
  {
    ByteCursor in(m_In.Data(), m_In.Size(), "PICT");
    in.Seek(image.dataPos);
    const Rect& src = image.src;
    const Rect& dst = image.dst;
    if (src.Empty() || dst.Empty())
      return;
    const auto sourceOf = [](int d, int dStart, int dSize, int sStart, int sSize) {
      return sStart + int(int64_t(d - dStart) * sSize / dSize);
    };

    // For each bitmap column, the source column it shows, or -1.
    const int width = image.bounds.Width();
    const int firstX = std::max(dst.left, m_Frame.left), endX = std::min(dst.right, m_Frame.right);
    std::vector<int> column;
    for (int x = firstX; x < endX; ++x) {
      const int s = sourceOf(x, dst.left, dst.Width(), src.left, src.Width()) - image.bounds.left;
      column.push_back(s >= 0 && s < width ? s : -1);
    }

    const std::size_t rowSize = std::max({image.layout.storedBytes, image.layout.capacity, image.layout.needed});
    std::vector<uint8_t> row(rowSize);
    std::vector<PLPixel32> colours(static_cast<std::size_t>(width));
    int nextY = std::max(dst.top, m_Frame.top);
    const int endY = std::min(dst.bottom, m_Frame.bottom);
    for (int y = image.bounds.top; y < image.bounds.bottom && nextY < endY; ++y) {
      ReadRow(in, image.layout, row);
      while (nextY < endY && sourceOf(nextY, dst.top, dst.Height(), src.top, src.Height()) < y)
        ++nextY;
      if (nextY >= endY || sourceOf(nextY, dst.top, dst.Height(), src.top, src.Height()) != y)
        continue;
      Colour(image, row, colours);
      for (; nextY < endY && sourceOf(nextY, dst.top, dst.Height(), src.top, src.Height()) == y; ++nextY) {
        PLPixel32* line = bmp.GetLine32(nextY - m_Frame.top);
        for (std::size_t i = 0; i < column.size(); ++i)
          if (column[i] >= 0)
            line[firstX - m_Frame.left + int(i)] = colours[std::size_t(column[i])];
      }
    }
  }

  ByteCursor m_In;
  Rect m_Frame;
  int m_Version = 2;
  std::vector<Image> m_Images;
};

}  // namespace

bool LooksLikePict(const uint8_t* data, std::size_t size)
{
  std::size_t start = 0;
  return data != nullptr && FindPicture(data, size, start);
}

PLSize DecodePict(const uint8_t* data, std::size_t size, PLBmp& bmp, const std::optional<PLReduceWish>&)
{
  std::size_t start = 0;
  if (data == nullptr || !FindPicture(data, size, start))
    FormatErrors("PICT").WrongSignature("not a Macintosh picture.");
  PictReader reader(data, size, start);
  reader.Walk();
  reader.Draw(bmp);
  return bmp.GetSize();
}
