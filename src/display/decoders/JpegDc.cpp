#include "display/decoders/JpegDc.h"

#include "display/DecodeCancel.h"
#include "display/decoders/ByteCursor.h"
#include "display/plexcept.h"

#include <algorithm>
#include <array>
#include <new>

namespace {

// Thrown inside to decline; never leaves this file.
struct Declined {};

[[noreturn]] void Decline()
{
  throw Declined{};
}

// Thrown inside when the watched flag is set; the JPEG decoder's own
// "Decoding cancelled." outside.
struct Cancelled {};

void StopIfCancelled()
{
  if (decodecancel::Requested())
    throw Cancelled{};
}

// A DC Huffman table in the canonical form of the JPEG standard (F.2.2.3).
struct DcTable {
  std::array<int, 17> maxCode{};  // the largest code of each length, -1 for none
  std::array<int, 17> valueIndex{};
  std::array<int, 17> minCode{};
  std::vector<uint8_t> values;
  bool defined = false;
};

void ReadHuffmanTables(ByteCursor segment, std::array<DcTable, 4>& dc)
{
  while (!segment.AtEnd()) {
    const uint8_t classAndId = segment.U8();
    const int tableClass = classAndId >> 4, id = classAndId & 15;
    if (tableClass > 1 || id > 3)
      Decline();
    std::array<int, 17> counts{};
    int total = 0;
    for (int length = 1; length <= 16; ++length)
      total += counts[std::size_t(length)] = segment.U8();
    if (total > 256)
      Decline();
    const uint8_t* values = segment.Take(std::size_t(total));
    if (tableClass != 0)
      continue;  // AC tables: the AC scans are not read
    DcTable& table = dc[std::size_t(id)];
    table.values.assign(values, values + total);
    int code = 0, index = 0;
    for (int length = 1; length <= 16; ++length) {
      const int count = counts[std::size_t(length)];
      table.valueIndex[std::size_t(length)] = index;
      table.minCode[std::size_t(length)] = code;
      code += count;
      index += count;
      table.maxCode[std::size_t(length)] = count ? code - 1 : -1;
      // A code set that overflows its length is not a prefix code.
      if (count > 0 && code >= (1 << length))
        Decline();
      code <<= 1;
    }
    table.defined = true;
  }
}

// The entropy-coded bits of one scan, FF 00 unstuffed. A marker ends the
// bits: what is read past it is zeros, and reading any is a decline.
class BitReader {
public:
  BitReader(const uint8_t* data, const uint8_t* end) : m_Next(data), m_End(end) {}

  int Bit() { return int(Bits(1)); }
  uint32_t Bits(int n)
  {
    if (m_Count < n)
      Fill();
    m_Count -= n;
    const uint32_t value = uint32_t(m_Acc >> m_Count) & ((1u << n) - 1);
    if (m_Count < m_Padding)
      Decline();
    return value;
  }
  // At a restart: the rest of the byte is padding, then the marker RSTn.
  void Restart(int number)
  {
    // Less than a byte of data may be left, the padding of the last one.
    if (m_Count - m_Padding >= 8 || m_Next + 1 >= m_End || m_Next[0] != 0xFF || m_Next[1] != 0xD0 + (number & 7))
      Decline();
    m_Next += 2;
    m_Acc = 0;
    m_Count = 0;
    m_Padding = 0;
  }

private:
  void Fill()
  {
    while (m_Count <= 56) {
      uint8_t byte = 0;
      if (m_Next < m_End && m_Next[0] != 0xFF) {
        byte = *m_Next++;
      } else if (m_Next + 1 < m_End && m_Next[0] == 0xFF && m_Next[1] == 0x00) {
        byte = 0xFF;
        m_Next += 2;
      } else {
        m_Padding += 8;  // at a marker or the end: zeros that are not data
      }
      m_Acc = m_Acc << 8 | byte;
      m_Count += 8;
    }
  }

