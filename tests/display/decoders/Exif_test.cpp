// The EXIF Orientation reader on honest blocks and on every way a block can
// lie about itself.
#include "display/decoders/Exif.h"

#include "common/byte_writer.h"
#include "exif_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace Exif_test {

namespace {

// Builds EXIF blocks in memory, sound and spoiled, and checks what the orientation, camera details
// and JPEG segment readers make of them. An ExifBlock describes a block, a test changes its fields
// and WriteExif turns it into bytes; some damage is patched or cut into the bytes afterwards.
// Failure shows as 1 for orientation, as empty strings for details and as an empty vector for the
// segment search. Offsets stored in a block count from the TIFF header, which starts 6 bytes in,
// behind the signature.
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
      // WriteExif still puts the IFD 8 bytes into the TIFF part while the header now says 20, so
      // 12 filler bytes at 6 + 8 push it to where the header points. A reader that ignored the
      // offset would take 0xEEEE for the entry count.
      moved.insert(moved.begin() + 6 + 8, 12, 0xEE);
      EXPECT_EQ(Read(moved), int(value));
    }
}

TEST(ExifOrientation, OnlyTheFirstOrientationEntryCounts)
{
  ExifBlock block = CameraExif(6);
  // The value 3 is valid too, so only the order of the entries decides between 6 and 3.
  block.entries.push_back({ExifOrientationTag, ExifShort, 1, 3});
  EXPECT_EQ(Read(WriteExif(block)), 6);
}

TEST(ExifOrientation, DamagedMissingOrOutOfRangeTagsMeanAsStored)
{
  // Each case starts from a fresh block that says 6. Getting 1 therefore shows that the damaged
  // tag was turned down, not that the block held 1 anyway.
  const auto with = [](auto change) {
    ExifBlock block = CameraExif(6);
    change(block);
    return WriteExif(block);
  };
  const Bytes good = WriteExif(CameraExif(6));
  const std::size_t ifd = 6 + 8;                 // the entry count
  // An entry takes 12 bytes: tag 2, type 2, count 4, value 4. The entry count is at 14 and this
  // entry at 28, so the cut at orientation + 9 leaves a single byte of its value.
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
       // IFD0 itself starts at offset 8, so a reader that follows this link looking for the tag
       // would come back to the same entries without end.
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
       // The TIFF magic is 42, stored low byte first in this block, so changing one byte makes it
       // 43.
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
  // The sixth byte is there in the literal, but the length passed in leaves it out and must be
  // respected.
  EXPECT_FALSE(IsExifSegment(reinterpret_cast<const uint8_t*>("Exif\0\0"), 5));
  // The escape ends before the letter, so the last two bytes are a zero and an x: only the final
  // byte of the signature is wrong.
  EXPECT_FALSE(IsExifSegment(reinterpret_cast<const uint8_t*>("Exif\0x"), 6));
  EXPECT_FALSE(IsExifSegment(reinterpret_cast<const uint8_t*>("http://ns.adobe.com/xap/1.0/"), 28));
}

}  // namespace

namespace {

// IFD0 with Make and Model stored past the IFD, and a link to an EXIF IFD
// that holds DateTimeOriginal, in either byte order.
Bytes CameraDetailsBlock(bool bigEndian, const std::function<void(ExifBlock&)>& spoil = {})
{
  // Offsets from the TIFF header, packed by hand. IFD0 starts at 8 and takes 2 + 3 * 12 + 4 = 42
  // bytes, which gives 50; the make's 6 bytes lead to 56; the model's 13 end at 69, rounded up to
  // 70; the second IFD takes 2 + 12 + 4 = 18, which gives 88. Another entry in IFD0 would run into
  // the make, so all four would have to move.
  constexpr uint32_t makeAt = 50, modelAt = 56, exifAt = 70, dateAt = 88;
  ExifBlock block;
  block.bigEndian = bigEndian;
  // Text longer than 4 bytes does not fit an entry's value field, which then holds the offset of
  // the text. The counts 6 and 13 include the closing zero.
  block.entries = {{0x010F, ExifAscii, 6, makeAt}, {0x0110, ExifAscii, 13, modelAt}, {0x8769, ExifLong, 1, exifAt}};
  // Only the description of IFD0 is spoiled. The texts and the second IFD are still written at
  // their usual places, so a lost field is due to its entry and not to missing data.
  if (spoil)
    spoil(block);
  ByteWriter out(WriteExif(block));
  const std::size_t tiff = 6;
  // The explicit length keeps the closing zero, which a view made from the bare literal would
  // drop.
  out.PadTo(tiff + makeAt).Text(std::string_view("Canon\0", 6));
  out.PadTo(tiff + modelAt).Text(std::string_view("Canon EOS R5\0", 13));
  out.PadTo(tiff + exifAt);
  const auto u16 = [&](unsigned v) { bigEndian ? out.Be16(v) : out.Le16(v); };
  const auto u32 = [&](uint32_t v) { bigEndian ? out.Be32(v) : out.Le32(v); };
  // The second IFD by hand: one entry with tag, type, count 20 and the offset of the date, then a
  // zero for no further IFD.
  u16(1);
  u16(0x9003);
  u16(ExifAscii);
  u32(20);
  u32(dateAt);
  u32(0);
  out.PadTo(tiff + dateAt).Text(std::string_view("2023:07:15 18:04:09\0", 20));
  return out.bytes;
}

TEST(ExifDetails, DateMakeAndModelInBothByteOrders)
{
  for (const bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian);
    const Bytes block = CameraDetailsBlock(bigEndian);
    const ExifCameraDetails details = ExifDetails(block.data(), block.size());
    EXPECT_EQ(details.dateTimeOriginal, "2023:07:15 18:04:09");
    EXPECT_EQ(details.make, "Canon");
    EXPECT_EQ(details.model, "Canon EOS R5");
  }
}

