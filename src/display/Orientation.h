// Turning a decoded picture upright. Cameras and phones store a picture as
// the sensor read it and record how it was held in an Orientation tag (EXIF
// in JPEG, TIFFTAG_ORIENTATION in TIFF); the values are TIFF's, 1 to 8, each
// naming where the stored picture's first row and first column belong.
#pragma once

#include "display/plbmp.h"

#include <cstddef>
#include <cstdint>

enum PLOrientation : int {
  PLOrientationTopLeft = 1,      // as stored
  PLOrientationTopRight = 2,     // mirrored left to right
  PLOrientationBottomRight = 3,  // turned half round
  PLOrientationBottomLeft = 4,   // mirrored top to bottom
  PLOrientationLeftTop = 5,      // mirrored about the main diagonal
  PLOrientationRightTop = 6,     // to be turned a quarter clockwise
  PLOrientationRightBottom = 7,  // mirrored about the other diagonal
  PLOrientationLeftBottom = 8,   // to be turned a quarter anticlockwise
};

// True for 5 to 8, whose upright picture has width and height exchanged.
bool PLOrientationSwapsSides(int orientation);

// The upright size of a picture stored at this size.
PLSize PLOrientedSize(PLSize stored, int orientation);

// Makes a picture stored with this orientation upright, for 1-, 8- and
// 32-bit bitmaps alike, keeping the colour table and the alpha flag. Values
// outside 1 to 8 leave the bitmap as it is, as 1 does. Mirrors and the half
// turn happen in place; the others need a second bitmap, made by
// PLBmp::Create, and throw like it ("Out of memory creating bitmap.")
// leaving the bitmap unchanged.
void PLApplyOrientation(PLBmp& bmp, int orientation);

// For decoders that turn a picture band by band as they decode it, rather
// than hold it twice: writes stored lines first to first + count - 1 of a
// picture stored at the given size into the places the orientation gives
// them in upright, a bitmap already made at the upright size and the same
// depth. The lines lie at lines, stride bytes apart. Throws PLTextException
// (PL_ERRINTERNAL) for lines that would land outside the bitmap.
void PLPlaceStoredLines(PLBmp& upright, int orientation, PLSize stored, int first, const uint8_t* lines,
                        std::size_t stride, int count);

// How many stored lines PLPlaceStoredLines best takes at once at this
// depth: as many as make one 64-byte cache line of an upright row when the
// lines become columns.
int PLOrientationBandLines(int bpp);
