/*
 * Translates between Exiv2's EXIF, IPTC and XMP containers and the program's Fields and
 * MetadataEdit. Reading runs from PictureFields or SidecarFields into FieldsOf, which asks several
 * sources for a field in a fixed order and takes the first that yields something. Writing runs
 * through ApplyEdit, which changes only the containers in memory and keeps their copies of a value
 * in step. StatesEdit compares fields with an edit and so trims and clamps the wanted values as
 * the other two do. An unset optional means not stated in Fields and leave alone in an edit, while
 * an empty text in an edit removes the entry.
 */
#include "metadata/Exiv2Fields.h"

#include "metadata/FileSource.h"

#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/StringTable.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace metadata {

namespace {

std::string Trimmed(std::string text)
{
  // Trailing NULs go too, as EXIF text may be padded with them. The cast matters: isspace is
  // undefined for a negative char.
  while (!text.empty() && (text.back() == '\0' || std::isspace(static_cast<unsigned char>(text.back()))))
    text.pop_back();
  std::size_t first = 0;
  while (first < text.size() && std::isspace(static_cast<unsigned char>(text[first])))
    ++first;
  return text.substr(first);
}

bool IsUtf8(const std::string& text)
{
  // Looks at the bit patterns only: the high bits of the lead byte give the length, and each byte
  // after it must start with the bits 10. Text cut in the middle of a character fails, and AsUtf8
  // then reads it as Latin-1.
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80         ? 1
                               : (lead >> 5) == 6  ? 2
                               : (lead >> 4) == 14 ? 3
                               : (lead >> 3) == 30 ? 4
                                                   : 0;
    if (length == 0 || i + length > text.size())
      return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2)
        return false;
    i += length;
  }
  return true;
}

// IPTC and EXIF text from old writers is often Latin-1 rather than UTF-8.
std::string AsUtf8(const std::string& text)
{
  if (IsUtf8(text))
    return text;
  std::string converted;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      converted += c;
    } else {
      // A Latin-1 byte is the code point of the same number, which takes two bytes from 0x80 up:
      // 0xE9 becomes 0xC3 0xA9.
      converted += char(0xC0 | (byte >> 6));
      converted += char(0x80 | (byte & 0x3F));
    }
  }
  return converted;
}

template <typename Data, typename Key>
auto Find(const Data& data, const char* key) -> decltype(&*data.begin())
{
  // Gives the first entry with the key, as a pointer into the container that is good only until
  // the container changes.
  const auto found = data.findKey(Key(key));
  return found == data.end() ? nullptr : &*found;
}

const Exiv2::Exifdatum* ExifField(const Exiv2::ExifData& exif, const char* key)
{
  const Exiv2::Exifdatum* datum = Find<Exiv2::ExifData, Exiv2::ExifKey>(exif, key);
  // An entry without components counts as absent, so callers may read component 0 straight away.
  return datum != nullptr && datum->count() > 0 ? datum : nullptr;
}

const Exiv2::Xmpdatum* XmpField(const Exiv2::XmpData& xmp, const char* key)
{
  return Find<Exiv2::XmpData, Exiv2::XmpKey>(xmp, key);
}

// Blank text becomes nullopt, which lets FirstOf go on to the next source instead of stopping at
// an empty one.
std::optional<std::string> Text(std::string text)
{
  text = Trimmed(AsUtf8(text));
  if (text.empty())
    return std::nullopt;
  return text;
}

std::optional<std::string> ExifText(const Exiv2::ExifData& exif, const char* key)
{
  const Exiv2::Exifdatum* datum = ExifField(exif, key);
  return datum != nullptr ? Text(datum->toString()) : std::nullopt;
}

std::optional<std::string> IptcText(const Exiv2::IptcData& iptc, const char* key)
{
  const Exiv2::Iptcdatum* datum = Find<Exiv2::IptcData, Exiv2::IptcKey>(iptc, key);
  return datum != nullptr ? Text(datum->toString()) : std::nullopt;
}

