#include "metadata/MotionPhoto.h"

#include "metadata/PhotoMetadata.h"
#include "platform/Files.h"

#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_set>

#include <sys/stat.h>

namespace metadata {

// Named, so that nothing here meets another file's helpers when the
// library's sources are compiled together.
namespace motionphoto {

const char* const CameraNs = "http://ns.google.com/photos/1.0/camera/";
const char* const ContainerNs = "http://ns.google.com/photos/1.0/container/";
// More items than any phone writes: a directory longer is not believed.
constexpr int MaxItems = 16;

std::string Folded(std::string text)
{
  for (char& c : text)
    if (c >= 'A' && c <= 'Z')
      c = char(c - 'A' + 'a');
  return text;
}

struct Name {
  std::string key;        // folder and name without the extension, letter case folded
  std::string extension;  // lower case, no dot
};

Name NameOf(const std::string& path)
{
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size())
    return {};
  return {Folded(path.substr(0, dot)), Folded(path.substr(dot + 1))};
}

bool IsPhotoExtension(const std::string& extension)
{
  return extension == "jpg" || extension == "jpeg" || extension == "heic" || extension == "heif";
}

bool IsVideoExtension(const std::string& extension)
{
  return extension == "mov";
}

bool IsJpeg(const std::vector<std::uint8_t>& head)
{
  return head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

// An ISO media file of a HEIF brand.
bool IsHeif(const std::vector<std::uint8_t>& head)
{
  if (head.size() < 12 || std::memcmp(head.data() + 4, "ftyp", 4) != 0)
    return false;
  for (const char* brand : {"heic", "heix", "heim", "heis", "mif1"})
    if (std::memcmp(head.data() + 8, brand, 4) == 0)
      return true;
  return false;
}

// A HEIF file's XMP, read by libheif, which knows HEIF's item locations
// better than Exiv2 does; none when it has none or cannot be read.
std::optional<std::string> HeifXmp(const std::string& photo)
{
  // Far more than any phone's motion photo XMP; more is not believed.
  constexpr std::size_t MaxXmp = 4 << 20;
  static const bool initialised = [] {
    heif_init(nullptr);
    return true;
  }();
  (void)initialised;
  const std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
  if (!context || heif_context_read_from_file(context.get(), photo.c_str(), nullptr).code != heif_error_Ok)
    return std::nullopt;
  heif_image_handle* opened = nullptr;
  if (heif_context_get_primary_image_handle(context.get(), &opened).code != heif_error_Ok)
    return std::nullopt;
  const std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(opened,
                                                                                      heif_image_handle_release);
  const int count = heif_image_handle_get_number_of_metadata_blocks(handle.get(), "mime");
  std::vector<heif_item_id> ids(std::size_t(std::clamp(count, 0, 64)));
  heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), "mime", ids.data(), int(ids.size()));
  for (const heif_item_id id : ids) {
    const char* type = heif_image_handle_get_metadata_content_type(handle.get(), id);
    const std::size_t size = heif_image_handle_get_metadata_size(handle.get(), id);
    if (!type || std::strcmp(type, "application/rdf+xml") != 0 || size == 0 || size > MaxXmp)
      continue;
    std::string packet(size, '\0');
    if (heif_image_handle_get_metadata(handle.get(), id, packet.data()).code == heif_error_Ok)
      return packet;
  }
  return std::nullopt;
}

// The XMP of a JPEG through Exiv2, of a HEIF file through libheif and
// Exiv2's parser.
std::optional<Exiv2::XmpData> PhotoXmp(const std::string& photo, bool heif)
{
  try {
    if (heif) {
      const std::optional<std::string> packet = HeifXmp(photo);
      Exiv2::XmpData xmp;
      if (!packet || Exiv2::XmpParser::decode(xmp, *packet) != 0)
        return std::nullopt;
      return xmp;
    }
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(photo);
    image->readMetadata();
    return image->xmpData();
  } catch (const Exiv2::AnyError&) {
    return std::nullopt;
  }
}

std::optional<std::string> Field(const Exiv2::XmpData& xmp, const std::string& key)
{
  const auto found = xmp.findKey(Exiv2::XmpKey(key));
  if (found == xmp.end())
    return std::nullopt;
  return found->toString();
}

std::optional<std::uint64_t> Number(const std::optional<std::string>& text)
{
  if (!text || text->empty() || text->size() > 19)
    return std::nullopt;
  std::uint64_t value = 0;
  for (char c : *text) {
    if (c < '0' || c > '9')
      return std::nullopt;
    value = value * 10 + std::uint64_t(c - '0');
  }
  return value;
}

// The key of a property of a namespace, by the prefix this process knows it
// under (the first file that used the namespace gave it); empty when no
// file has used it.
std::string KeyOf(const char* ns, const std::string& property)
{
  const std::string prefix = Exiv2::XmpProperties::prefix(ns);
  return prefix.empty() ? std::string() : "Xmp." + prefix + "." + property;
}

struct Stated {
  std::uint64_t fromEnd = 0;  // the video's first byte, counted back from the end
  std::uint64_t length = 0;
  std::int64_t stillAtUs = -1;
};

