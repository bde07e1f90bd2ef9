// EXIF blocks, the content of a JPEG APP1 segment, written field by field
// for the tests: a TIFF header and IFD0 with the entries given, honest or
// not.
#pragma once

#include "common/byte_writer.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

constexpr uint16_t ExifAscii = 2, ExifShort = 3, ExifLong = 4, ExifRational = 5;
constexpr uint16_t ExifOrientationTag = 0x0112;

struct ExifEntry {
  uint16_t tag, type;
  uint32_t count;
  uint32_t value;  // a SHORT goes in the first two bytes, as TIFF keeps it
};

struct ExifBlock {
  bool bigEndian = false;
  std::vector<ExifEntry> entries;
  uint32_t ifdOffset = 8;              // from the TIFF header
  std::optional<uint16_t> entryCount;  // the count written, when not the true one
  uint32_t nextIfd = 0;                // the link after IFD0
};

inline Bytes WriteExif(const ExifBlock& block)
{
  ByteWriter out;
  out.Text(std::string_view("Exif\0\0", 6));
  const std::size_t tiff = out.Size();
  const auto u16 = [&](unsigned v) -> ByteWriter& { return block.bigEndian ? out.Be16(v) : out.Le16(v); };
  const auto u32 = [&](uint32_t v) -> ByteWriter& { return block.bigEndian ? out.Be32(v) : out.Le32(v); };
  out.Text(block.bigEndian ? "MM" : "II");
  u16(42);
  u32(block.ifdOffset);
  out.PadTo(tiff + 8);
  u16(block.entryCount.value_or(uint16_t(block.entries.size())));
  for (const ExifEntry& e : block.entries) {
    u16(e.tag);
    u16(e.type);
    u32(e.count);
    if (e.type == ExifShort)
      u16(e.value).Le16(0);
    else
      u32(e.value);
  }
  u32(block.nextIfd);
  return out.bytes;
}

// What a camera writes in IFD0, in tag order: make, orientation, resolution
// (its value elsewhere) and the link to the EXIF IFD.
inline ExifBlock CameraExif(unsigned orientation, bool bigEndian = false)
{
  ExifBlock block;
  block.bigEndian = bigEndian;
  block.entries = {{0x010F, ExifAscii, 4, 0x006D6143},  // a four-byte name, in place
                   {ExifOrientationTag, ExifShort, 1, orientation},
                   {0x011A, ExifRational, 1, 200},
                   {0x8769, ExifLong, 1, 300}};
  return block;
}

// An EXIF segment's content with IFD0 (the orientation) and IFD1 pointing
// at the preview; offsetShift moves the pointer, to damage it.
inline Bytes ExifWithPreview(unsigned orientation, std::optional<unsigned> previewOrientation, const Bytes& preview,
                             int offsetShift = 0)
{
  ByteWriter out;
  out.Text(std::string_view("Exif\0\0", 6)).Text("II").Le16(42).Le32(8);
  const uint32_t ifd1 = 8 + 2 + 12 + 4;
  out.Le16(1).Le16(0x0112).Le16(3).Le32(1).Le16(orientation).Le16(0).Le32(ifd1);
  const uint16_t entries = previewOrientation ? 4 : 3;
  const uint32_t data = ifd1 + 2 + 12u * entries + 4;
  out.Le16(entries);
  if (previewOrientation)
    out.Le16(0x0112).Le16(3).Le32(1).Le16(*previewOrientation).Le16(0);
  out.Le16(0x0103).Le16(3).Le32(1).Le16(6).Le16(0);
  out.Le16(0x0201).Le16(4).Le32(1).Le32(uint32_t(int(data) + offsetShift));
  out.Le16(0x0202).Le16(4).Le32(1).Le32(uint32_t(preview.size()));
  out.Le32(0).Raw(preview);
  return out.bytes;
}
