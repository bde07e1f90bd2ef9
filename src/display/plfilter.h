// Resizing of decoded bitmaps.
#pragma once

#include "display/plbmp.h"

// Resamples a bitmap in place to exactly the given size. Enlarging is plain
// bilinear interpolation; shrinking widens the triangle filter with the
// reduction so that every source pixel counts and a 4000-pixel photo shrunk
// to 80 pixels stays smooth instead of aliasing. The result has 32 bits per
// pixel (1- and 8-bit bitmaps are expanded through their colour table).
// Transparent pixels do not bleed their colour into their neighbours.
class PLFilterResizeBilinear {
public:
  PLFilterResizeBilinear(int newWidth, int newHeight) : m_NewWidth(newWidth), m_NewHeight(newHeight) {}

  // Throws PLTextException "Out of memory creating bitmap." when the result
  // or its working buffers cannot be had (a size that is not positive or too
  // large, or memory running out), leaving the bitmap exactly as it was.
  void Apply(PLBmp& bmp) const;

private:
  int m_NewWidth;
  int m_NewHeight;
};

// The size a picture of the given size takes to fit a box, keeping its
// proportions: unchanged when it fits already, otherwise scaled by the
// smaller of box / size per side, each quotient a double and each product
// formed in extended precision and truncated (so a side meant to fill the box
// may come out one pixel short: 120 x 90 in 80 x 80 gives 79 x 59). A side
// never goes below one pixel, so that a long thin strip still has a picture.
PLSize PLFitSize(PLSize size, PLSize box);
