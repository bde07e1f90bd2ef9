// The EXIF Orientation reader on honest blocks and on every way a block can
// lie about itself.
#include "display/decoders/Exif.h"

#include "common/byte_writer.h"
#include "exif_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int Read(const Bytes& block)
{
  return ExifOrientation(block.data(), block.size());
}

TEST(ExifOrientation, ReadsEveryValueInBothByteOrders)
{
  for (const bool bigEndian : {false, true})
    for (unsigned value = 1; value <= 8; ++value) {
      SCOPED_TRACE(std::string(bigEndian ? "MM " : "II ") + std::to_string(value));
      EXPECT_EQ(Read(WriteExif(CameraExif(value, bigEndian))), int(value));
      // Alone in its IFD, and with the IFD further on than usual.
      ExifBlock alone;
      alone.bigEndian = bigEndian;
      alone.entries = {{ExifOrientationTag, ExifShort, 1, value}};
      EXPECT_EQ(Read(WriteExif(alone)), int(value));
      alone.ifdOffset = 20;
      Bytes moved = WriteExif(alone);
      moved.insert(moved.begin() + 6 + 8, 12, 0xEE);
      EXPECT_EQ(Read(moved), int(value));
    }
}

TEST(ExifOrientation, OnlyTheFirstOrientationEntryCounts)
{
  ExifBlock block = CameraExif(6);
  block.entries.push_back({ExifOrientationTag, ExifShort, 1, 3});
  EXPECT_EQ(Read(WriteExif(block)), 6);
}

TEST(ExifOrientation, DamagedMissingOrOutOfRangeTagsMeanAsStored)
{
  const auto with = [](auto change) {
    ExifBlock block = CameraExif(6);
    change(block);
    return WriteExif(block);
  };
  const Bytes good = WriteExif(CameraExif(6));
  const std::size_t ifd = 6 + 8;                 // the entry count
  const std::size_t orientation = ifd + 2 + 12;  // the second entry
  const struct {
    const char* name;
    Bytes block;
  } cases[] = {
    {"value 0", with([](ExifBlock& b) { b.entries[1].value = 0; })},
    {"value 9", with([](ExifBlock& b) { b.entries[1].value = 9; })},
    {"value 65535", with([](ExifBlock& b) { b.entries[1].value = 0xFFFF; })},
    {"type LONG", with([](ExifBlock& b) { b.entries[1].type = ExifLong; })},
    {"type ASCII", with([](ExifBlock& b) { b.entries[1].type = ExifAscii; })},
    {"count 2", with([](ExifBlock& b) { b.entries[1].count = 2; })},
    {"count 0", with([](ExifBlock& b) { b.entries[1].count = 0; })},
    {"no orientation entry", with([](ExifBlock& b) { b.entries.erase(b.entries.begin() + 1); })},
    {"no entries", with([](ExifBlock& b) { b.entries.clear(); })},
    {"entry count past the segment", with([](ExifBlock& b) { b.entryCount = 0xFFFF; })},
    {"entry count one too many", with([](ExifBlock& b) { b.entryCount = 5; })},
    {"IFD offset past the end", with([](ExifBlock& b) { b.ifdOffset = 4000; })},
    {"IFD offset at the very end", with([&](ExifBlock& b) { b.ifdOffset = uint32_t(good.size() - 6); })},
    {"IFD offset that overflows", with([](ExifBlock& b) { b.ifdOffset = 0xFFFFFFFF; })},
    {"IFD offset 0", with([](ExifBlock& b) { b.ifdOffset = 0; })},
    {"IFD offset inside the header", with([](ExifBlock& b) { b.ifdOffset = 4; })},
    {"IFD0 linked to itself, no orientation", with([](ExifBlock& b) {
       b.entries.erase(b.entries.begin() + 1);
       b.nextIfd = 8;
     })},
    {"IFD cut inside the orientation entry", Cut(good, orientation + 9)},
    {"IFD cut before the orientation entry", Cut(good, orientation)},
    {"IFD cut inside the entry count", Cut(good, ifd + 1)},
    {"cut inside the IFD offset", Cut(good, 6 + 6)},
    {"cut inside the TIFF header", Cut(good, 6 + 3)},
    {"signature only", Cut(good, 6)},
    {"empty", {}},
    {"byte order IM",
     [&] {
       Bytes b = good;
       b[6 + 1] = 'M';
       return b;
     }()},
    {"TIFF magic 43",
     [&] {
       Bytes b = good;
       b[6 + 2] = 43;
       return b;
     }()},
    {"signature without its second zero",
     [&] {
       Bytes b = good;
       b[5] = 'x';
       return b;
     }()},
    {"XMP", ByteWriter().Text("http://ns.adobe.com/xap/1.0/").U8(0).Text("<x:xmpmeta/>").bytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read(c.block), 1);
  }
  // The honest block they were made from does say 6.
  EXPECT_EQ(Read(good), 6);
}

TEST(IsExifSegment, WantsTheWholeSignature)
{
  EXPECT_TRUE(IsExifSegment(reinterpret_cast<const uint8_t*>("Exif\0\0"), 6));
  EXPECT_FALSE(IsExifSegment(reinterpret_cast<const uint8_t*>("Exif\0\0"), 5));
  EXPECT_FALSE(IsExifSegment(reinterpret_cast<const uint8_t*>("Exif\0x"), 6));
  EXPECT_FALSE(IsExifSegment(reinterpret_cast<const uint8_t*>("http://ns.adobe.com/xap/1.0/"), 28));
}

}  // namespace
