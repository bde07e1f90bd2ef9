// Reading a photo's metadata from the picture and its sidecar, as Exiv2 and
// other programs write it.
#include "metadata/PhotoMetadata.h"

#include "common/scratch_folder.h"
#include "metadata_fixture.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/StringTable.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/stat.h>

namespace PhotoMetadata_test {

using namespace metadata_fixture;
using metadata::PhotoMetadata;
using metadata::ReadMetadata;

// One field as text, so that a table can say what it expects of any field.
std::string FieldText(const PhotoMetadata& meta, const std::string& field)
{
  // A comma goes before an item only once there is text, so "a" and "b" give "a,b" and an empty
  // list gives "".
  auto joined = [](const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items)
      text += (text.empty() ? "" : ",") + item;
    return text;
  };
  if (field == "caption")
    return meta.caption;
  if (field == "title")
    return meta.title;
  // A photo without a rating gives "none", which keeps it apart from one whose rating is 0.
  if (field == "rating")
    return meta.rating ? std::to_string(*meta.rating) : "none";
  if (field == "keywords")
    return joined(meta.keywords);
  if (field == "hierarchical")
    return joined(meta.hierarchicalKeywords);
  if (field == "taken")
    return meta.taken;
  if (field == "camera")
    return meta.camera;
  if (field == "lens")
    return meta.lens;
  if (field == "orientation")
    return std::to_string(meta.orientation);
  // Degrees are printed to four places, south and west as negative numbers. 70 degrees 15' 36" W
  // is 70 + 15/60 + 36/3600, so "-70.2600"; the XMP form "31,14.4N" is 31 + 14.4/60, so "31.2400".
  // The altitude loses its fraction, and "none" stands for a missing one.
  if (field == "gps") {
    if (!meta.gps)
      return "none";
    char text[96];
    // The string made for the altitude lives until the end of this statement, so its c_str() is
    // still good while snprintf reads it.
    std::snprintf(text, sizeof text, "%.4f,%.4f,%s", meta.gps->latitude, meta.gps->longitude,
                  meta.gps->altitude ? std::to_string(int(*meta.gps->altitude)).c_str() : "none");
    return text;
  }
  // A misspelt field in a table gives a text that no case expects, so the case fails instead of
  // passing unseen.
  return "no such field " + field;
}

// The settings are put into a picture or a sidecar, and the one field is then compared as
// FieldText writes it. Empty settings stand for a photo with nothing set.
struct ReadCase {
  const char* name;
  Settings settings;
  const char* field;
  const char* expected;
};

// GoogleTest finds this function through the namespace of ReadCase, so it has to stay beside the
// type. A failure then shows the case's name and not a dump of its bytes.
void PrintTo(const ReadCase& c, std::ostream* os)
{
  *os << c.name;
}

// The fixture keeps no state. Each case of the table runs through both tests below, once with its
// fields in the picture and once with them in a sidecar.
class ReadFieldTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadFieldTest, FromThePicture)
{
  const ReadCase& c = GetParam();
  ScratchFolder folder;
  const auto picture = folder.Write("photo.jpg", Jpeg());
  // The JPEG has to exist first: Exiv2 opens the file, adds the fields and writes it back in
  // place.
  SetInPicture(picture, c.settings);
  EXPECT_EQ(FieldText(ReadMetadata(picture.string()), c.field), c.expected);
}

TEST_P(ReadFieldTest, FromTheSidecarAlone)
{
  const ReadCase& c = GetParam();
  // One key outside XMP is enough to skip the case, since WriteSidecar encodes only the XMP and
  // would lose the others. Empty settings leave this true, so NoRating also runs here, with a
  // sidecar that holds no field.
  bool xmpOnly = true;
  // rfind with position 0 looks at the start of the key alone, so this asks whether the key begins
  // with "Xmp.".
  for (const auto& setting : c.settings)
    xmpOnly = xmpOnly && setting.first.rfind("Xmp.", 0) == 0;
  if (!xmpOnly)
    GTEST_SKIP() << "a sidecar holds XMP alone";
  ScratchFolder folder;
  const auto picture = folder.Write("photo.jpg", Jpeg());
  WriteSidecar(picture.string() + ".xmp", c.settings);
  const PhotoMetadata meta = ReadMetadata(picture.string());
  EXPECT_EQ(FieldText(meta, c.field), c.expected);
  // The picture itself was given no fields, and the path shows that the value came from the
  // sidecar.
  EXPECT_EQ(meta.sidecar, picture.string() + ".xmp");
}