  const uint8_t* m_Next;
  const uint8_t* m_End;
  uint64_t m_Acc = 0;
  int m_Count = 0;    // bits in m_Acc not yet read
  int m_Padding = 0;  // of those, the zeros past the data
};

int DecodeCategory(BitReader& bits, const DcTable& table)
{
  int code = 0;
  for (int length = 1; length <= 16; ++length) {
    code = code << 1 | bits.Bit();
    if (code <= table.maxCode[std::size_t(length)]) {
      const int index = table.valueIndex[std::size_t(length)] + code - table.minCode[std::size_t(length)];
      if (index < 0 || index >= int(table.values.size()))
        Decline();
      return table.values[std::size_t(index)];
    }
  }
  Decline();
}

// One component's DC values, a block each, with room for the blocks that
// only pad the last MCUs of a row or column.
struct Plane {
  int h = 1, v = 1, dcQuant = 1;
  int widthInBlocks = 0, heightInBlocks = 0, stride = 0, rows = 0;
  std::vector<int32_t> dc;
  int pred = 0;
  bool started = false;
  int nextBit = 0;  // the bit a refinement scan adds next, once started
};

struct Scan {
  std::vector<int> planes;  // indexes into the planes, in the scan's order
  std::vector<int> tables;  // each one's DC table
  int ah = 0, al = 0;
};

// Decodes one DC scan of the entropy-coded data [data, end).
void DecodeDcScan(const uint8_t* data, const uint8_t* end, const Scan& scan, std::vector<Plane>& planes,
                  const std::array<DcTable, 4>& tables, int restartInterval, int mcusX, int mcusY)
{
  const bool refine = scan.ah != 0;
  for (std::size_t i = 0; i < scan.planes.size(); ++i) {
    Plane& plane = planes[std::size_t(scan.planes[i])];
    if (!refine && !tables[std::size_t(scan.tables[i])].defined)
      Decline();
    plane.pred = 0;
  }
  BitReader bits(data, end);
  const auto block = [&](std::size_t i, int x, int y) {
    Plane& plane = planes[std::size_t(scan.planes[i])];
    int32_t& value = plane.dc[std::size_t(y) * std::size_t(plane.stride) + std::size_t(x)];
    if (refine) {
      if (bits.Bit())
        value |= int32_t(1) << scan.al;
      return;
    }
    const int category = DecodeCategory(bits, tables[std::size_t(scan.tables[i])]);
    if (category > 15)
      Decline();
    int diff = 0;
    if (category > 0) {
      diff = int(bits.Bits(category));
      if (diff < 1 << (category - 1))
        diff += 1 - (1 << category);
    }
    plane.pred += diff;
    // libjpeg keeps coefficients in 16 bits; beyond them the data is wrong.
    if (plane.pred < -32768 || plane.pred > 32767)
      Decline();
    value = int32_t(plane.pred) * (int32_t(1) << scan.al);
  };
  // A scan of one component takes its blocks in raster order, each an MCU
  // of its own; a scan of several takes them MCU by MCU.
  const bool interleaved = scan.planes.size() > 1;
  const Plane& only = planes[std::size_t(scan.planes[0])];
  const long mcus = interleaved ? long(mcusX) * mcusY : long(only.widthInBlocks) * only.heightInBlocks;
  int restarts = 0;
  for (long mcu = 0; mcu < mcus; ++mcu) {
    if (mcu % 4096 == 0)
      StopIfCancelled();
    if (restartInterval > 0 && mcu > 0 && mcu % restartInterval == 0) {
      bits.Restart(restarts++);
      for (const int p : scan.planes)
        planes[std::size_t(p)].pred = 0;
    }
    if (!interleaved) {
      block(0, int(mcu % only.widthInBlocks), int(mcu / only.widthInBlocks));
      continue;
    }
    const int mx = int(mcu % mcusX), my = int(mcu / mcusX);
    for (std::size_t i = 0; i < scan.planes.size(); ++i) {
      const Plane& plane = planes[std::size_t(scan.planes[i])];
      for (int y = 0; y < plane.v; ++y)
        for (int x = 0; x < plane.h; ++x)
          block(i, mx * plane.h + x, my * plane.v + y);
    }
  }
}

// The end of the entropy-coded data that starts at pos: the next marker
// other than a stuffed zero or a restart marker.
std::size_t EndOfScanData(const uint8_t* data, std::size_t size, std::size_t pos)
{
  for (; pos + 1 < size; ++pos)
    if (data[pos] == 0xFF && data[pos + 1] != 0x00 && data[pos + 1] != 0xFF && (data[pos + 1] & 0xF8) != 0xD0)
      return pos;
  return size;
}

// A block's mean as libjpeg's 1 x 1 inverse DCT gives it.
uint8_t Sample(const Plane& plane, int x, int y)
{
  const int64_t value = int64_t(plane.dc[std::size_t(y) * std::size_t(plane.stride) + std::size_t(x)]) * plane.dcQuant;
  return uint8_t(std::clamp<int64_t>(((value + 4) >> 3) + 128, 0, 255));
}

// libjpeg's YCbCr to RGB, in its fixed point, so that both ways agree.
constexpr int ScaleBits = 16;
constexpr int OneHalf = 1 << (ScaleBits - 1);
constexpr int Fix(double x)
{
  return int(x * (1 << ScaleBits) + 0.5);
}

void WriteColour(const std::vector<Plane>& planes, int hMax, int vMax, PLBmp& bmp)
{
  const Plane &luma = planes[0], &cb = planes[1], &cr = planes[2];
  for (int y = 0; y < bmp.GetHeight(); ++y) {
    PLPixel32* line = bmp.GetLine32(y);
    const int cy = y * cb.v / vMax;
    for (int x = 0; x < bmp.GetWidth(); ++x) {
      const int cx = x * cb.h / hMax;
      const int lum = Sample(luma, x, y);
      const int blue = Sample(cb, cx, cy) - 128, red = Sample(cr, cx, cy) - 128;
      const int r = lum + ((Fix(1.40200) * red + OneHalf) >> ScaleBits);
      const int g = lum + ((-Fix(0.34414) * blue + OneHalf - Fix(0.71414) * red) >> ScaleBits);
      const int b = lum + ((Fix(1.77200) * blue + OneHalf) >> ScaleBits);
      line[x] =
        PLPixel32{uint8_t(std::clamp(b, 0, 255)), uint8_t(std::clamp(g, 0, 255)), uint8_t(std::clamp(r, 0, 255)), 255};
    }
  }
}

bool Complete(const std::vector<Plane>& planes)
{
  return std::all_of(planes.begin(), planes.end(), [](const Plane& p) { return p.started && p.nextBit == 0; });
}

void Decode(const uint8_t* data, std::size_t size, const JpegDcFrame& frame, PLBmp& bmp)
{
  const std::size_t count = frame.components.size();
  if (frame.width <= 0 || frame.height <= 0 || (count != 1 && count != 3))
    Decline();
  // Grey at one sample a block; colour with the chroma at the luma's
  // sampling or at half of it both ways, the layouts where libjpeg's 1/8
  // is each block's mean with no filter between blocks.
  const JpegDcFrame::Component& first = frame.components[0];
  const int hMax = first.h, vMax = first.v;
  if (count == 1 ? (hMax != 1 || vMax != 1) : (hMax != vMax || (hMax != 1 && hMax != 2)))
    Decline();
  for (std::size_t c = 1; c < count; ++c)
    if (frame.components[c].h != 1 || frame.components[c].v != 1)
      Decline();
  const int mcusX = (frame.width + 8 * hMax - 1) / (8 * hMax), mcusY = (frame.height + 8 * vMax - 1) / (8 * vMax);
  std::vector<Plane> planes(count);
  for (std::size_t c = 0; c < count; ++c) {
    const JpegDcFrame::Component& component = frame.components[c];
    Plane& plane = planes[c];
    plane.h = component.h;
    plane.v = component.v;
    plane.dcQuant = component.dcQuant;
    const int width = (frame.width * component.h + hMax - 1) / hMax,
              height = (frame.height * component.v + vMax - 1) / vMax;
    plane.widthInBlocks = (width + 7) / 8;
    plane.heightInBlocks = (height + 7) / 8;
    plane.stride = mcusX * component.h;
    plane.rows = mcusY * component.v;
    plane.dc.assign(std::size_t(plane.stride) * std::size_t(plane.rows), 0);
  }

  ByteCursor in(data, size, "JPEG");
  if (in.U8() != 0xFF || in.U8() != 0xD8)
    Decline();
  std::array<DcTable, 4> tables;
  int restartInterval = 0;
  bool frameSeen = false, scanSeen = false;
  while (!Complete(planes)) {
    StopIfCancelled();
    if (in.U8() != 0xFF)
      Decline();  // junk between segments
    uint8_t marker = in.U8();
    while (marker == 0xFF)
      marker = in.U8();
    if (marker == 0xD9 || marker == 0x01 || (marker & 0xF8) == 0xD0)
      Decline();  // the end before the DC is whole, or a stray marker
    const std::size_t length = in.U16BE();
    if (length < 2)
      Decline();
    ByteCursor segment = in.Sub(length - 2);
    switch (marker) {
    case 0xC2:
      if (frameSeen)
        Decline();
      frameSeen = true;
      break;
    case 0xC4:
      ReadHuffmanTables(segment, tables);
      break;
    case 0xDD:
      restartInterval = segment.U16BE();
      break;
    case 0xDB:
      // Tables change for the scans after this; ours were taken before the
      // first.
      if (scanSeen)
        Decline();
      break;
    case 0xDA: {
      if (!frameSeen)
        Decline();
      scanSeen = true;
      Scan scan;
      const int components = segment.U8();
      if (components < 1 || components > int(count))
        Decline();
      for (int i = 0; i < components; ++i) {
        const int id = segment.U8();
        const int dcTable = segment.U8() >> 4;
        const auto found = std::find_if(frame.components.begin(), frame.components.end(),
                                        [&](const JpegDcFrame::Component& c) { return c.id == id; });
        if (found == frame.components.end() || dcTable > 3)
          Decline();
        scan.planes.push_back(int(found - frame.components.begin()));
        scan.tables.push_back(dcTable);
      }
      const int spectralStart = segment.U8(), spectralEnd = segment.U8(), approximation = segment.U8();
      scan.ah = approximation >> 4;
      scan.al = approximation & 15;
      const std::size_t start = in.Pos();
      const std::size_t end = EndOfScanData(data, size, start);
      in.Seek(end);
      if (spectralStart != 0)
        break;  // AC: nothing of the mean
      if (spectralEnd != 0 || scan.al > 13)
        Decline();
      for (const int p : scan.planes) {
        const Plane& plane = planes[std::size_t(p)];
        // A first scan of a component not yet seen, or the refinement by
        // the next bit of one that is.
        if (scan.ah == 0 ? plane.started : (!plane.started || scan.ah != plane.nextBit || scan.al != scan.ah - 1))
          Decline();
      }
      DecodeDcScan(data + start, data + end, scan, planes, tables, restartInterval, mcusX, mcusY);
      for (const int p : scan.planes) {
        planes[std::size_t(p)].started = true;
        planes[std::size_t(p)].nextBit = scan.al;
      }
      break;
    }
    default:
      // Any other frame, arithmetic coding or a line count: libjpeg's.
      if ((marker >= 0xC0 && marker <= 0xCF) || marker == 0xDC)
        Decline();
      break;
    }
  }

  const int width = (frame.width + 7) / 8, height = (frame.height + 7) / 8;
  if (count == 1) {
    bmp.Create(width, height, 8);
    bmp.SetGrayPalette();
    for (int y = 0; y < height; ++y) {
      uint8_t* line = bmp.GetLine(y);
      for (int x = 0; x < width; ++x)
        line[x] = Sample(planes[0], x, y);
    }
  } else {
    bmp.Create(width, height, 32);
    WriteColour(planes, hMax, vMax, bmp);
  }
}

}  // namespace

bool DecodeProgressiveDc(const uint8_t* data, std::size_t size, const JpegDcFrame& frame, PLBmp& bmp)
{
  PLBmp decoded;
  try {
    Decode(data, size, frame, decoded);
  } catch (const Declined&) {
    return false;
  } catch (const Cancelled&) {
    FormatErrors("JPEG").Corrupt("Decoding cancelled.");
  } catch (const PLTextException&) {
    return false;  // the data ended early: libjpeg says so
  } catch (const std::bad_alloc&) {
    return false;  // libjpeg works within its own limit
  }
  bmp.Swap(decoded);
  return true;
}