// A language alternative's default text, or its first when it has none.
std::optional<std::string> XmpText(const Exiv2::XmpData& xmp, const char* key)
{
  const Exiv2::Xmpdatum* datum = XmpField(xmp, key);
  if (datum == nullptr)
    return std::nullopt;
  // Taken from the map because toString would put the language qualifier in front of the text.
  if (const auto* alternatives = dynamic_cast<const Exiv2::LangAltValue*>(&datum->value())) {
    if (alternatives->value_.empty())
      return std::nullopt;
    const auto preferred = alternatives->value_.find("x-default");
    return Text(preferred != alternatives->value_.end() ? preferred->second : alternatives->value_.begin()->second);
  }
  return Text(datum->toString());
}

std::optional<std::vector<std::string>> XmpList(const Exiv2::XmpData& xmp, const char* key)
{
  const Exiv2::Xmpdatum* datum = XmpField(xmp, key);
  if (datum == nullptr)
    return std::nullopt;
  std::vector<std::string> items;
  // Duplicates are found after trimming and the first one keeps its place. StatesEdit builds its
  // list by the same rule, so the two must change together.
  for (long i = 0; i < datum->count(); ++i)
    if (std::optional<std::string> item = Text(datum->toString(i)))
      if (std::find(items.begin(), items.end(), *item) == items.end())
        items.push_back(*item);
  if (items.empty())
    return std::nullopt;
  return items;
}

// The candidates are all computed before the call; their order decides precedence only and saves
// no reading.
template <typename T>
std::optional<T> FirstOf(std::initializer_list<std::optional<T>> candidates)
{
  for (const std::optional<T>& candidate : candidates)
    if (candidate)
      return candidate;
  return std::nullopt;
}

std::optional<int> ValidRating(double value)
{
  // The range is checked before rounding, so 4.5 gives 5 but 5.4 is refused.
  if (!std::isfinite(value) || value < -1 || value > 5)
    return std::nullopt;
  return int(std::lround(value));
}

std::optional<double> Number(const std::optional<std::string>& text)
{
  if (!text)
    return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text->c_str(), &end);
  // strtod leaves end at the start when it finds no number, which tells "abc" from a true "0".
  if (end == text->c_str())
    return std::nullopt;
  return value;
}

// The first source that holds a value decides, even when it is then refused: an XMP rating of 7
// gives no rating and does not fall through to EXIF.
std::optional<int> RatingOf(const Exiv2::ExifData& exif, const Exiv2::XmpData& xmp)
{
  if (const std::optional<double> stars = Number(XmpText(xmp, "Xmp.xmp.Rating")))
    return ValidRating(*stars);
  if (const std::optional<double> percent = Number(XmpText(xmp, "Xmp.MicrosoftPhoto.Rating")))
    return StarsFromPercent(std::lround(*percent));
  if (const Exiv2::Exifdatum* stars = ExifField(exif, "Exif.Image.Rating"))
    return ValidRating(double(stars->toLong()));
  if (const Exiv2::Exifdatum* percent = ExifField(exif, "Exif.Image.RatingPercent"))
    return StarsFromPercent(percent->toLong());
  return std::nullopt;
}

std::optional<int> ValidOrientation(long value)
{
  if (value < 1 || value > 8)
    return std::nullopt;
  return int(value);
}

std::optional<int> OrientationOf(const Exiv2::ExifData& exif, const Exiv2::XmpData& xmp)
{
  // Unlike a rating, an EXIF value outside 1 to 8 does not end the search; XMP is asked next.
  if (const Exiv2::Exifdatum* stated = ExifField(exif, "Exif.Image.Orientation"))
    if (std::optional<int> orientation = ValidOrientation(stated->toLong()))
      return orientation;
  if (const std::optional<double> stated = Number(XmpText(xmp, "Xmp.tiff.Orientation")))
    return ValidOrientation(long(*stated));
  return std::nullopt;
}

