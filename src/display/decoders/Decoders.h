// One decoder per format, all of the same shape: the whole file in memory
// in, the bitmap remade out, the picture's full upright size returned. Each
// throws PLTextException for data it cannot read. Without a wish the picture
// is decoded whole; with one, a format that has a cheap way down (JPEG, WebP,
// HEIF, camera raws, see PLReduceWish) may return it smaller, and the others
// decode it whole all the same (a lossy JPEG XL only less exactly). JPEG and
// TIFF turn the picture upright as its Orientation tag says, HEIF as its irot
// and imir say, JPEG XL as its header says, a camera raw as its own
// orientation says.
//
// The formats and their decoders are listed once, in Formats.def; the
// sniffing that picks one lives in planydec.cpp.
#pragma once

#include "display/planydec.h"
#include "display/plbmp.h"

#include <cstddef>
#include <cstdint>
#include <optional>

using PLDecodeFunction = PLSize(const uint8_t* data, std::size_t size, PLBmp& bmp,
                                const std::optional<PLReduceWish>& wish);

#define FOTAVO_FORMAT(id, name, extensions, decode)                                                                    \
  PLSize decode(const uint8_t* data, std::size_t size, PLBmp& bmp,                                                     \
                const std::optional<PLReduceWish>& wish = std::nullopt);
#include "display/decoders/Formats.def"
#undef FOTAVO_FORMAT

struct PLFormatEntry {
  PLPictureFormat id;
  const char* name;        // as the decoder's messages start: "JPEG", "WebP"
  const char* extensions;  // lower case, separated by spaces: "jpg jpeg"
  PLDecodeFunction* decode;
};

inline constexpr PLFormatEntry PLFormats[] = {
#define FOTAVO_FORMAT(id, name, extensions, decode) {PLPictureFormat::id, name, extensions, decode},
#include "display/decoders/Formats.def"
#undef FOTAVO_FORMAT
};

// The entry of a format we decode; nullptr for Unknown and Metafile.
constexpr const PLFormatEntry* PLFindFormat(PLPictureFormat format)
{
  for (const PLFormatEntry& entry : PLFormats)
    if (entry.id == format)
      return &entry;
  return nullptr;
}

// A camera raw read from its source where LibRaw needs it, which for a
// file with a preview is its headers and the preview alone; DecodeRaw is
// this over the bytes in memory.
class ByteSource;
PLSize DecodeRawFrom(ByteSource& source, PLBmp& bmp, const std::optional<PLReduceWish>& wish);
// Whether PLSniffFormat takes the source's bytes for a camera raw, judged
// from a file's head and, for a TIFF, its directories alone; a read that
// fails is left in the source.
bool PLIsRawSource(ByteSource& source);

// Targa and PICT have no magic number of their own; these weigh the header
// fields instead, for the sniffing to try after every format with one.
bool LooksLikeTga(const uint8_t* data, std::size_t size);
bool LooksLikePict(const uint8_t* data, std::size_t size);
