// The one entry to picture decoding: finds the format from the content,
// never from the file name, and decodes with the matching decoder.
#pragma once

#include "display/plbmp.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Unknown, then every format we decode in the order of
// decoders/Formats.def, then the metafiles and the videos.
enum class PLPictureFormat {
  Unknown,
#define FOTAVO_FORMAT(id, name, extensions, decode) id,
#include "display/decoders/Formats.def"
#undef FOTAVO_FORMAT
  Metafile,  // WMF or EMF: recognised only to be refused
  Video,     // a video container (PLSniffVideo): no picture, but a video's frame (display/Video.h)
};

// The format the content is in, judged from its first bytes.
PLPictureFormat PLSniffFormat(const uint8_t* data, std::size_t size);

// The video containers a camera or a phone writes, told apart by their
// first bytes.
enum class PLVideoContainer {
  None,
  Mp4,        // ISO media: MP4 and its kin (isom, mp41, mp42, avc1, iso2 to iso6, dash ...)
  QuickTime,  // brand "qt  ", or an old QuickTime file without an ftyp box
  M4v,        // brand "M4V "
  ThreeGp,    // brands 3gp* and 3g2*
  Matroska,
  WebM,  // Matroska whose document type is "webm"
  Avi,
};
// Which container the bytes begin as; None for a picture (HEIF, AVIF and
// Canon's CR3 are ISO media too, and not videos), an audio file (M4A) or
// anything else.
PLVideoContainer PLSniffVideo(const uint8_t* data, std::size_t size);

// The file name extensions of every format we decode, lower case and without
// the dot, in the order of decoders/Formats.def.
std::vector<std::string> PLFileExtensions();

// A caller that fits the picture into a box right after decoding (the
// thumbnails) may let the decoder do part of the shrinking where the format
// makes it cheap. JPEG does: its DCT decodes 1/2, 1/4 or 1/8 of the size for a
// fraction of the work, and at 1/8 a progressive file is done once its DC
// coefficients are. The picture then comes back reduced as far as it can be
// while each side stays at least margin times the side PLFitSize(size, box)
// gives: the DCT shrink is a block average that aliases when pushed to the
// final size, so the caller's smooth resampling keeps the last factor of
// margin. A still WebP is shrunk while it is decoded, by libwebp's area-
// averaging rescaler, to each side margin times the fitted one; a HEIF file
// whose own thumbnail is at least that large is read from the thumbnail; a
// camera raw from its embedded JPEG preview when that is at least that
// large (reduced as a JPEG), else developed at half size when that is; a
// lossy JPEG XL is rendered from its DC (1/8) at the full size, which skips
// most of the decoding. No other format we read has a cheap way down (an interlaced PNG's first
// pass or a GIF's are samples, not averages), so they decode whole.
// A caller that stretches the picture over the whole box (proportions not
// kept) says so: each side then stays at least margin times the box's.
struct PLReduceWish {
  PLSize box;
  int margin = 2;
  bool stretch = false;
  friend bool operator==(const PLReduceWish&, const PLReduceWish&) = default;
};

// The any-format decoder holds no state: a caller on any thread calls these.
namespace PLAnyPicDecoder {

// The bitmap is remade with the picture's width, height and stored depth
// (1, 8 or 32 bits); requestedBpp 32 expands 1- and 8-bit pictures, 0 keeps
// them. A picture stored turned or mirrored comes out upright, with the
// upright width and height: a JPEG or TIFF as its Orientation tag says (a
// tag damaged or out of range is ignored), a HEIF file as its irot and
// imir say, a JPEG XL file as its header says, a camera raw as its own
// orientation says. Every failure throws PLTextException: an unreadable file (with
// the path in the message), an unknown format ("Unknown file type."),
// damaged data, a video (PL_ERRFORMAT_NOT_SUPPORTED, known from the file's
// head before the rest is read: a video is read by display/Video.h, never
// whole). After a failure the bitmap's content is unspecified.
void DecodeFile(const std::filesystem::path& path, PLBmp& bitmap, int requestedBpp = 0);
void DecodeMemory(const uint8_t* data, std::size_t size, PLBmp& bitmap, int requestedBpp = 0);
// As above with requestedBpp 0, but with a wish the bitmap may come back
// smaller than the picture, as the wish allows, which it judges by the
// upright size. Returns the picture's full upright size.
PLSize DecodeFile(const std::filesystem::path& path, PLBmp& bitmap, const std::optional<PLReduceWish>& wish);
PLSize DecodeMemory(const uint8_t* data, std::size_t size, PLBmp& bitmap, const std::optional<PLReduceWish>& wish);

}  // namespace PLAnyPicDecoder
