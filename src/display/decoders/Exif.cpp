// Our own reader of the one EXIF tag we use, rather than libexif: an APP1
// segment is up to 64 KB of whatever the file's writer put there, and a
// full EXIF parser follows every IFD, maker note and thumbnail in it. This
// reads the TIFF header and IFD0's entries and nothing else, each read
// bounded by the segment through ByteCursor; it follows no link to another
// IFD, so no chain of offsets can make it loop.
#include "display/decoders/Exif.h"

#include "display/Orientation.h"
#include "display/decoders/ByteCursor.h"

#include <cstring>

namespace {

constexpr uint8_t Signature[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr uint16_t OrientationTag = 0x0112;
constexpr uint16_t TypeShort = 3;
constexpr std::size_t EntryBytes = 12;  // tag, type, count, value or offset

// Reads in the byte order the TIFF header names.
class TiffCursor {
public:
  TiffCursor(const uint8_t* data, std::size_t size) : m_In(data, size, "EXIF") {}

  // False unless the header is "II*\0" or "MM\0*".
  bool ReadHeader()
  {
    const uint8_t first = m_In.U8(), second = m_In.U8();
    if (first != second || (first != 'I' && first != 'M'))
      return false;
    m_LittleEndian = first == 'I';
    return U16() == 42;
  }
  uint16_t U16() { return m_LittleEndian ? m_In.U16LE() : m_In.U16BE(); }
  uint32_t U32() { return m_LittleEndian ? m_In.U32LE() : m_In.U32BE(); }
  ByteCursor& In() { return m_In; }

private:
  ByteCursor m_In;
  bool m_LittleEndian = true;
};

int ReadOrientation(const uint8_t* tiff, std::size_t size)
{
  TiffCursor in(tiff, size);
  if (!in.ReadHeader())
    return PLOrientationTopLeft;
  // Offsets count from the TIFF header; IFD0 cannot overlap it.
  const uint32_t ifd = in.U32();
  if (ifd < 8)
    return PLOrientationTopLeft;
  in.In().Seek(ifd);
  const uint16_t entries = in.U16();
  // An IFD that does not fit in the segment is damaged as a whole.
  if (entries > in.In().Remaining() / EntryBytes)
    return PLOrientationTopLeft;
  for (uint16_t i = 0; i < entries; ++i) {
    const uint16_t tag = in.U16(), type = in.U16();
    const uint32_t count = in.U32();
    if (tag != OrientationTag) {
      in.In().Skip(4);
      continue;
    }
    // A SHORT that fits the entry sits in its first two bytes.
    const uint16_t value = in.U16();
    if (type != TypeShort || count != 1 || value < PLOrientationTopLeft || value > PLOrientationLeftBottom)
      return PLOrientationTopLeft;
    return value;
  }
  return PLOrientationTopLeft;
}

}  // namespace

bool IsExifSegment(const uint8_t* data, std::size_t size)
{
  return size >= sizeof Signature && std::memcmp(data, Signature, sizeof Signature) == 0;
}

int ExifOrientation(const uint8_t* data, std::size_t size)
{
  if (!IsExifSegment(data, size))
    return PLOrientationTopLeft;
  try {
    return ReadOrientation(data + sizeof Signature, size - sizeof Signature);
  } catch (const PLTextException&) {
    // ByteCursor's "unexpected end of data": the block is cut short.
    return PLOrientationTopLeft;
  }
}
