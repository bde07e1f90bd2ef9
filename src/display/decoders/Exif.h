// The one EXIF field the decoders need: the Orientation of a JPEG's APP1
// segment (see display/Orientation.h for what the values mean).
#pragma once

#include <cstddef>
#include <cstdint>

// Whether an APP1 segment's content is EXIF ("Exif\0\0" then a TIFF
// structure) rather than XMP or anything else a writer put there.
bool IsExifSegment(const uint8_t* data, std::size_t size);

// The Orientation tag of IFD0 in an EXIF APP1 segment's content (from
// "Exif\0\0" to the segment's end), 1 to 8. A block without one, or with one
// damaged, of the wrong type or out of range gives 1, as stored: a picture
// is never refused for its EXIF. Reads nothing outside the given bytes.
int ExifOrientation(const uint8_t* data, std::size_t size);

#include <optional>
#include <string>
#include <vector>

// Where IFD1, the thumbnail's IFD, says the embedded JPEG preview lies:
// offset and length from the start of the segment's content (as the other
// readers take it), checked to lie within it, and IFD1's own Orientation,
// 0 when it gives none (the preview is then stored as the main picture is).
struct ExifThumbnail {
  std::size_t offset = 0, length = 0;
  int orientation = 0;
};
// Nothing without IFD1, without both its JPEG tags, or when they point
// outside the segment.
std::optional<ExifThumbnail> ExifThumbnailOf(const uint8_t* data, std::size_t size);

// What a photo says of where it came from: EXIF DateTimeOriginal (in the
// EXIF IFD that IFD0 points to), Make and Model (IFD0), each as stored
// without the trailing NULs; empty when missing, damaged or not ASCII text.
struct ExifCameraDetails {
  std::string dateTimeOriginal;
  std::string make;
  std::string model;
};
// From an EXIF APP1 segment's content, as ExifOrientation takes it.
ExifCameraDetails ExifDetails(const uint8_t* data, std::size_t size);

// The content of the first EXIF APP1 segment of a JPEG file, read from the
// file's head without decoding it; empty for a file that is not a JPEG,
// cannot be read or has none.
std::vector<uint8_t> JpegExifSegment(const std::string& path);
// The same, from the first bytes of a JPEG file already read (as much as
// JpegHeadBytes is enough); empty when they hold none.
std::vector<uint8_t> JpegExifSegment(const uint8_t* head, std::size_t size);