// EXIF's "2024:05:06 07:08:09" and XMP's ISO 8601 as "2024-05-06T07:08:09".
std::optional<std::string> Iso(std::optional<std::string> stated)
{
  if (!stated || stated->size() < 10 || stated->compare(0, 4, "0000") == 0)
    return std::nullopt;
  // Nineteen characters reach to the seconds, so fractions and the time zone are dropped:
  // "2024-05-06T07:08:09.50+02:00" becomes "2024-05-06T07:08:09".
  std::string date = stated->substr(0, std::min<std::size_t>(stated->size(), 19));
  for (const std::size_t at : {4, 7})
    if (date[at] == ':')
      date[at] = '-';
  if (date.size() > 10 && date[10] == ' ')
    date[10] = 'T';
  for (const std::size_t at : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!std::isdigit(static_cast<unsigned char>(date[at])))
      return std::nullopt;
  // Whatever follows the date without a T is not taken for a time, and the date alone is kept.
  // This must come after the space has been turned into a T.
  if (date.size() > 10 && date[10] != 'T')
    date.resize(10);
  return date;
}

std::optional<std::string> IptcDate(const Exiv2::IptcData& iptc)
{
  std::optional<std::string> date = IptcText(iptc, "Iptc.Application2.DateCreated");
  if (!date)
    return std::nullopt;
  // The first eight characters are the time without its zone: "2024-05-06" and "07:08:09+02:00"
  // give "2024-05-06T07:08:09". Without a time the date stands alone.
  if (const std::optional<std::string> time = IptcText(iptc, "Iptc.Application2.TimeCreated"))
    date->append(1, 'T').append(*time, 0, 8);
  return Iso(date);
}

std::optional<std::string> CameraOf(std::optional<std::string> make, std::optional<std::string> model)
{
  if (!model)
    return make;
  if (!make)
    return model;
  // "Canon" "Canon EOS R5" is one camera, "NIKON CORPORATION" "NIKON Z 6" too.
  const std::string brand = make->substr(0, make->find(' '));
  auto lower = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
  };
  // Only the first word of the make is compared, ignoring case. When the model does not begin with
  // it, the whole make is put in front.
  if (lower(*model).rfind(lower(brand), 0) == 0)
    return model;
  return *make + " " + *model;
}

std::optional<double> ExifDegrees(const Exiv2::ExifData& exif, const char* key, const char* refKey)
{
  const Exiv2::Exifdatum* stated = ExifField(exif, key);
  const std::optional<std::string> ref = ExifText(exif, refKey);
  if (stated == nullptr || stated->count() < 1)
    return std::nullopt;
  double degrees = 0, unit = 1;
  // Up to three rationals count as degrees, minutes and seconds, divided by 1, 60 and 3600: 41/1,
  // 24/1, 30/1 give 41 + 0.4 + 0.00833 = 41.40833. A zero denominator drops the whole coordinate,
  // and a missing reference leaves it positive.
  for (long i = 0; i < std::min(stated->count(), 3L); ++i, unit *= 60) {
    const Exiv2::Rational part = stated->toRational(i);
    if (part.second == 0)
      return std::nullopt;
    degrees += double(part.first) / part.second / unit;
  }
  if (ref && (*ref == "S" || *ref == "W"))
    degrees = -degrees;
  return degrees;
}

