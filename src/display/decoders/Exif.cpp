// Our own reader of the one EXIF tag we use, rather than libexif: an APP1
// segment is up to 64 KB of whatever the file's writer put there, and a
// full EXIF parser follows every IFD, maker note and thumbnail in it. This
// reads the TIFF header and IFD0's entries and nothing else, each read
// bounded by the segment through ByteCursor; it follows no link to another
// IFD, so no chain of offsets can make it loop.
#include "display/decoders/Exif.h"

#include "display/Orientation.h"
#include "display/decoders/ByteCursor.h"
#include "platform/Files.h"

#include <algorithm>
#include <cstring>
#include <optional>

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

constexpr uint16_t MakeTag = 0x010F;
constexpr uint16_t ModelTag = 0x0110;
constexpr uint16_t ExifIfdTag = 0x8769;
constexpr uint16_t DateTimeOriginalTag = 0x9003;
constexpr uint16_t TypeAscii = 2;
constexpr uint16_t TypeLong = 4;
// Longer texts than this are not a maker's name or a date.
constexpr uint32_t MaxTextBytes = 256;

// An ASCII entry's text: in the entry when it fits in four bytes, else at
// its offset. Nothing for another type or text that is not printable.
std::optional<std::string> AsciiValue(TiffCursor& in, uint16_t type, uint32_t count, std::size_t valueAt)
{
  if (type != TypeAscii || count == 0 || count > MaxTextBytes)
    return std::nullopt;
  std::size_t at = valueAt;
  if (count > 4) {
    in.In().Seek(valueAt);
    at = in.U32();
  }
  in.In().Seek(at);
  in.In().Need(count);
  std::string text(reinterpret_cast<const char*>(in.In().Data() + at), count);
  text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
      return std::nullopt;
  return text;
}

// Calls found(tag, type, count, where the value or its offset sits) for
// every entry of the IFD at offset; false when the IFD is damaged.
template <typename Found>
bool ForEachEntry(TiffCursor& in, uint32_t offset, Found found)
{
  if (offset < 8)
    return false;
  in.In().Seek(offset);
  const uint16_t entries = in.U16();
  if (entries > in.In().Remaining() / EntryBytes)
    return false;
  const std::size_t first = in.In().Pos();
  for (uint16_t i = 0; i < entries; ++i) {
    const std::size_t entry = first + std::size_t(i) * EntryBytes;
    in.In().Seek(entry);
    const uint16_t tag = in.U16(), type = in.U16();
    const uint32_t count = in.U32();
    found(tag, type, count, entry + 8);
  }
  return true;
}

ExifCameraDetails ReadDetails(const uint8_t* tiff, std::size_t size)
{
  ExifCameraDetails details;
  TiffCursor in(tiff, size);
  if (!in.ReadHeader())
    return details;
  uint32_t exifIfd = 0;
  // Each field alone: a damaged one leaves the others.
  const auto text = [&](uint16_t type, uint32_t count, std::size_t at, std::string& into) {
    try {
      if (std::optional<std::string> value = AsciiValue(in, type, count, at))
        into = std::move(*value);
    } catch (const PLTextException&) {
    }
  };
  ForEachEntry(in, in.U32(), [&](uint16_t tag, uint16_t type, uint32_t count, std::size_t at) {
    if (tag == MakeTag)
      text(type, count, at, details.make);
    else if (tag == ModelTag)
      text(type, count, at, details.model);
    else if (tag == ExifIfdTag && type == TypeLong && count == 1) {
      in.In().Seek(at);
      exifIfd = in.U32();
    }
  });
  if (exifIfd == 0)
    return details;
  // A damaged EXIF IFD takes only the date with it.
  try {
    ForEachEntry(in, exifIfd, [&](uint16_t tag, uint16_t type, uint32_t count, std::size_t at) {
      if (tag == DateTimeOriginalTag)
        text(type, count, at, details.dateTimeOriginal);
    });
  } catch (const PLTextException&) {
  }
  return details;
}

