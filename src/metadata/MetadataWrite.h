// Saving what the user says about a photo, so that it is never lost and
// never costs anything else the files hold.
//
// By default a write goes to the sidecar `photo.jpg.xmp` and leaves the
// picture alone; WriteTarget::Picture writes into the picture itself, for
// the formats Exiv2 writes (JPEG, PNG, TIFF, WebP). Either way every other
// field of the file is kept: the file is read whole, changed in memory and
// written as a new file beside it (files::UniqueSibling), which is synced,
// renamed over the old one, and the folder synced; the file on the disk is
// then read back and the fields written compared. A write that fails
// anywhere throws Exception with a message naming the file, and the old file
// stays as it was, byte for byte: nothing is reported saved that is not on
// the disk. The file calls honour files::Faults() of the calling thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace metadata {

// The fields to change; those left empty are kept as they are.
struct MetadataEdit {
  std::optional<std::string> caption;
  std::optional<std::string> title;
  std::optional<int> rating;  // 0 to 5, -1 rejected
  std::optional<std::vector<std::string>> keywords;
  std::optional<int> orientation;  // 1 to 8
  bool Empty() const { return !caption && !title && !rating && !keywords && !orientation; }
};

enum class WriteTarget { Sidecar, Picture };

// Whether Exiv2 writes metadata into pictures of this file's format.
bool PictureWritable(const std::string& picture);

// Writes the edit (see above). A sidecar written is `photo.jpg.xmp`, made
// from the fields of the existing one when there is one (an existing
// `photo.xmp` is read, never replaced). The rating goes where Windows reads
// it too (MicrosoftPhoto:Rating, and in a picture EXIF's Rating and
// RatingPercent), keywords into IPTC as well when the picture has IPTC.
void WriteMetadata(const std::string& picture, const MetadataEdit& edit, WriteTarget target = WriteTarget::Sidecar);

// Turns a picture a quarter round by its orientation alone, pixels and
// every other field untouched: the EXIF Orientation in the picture for the
// formats Exiv2 writes, the sidecar's tiff:Orientation for the others. A
// sidecar that already states an orientation is given the new one too, as
// it wins when read. Returns the new orientation.
enum class Turn { Left, Right };
int Rotate(const std::string& picture, Turn turn);

// Orientation arithmetic on TIFF's values 1 to 8 (display/Orientation.h).
// The orientation of a picture of orientation `orientation` turned a
// quarter round.
int Turned(int orientation, Turn turn);
// The orientation that, applied after `applied`, gives `wanted`: what is
// still to be done to a picture already made upright by `applied`.
// A viewer whose decoder applied the picture's own orientation (JPEG, TIFF,
// raws) shows it as it should with
//   PLApplyOrientation(bmp, OrientationBetween(own, EffectiveOrientation(path)))
// where own is PhotoMetadata's orientation read from the picture alone
// (PictureOrientation), and 1 for the formats whose decoders apply none.
int OrientationBetween(int applied, int wanted);
// The orientation the picture itself states (1 when none), sidecar aside.
int PictureOrientation(const std::string& picture);

}  // namespace metadata
