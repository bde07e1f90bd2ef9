// Motion photos made here as phones make them: a JPEG or a HEIC with XMP
// that says where the MP4 after the picture lies, and photos with a
// companion .MOV beside them; and photos whose XMP says more than the file
// holds.
#include "metadata/MotionPhoto.h"

#include "common/scratch_folder.h"
#include "common/video_fixture.h"
#include "display/heif_fixture.h"
#include "metadata_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace MotionPhoto_test {

namespace fs = std::filesystem;
using metadata::Motion;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Every packet declares these three prefixes, even one that uses none of them: an XML parser turns
// down a prefix that was not declared. The URIs are what identifies a property, so a changed
// letter here makes all the motion properties below unknown ones.
const char* const Namespaces = "xmlns:GCamera=\"http://ns.google.com/photos/1.0/camera/\" "
                               "xmlns:Container=\"http://ns.google.com/photos/1.0/container/\" "
                               "xmlns:Item=\"http://ns.google.com/photos/1.0/container/item/\"";

// The attributes land inside the start tag of rdf:Description and the content between its tags.
// Neither is escaped, so a caller passes text that is already well-formed XML. Packet("") gives
// valid XMP that says nothing of motion.
std::string Packet(const std::string& attributes, const std::string& content = "")
{
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description rdf:about=\"\" " +
         std::string(Namespaces) + " " + attributes + ">" + content + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// The length is text and not a number, so that a case can write a length such as "-5" into the
// XMP.
struct Item {
  std::string mime, semantic, length;
};

// The motion photo's XMP: its flag, the moment of the still, the directory.
std::string MotionPhotoXmp(const std::vector<Item>& items, const std::string& flag = "1")
{
  std::string list;
  for (const Item& item : items)
    list += "<rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Mime=\"" + item.mime + "\" Item:Semantic=\"" +
            item.semantic + "\" Item:Length=\"" + item.length + "\"/></rdf:li>";
  // The 733000 written here is what the cases expect back in stillAtUs, so the two change
  // together.
  return Packet("GCamera:MotionPhoto=\"" + flag +
                  "\" GCamera:MotionPhotoVersion=\"1\" GCamera:MotionPhotoPresentationTimestampUs=\"733000\"",
                "<Container:Directory><rdf:Seq>" + list + "</rdf:Seq></Container:Directory>");
}

// The offset counts back from the end of the file: with the MP4 appended last, its own size is the
// right value. The time of 1500000 differs from the 733000 of the other form, so a case shows
// which of the two was read.
std::string MicroVideoXmp(const std::string& offset)
{
  return Packet("GCamera:MicroVideo=\"1\" GCamera:MicroVideoVersion=\"1\" GCamera:MicroVideoOffset=\"" + offset +
                "\" GCamera:MicroVideoPresentationTimestampUs=\"1500000\"");
}

// A JPEG with the XMP in its APP1 segment.
Bytes JpegWithXmp(const std::string& xmp)
{
  const Bytes jpeg = metadata_fixture::Jpeg(32, 24);
  // The signature is 28 characters and the NUL that ends it. The explicit count of 29 keeps that
  // NUL in the string; without the count it would be dropped and the segment would not be known as
  // XMP.
  const std::string signature("http://ns.adobe.com/xap/1.0/\0", 29);
  // A segment's length counts its own two bytes but not the marker. For an XMP of 1000 bytes it is
  // 2 + 29 + 1000 = 1031, written high byte first as 04 07. Two bytes hold at most 65535, which
  // leaves 65504 for the XMP.
  const std::size_t length = 2 + signature.size() + xmp.size();
  // The first two bytes are the start-of-image marker, which has to stay in front; the new segment
  // goes right after it and the rest of the JPEG follows unchanged.
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  out.push_back(0xFF);
  out.push_back(0xE1);
  out.push_back(std::uint8_t(length >> 8));
  out.push_back(std::uint8_t(length));
  out.insert(out.end(), signature.begin(), signature.end());
  out.insert(out.end(), xmp.begin(), xmp.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// A HEIC with the XMP as its primary image's metadata.
Bytes HeicWithXmp(const std::string& xmp)
{
  heif_fixture::Session session;
  heif_fixture::Start(session, HeifOptions{});
  heif_image_handle* primary = session.Encode(session.Image(32, 24, false, [](int x, int y, uint8_t* rgba) {
    // At 32 by 24 pixels the largest values are 31 * 8 = 248 and 23 * 10 = 230, so neither
    // gradient wraps.
    rgba[0] = std::uint8_t(x * 8), rgba[1] = std::uint8_t(y * 10), rgba[2] = 90;
  }));
  // The XMP hangs on the handle of the encoded image, so it is added after Encode and before Write
  // puts out the file.
  heif_fixture::Check(heif_context_add_XMP_metadata(session.context, primary, xmp.data(), int(xmp.size())), "XMP");
  return session.Write();
}

// HEIF keeps the video in a top-level box of its own, which HEIF readers
// pass over.
Bytes InMpvdBox(const Bytes& video)
{
  // A box starts with its size, high byte first, and a four-letter type; the size counts these 8
  // bytes too. A video of 1000 bytes gives 1008, or 00 00 03 F0. The header stands before the
  // video, so the video still ends where the file ends.
  const std::size_t size = video.size() + 8;
  Bytes box = {std::uint8_t(size >> 24),
               std::uint8_t(size >> 16),
               std::uint8_t(size >> 8),
               std::uint8_t(size),
               'm',
               'p',
               'v',
               'd'};
  box.insert(box.end(), video.begin(), video.end());
  return box;
}

// The first argument is a copy, which is extended and handed back; the caller's bytes stay as they
// were.
Bytes Joined(Bytes first, const Bytes& second)
{
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

const Bytes& Mp4()
{
  // Read from disk at the first call and kept for the later ones, since the cases ask for these
  // bytes many times.
  static const Bytes mp4 = video_fixture::ReadAll(video_fixture::Videos::Get()["h264.mp4"]);
  return mp4;
}

}  // namespace

// The bytes and the expected place are functions, so each is worked out only when the loop reaches
// its case. Where fromEnd gives 0 the loop goes on before it looks at stillAtUs, and the -1 there
// is not compared.
struct InsideCase {
  const char* name;
  std::function<Bytes()> make;
  // Where the video is expected, from the end of the file; 0: no motion.
  std::function<std::uint64_t()> fromEnd;
  std::int64_t stillAtUs;
};

TEST(MotionPhotoTest, TheVideoInsideThePhotoIsWhereItsXmpSays)
{
  REQUIRE_VIDEO("h264.mp4");
  const std::string size = std::to_string(Mp4().size());
  const Bytes depth(700, 0x55);  // an item after the video: a depth map, say
  // The first four cases hold a video that must be found; in the others FindMotion must report
  // none. A length 7 bytes short, for one, points 7 bytes into the MP4, where no MP4 starts.
  const InsideCase cases[] = {
    {"motion photo, JPEG",
     [&] {
       return Joined(JpegWithXmp(MotionPhotoXmp({{"image/jpeg", "Primary", "0"}, {"video/mp4", "MotionPhoto", size}})),
                     Mp4());
     },
     [] { return Mp4().size(); }, 733000},
    {"motion photo, HEIC",
     [&] {
       return Joined(HeicWithXmp(MotionPhotoXmp({{"image/heic", "Primary", "0"}, {"video/mp4", "MotionPhoto", size}})),
                     InMpvdBox(Mp4()));
     },
     [] { return Mp4().size(); }, 733000},
    {"motion photo with an item after the video",
     [&] {
       // The video's start follows from its own length and those of the items after it: it lies
       // Mp4().size() + 700 bytes before the end.
       return Joined(Joined(JpegWithXmp(MotionPhotoXmp({{"image/jpeg", "Primary", "0"},
                                                        {"video/mp4", "MotionPhoto", size},
                                                        {"image/jpeg", "Depth", std::to_string(depth.size())}})),
                            Mp4()),
                     depth);
     },
     [&] { return Mp4().size() + depth.size(); }, 733000},
    {"micro video, JPEG", [&] { return Joined(JpegWithXmp(MicroVideoXmp(size)), Mp4()); }, [] { return Mp4().size(); },
     1500000},
    // What the XMP says, and the file does not bear out.
    {"a length past the start of the file",
     [&] { return Joined(JpegWithXmp(MicroVideoXmp(std::to_string(Mp4().size() * 100))), Mp4()); }, [] { return 0; },
     -1},
    {"a length that does not end at an MP4's start",
     [&] { return Joined(JpegWithXmp(MicroVideoXmp(std::to_string(Mp4().size() - 7))), Mp4()); }, [] { return 0; }, -1},
    {"no video after the picture",
     [&] {
       return JpegWithXmp(MotionPhotoXmp({{"image/jpeg", "Primary", "0"}, {"video/mp4", "MotionPhoto", size}}));
     },
     [] { return 0; }, -1},
    {"a flag of 0",
     [&] {
       return Joined(
         JpegWithXmp(MotionPhotoXmp({{"image/jpeg", "Primary", "0"}, {"video/mp4", "MotionPhoto", size}}, "0")), Mp4());
     },
     [] { return 0; }, -1},
    {"no video among the items",
     [&] {
       return Joined(JpegWithXmp(MotionPhotoXmp({{"image/jpeg", "Primary", "0"}})), Mp4());
     },
     [] { return 0; }, -1},
    {"a length that is not a number",
     [&] {
       return Joined(JpegWithXmp(MotionPhotoXmp({{"image/jpeg", "Primary", "0"}, {"video/mp4", "MotionPhoto", "-5"}})),
                     Mp4());
     },
     [] { return 0; }, -1},
    {"an offset of 0", [&] { return Joined(JpegWithXmp(MicroVideoXmp("0")), Mp4()); }, [] { return 0; }, -1},
    {"a plain JPEG with an MP4 after it", [&] { return Joined(metadata_fixture::Jpeg(32, 24), Mp4()); },
     [] { return 0; }, -1},
    {"a PNG", [] { return metadata_fixture::Png(); }, [] { return 0; }, -1},
    {"a cut JPEG",
     [&] {
       // The file stops after the first of the two bytes of the APP1 segment's length.
       return Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x10};
     },
     [] { return 0; }, -1},
  };
  ScratchFolder scratch;
  for (const InsideCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = c.make();
    // Each case is written as photo.jpg, the HEIC and the PNG too, so the name does not tell the
    // format.
    const fs::path photo = scratch.Write("photo.jpg", bytes);
    const std::optional<Motion> motion = metadata::FindMotion(photo.string());
    const std::uint64_t fromEnd = c.fromEnd();
    if (fromEnd == 0) {
      EXPECT_FALSE(motion.has_value());
      continue;
    }
    ASSERT_TRUE(motion.has_value());
    EXPECT_EQ(motion->companion, "");
    // The offset counts from the start of the file: in 10000 bytes with fromEnd 4000 it is 6000.
    EXPECT_EQ(motion->offset, bytes.size() - fromEnd);
    // The length covers the MP4 alone, neither the header of its box nor the item after it.
    EXPECT_EQ(motion->length, Mp4().size());
    EXPECT_EQ(motion->stillAtUs, c.stillAtUs);
    EXPECT_TRUE(std::equal(Mp4().begin(), Mp4().end(), bytes.begin() + std::ptrdiff_t(motion->offset)));
  }
}

TEST(MotionPhotoTest, AVideoOfTheSameNameBesideThePhotoIsItsMotion)
{
  ScratchFolder scratch;
  const Bytes jpeg = metadata_fixture::Jpeg(32, 24);
  // The start of a QuickTime file: a box size of 20, the type and the brand. The file ends after
  // 12 bytes, and it still has to count as a companion.
  const Bytes mov = {0, 0, 0, 20, 'f', 't', 'y', 'p', 'q', 't', ' ', ' '};
  // This XMP names no motion, so a result can only come from the .MOV beside the photo.
  scratch.Write("IMG_0001.HEIC", HeicWithXmp(Packet("")));
  scratch.Write("IMG_0001.MOV", mov);
  scratch.Write("IMG_0002.jpg", jpeg);
  scratch.Write("IMG_0002.mov", mov);
  scratch.Write("IMG_0003.JPG", jpeg);
  scratch.Write("IMG_0003.MP4", mov);  // not what a phone writes beside a photo
  scratch.Write("IMG_0004.JPG", jpeg);
  // A directory has the right name here but is not a video, so the photo must have no motion.
  fs::create_directory(scratch.Path() / "IMG_0004.MOV");
  scratch.Write("IMG_0005.JPG", jpeg);
  const std::pair<const char*, const char*> cases[] = {
    {"IMG_0001.HEIC", "IMG_0001.MOV"}, {"IMG_0002.jpg", "IMG_0002.mov"}, {"IMG_0003.JPG", nullptr},
    {"IMG_0004.JPG", nullptr},         {"IMG_0005.JPG", nullptr},
  };
  for (const auto& [photo, video] : cases) {
    SCOPED_TRACE(photo);
    const std::optional<Motion> motion = metadata::FindMotion((scratch.Path() / photo).string());
    if (!video) {
      EXPECT_FALSE(motion.has_value());
      continue;
    }
    ASSERT_TRUE(motion.has_value());
    EXPECT_EQ(motion->companion, (scratch.Path() / video).string());
    // A companion is a video as a whole file, so there is no place within the photo to give: both
    // numbers stay 0.
    EXPECT_EQ(motion->offset, 0u);
    EXPECT_EQ(motion->length, 0u);
  }
}

TEST(MotionPhotoTest, CompanionsByTheirNames)
{
  // Folder and stem must agree, the stem and the extensions in either case; the video must be a
  // .mov and the photo a HEIC, HEIF or JPEG. In the last case the only dot of the video's path is
  // in its folder's name, which must not pass for an extension.
  const struct {
    const char* video;
    const char* photo;
    bool companion;
  } cases[] = {
    {"/a/IMG_1.MOV", "/a/IMG_1.HEIC", true},  {"/a/IMG_1.mov", "/a/IMG_1.JPG", true},
    {"/a/img_1.MOV", "/a/IMG_1.jpeg", true},  {"/a/IMG_1.MOV", "/a/IMG_1.heif", true},
    {"/a/IMG_1.MOV", "/b/IMG_1.HEIC", false}, {"/a/IMG_1.MP4", "/a/IMG_1.HEIC", false},
    {"/a/IMG_1.MOV", "/a/IMG_1.PNG", false},  {"/a/IMG_1.MOV", "/a/IMG_10.HEIC", false},
    {"/a/IMG_1.MOV", "/a/IMG_1.MOV", false},  {"/a.b/IMG_1", "/a.b/IMG_1.HEIC", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(metadata::IsCompanionVideo(c.video, c.photo), c.companion) << c.video << " beside " << c.photo;

  const std::vector<std::string> paths = {"/a/IMG_1.HEIC", "/a/IMG_1.MOV", "/a/IMG_2.MOV", "/b/IMG_1.MOV",
                                          "/a/IMG_3.MOV",  "/a/img_3.jpg", "/a/IMG_4.mp4", "/a/IMG_4.JPG"};
  // The result holds the indices of the videos, not of the photos: 1 is IMG_1.MOV beside its HEIC,
  // 4 is IMG_3.MOV beside img_3.jpg. IMG_2.MOV has no photo, /b/IMG_1.MOV lies in another folder,
  // and IMG_4.mp4 has the wrong extension.
  EXPECT_EQ(metadata::CompanionsAmong(paths), (std::vector<std::size_t>{1, 4}));
}

}  // namespace MotionPhoto_test
