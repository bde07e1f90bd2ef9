// Inside the metadata library: the fields one file states, read out of and
// written into Exiv2's EXIF, IPTC and XMP containers.
#pragma once

#include "metadata/MetadataWrite.h"
#include "metadata/PhotoMetadata.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Exiv2 {
class ExifData;
class IptcData;
class XmpData;
}  // namespace Exiv2

namespace metadata {

// What one file states; a field it says nothing of is empty.
struct Fields {
  std::optional<std::string> caption, title, taken, camera, lens;
  std::optional<int> rating, orientation;
  std::optional<std::vector<std::string>> keywords, hierarchicalKeywords;
  std::optional<GpsPosition> gps;
};

// Within one file XMP before IPTC before EXIF, except the orientation,
// where EXIF's is the one our decoders and every viewer apply.
Fields FieldsOf(const Exiv2::ExifData& exif, const Exiv2::IptcData& iptc, const Exiv2::XmpData& xmp);

// A picture's own fields, read by Exiv2 from the file; none for a format
// Exiv2 does not know. Throws Exception when the file cannot be read.
Fields PictureFields(const std::string& picture);
// A sidecar's fields; nothing when it cannot be read or parsed.
std::optional<Fields> SidecarFields(const std::string& sidecar);

// The whole file, read through files:: so that its faults reach it; throws
// Exception (StrMetadataReadFailed and the file) when it cannot be read.
std::vector<std::uint8_t> ReadWhole(const std::string& path);

// Puts the edit into the containers. EXIF and IPTC fields are written only
// for a picture (withinPicture), IPTC ones only where the picture has IPTC
// already.
void ApplyEdit(const MetadataEdit& edit, Exiv2::ExifData& exif, Exiv2::IptcData& iptc, Exiv2::XmpData& xmp,
               bool withinPicture);

// Whether the fields read back state exactly what the edit asked for.
bool StatesEdit(const Fields& fields, const MetadataEdit& edit);

// Windows' percentages for stars (MicrosoftPhoto:Rating, RatingPercent).
int StarsFromPercent(long percent);
int PercentFromStars(int stars);

}  // namespace metadata