TEST(ExifDetails, ADamagedFieldIsLeftOutAndTheOthersStay)
{
  struct Case {
    const char* what;
    std::function<void(ExifBlock&)> spoil;
    const char *date, *make, *model;
  };
  // A bad make or model costs that field alone. A bad link costs only the date, which lies behind
  // it, while a lost IFD0 costs all three.
  const Case cases[] = {
    {"make of the wrong type", [](ExifBlock& b) { b.entries[0].type = ExifShort; }, "2023:07:15 18:04:09", "",
     "Canon EOS R5"},
    {"model past the end", [](ExifBlock& b) { b.entries[1].value = 5000; }, "2023:07:15 18:04:09", "Canon", ""},
    {"model absurdly long", [](ExifBlock& b) { b.entries[1].count = 100000; }, "2023:07:15 18:04:09", "Canon", ""},
    {"EXIF link past the end", [](ExifBlock& b) { b.entries[2].value = 0x7FFFFFFF; }, "", "Canon", "Canon EOS R5"},
    {"EXIF link into the header", [](ExifBlock& b) { b.entries[2].value = 2; }, "", "Canon", "Canon EOS R5"},
    {"no entries", [](ExifBlock& b) { b.entries.clear(); }, "", "", ""},
    {"IFD0 past the end", [](ExifBlock& b) { b.ifdOffset = 9000; }, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes block = CameraDetailsBlock(false, c.spoil);
    const ExifCameraDetails details = ExifDetails(block.data(), block.size());
    EXPECT_EQ(details.dateTimeOriginal, c.date);
    EXPECT_EQ(details.make, c.make);
    EXPECT_EQ(details.model, c.model);
  }
  // Cut anywhere, the reader stays inside the bytes (ASan checks) and
  // returns what it could read.
  const Bytes whole = CameraDetailsBlock(true);
  for (std::size_t size = 0; size < whole.size(); ++size) {
    // A copy of exactly this size lets ASan notice a read one byte past the cut; a shorter length
    // over the whole block would hide it.
    const Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(size));
    const ExifCameraDetails details = ExifDetails(cut.data(), cut.size());
    // The date is the last thing in the block, so most cuts hit or remove it. It must come back
    // complete or not at all, not as a shortened text.
    EXPECT_TRUE(details.dateTimeOriginal.empty() || details.dateTimeOriginal == "2023:07:15 18:04:09") << size;
  }
}

TEST(JpegExifSegment, FoundBehindOtherSegmentsAndNotElsewhere)
{
  const Bytes exif = CameraDetailsBlock(false);
  const auto segment = [](uint8_t marker, const Bytes& content) {
    ByteWriter out;
    // A JPEG segment's length counts its own two bytes but not the marker: the 5 bytes of JFIF
    // content are written with length 7.
    out.U8(0xFF).U8(marker).Be16(unsigned(content.size() + 2)).Raw(content);
    return out.bytes;
  };
  const Bytes soi{0xFF, 0xD8}, sos{0xFF, 0xDA, 0x00, 0x02}, jfif = segment(0xE0, {'J', 'F', 'I', 'F', 0});
  // XMP uses the same marker 0xE1 as EXIF, so the search has to look at the signature and go on
  // when it does not match.
  const Bytes xmp = segment(0xE1, {'h', 't', 't', 'p', ':', '/', '/'});
  const auto join = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
      all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  struct Case {
    const char* what;
    Bytes file;
    bool found;
  };
  const Case cases[] = {
    {"right after the start", join({soi, segment(0xE1, exif), sos}), true},
    {"behind JFIF and XMP", join({soi, jfif, xmp, segment(0xE1, exif), sos}), true},
    {"after the picture's data starts", join({soi, jfif, sos, segment(0xE1, exif)}), false},
    {"not a JPEG", join({{0x89, 'P', 'N', 'G'}, segment(0xE1, exif)}), false},
    {"segment cut short",
     [&] {
       Bytes file = join({soi, segment(0xE1, exif)});
       // The segment is last in this file, so its stated length now reaches 10 bytes past the end.
       // The result must be empty, not the part that is there.
       file.resize(file.size() - 10);
       return file;
     }(),
     false},
    {"empty file", {}, false},
  };
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  const std::string path = testing::TempDir() + info->name() + ".jpg";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // Mode wb empties the file left by the case before, and closing it below makes sure the
      // bytes are written out before the reader opens it.
      std::FILE* out = std::fopen(path.c_str(), "wb");
      ASSERT_NE(out, nullptr);
      if (!c.file.empty())
        std::fwrite(c.file.data(), 1, c.file.size(), out);
      std::fclose(out);
    }
    const std::vector<uint8_t> got = JpegExifSegment(path);
    // The result is the segment's content with the EXIF signature, but without marker and length.
    EXPECT_EQ(got, c.found ? exif : Bytes{});
  }
  std::remove(path.c_str());
  EXPECT_TRUE(JpegExifSegment(path).empty()) << "a missing file";
}

}  // namespace

}  // namespace Exif_test