// XMP's "41,24.5N" or "41,24,30N".
std::optional<double> XmpDegrees(const std::optional<std::string>& stated)
{
  if (!stated || stated->size() < 2)
    return std::nullopt;
  // The last character must be the compass letter. Here, unlike in ExifDegrees, a value without
  // one is refused, because its sign would be unknown.
  const char ref = char(std::toupper(static_cast<unsigned char>(stated->back())));
  std::string parts = stated->substr(0, stated->size() - 1);
  double degrees = 0, unit = 1;
  std::size_t from = 0;
  // Each comma moves on to a unit sixty times smaller, and the last part may have decimals:
  // "41,24.5N" is 41 + 24.5 / 60 = 41.40833.
  for (int i = 0; i < 3 && from <= parts.size(); ++i, unit *= 60) {
    const std::size_t comma = parts.find(',', from);
    const std::string part = parts.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    char* end = nullptr;
    const double value = std::strtod(part.c_str(), &end);
    if (end == part.c_str())
      return std::nullopt;
    degrees += value / unit;
    if (comma == std::string::npos)
      break;
    from = comma + 1;
  }
  if (ref == 'S' || ref == 'W')
    degrees = -degrees;
  else if (ref != 'N' && ref != 'E')
    return std::nullopt;
  return degrees;
}

std::optional<GpsPosition> GpsOf(const Exiv2::ExifData& exif, const Exiv2::XmpData& xmp)
{
  GpsPosition position;
  std::optional<double> latitude = XmpDegrees(XmpText(xmp, "Xmp.exif.GPSLatitude"));
  std::optional<double> longitude = XmpDegrees(XmpText(xmp, "Xmp.exif.GPSLongitude"));
  // Latitude, longitude and altitude come from one source. If XMP lacks either coordinate, both
  // are read again from EXIF, so that halves of two different positions are never joined.
  if (latitude && longitude) {
    if (const std::optional<double> altitude = Number(XmpText(xmp, "Xmp.exif.GPSAltitude")))
      position.altitude = *altitude;
  } else {
    latitude = ExifDegrees(exif, "Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLatitudeRef");
    longitude = ExifDegrees(exif, "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSLongitudeRef");
    if (!latitude || !longitude)
      return std::nullopt;
    if (const Exiv2::Exifdatum* altitude = ExifField(exif, "Exif.GPSInfo.GPSAltitude")) {
      const Exiv2::Rational metres = altitude->toRational(0);
      const Exiv2::Exifdatum* below = ExifField(exif, "Exif.GPSInfo.GPSAltitudeRef");
      // EXIF altitudes are unsigned and a reference of 1 means below sea level: 1205/10 with a 1
      // gives -120.5. A missing reference counts as above.
      if (metres.second != 0)
        position.altitude = double(metres.first) / metres.second * (below != nullptr && below->toLong() == 1 ? -1 : 1);
    }
  }
  position.latitude = *latitude;
  position.longitude = *longitude;
  return position;
}

std::optional<std::vector<std::string>> IptcKeywords(const Exiv2::IptcData& iptc)
{
  std::vector<std::string> keywords;
  // IPTC repeats the entry once per keyword, so the whole set is walked; Find would stop at the
  // first.
  for (const Exiv2::Iptcdatum& datum : iptc)
    if (datum.key() == "Iptc.Application2.Keywords")
      if (std::optional<std::string> keyword = Text(datum.toString()))
        if (std::find(keywords.begin(), keywords.end(), *keyword) == keywords.end())
          keywords.push_back(*keyword);
  if (keywords.empty())
    return std::nullopt;
  return keywords;
}

std::optional<std::vector<std::string>> HierarchicalKeywords(const Exiv2::XmpData& xmp)
{
  if (std::optional<std::vector<std::string>> lightroom = XmpList(xmp, "Xmp.lr.hierarchicalSubject"))
    return lightroom;
  // Asked only when the other list is absent or blank. Its levels are parted by slashes, which are
  // turned into bars so that callers see one form: "Places/Rome" becomes "Places|Rome".
  std::optional<std::vector<std::string>> digiKam = XmpList(xmp, "Xmp.digiKam.TagsList");
  if (digiKam)
    for (std::string& path : *digiKam)
      std::replace(path.begin(), path.end(), '/', '|');
  return digiKam;
}

// The error number comes in as an argument because loading the message could change errno before
// strerror is reached.
[[noreturn]] void RaiseReadError(const std::string& path, int error)
{
  throw Exception(LoadStr(StrMetadataReadFailed) + path + "\n" + std::strerror(error));
}

