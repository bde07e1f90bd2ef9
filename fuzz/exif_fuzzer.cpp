// libFuzzer target: any bytes as the content of a JPEG APP1 segment, through
// the EXIF Orientation reader alone, so that every mutation is spent on the
// TIFF header and IFD0 rather than on getting a JPEG past libjpeg. Whatever
// the block holds, the answer is an orientation, 1 to 8, and no exception
// escapes (an uncaught one aborts the run).
#include "display/decoders/Exif.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const int orientation = ExifOrientation(data, size);
  if (orientation < 1 || orientation > 8)
    __builtin_trap();
  return 0;
}
