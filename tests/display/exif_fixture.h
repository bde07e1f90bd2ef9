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