template <typename Data>
void EraseAll(Data& data, const std::string& key)
{
  // A key may occur more than once, so the walk goes on after a hit, from the iterator erase
  // returns; the erased one is no longer valid.
  for (auto it = data.begin(); it != data.end();)
    if (it->key() == key)
      it = data.erase(it);
    else
      ++it;
}

void SetLangAlt(Exiv2::XmpData& xmp, const char* key, const std::string& text)
{
  // The whole alternative goes, other languages included, so that none of them keeps the old text
  // beside the new.
  EraseAll(xmp, key);
  if (text.empty())
    return;
  Exiv2::LangAltValue value;
  value.value_["x-default"] = text;
  xmp.add(Exiv2::XmpKey(key), &value);
}

void SetIptcText(Exiv2::IptcData& iptc, const char* key, const std::string& text)
{
  EraseAll(iptc, key);
  if (!text.empty())
    iptc[key] = text;
}

void SetExifText(Exiv2::ExifData& exif, const char* key, const std::string& text)
{
  // Brings an existing entry up to date but never adds one, so a picture without this EXIF text
  // stays without it.
  if (ExifField(exif, key) == nullptr)
    return;
  EraseAll(exif, key);
  if (!text.empty())
    exif[key] = text;
}

}  // namespace

// Each band holds the percent PercentFromStars writes for the same stars, so 0 to 5 survive the
// round trip: 3 stars are written as 50, which lies between 38 and 62 and reads as 3.
int StarsFromPercent(long percent)
{
  if (percent <= 0)
    return 0;
  if (percent < 13)
    return 1;
  if (percent < 38)
    return 2;
  if (percent < 63)
    return 3;
  if (percent < 88)
    return 4;
  return 5;
}

int PercentFromStars(int stars)
{
  static constexpr int Percent[] = {0, 1, 25, 50, 75, 99};
  return stars >= 0 && stars <= 5 ? Percent[stars] : 0;
}

Fields FieldsOf(const Exiv2::ExifData& exif, const Exiv2::IptcData& iptc, const Exiv2::XmpData& xmp)
{
  Fields fields;
  // XMP comes first for the fields ApplyEdit always writes there, so a saved edit is found before
  // any older copy in IPTC or EXIF.
  fields.caption = FirstOf({XmpText(xmp, "Xmp.dc.description"), IptcText(iptc, "Iptc.Application2.Caption"),
                            ExifText(exif, "Exif.Image.ImageDescription")});
  fields.title = FirstOf({XmpText(xmp, "Xmp.dc.title"), IptcText(iptc, "Iptc.Application2.ObjectName")});
  fields.rating = RatingOf(exif, xmp);
  fields.keywords = FirstOf({XmpList(xmp, "Xmp.dc.subject"), IptcKeywords(iptc)});
  fields.hierarchicalKeywords = HierarchicalKeywords(xmp);
  // For what the camera recorded, EXIF is asked before XMP. A source whose date Iso refuses is
  // passed over like an absent one.
  fields.taken =
    FirstOf({Iso(ExifText(exif, "Exif.Photo.DateTimeOriginal")), Iso(XmpText(xmp, "Xmp.exif.DateTimeOriginal")),
             Iso(XmpText(xmp, "Xmp.photoshop.DateCreated")), IptcDate(iptc)});
  fields.camera = CameraOf(FirstOf({ExifText(exif, "Exif.Image.Make"), XmpText(xmp, "Xmp.tiff.Make")}),
                           FirstOf({ExifText(exif, "Exif.Image.Model"), XmpText(xmp, "Xmp.tiff.Model")}));
  fields.lens = FirstOf(
    {ExifText(exif, "Exif.Photo.LensModel"), XmpText(xmp, "Xmp.exifEX.LensModel"), XmpText(xmp, "Xmp.aux.Lens")});
  fields.gps = GpsOf(exif, xmp);
  fields.orientation = OrientationOf(exif, xmp);
  return fields;
}

