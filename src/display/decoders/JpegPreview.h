// The preview a camera embeds in a JPEG's EXIF (IFD1's JPEG, 160 x 120 on
// most cameras), as a stand-in for the picture while the picture itself is
// being decoded: a few kilobytes against megabytes of coded data.
#pragma once

#include "display/planydec.h"
#include "display/plbmp.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// How much of a file's head DecodeJpegPreview wants: the APP1 segment holds
// the preview and cannot pass 64 KB; the frame header follows it and
// whatever else a writer puts first (ICC profiles, maker segments).
inline constexpr std::size_t JpegHeadBytes = 256 * 1024;

// Decodes the preview of the JPEG whose bytes start at data (the head of
// the file is enough: the EXIF segment and the frame header) into bmp,
// upright and cut to the proportions of the main picture, whose full
// upright size it returns. The preview is turned as IFD1 says, or, as
// cameras store it, as the main picture when IFD1 says nothing. Nothing,
// with bmp left alone, when there is no preview, it is damaged, its
// proportions are not the picture's even after its bands are cut off (more
// than a third of a side), or it is smaller than the wish needs (each side
// at least margin times the picture fitted into, or stretched over, the
// box). Whether or not there is a preview, *full (when given) becomes the
// picture's full upright size as the head gives it, or 0 x 0.
std::optional<PLSize> DecodeJpegPreview(const uint8_t* data, std::size_t size, PLBmp& bmp, const PLReduceWish& wish,
                                        PLSize* full = nullptr);

// The same from a file's head; nothing for a file that cannot be read.
std::optional<PLSize> DecodeJpegPreviewFile(const std::string& path, PLBmp& bmp, const PLReduceWish& wish,
                                            PLSize* full = nullptr);