// Where several sources give a field, the cases expect XMP before IPTC and IPTC before Exif.
// Percent ratings become stars: 1 gives 1, 75 gives 4 and 99 gives 5. A rating of 9 counts as
// none, while -1, a rejected photo, is kept. Dates come back in ISO form without their time zone,
// and a date of zeroes as an empty text. The make is put before the model only where the model
// does not already begin with its first word. The last lambda turns a case's name into the test's
// name, so names must be unique and of letters and digits alone.
INSTANTIATE_TEST_SUITE_P(
  Fields, ReadFieldTest,
  ::testing::Values(
    ReadCase{"CaptionXmp", {{"Xmp.dc.description", "lang=\"x-default\" 港口的早晨"}}, "caption", "港口的早晨"},
    ReadCase{"CaptionOtherLanguageOnly", {{"Xmp.dc.description", "lang=\"de-DE\" Hafen"}}, "caption", "Hafen"},
    ReadCase{"CaptionIptc", {{"Iptc.Application2.Caption", "Harbour"}}, "caption", "Harbour"},
    ReadCase{"CaptionExif", {{"Exif.Image.ImageDescription", "Harbour at dawn"}}, "caption", "Harbour at dawn"},
    ReadCase{"CaptionXmpBeforeIptcBeforeExif",
             {{"Exif.Image.ImageDescription", "exif"},
              {"Iptc.Application2.Caption", "iptc"},
              {"Xmp.dc.description", "lang=\"x-default\" xmp"}},
             "caption",
             "xmp"},
    ReadCase{"CaptionIptcBeforeExif",
             {{"Exif.Image.ImageDescription", "exif"}, {"Iptc.Application2.Caption", "iptc"}},
             "caption",
             "iptc"},
    ReadCase{"TitleXmp", {{"Xmp.dc.title", "lang=\"x-default\" 晨光"}}, "title", "晨光"},
    ReadCase{"TitleIptc", {{"Iptc.Application2.ObjectName", "Dawn"}}, "title", "Dawn"},
    ReadCase{"NoRating", {}, "rating", "none"}, ReadCase{"RatingXmp", {{"Xmp.xmp.Rating", "4"}}, "rating", "4"},
    ReadCase{"RatingRejected", {{"Xmp.xmp.Rating", "-1"}}, "rating", "-1"},
    ReadCase{"RatingOutOfRange", {{"Xmp.xmp.Rating", "9"}}, "rating", "none"},
    ReadCase{"RatingMicrosoftPhoto", {{"Xmp.MicrosoftPhoto.Rating", "75"}}, "rating", "4"},
    ReadCase{"RatingMicrosoftPhotoOne", {{"Xmp.MicrosoftPhoto.Rating", "1"}}, "rating", "1"},
    ReadCase{"RatingExif", {{"Exif.Image.Rating", "2"}}, "rating", "2"},
    ReadCase{"RatingExifPercent", {{"Exif.Image.RatingPercent", "99"}}, "rating", "5"},
    ReadCase{"RatingXmpBeforeExif", {{"Exif.Image.Rating", "2"}, {"Xmp.xmp.Rating", "5"}}, "rating", "5"},
    ReadCase{"KeywordsXmp", {{"Xmp.dc.subject", "猫"}, {"Xmp.dc.subject", "dog"}}, "keywords", "猫,dog"},
    ReadCase{"KeywordsRepeatedOnce", {{"Xmp.dc.subject", "a"}, {"Xmp.dc.subject", "a"}}, "keywords", "a"},
    ReadCase{"KeywordsIptc",
             {{"Iptc.Application2.Keywords", "harbour"}, {"Iptc.Application2.Keywords", "boats"}},
             "keywords",
             "harbour,boats"},
    ReadCase{
      "KeywordsXmpBeforeIptc", {{"Iptc.Application2.Keywords", "old"}, {"Xmp.dc.subject", "new"}}, "keywords", "new"},
    ReadCase{"HierarchicalLightroom",
             {{"Xmp.lr.hierarchicalSubject", "Places|France|Paris"}, {"Xmp.lr.hierarchicalSubject", "People|Ann"}},
             "hierarchical",
             "Places|France|Paris,People|Ann"},
    ReadCase{
      "HierarchicalDigiKam", {{"Xmp.digiKam.TagsList", "Places/France/Paris"}}, "hierarchical", "Places|France|Paris"},
    ReadCase{"TakenExif", {{"Exif.Photo.DateTimeOriginal", "2024:05:06 07:08:09"}}, "taken", "2024-05-06T07:08:09"},
    ReadCase{"TakenExifZeroes", {{"Exif.Photo.DateTimeOriginal", "0000:00:00 00:00:00"}}, "taken", ""},
    ReadCase{"TakenXmp", {{"Xmp.photoshop.DateCreated", "2023-01-02T03:04:05+01:00"}}, "taken", "2023-01-02T03:04:05"},
    ReadCase{"TakenXmpDateOnly", {{"Xmp.exif.DateTimeOriginal", "2023-01-02"}}, "taken", "2023-01-02"},
    ReadCase{"TakenIptc",
             {{"Iptc.Application2.DateCreated", "2022-12-24"}, {"Iptc.Application2.TimeCreated", "18:30:00+08:00"}},
             "taken",
             "2022-12-24T18:30:00"},
    ReadCase{"CameraModelWithMake",
             {{"Exif.Image.Make", "NIKON CORPORATION"}, {"Exif.Image.Model", "NIKON Z 6"}},
             "camera",
             "NIKON Z 6"},
    ReadCase{
      "CameraMakeAndModel", {{"Exif.Image.Make", "FUJIFILM"}, {"Exif.Image.Model", "X-T4"}}, "camera", "FUJIFILM X-T4"},
    ReadCase{"CameraXmp", {{"Xmp.tiff.Make", "Canon"}, {"Xmp.tiff.Model", "Canon EOS R5"}}, "camera", "Canon EOS R5"},
    ReadCase{"LensExif", {{"Exif.Photo.LensModel", "RF24-105mm F4 L IS USM"}}, "lens", "RF24-105mm F4 L IS USM"},
    ReadCase{"LensXmp", {{"Xmp.aux.Lens", "XF16mmF1.4 R WR"}}, "lens", "XF16mmF1.4 R WR"},
    ReadCase{"GpsExifSouthWestBelowSea",
             {{"Exif.GPSInfo.GPSLatitude", "33/1 30/1 0/1"},
              {"Exif.GPSInfo.GPSLatitudeRef", "S"},
              {"Exif.GPSInfo.GPSLongitude", "70/1 15/1 36/1"},
              {"Exif.GPSInfo.GPSLongitudeRef", "W"},
              {"Exif.GPSInfo.GPSAltitude", "12/1"},
              {"Exif.GPSInfo.GPSAltitudeRef", "1"}},
             "gps",
             "-33.5000,-70.2600,-12"},
    ReadCase{"GpsXmp",
             {{"Xmp.exif.GPSLatitude", "31,14.4N"}, {"Xmp.exif.GPSLongitude", "121,28,12E"}},
             "gps",
             "31.2400,121.4700,none"},
    ReadCase{"GpsHalfGiven", {{"Exif.GPSInfo.GPSLatitude", "33/1 30/1 0/1"}}, "gps", "none"},
    ReadCase{"OrientationExif", {{"Exif.Image.Orientation", "6"}}, "orientation", "6"},
    ReadCase{"OrientationXmp", {{"Xmp.tiff.Orientation", "8"}}, "orientation", "8"},
    ReadCase{"OrientationDamaged", {{"Exif.Image.Orientation", "0"}}, "orientation", "1"}),
  [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(PhotoMetadataTest, SidecarWinsFieldByField)
{
  ScratchFolder folder;
  const auto picture = folder.Write("photo.jpg", Jpeg());
  // The picture has six fields and the sidecar two, both of them also in the picture. The caption
  // and the orientation must therefore come from the sidecar, and the rating, keywords and camera
  // from the picture.
  SetInPicture(picture, {{"Xmp.dc.description", "lang=\"x-default\" in the picture"},
                         {"Exif.Image.Rating", "2"},
                         {"Iptc.Application2.Keywords", "picture"},
                         {"Exif.Image.Make", "Canon"},
                         {"Exif.Image.Model", "Canon EOS R5"},
                         {"Exif.Image.Orientation", "6"}});
  WriteSidecar(picture.string() + ".xmp",
               {{"Xmp.dc.description", "lang=\"x-default\" in the sidecar"}, {"Xmp.tiff.Orientation", "3"}});
  const PhotoMetadata meta = ReadMetadata(picture.string());
  EXPECT_EQ(meta.caption, "in the sidecar");
  EXPECT_EQ(meta.orientation, 3);
  // The sidecar has no rating, and that must not wipe out the one in the picture.
  EXPECT_EQ(meta.rating, 2);
  EXPECT_EQ(FieldText(meta, "keywords"), "picture");
  EXPECT_EQ(meta.camera, "Canon EOS R5");
  // EffectiveOrientation must weigh the sidecar as ReadMetadata does: 3 from the sidecar and not 6
  // from the picture.
  EXPECT_EQ(metadata::EffectiveOrientation(picture.string()), 3);
}

TEST(PhotoMetadataTest, SidecarNamesInTheirOrder)
{
  // The flags say which of the two sidecars is written. Their captions, "long" and "short", tell
  // which one was read; with both there, the name that keeps the picture's extension wins.
  struct Case {
    const char* name;
    bool withExtension, withoutExtension;
    const char* expectedCaption;
    const char* expectedSidecar;
  };
  for (const Case& c : {Case{"photo.jpg.xmp alone", true, false, "long", "photo.jpg.xmp"},
                        Case{"photo.xmp alone", false, true, "short", "photo.xmp"},
                        Case{"both", true, true, "long", "photo.jpg.xmp"}, Case{"none", false, false, "", ""}}) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that no sidecar of the case before is found.
    ScratchFolder folder;
    const auto picture = folder.Write("photo.jpg", Jpeg());
    if (c.withExtension)
      WriteSidecar(folder.Path() / "photo.jpg.xmp", {{"Xmp.dc.description", "lang=\"x-default\" long"}});
    if (c.withoutExtension)
      WriteSidecar(folder.Path() / "photo.xmp", {{"Xmp.dc.description", "lang=\"x-default\" short"}});
    const PhotoMetadata meta = ReadMetadata(picture.string());
    EXPECT_EQ(meta.caption, c.expectedCaption);
    // An empty expected name means that no sidecar is reported; joined to the folder it would give
    // a path instead of "".
    EXPECT_EQ(meta.sidecar, *c.expectedSidecar ? (folder.Path() / c.expectedSidecar).string() : "");
    // ExistingSidecarFor must choose the same file as ReadMetadata, or give an empty text where
    // there is none.
    EXPECT_EQ(metadata::ExistingSidecarFor(picture.string()), meta.sidecar);
  }
}

TEST(PhotoMetadataTest, DamagedSidecarIsPassedOver)
{
  ScratchFolder folder;
  const auto picture = folder.Write("photo.jpg", Jpeg());
  SetInPicture(picture, {{"Xmp.xmp.Rating", "3"}});
  // The bytes break off inside the first tag, so this is not XML. The file has the name that is
  // looked for first, yet reading must neither raise nor lose the picture's rating.
  folder.Write("photo.jpg.xmp", {'<', 'x', ':', 'x', 'm', 'p', 'm', 'e', 't', 'a'});
  EXPECT_EQ(ReadMetadata(picture.string()).rating, 3);
}

TEST(PhotoMetadataTest, FormatExiv2DoesNotKnowStillHasItsSidecar)
{
  ScratchFolder folder;
  // The file is 200 bytes of the value 7 and no real picture. Not knowing the format is no error,
  // unlike a missing file: the sidecar's fields are read and the orientation stays at 1, upright.
  const auto picture = folder.Write("photo.tga", Bytes(200, 7));
  WriteSidecar(picture.string() + ".xmp", {{"Xmp.xmp.Rating", "5"}, {"Xmp.dc.subject", "old scan"}});
  const PhotoMetadata meta = ReadMetadata(picture.string());
  EXPECT_EQ(meta.rating, 5);
  EXPECT_EQ(FieldText(meta, "keywords"), "old scan");
  EXPECT_EQ(meta.orientation, 1);
}

TEST(PhotoMetadataTest, MissingPictureRaisesItsName)
{
  ScratchFolder folder;
  const std::string missing = (folder.Path() / "gone.jpg").string();
  try {
    // FAIL runs only when nothing was raised, and it ends the test.
    ReadMetadata(missing);
    FAIL() << "read a missing file";
  } catch (const Exception& e) {
    // The message must begin with our own text and then the path; what follows is left open. rfind
    // with position 0 gives 0 only for a match at the very start.
    EXPECT_EQ(e.Message().rfind(LoadStr(StrMetadataReadFailed) + missing, 0), 0u) << e.Message();
  }
}

// The picture is read through our file calls, which count its reads, and
// only its head is read, not its pixels.
TEST(PhotoMetadataTest, APictureIsReadThroughOurFilesAndOnlyItsHead)
{
  ScratchFolder folder;
  // The picture has to be large, so that reading its head and reading all of it differ clearly;
  // the assertion below holds it to more than 1 MiB.
  const auto picture = folder.Write("large.jpg", Jpeg(1600, 1200));
  SetInPicture(picture, {{"Xmp.dc.description", "lang=\"x-default\" 大图"}, {"Exif.Image.Model", "X-T4"}});
  const auto size = std::filesystem::file_size(picture);
  ASSERT_GT(size, 1024u * 1024u);

  // The recorder is shared by the whole program. It is cleared and switched on only after the
  // picture is written and measured, so that it counts the reads of ReadMetadata alone.
  files::Recorder() = {};
  files::Recorder().on = true;
  const PhotoMetadata meta = ReadMetadata(picture.string());
  // The counts are copied before the recorder is reset, and the reset comes before the checks, so
  // that later tests start with it off.
  const files::FileRecorder recorded = files::Recorder();
  files::Recorder() = {};
  EXPECT_EQ(meta.caption, "大图");
  EXPECT_EQ(meta.camera, "X-T4");
  // Without this check, a read that went past our file calls would count 0 bytes and pass the
  // limit below.
  EXPECT_GT(recorded.reads, 0);
  // For a file of just over 1 MiB the limit is about 128 KiB.
  EXPECT_LT(recorded.bytesRead, size / 8) << "read " << recorded.bytesRead << " of " << size;
}

// A picture that cannot be read says so in our words, naming the file; a
// FIFO is refused rather than waited on for a writer.
TEST(PhotoMetadataTest, AFileThatCannotBeReadRaisesItsNameAndWhy)
{
  ScratchFolder folder;
  const auto picture = folder.Write("photo.jpg", Jpeg());
  SetInPicture(picture, {{"Exif.Image.Model", "X-T4"}});
  const std::string fifo = (folder.Path() / "pipe.jpg").string();
  // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would hang the
  // test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  struct Case {
    const char* name;
    std::string path;
    files::FileFaults faults;
    const char* why;  // strerror's text, or empty when Exiv2's own follows
  };
  files::FileFaults denied;
  denied.openError = EACCES;
  files::FileFaults readFails;
  // With 0 reads allowed before the failure, the open succeeds and the very first read fails.
  readFails.readsBeforeFailure = 0;
  // The FIFO is given no faults, for its refusal has to come from the real file. The read failure
  // has an empty reason, so only the start of its message is checked.
  const Case cases[] = {{"open refused", picture.string(), denied, std::strerror(EACCES)},
                        {"a FIFO", fifo, {}, std::strerror(ENODEV)},
                        {"a read fails", picture.string(), readFails, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The faults are shared by the whole program, so they are set just before the one call they
    // are meant for.
    files::Faults() = c.faults;
    try {
      ReadMetadata(c.path);
      // ADD_FAILURE lets the test go on, where FAIL would return from it and leave the faults set
      // for the tests that follow.
      ADD_FAILURE() << "read";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message().rfind(LoadStr(StrMetadataReadFailed) + c.path, 0), 0u) << e.Message();
      if (*c.why) {
        EXPECT_NE(e.Message().find(c.why), std::string::npos) << e.Message();
      }
    }
    // This stands after the handler, so it runs whether or not the read raised.
    files::Faults() = {};
  }
  // The same file reads well now, which shows that the failures above came from the faults and not
  // from the picture.
  EXPECT_EQ(ReadMetadata(picture.string()).camera, "X-T4") << "read once the faults are gone";
}