Fields PictureFields(const std::string& picture)
{
  EnsureExiv2();
  // Opened here, so that a file that cannot be opened for reading (missing,
  // a FIFO, no permission) is told in our words.
  auto* source = new FileSource(picture);
  // io owns the source from here, so a failed open frees it. The raw pointer serves for that open
  // only, since the factory call below takes the ownership over.
  Exiv2::BasicIo::AutoPtr io(source);
  if (source->open() != 0)
    RaiseReadError(picture, errno);
  try {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
    // A format Exiv2 does not know, which the open by path would throw for.
    if (image.get() == nullptr)
      return {};
    image->readMetadata();
    return FieldsOf(image->exifData(), image->iptcData(), image->xmpData());
  } catch (const Exiv2::AnyError& error) {
    // An unknown format is no failure but a picture that states nothing; other Exiv2 errors are
    // passed on with the path.
    if (error.code() == Exiv2::kerFileContainsUnknownImageType)
      return {};
    throw Exception(LoadStr(StrMetadataReadFailed) + picture + "\n" + error.what());
  }
}

// Nothing is returned when the sidecar cannot be read or parsed; a valid one without any known
// entry gives Fields with all members unset. The EXIF and IPTC sets passed on are empty, so each
// field falls through to XMP.
std::optional<Fields> SidecarFields(const std::string& sidecar)
{
  EnsureExiv2();
  try {
    const std::vector<std::uint8_t> bytes = ReadWhole(sidecar);
    Exiv2::XmpData xmp;
    if (Exiv2::XmpParser::decode(xmp, std::string(bytes.begin(), bytes.end())) != 0)
      return std::nullopt;
    return FieldsOf(Exiv2::ExifData(), Exiv2::IptcData(), xmp);
  } catch (const Exception&) {
    return std::nullopt;
  } catch (const Exiv2::AnyError&) {
    return std::nullopt;
  }
}

std::vector<std::uint8_t> ReadWhole(const std::string& path)
{
  const files::Handle file = files::OpenForReading(path);
  if (!file.IsOpen())
    RaiseReadError(path, errno);
  const long long size = files::Size(file);
  if (size < 0)
    RaiseReadError(path, errno);
  std::vector<std::uint8_t> bytes(std::size_t(size), 0);
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A read may bring less than was asked for, so the loop goes on from where it stopped. Zero
    // means the file ended before the size measured above, and the resize below then cuts off the
    // unfilled tail.
    const long long got = files::ReadAt(file, bytes.data() + done, bytes.size() - done, done);
    if (got < 0)
      RaiseReadError(path, errno);
    if (got == 0)
      break;
    done += std::size_t(got);
  }
  bytes.resize(done);
  return bytes;
}

