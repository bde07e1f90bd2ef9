// libFuzzer target: any bytes as the content of a JPEG APP1 segment, through
// the EXIF readers alone (Orientation, the camera's details, where the
// embedded preview lies), so that every mutation is spent on the TIFF header
// and the IFDs rather than on getting a JPEG past libjpeg. Whatever the block
// holds, the orientation is 1 to 8, a preview lies within the block, and no
// exception escapes (an uncaught one aborts the run).
#include "display/decoders/Exif.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const int orientation = ExifOrientation(data, size);
  if (orientation < 1 || orientation > 8)
    __builtin_trap();
  const ExifCameraDetails details = ExifDetails(data, size);
  if (details.make.size() > size || details.model.size() > size || details.dateTimeOriginal.size() > size)
    __builtin_trap();
  if (const auto preview = ExifThumbnailOf(data, size))
    if (preview->offset > size || preview->length > size - preview->offset || preview->orientation < 0 ||
        preview->orientation > 8)
      __builtin_trap();
  return 0;
}