// Where the XMP says the video is, or none.
std::optional<Stated> StatedMotion(const Exiv2::XmpData& xmp)
{
  const std::string camera = Exiv2::XmpProperties::prefix(CameraNs);
  if (camera.empty())
    return std::nullopt;
  const auto flag = [&](const char* property) { return Field(xmp, KeyOf(CameraNs, property)) == "1"; };
  Stated stated;
  if (flag("MotionPhoto")) {
    if (const auto at = Number(Field(xmp, KeyOf(CameraNs, "MotionPhotoPresentationTimestampUs"))))
      stated.stillAtUs = std::int64_t(std::min<std::uint64_t>(*at, INT64_MAX));
    // The items after the first lie at the end of the file, in order: the
    // video's first byte is as far from the end as its length and those of
    // the items after it. An item's fields are named with whatever prefix
    // the file gave their namespace: only their own names count.
    const std::string container = Exiv2::XmpProperties::prefix(ContainerNs);
    if (container.empty())
      return std::nullopt;
    struct Entry {
      std::string mime, semantic;
      std::uint64_t length = 0;
    };
    std::map<std::size_t, Entry> items;
    const std::string directory = "Xmp." + container + ".Directory[";
    for (const Exiv2::Xmpdatum& datum : xmp) {
      const std::string key = datum.key();
      if (key.compare(0, directory.size(), directory) != 0)
        continue;
      const std::size_t close = key.find(']', directory.size());
      const std::size_t colon = key.rfind(':');
      if (close == std::string::npos || colon == std::string::npos || colon < close)
        continue;
      const std::optional<std::uint64_t> index = Number(key.substr(directory.size(), close - directory.size()));
      if (!index || *index < 1 || *index > MaxItems)
        return std::nullopt;
      Entry& entry = items[std::size_t(*index)];
      const std::string field = key.substr(colon + 1);
      if (field == "Mime")
        entry.mime = datum.toString();
      else if (field == "Semantic")
        entry.semantic = datum.toString();
      else if (field == "Length")
        entry.length = Number(datum.toString()).value_or(0);
    }
    std::vector<Entry> entries;
    for (std::size_t i = 1; items.count(i) > 0; ++i)
      entries.push_back(items[i]);
    std::uint64_t fromEnd = 0;
    for (std::size_t i = entries.size(); i-- > 1;) {
      if (entries[i].length > UINT64_MAX - fromEnd)
        return std::nullopt;
      fromEnd += entries[i].length;
      if (entries[i].semantic == "MotionPhoto") {
        stated.fromEnd = fromEnd;
        stated.length = entries[i].length;
        return stated;
      }
    }
    return std::nullopt;
  }
  if (flag("MicroVideo")) {
    const auto offset = Number(Field(xmp, KeyOf(CameraNs, "MicroVideoOffset")));
    if (!offset || *offset == 0)
      return std::nullopt;
    if (const auto at = Number(Field(xmp, KeyOf(CameraNs, "MicroVideoPresentationTimestampUs"))))
      stated.stillAtUs = std::int64_t(std::min<std::uint64_t>(*at, INT64_MAX));
    stated.fromEnd = *offset;
    stated.length = *offset;
    return stated;
  }
  return std::nullopt;
}

std::optional<Motion> MotionInside(const std::string& photo, bool heif)
{
  const std::optional<Exiv2::XmpData> xmp = PhotoXmp(photo, heif);
  const std::optional<Stated> stated = xmp ? StatedMotion(*xmp) : std::nullopt;
  if (!stated || stated->length < 16)
    return std::nullopt;
  const files::Handle file = files::OpenForReading(photo);
  const long long size = file.IsOpen() ? files::Size(file) : -1;
  if (size < 0 || stated->fromEnd > std::uint64_t(size) || stated->length > stated->fromEnd)
    return std::nullopt;
  Motion motion;
  motion.offset = std::uint64_t(size) - stated->fromEnd;
  motion.length = stated->length;
  motion.stillAtUs = stated->stillAtUs;
  std::uint8_t box[8];
  if (files::ReadAt(file, box, sizeof box, motion.offset) != 8 || std::memcmp(box + 4, "ftyp", 4) != 0)
    return std::nullopt;
  return motion;
}

}  // namespace motionphoto

bool IsCompanionVideo(const std::string& video, const std::string& photo)
{
  using namespace motionphoto;
  const Name v = NameOf(video), p = NameOf(photo);
  return !v.key.empty() && v.key == p.key && IsVideoExtension(v.extension) && IsPhotoExtension(p.extension);
}

std::string CompanionVideoOf(const std::string& photo)
{
  using namespace motionphoto;
  const std::size_t dot = photo.rfind('.');
  if (!IsPhotoExtension(NameOf(photo).extension))
    return {};
  for (const char* extension : {".MOV", ".mov", ".Mov"}) {
    const std::string candidate = photo.substr(0, dot) + extension;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode))
      return candidate;
  }
  return {};
}

std::vector<std::size_t> CompanionsAmong(const std::vector<std::string>& paths)
{
  using namespace motionphoto;
  std::unordered_set<std::string> photos;
  for (const std::string& path : paths)
    if (const Name name = NameOf(path); !name.key.empty() && IsPhotoExtension(name.extension))
      photos.insert(name.key);
  std::vector<std::size_t> companions;
  for (std::size_t i = 0; i < paths.size(); ++i)
    if (const Name name = NameOf(paths[i]); IsVideoExtension(name.extension) && photos.count(name.key) > 0)
      companions.push_back(i);
  return companions;
}

std::optional<Motion> FindMotion(const std::string& photo)
{
  using namespace motionphoto;
  // A JPEG or a HEIF file: the files a motion photo can be. Anything else
  // is not opened at all.
  const std::vector<std::uint8_t> head = files::ReadHead(photo, 16);
  const bool heif = IsHeif(head);
  if (!heif && !IsJpeg(head))
    return std::nullopt;
  EnsureExiv2();
  if (std::optional<Motion> inside = MotionInside(photo, heif))
    return inside;
  if (std::string companion = CompanionVideoOf(photo); !companion.empty()) {
    Motion motion;
    motion.companion = std::move(companion);
    return motion;
  }
  return std::nullopt;
}

}  // namespace metadata