// What exiftool writes as Lightroom, Windows and older IPTC editors do.
TEST(PhotoMetadataTest, ReadsWhatExiftoolWrote)
{
  // The arguments go through a shell as they stand, so a value with a | in it needs its own
  // quotes, or the shell would take it for a pipe.
  struct Case {
    const char* name;
    const char* arguments;
    const char* field;
    const char* expected;
  };
  for (const Case& c : {
         Case{"Lightroom hierarchy", "-XMP-lr:HierarchicalSubject='Places|China|上海' -XMP-dc:Subject=上海",
              "hierarchical", "Places|China|上海"},
         Case{"IPTC keywords", "-IPTC:Keywords=harbour -IPTC:Keywords=boats -IPTC:CodedCharacterSet=UTF8", "keywords",
              "harbour,boats"},
         Case{"Windows stars", "-EXIF:Rating=4", "rating", "4"},
         Case{"Windows percent", "-EXIF:RatingPercent=50", "rating", "3"},
         Case{"Windows XMP", "-XMP-microsoft:RatingPercent=99", "rating", "5"},
         Case{"caption", "-XMP-dc:Description=雨中的桥", "caption", "雨中的桥"},
       }) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    const auto picture = folder.Write("photo.jpg", Jpeg());
    // The IPTC text is declared as UTF-8 on the way in. Output throws when the command fails, so a
    // machine without exiftool fails this test and does not skip it.
    Output(std::string("exiftool -q -overwrite_original -charset iptc=UTF8 ") + c.arguments + " " + Quoted(picture));
    EXPECT_EQ(FieldText(ReadMetadata(picture.string()), c.field), c.expected);
  }
}

TEST(PhotoMetadataTest, ReadsExiftoolsSidecar)
{
  ScratchFolder folder;
  const auto picture = folder.Write("photo.jpg", Jpeg());
  const std::string sidecar = picture.string() + ".xmp";
  // The sidecar is a new file beside the picture, named photo.jpg.xmp so that ReadMetadata finds
  // it. The # after Orientation makes exiftool take 8 as the stored number and not as a
  // description in words.
  Output("exiftool -q -o " + Quoted(sidecar) + " -XMP-xmp:Rating=2 -XMP-lr:HierarchicalSubject='A|B' " +
         "-XMP-tiff:Orientation#=8 " + Quoted(picture));
  const PhotoMetadata meta = ReadMetadata(picture.string());
  EXPECT_EQ(meta.rating, 2);
  EXPECT_EQ(FieldText(meta, "hierarchical"), "A|B");
  EXPECT_EQ(meta.orientation, 8);
  EXPECT_EQ(meta.sidecar, sidecar);
}

}  // namespace PhotoMetadata_test