void ApplyEdit(const MetadataEdit& edit, Exiv2::ExifData& exif, Exiv2::IptcData& iptc, Exiv2::XmpData& xmp,
               bool withinPicture)
{
  // IPTC is kept up to date only where a picture has it already. Decided once, before the edits:
  // removing a caption that was the only entry would otherwise make the later steps skip IPTC.
  const bool iptcToo = withinPicture && !iptc.empty();
  if (edit.caption) {
    SetLangAlt(xmp, "Xmp.dc.description", *edit.caption);
    if (iptcToo)
      SetIptcText(iptc, "Iptc.Application2.Caption", *edit.caption);
    if (withinPicture)
      SetExifText(exif, "Exif.Image.ImageDescription", *edit.caption);
  }
  if (edit.title) {
    SetLangAlt(xmp, "Xmp.dc.title", *edit.title);
    if (iptcToo)
      SetIptcText(iptc, "Iptc.Application2.ObjectName", *edit.title);
  }
  if (edit.rating) {
    // Four stars are written as 4 and 75 in both XMP and EXIF. The EXIF values are unsigned and
    // cannot hold -1, so they get 0, while the XMP percent is removed altogether.
    const int stars = std::clamp(*edit.rating, -1, 5);
    xmp["Xmp.xmp.Rating"] = std::to_string(stars);
    EraseAll(xmp, "Xmp.MicrosoftPhoto.Rating");
    if (stars >= 0)
      xmp["Xmp.MicrosoftPhoto.Rating"] = std::to_string(PercentFromStars(stars));
    if (withinPicture) {
      exif["Exif.Image.Rating"] = std::uint16_t(std::max(stars, 0));
      exif["Exif.Image.RatingPercent"] = std::uint16_t(PercentFromStars(std::max(stars, 0)));
    }
  }
  if (edit.keywords) {
    EraseAll(xmp, "Xmp.dc.subject");
    if (!edit.keywords->empty()) {
      Exiv2::XmpArrayValue bag(Exiv2::xmpBag);
      // Each read adds one item to the bag and does not replace the earlier ones. Keywords go in
      // as given; trimming and dropping duplicates happen on reading.
      for (const std::string& keyword : *edit.keywords)
        if (!Trimmed(keyword).empty())
          bag.read(keyword);
      xmp.add(Exiv2::XmpKey("Xmp.dc.subject"), &bag);
    }
    if (iptcToo) {
      EraseAll(iptc, "Iptc.Application2.Keywords");
      for (const std::string& keyword : *edit.keywords) {
        if (Trimmed(keyword).empty())
          continue;
        Exiv2::StringValue value(keyword);
        // Added, not assigned by key, because assignment would overwrite the same entry for every
        // keyword.
        iptc.add(Exiv2::IptcKey("Iptc.Application2.Keywords"), &value);
      }
    }
  }
  if (iptcToo && (edit.caption || edit.title || edit.keywords))
    iptc["Iptc.Envelope.CharacterSet"] = "\033%G";  // what we wrote is UTF-8
  if (edit.orientation) {
    if (withinPicture) {
      exif["Exif.Image.Orientation"] = std::uint16_t(*edit.orientation);
      // OrientationOf prefers EXIF within a picture, so an XMP copy is changed only where one
      // exists, to keep the two from disagreeing. A sidecar has XMP alone and always gets the
      // entry.
      if (XmpField(xmp, "Xmp.tiff.Orientation") != nullptr)
        xmp["Xmp.tiff.Orientation"] = std::to_string(*edit.orientation);
    } else {
      xmp["Xmp.tiff.Orientation"] = std::to_string(*edit.orientation);
    }
  }
}

bool StatesEdit(const Fields& fields, const MetadataEdit& edit)
{
  auto same = [](const std::optional<std::string>& stated, const std::string& wanted) {
    // Fields hold trimmed text and the edit may not, so " Rome " matches "Rome". An absent entry
    // equals an empty wish, which is how a removal is confirmed.
    return stated.value_or("") == Trimmed(wanted);
  };
  if (edit.caption && !same(fields.caption, *edit.caption))
    return false;
  if (edit.title && !same(fields.title, *edit.title))
    return false;
  // An unset rating equals no number, so a wish for 0 stars is met only when 0 is stated.
  if (edit.rating && fields.rating != std::clamp(*edit.rating, -1, 5))
    return false;
  if (edit.keywords) {
    std::vector<std::string> wanted;
    for (const std::string& keyword : *edit.keywords)
      if (const std::optional<std::string> text = Text(keyword))
        if (std::find(wanted.begin(), wanted.end(), *text) == wanted.end())
          wanted.push_back(*text);
    // The order counts as well: the same keywords in another order are not a match.
    if (fields.keywords.value_or(std::vector<std::string>{}) != wanted)
      return false;
  }
  // A missing orientation counts as 1, the upright position, so a wish for 1 is met without an
  // entry.
  if (edit.orientation && fields.orientation.value_or(1) != *edit.orientation)
    return false;
  return true;
}

}  // namespace metadata
