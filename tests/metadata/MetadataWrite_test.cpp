// Writing metadata: to the sidecar or into the picture, every other field
// kept, nothing half-written, and what other programs read of it.
#include "metadata/MetadataWrite.h"

#include "common/scratch_folder.h"
#include "display/Orientation.h"
#include "display/planydec.h"
#include "display/plbmp.h"
#include "metadata/PhotoMetadata.h"
#include "metadata_fixture.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/StringTable.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

namespace MetadataWrite_test {

namespace fs = std::filesystem;
using namespace metadata_fixture;
using metadata::MetadataEdit;
using metadata::ReadMetadata;
using metadata::Turn;
using metadata::WriteMetadata;
using metadata::WriteTarget;

// A sorted set, so comparisons do not depend on the order in which the directory is listed.
// Comparing all the names also catches a temporary file left behind.
std::set<std::string> Names(const fs::path& folder)
{
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// Every EXIF field but those named and those that say where the others lie
// (which move when the metadata grows), as Exiv2 reads them.
const std::set<std::string> Placement = {"Exif.Image.ExifTag", "Exif.Image.GPSTag", "Exif.Image.StripOffsets",
                                         "Exif.Image.XMLPacket"};

// Opens the picture afresh, so the result reflects what is on disk. The fields are keyed by name,
// and where a key occurs twice the later value is kept.
std::map<std::string, std::string> ExifFields(const fs::path& picture, const std::set<std::string>& leftOut)
{
  Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(picture.string());
  // The EXIF data stays empty until this call has been made.
  image->readMetadata();
  std::map<std::string, std::string> fields;
  for (const Exiv2::Exifdatum& datum : image->exifData())
    if (!leftOut.count(datum.key()) && !Placement.count(datum.key()))
      fields[datum.key()] = datum.toString();
  return fields;
}

// Sets four fields to values that several tests compare literally, so a change here has to be
// repeated there. The Chinese text makes a loss of UTF-8 on the way visible.
MetadataEdit FullEdit()
{
  MetadataEdit edit;
  edit.caption = "雨中的桥";
  edit.title = "桥";
  edit.rating = 4;
  edit.keywords = std::vector<std::string>{"桥", "rain"};
  return edit;
}

TEST(MetadataWriteTest, SidecarByDefaultPictureUntouched)
{
  ScratchFolder folder;
  const auto picture = folder.Write("photo.jpg", Jpeg());
  // The picture carries a rating and keyword of its own, so the reads below also show that the
  // sidecar's values win over them.
  SetInPicture(picture, {{"Exif.Image.Rating", "1"}, {"Iptc.Application2.Keywords", "old"}});
  const Bytes before = ReadBytes(picture);
  // No target is given, which means the sidecar.
  WriteMetadata(picture.string(), FullEdit());
  EXPECT_EQ(ReadBytes(picture), before);
  // The sidecar's name is the full file name plus .xmp, so photo.jpg and photo.png would not share
  // one.
  EXPECT_EQ(Names(folder.Path()), (std::set<std::string>{"photo.jpg", "photo.jpg.xmp"}));
  const metadata::PhotoMetadata meta = ReadMetadata(picture.string());
  EXPECT_EQ(meta.caption, "雨中的桥");
  EXPECT_EQ(meta.title, "桥");
  EXPECT_EQ(meta.rating, 4);
  EXPECT_EQ(meta.keywords, (std::vector<std::string>{"桥", "rain"}));
  EXPECT_EQ(meta.sidecar, picture.string() + ".xmp");
}

TEST(MetadataWriteTest, SidecarKeepsEveryOtherField)
{
  ScratchFolder folder;
  const auto picture = folder.Write("photo.jpg", Jpeg());
  const fs::path sidecar = picture.string() + ".xmp";
  // Fields the edit does not mention, some of them also beyond what is read back through
  // ReadMetadata below, which is why two outside tools check the creator and the white balance.
  WriteSidecar(sidecar, {{"Xmp.lr.hierarchicalSubject", "Places|Paris"},
                         {"Xmp.dc.creator", "Ann"},
                         {"Xmp.xmp.Rating", "1"},
                         {"Xmp.dc.subject", "paris"},
                         {"Xmp.crs.WhiteBalance", "As Shot"}});
  MetadataEdit edit;
  edit.caption = "Seine";
  WriteMetadata(picture.string(), edit);
  const metadata::PhotoMetadata meta = ReadMetadata(picture.string());
  EXPECT_EQ(meta.caption, "Seine");
  EXPECT_EQ(meta.rating, 1);
  EXPECT_EQ(meta.keywords, std::vector<std::string>{"paris"});
  EXPECT_EQ(meta.hierarchicalKeywords, std::vector<std::string>{"Places|Paris"});
  EXPECT_EQ(Output("exiv2 -q -K Xmp.dc.creator -Pv " + Quoted(sidecar)), "Ann");
  EXPECT_EQ(Output("exiftool -s3 -XMP-crs:WhiteBalance " + Quoted(sidecar)), "As Shot");
}

TEST(MetadataWriteTest, ShortSidecarSeedsOursAndStays)
{
  ScratchFolder folder;
  const auto picture = folder.Write("photo.jpg", Jpeg());
  // Named photo.xmp, without the picture's extension. Its contents are the starting point for
  // photo.jpg.xmp: the keyword is carried over, and the rating 2 gives way to 5.
  WriteSidecar(folder.Path() / "photo.xmp", {{"Xmp.dc.subject", "lightroom"}, {"Xmp.xmp.Rating", "2"}});
  const Bytes shortBefore = ReadBytes(folder.Path() / "photo.xmp");
  MetadataEdit edit;
  edit.rating = 5;
  WriteMetadata(picture.string(), edit);
  // The short sidecar is only read; changing it would alter another program's file.
  EXPECT_EQ(ReadBytes(folder.Path() / "photo.xmp"), shortBefore);
  const metadata::PhotoMetadata meta = ReadMetadata(picture.string());
  EXPECT_EQ(meta.sidecar, picture.string() + ".xmp");
  EXPECT_EQ(meta.rating, 5);
  EXPECT_EQ(meta.keywords, std::vector<std::string>{"lightroom"});
}

TEST(MetadataWriteTest, ClearingRemovesTheField)
{
  ScratchFolder folder;
  const auto picture = folder.Write("photo.jpg", Jpeg());
  WriteMetadata(picture.string(), FullEdit());
  MetadataEdit clear;
  // An empty value that is set means remove, while a field left unset means keep. That is why the
  // title survives although the edit says nothing of it.
  clear.caption = "";
  clear.keywords = std::vector<std::string>{};
  WriteMetadata(picture.string(), clear);
  const metadata::PhotoMetadata meta = ReadMetadata(picture.string());
  EXPECT_EQ(meta.caption, "");
  EXPECT_TRUE(meta.keywords.empty());
  EXPECT_EQ(meta.title, "桥");
}

// What we write, other programs read with the same values.
TEST(MetadataWriteTest, ExiftoolAndExiv2ReadOurSidecar)
{
  ScratchFolder folder;
  const auto picture = folder.Write("photo.jpg", Jpeg());
  WriteMetadata(picture.string(), FullEdit());
  const std::string sidecar = Quoted(picture.string() + ".xmp");
  EXPECT_EQ(Output("exiftool -s3 -XMP-dc:Description " + sidecar), "雨中的桥");
  EXPECT_EQ(Output("exiftool -s3 -XMP-dc:Title " + sidecar), "桥");
  EXPECT_EQ(Output("exiftool -s3 -XMP-xmp:Rating " + sidecar), "4");
  // The percentage follows Microsoft's scale and not 20 per star: 4 stars are 75.
  EXPECT_EQ(Output("exiftool -s3 -XMP-microsoft:RatingPercent " + sidecar), "75");
  // exiftool joins the entries of a list with a comma and a space.
  EXPECT_EQ(Output("exiftool -s3 -XMP-dc:Subject " + sidecar), "桥, rain");
  EXPECT_EQ(Output("exiv2 -q -K Xmp.xmp.Rating -Pv " + sidecar), "4");
}

// One format to write into. The name becomes part of the test's name, so it has to be unique and
// made of letters and digits; make is a plain function pointer, which a lambda without captures
// converts to.
struct FormatCase {
  const char* name;
  const char* file;
  Bytes (*make)();
};

class IntoPictureTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(IntoPictureTest, WritesAndKeepsTheRest)
{
  ScratchFolder folder;
  const auto picture = folder.Write(GetParam().file, GetParam().make());
  SetInPicture(picture, {{"Exif.Image.Make", "Canon"},
                         {"Exif.Image.Model", "Canon EOS R5"},
                         {"Exif.Photo.DateTimeOriginal", "2024:05:06 07:08:09"},
                         {"Xmp.dc.creator", "Ann"}});
  // The edit itself changes these two, so they are left out of the comparison before and after.
  const std::set<std::string> edited = {"Exif.Image.Rating", "Exif.Image.RatingPercent"};
  // Taken after the fields above were put in, so that they are part of what must survive.
  const auto exifBefore = ExifFields(picture, edited);
  ASSERT_TRUE(metadata::PictureWritable(picture.string()));
  WriteMetadata(picture.string(), FullEdit(), WriteTarget::Picture);
  // The picture is still alone: no sidecar was made and no temporary file remains.
  EXPECT_EQ(Names(folder.Path()), std::set<std::string>{GetParam().file});
  EXPECT_EQ(ExifFields(picture, edited), exifBefore);
  const metadata::PhotoMetadata meta = ReadMetadata(picture.string());
  EXPECT_EQ(meta.caption, "雨中的桥");
  EXPECT_EQ(meta.rating, 4);
  EXPECT_EQ(meta.keywords, (std::vector<std::string>{"桥", "rain"}));
  // The make is not repeated when the model already begins with it: not "Canon Canon EOS R5".
  EXPECT_EQ(meta.camera, "Canon EOS R5");
  EXPECT_EQ(meta.taken, "2024-05-06T07:08:09");
  EXPECT_EQ(Output("exiftool -s3 -XMP-dc:Creator " + Quoted(picture)), "Ann");
  EXPECT_EQ(Output("exiftool -s3 -XMP-xmp:Rating " + Quoted(picture)), "4");
  // The rating is written twice, as XMP and as EXIF, and both have to agree for programs that read
  // just one of them.
  EXPECT_EQ(Output("exiv2 -q -K Exif.Image.Rating -Pv " + Quoted(picture)), "4");
  // Still a picture our decoders read.
  PLBmp bmp;
  EXPECT_NO_THROW(PLAnyPicDecoder::DecodeFile(picture, bmp));
}

// The lambdas call the makers without arguments to fit the pointer type; Jpeg, for one, can also
// take a size.
INSTANTIATE_TEST_SUITE_P(Formats, IntoPictureTest,
                         ::testing::Values(FormatCase{"Jpeg", "photo.jpg", [] { return Jpeg(); }},
                                           FormatCase{"Png", "photo.png", [] { return Png(); }},
                                           FormatCase{"Tiff", "photo.tif", [] { return Tiff(); }},
                                           FormatCase{"Webp", "photo.webp", [] { return Webp(); }}),
                         [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

TEST(MetadataWriteTest, IntoJpegKeepsPixelsAndIptc)
{
  ScratchFolder folder;
  const auto picture = folder.Write("photo.jpg", Jpeg());
  SetInPicture(picture, {{"Iptc.Application2.Keywords", "old"}, {"Iptc.Application2.Caption", "old caption"}});
  const Bytes before = ReadBytes(picture);
  WriteMetadata(picture.string(), FullEdit(), WriteTarget::Picture);
  // Compares everything but the metadata byte for byte, which would fail if the image were decoded
  // and compressed again.
  EXPECT_EQ(JpegWithoutMetadata(ReadBytes(picture)), JpegWithoutMetadata(before));
  // Programs that read IPTC alone see the new keywords too.
  EXPECT_EQ(Output("exiftool -s3 -charset iptc=UTF8 -IPTC:Keywords " + Quoted(picture)), "桥, rain");
  EXPECT_EQ(Output("exiftool -s3 -charset iptc=UTF8 -IPTC:Caption-Abstract " + Quoted(picture)), "雨中的桥");
}

TEST(MetadataWriteTest, PictureWriteUpdatesASidecarThatWouldHideIt)
{
  ScratchFolder folder;
  const auto picture = folder.Write("photo.jpg", Jpeg());
  // Reading prefers the sidecar, so its rating of 1 would hide a 3 written to the picture alone.
  WriteSidecar(picture.string() + ".xmp", {{"Xmp.xmp.Rating", "1"}, {"Xmp.dc.creator", "Ann"}});
  MetadataEdit edit;
  edit.rating = 3;
  edit.caption = "new";
  WriteMetadata(picture.string(), edit, WriteTarget::Picture);
  EXPECT_EQ(ReadMetadata(picture.string()).rating, 3);
  // Fields the sidecar already states are brought up to date along with the picture.
  EXPECT_EQ(Output("exiftool -s3 -XMP-xmp:Rating " + Quoted(picture.string() + ".xmp")), "3");
  // The sidecar said nothing of the caption, and is not made to.
  EXPECT_EQ(Output("exiftool -s3 -XMP-dc:Description " + Quoted(picture.string() + ".xmp")), "");
}

TEST(MetadataWriteTest, FormatWithoutWriterRefusedUntouched)
{
  ScratchFolder folder;
  const auto picture = folder.Write("photo.bmp", Bmp());
  const Bytes before = ReadBytes(picture);
  EXPECT_FALSE(metadata::PictureWritable(picture.string()));
  // Caught by hand and not with EXPECT_THROW, because the message is checked as well. FAIL returns
  // from the test at once, so the checks after the catch run only when the write was refused.
  try {
    WriteMetadata(picture.string(), FullEdit(), WriteTarget::Picture);
    FAIL() << "wrote into a BMP";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), LoadStr(StrMetadataFormatNotWritable) + picture.string());
  }
  EXPECT_EQ(ReadBytes(picture), before);
  EXPECT_EQ(Names(folder.Path()), std::set<std::string>{"photo.bmp"});
}

TEST(MetadataWriteTest, MissingPictureGetsNoSidecar)
{
  ScratchFolder folder;
  const std::string missing = (folder.Path() / "gone.jpg").string();
  EXPECT_THROW(WriteMetadata(missing, FullEdit()), Exception);
  // A sidecar for a picture that does not exist would be an orphan in the folder.
  EXPECT_TRUE(Names(folder.Path()).empty());
}

// The failures to inject into file operations, and the errno whose text the message is expected to
// end with.
struct FaultCase {
  const char* name;
  files::FileFaults faults;
  int error;
};

// GoogleTest finds this by argument lookup and prints the case's name in place of its raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os)
{
  *os << c.name;
}

// Runs each fault against each target: 6 x 2 = 12 tests.
class WriteFaultTest : public ::testing::TestWithParam<std::tuple<FaultCase, WriteTarget>> {};

// A write that fails anywhere leaves the old file byte for byte, nothing
// beside it, and says which file it could not save, and why.
TEST_P(WriteFaultTest, LeavesTheOldFile)
{
  const auto& [c, target] = GetParam();
  ScratchFolder folder;
  const auto picture = folder.Write("photo.jpg", Jpeg());
  SetInPicture(picture, {{"Exif.Image.Rating", "1"}});
  const std::string sidecar = picture.string() + ".xmp";
  // Both files exist beforehand, so either target has an old version that could be damaged.
  WriteSidecar(sidecar, {{"Xmp.dc.creator", "Ann"}});
  // The file whose save fails, which the message has to name.
  const std::string written = target == WriteTarget::Sidecar ? sidecar : picture.string();
  const Bytes before = ReadBytes(written);
  const auto names = Names(folder.Path());
  // Set after the preparation above, so that only the write under test meets the fault.
  files::Faults() = c.faults;
  try {
    WriteMetadata(picture.string(), FullEdit(), target);
    // Reset on this path too, because FAIL leaves the test and the faults would stay in force for
    // the next one.
    files::Faults() = {};
    FAIL() << "the write reported success";
  } catch (const Exception& e) {
    files::Faults() = {};
    // A full disk has a text of its own in the string table; other errors use the system's.
    const std::string reason = c.error == ENOSPC ? LoadStr(StrDiskFull) : std::strerror(c.error);
    EXPECT_EQ(e.Message(), LoadStr(StrMetadataWriteFailed) + written + "\n" + reason);
  }
  EXPECT_EQ(ReadBytes(written), before);
  EXPECT_EQ(Names(folder.Path()), names);
}

// The initialisers name just the fields that matter, and the others keep their defaults. With
// writesBeforeFailure at 0 the very first write fails. The later cases fail at creating, syncing
// and renaming, so each stage of the save is stopped once.
INSTANTIATE_TEST_SUITE_P(
  Faults, WriteFaultTest,
  ::testing::Combine(::testing::Values(FaultCase{"DiskFull", {.writesBeforeFailure = 0, .writeError = ENOSPC}, ENOSPC},
                                       FaultCase{"WriteError", {.writesBeforeFailure = 0, .writeError = EIO}, EIO},
                                       FaultCase{"ReadOnlyFolder", {.createError = EROFS}, EROFS},
                                       FaultCase{"NoPermission", {.createError = EACCES}, EACCES},
                                       FaultCase{"SyncFails", {.syncError = EIO}, EIO},
                                       FaultCase{"RenameFails", {.renameError = EXDEV}, EXDEV}),
                     ::testing::Values(WriteTarget::Sidecar, WriteTarget::Picture)),
  [](const auto& info) {
    // Fault and target together keep the names unique, as in DiskFullSidecar and DiskFullPicture.
    return std::string(std::get<0>(info.param).name) +
           (std::get<1>(info.param) == WriteTarget::Sidecar ? "Sidecar" : "Picture");
  });

TEST(MetadataWriteTest, UnreadableSidecarIsNotReplaced)
{
  ScratchFolder folder;
  const auto picture = folder.Write("photo.jpg", Jpeg());
  const std::string sidecar = picture.string() + ".xmp";
  WriteSidecar(sidecar, {{"Xmp.dc.creator", "Ann"}});
  const Bytes before = ReadBytes(sidecar);
  // The sidecar is there but cannot be opened. Taking that for a missing sidecar would write a new
  // one from the edit alone and lose the creator.
  files::Faults().openError = EIO;
  EXPECT_THROW(WriteMetadata(picture.string(), FullEdit()), Exception);
  // Has to come before ReadBytes, so that the comparison does not run with the fault in force.
  files::Faults() = {};
  EXPECT_EQ(ReadBytes(sidecar), before);
}

// A bitmap's size and pixels, to compare.
struct Pixels {
  int width = 0, height = 0;
  std::vector<uint32_t> values;
  // Compares the size as well as the values, so a 3 x 2 and a 2 x 3 picture differ even if their
  // values run in the same order.
  bool operator==(const Pixels&) const = default;
};

void PrintTo(const Pixels& p, std::ostream* os)
{
  *os << p.width << "x" << p.height;
}

// Goes row by row and packs each pixel as 0xRRGGBB, so red 1, green 2, blue 3 becomes 0x010203.
// The alpha is left out and cannot make two pictures differ.
Pixels PixelsOf(const PLBmp& bmp)
{
  Pixels p{bmp.GetWidth(), bmp.GetHeight(), {}};
  for (int y = 0; y < bmp.GetHeight(); ++y)
    for (int x = 0; x < bmp.GetWidth(); ++x) {
      const PLPixel32 pixel = bmp.GetPixel(x, y);
      p.values.push_back(uint32_t(pixel.r) << 16 | uint32_t(pixel.g) << 8 | pixel.b);
    }
  return p;
}

// A 3 x 2 picture of distinct pixels, turned by PLApplyOrientation by each
// orientation in turn: a turn of the picture is the turn the viewer shows.
Pixels Shown(std::initializer_list<int> orientations)
{
  PLBmp bmp;
  bmp.Create(3, 2, 32);
  // Red is x + 3 * y, which runs from 0 to 5 without repeating, so no two of the eight
  // orientations give the same result.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      bmp.GetLine32(y)[x] = PLPixel32{uint8_t(x * 60), uint8_t(y * 90), uint8_t(x + 3 * y), 255};
  // Each orientation is applied to the outcome of the one before, so their order matters.
  for (const int orientation : orientations)
    PLApplyOrientation(bmp, orientation);
  return PixelsOf(bmp);
}

TEST(OrientationArithmeticTest, TurnsAsTheViewerShows)
{
  // Covers all eight EXIF orientations, the mirrored ones included, where a turn is easily taken
  // the wrong way.
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    // One orientation from Turned must show the same as the old orientation followed by a quarter
    // turn to the right.
    EXPECT_EQ(Shown({metadata::Turned(orientation, Turn::Right)}), Shown({orientation, PLOrientationRightTop}));
    EXPECT_EQ(Shown({metadata::Turned(orientation, Turn::Left)}), Shown({orientation, PLOrientationLeftBottom}));
    // For all 64 pairs, OrientationBetween has to give the step that leads from what is shown now
    // to what is wanted.
    for (int wanted = 1; wanted <= 8; ++wanted)
      EXPECT_EQ(Shown({orientation, metadata::OrientationBetween(orientation, wanted)}), Shown({wanted}))
        << "to " << wanted;
  }
}

TEST(RotateTest, JpegTurnsByItsExifAlone)
{
  ScratchFolder folder;
  const auto picture = folder.Write("photo.jpg", Jpeg());
  SetInPicture(picture, {{"Exif.Image.Make", "Canon"}, {"Xmp.xmp.Rating", "3"}});
  const Bytes before = ReadBytes(picture);
  PLBmp upright;
  // Decoded before the turn, to serve as the reference that is turned in memory further down.
  PLAnyPicDecoder::DecodeFile(picture, upright);
  // The picture starts out upright, as 1, and a right turn of 1 is 6.
  EXPECT_EQ(metadata::Rotate(picture.string(), Turn::Right), 6);
  EXPECT_EQ(JpegWithoutMetadata(ReadBytes(picture)), JpegWithoutMetadata(before));
  EXPECT_EQ(Output("exiv2 -q -K Exif.Image.Orientation -Pv " + Quoted(picture)), "6");
  PLBmp turned;
  PLAnyPicDecoder::DecodeFile(picture, turned);
  PLApplyOrientation(upright, PLOrientationRightTop);
  // Holds because decoding applies the orientation: the file's pixel data is unchanged, yet the
  // picture comes out turned.
  EXPECT_EQ(PixelsOf(turned), PixelsOf(upright));
  const metadata::PhotoMetadata meta = ReadMetadata(picture.string());
  EXPECT_EQ(meta.rating, 3);
  EXPECT_EQ(meta.camera, "Canon");
  EXPECT_FALSE(fs::exists(picture.string() + ".xmp"));
  // Left undoes the right turn, 6 to 1, and a second left goes on from there to 8, so each turn
  // builds on the stored value.
  EXPECT_EQ(metadata::Rotate(picture.string(), Turn::Left), 1);
  EXPECT_EQ(metadata::Rotate(picture.string(), Turn::Left), 8);
}

TEST(RotateTest, FormatWithoutWriterTurnsInItsSidecar)
{
  ScratchFolder folder;
  const auto picture = folder.Write("photo.bmp", Bmp());
  const Bytes before = ReadBytes(picture);
  EXPECT_EQ(metadata::Rotate(picture.string(), Turn::Left), 8);
  EXPECT_EQ(ReadBytes(picture), before);
  // The sidecar's orientation counts for what is shown, while the picture's own stays 1 because
  // nothing was written into it.
  EXPECT_EQ(metadata::EffectiveOrientation(picture.string()), 8);
  EXPECT_EQ(metadata::PictureOrientation(picture.string()), 1);
  // With -n exiftool prints the stored number and not its description.
  EXPECT_EQ(Output("exiftool -s3 -n -XMP-tiff:Orientation " + Quoted(picture.string() + ".xmp")), "8");
}

TEST(RotateTest, SidecarThatStatesAnOrientationFollows)
{
  ScratchFolder folder;
  const auto picture = folder.Write("photo.jpg", Jpeg());
  // Only the sidecar states an orientation, 3, which is half a turn. A right turn from there is
  // three quarters, 8; starting from the picture's own orientation would have given 6.
  WriteSidecar(picture.string() + ".xmp", {{"Xmp.tiff.Orientation", "3"}});
  EXPECT_EQ(metadata::Rotate(picture.string(), Turn::Right), 8);
  EXPECT_EQ(metadata::PictureOrientation(picture.string()), 8);
  // Shows that the sidecar was rewritten too, since its old 3 would otherwise still take
  // precedence over the picture's 8.
  EXPECT_EQ(metadata::EffectiveOrientation(picture.string()), 8);
}

}  // namespace MetadataWrite_test