constexpr uint16_t ThumbnailOffsetTag = 0x0201;  // JPEGInterchangeFormat
constexpr uint16_t ThumbnailLengthTag = 0x0202;  // JPEGInterchangeFormatLength

std::optional<ExifThumbnail> ReadThumbnail(const uint8_t* tiff, std::size_t size)
{
  TiffCursor in(tiff, size);
  if (!in.ReadHeader())
    return std::nullopt;
  const uint32_t ifd0 = in.U32();
  if (ifd0 < 8)
    return std::nullopt;
  in.In().Seek(ifd0);
  const uint16_t entries = in.U16();
  in.In().Skip(std::size_t(entries) * EntryBytes);
  const uint32_t ifd1 = in.U32();
  // IFD1 after IFD0 only: a link back could only be damage.
  if (ifd1 <= ifd0)
    return std::nullopt;
  std::optional<uint32_t> offset, length;
  int orientation = 0;
  const bool whole = ForEachEntry(in, ifd1, [&](uint16_t tag, uint16_t type, uint32_t count, std::size_t at) {
    in.In().Seek(at);
    if ((tag == ThumbnailOffsetTag || tag == ThumbnailLengthTag) && type == TypeLong && count == 1)
      (tag == ThumbnailOffsetTag ? offset : length) = in.U32();
    else if (tag == OrientationTag && type == TypeShort && count == 1) {
      const uint16_t value = in.U16();
      if (value >= PLOrientationTopLeft && value <= PLOrientationLeftBottom)
        orientation = value;
    }
  });
  if (!whole || !offset || !length || *length < 4 || *offset > size || *length > size - *offset)
    return std::nullopt;
  return ExifThumbnail{sizeof Signature + *offset, *length, orientation};
}

}  // namespace

std::optional<ExifThumbnail> ExifThumbnailOf(const uint8_t* data, std::size_t size)
{
  if (!IsExifSegment(data, size))
    return std::nullopt;
  try {
    return ReadThumbnail(data + sizeof Signature, size - sizeof Signature);
  } catch (const PLTextException&) {
    return std::nullopt;
  }
}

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

ExifCameraDetails ExifDetails(const uint8_t* data, std::size_t size)
{
  if (!IsExifSegment(data, size))
    return {};
  try {
    return ReadDetails(data + sizeof Signature, size - sizeof Signature);
  } catch (const PLTextException&) {
    return {};
  }
}

std::vector<uint8_t> JpegExifSegment(const std::string& path)
{
  // EXIF comes right after the start of the file; a writer may put JFIF or
  // another APPn first. Markers past this are not looked for.
  constexpr std::size_t HeadBytes = 256 * 1024;
  const std::vector<uint8_t> head = files::ReadHead(path, HeadBytes);
  return JpegExifSegment(head.data(), head.size());
}

std::vector<uint8_t> JpegExifSegment(const uint8_t* head, std::size_t size)
{
  if (size < 4)
    return {};
  ByteCursor in(head, size, "JPEG");
  try {
    if (in.U8() != 0xFF || in.U8() != 0xD8)
      return {};
    for (;;) {
      if (in.U8() != 0xFF)
        return {};
      uint8_t marker = in.U8();
      while (marker == 0xFF)  // fill bytes
        marker = in.U8();
      // The picture's data starts (SOS) or ends (EOI): no EXIF came first.
      if (marker == 0xDA || marker == 0xD9)
        return {};
      const uint16_t length = in.U16BE();
      if (length < 2)
        return {};
      const std::size_t start = in.Pos();
      in.Need(length - 2u);
      if (marker == 0xE1 && IsExifSegment(in.Data() + start, length - 2u))
        return {in.Data() + start, in.Data() + start + (length - 2u)};
      in.Skip(length - 2u);
    }
  } catch (const PLTextException&) {
    return {};
  }
}
