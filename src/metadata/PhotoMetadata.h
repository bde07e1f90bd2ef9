// What a user can say about a photo, and what the camera said: read through
// Exiv2 from the picture and from its XMP sidecar, where other photo
// programs (Lightroom, digiKam, darktable, Windows) read and write it.
//
// Sidecars: `name.ext.xmp` beside the picture, or `name.xmp` when only that
// one exists (digiKam and darktable write the first, Lightroom the second).
// Field by field the sidecar wins over the picture, as it is where we and
// those programs write what the user changed without touching the picture.
// Within one file XMP wins over IPTC, and IPTC over EXIF, as the Metadata
// Working Group's guidelines have editors read them.
//
// Every call may run on any thread: each opens Exiv2 objects of its own, and
// Exiv2's XMP toolkit is set up once, under a lock, before the first use.
// Exiv2 reads a picture's metadata segments and seeks past its pixels (a
// JPEG's segments up to the first scan, a PNG's chunks); TIFF-based files
// (TIFF, DNG and most raws) are memory-mapped, so only the pages holding
// their directories are read from the disk.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace metadata {

struct GpsPosition {
  double latitude = 0;             // degrees, north positive
  double longitude = 0;            // degrees, east positive
  std::optional<double> altitude;  // metres above sea level
  bool operator==(const GpsPosition&) const = default;
};

struct PhotoMetadata {
  std::string caption;
  std::string title;
  // 0 to 5 stars; -1 rejected (xmp:Rating's convention); none when no
  // file says.
  std::optional<int> rating;
  // Flat keywords in their order, each once.
  std::vector<std::string> keywords;
  // Keyword paths, levels separated by '|' as Lightroom writes them
  // (digiKam's "a/b/c" comes out as "a|b|c").
  std::vector<std::string> hierarchicalKeywords;
  std::string taken;   // "YYYY-MM-DDTHH:MM:SS" (seconds and time as far as known)
  std::string camera;  // make and model, the make left out when the model starts with it
  std::string lens;
  std::optional<GpsPosition> gps;
  int orientation = 1;  // TIFF's 1 to 8 (display/Orientation.h)
  std::string sidecar;  // the sidecar that was read; empty when none
};

// What was read of one picture, shared read-only between the worker that
// read it, the list that shows it and the windows that edit it: an edit
// makes a new one rather than changing this.
using SharedMetadata = std::shared_ptr<const PhotoMetadata>;

// The sidecar we write for a picture: `path.xmp` ("photo.jpg.xmp").
std::string SidecarPathFor(const std::string& picture);
// The sidecar that exists for a picture, `photo.jpg.xmp` before
// `photo.xmp`; empty when there is none.
std::string ExistingSidecarFor(const std::string& picture);

// Reads the picture's metadata and its sidecar's. A picture Exiv2 does not
// know (BMP, GIF, TGA ...) contributes nothing but is no error; a sidecar
// that cannot be parsed is skipped. Throws Exception (naming the file) when
// the picture cannot be opened or read.
PhotoMetadata ReadMetadata(const std::string& picture);

// The orientation the picture is to be shown at: its sidecar's
// tiff:Orientation when there is one, otherwise the picture's own.
int EffectiveOrientation(const std::string& picture);

// Sets Exiv2 up for use from several threads and silences its console log;
// every call of this library does it first, so calling it is never needed
// but harmless.
void EnsureExiv2();

}  // namespace metadata
