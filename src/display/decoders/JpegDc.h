// The DC scans of a progressive JPEG decoded by hand, for the picture at
// 1/8 of its size. At that scale each 8 x 8 block becomes its mean, its DC
// coefficient; libjpeg reaches it only through coefficient buffers for the
// whole picture (two bytes for each of the 64 coefficients of every block,
// 72 MB for a 24-megapixel photo), which it zeroes before the first scan:
// touching that much fresh memory takes longer than the rest of the work.
// Here only the DC values are kept, one int16 a block.
//
// The result is what libjpeg gives at 1/8 from the DC scans without block
// smoothing: grey, or YCbCr with the chroma sampled like the luma or at
// half of it both ways. Every other layout, and anything unexpected in the
// file, is declined; the caller then decodes through libjpeg, which says
// what is wrong.
#pragma once

#include "display/plbmp.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct JpegDcFrame {
  int width = 0, height = 0;  // as stored
  struct Component {
    int id = 0;
    int h = 1, v = 1;  // sampling factors
    int dcQuant = 1;   // the DC step of its quantisation table
  };
  // One (grey) or three (Y, Cb, Cr), in the frame's order.
  std::vector<Component> components;
};

// Decodes into bmp (32 bits, or 8 with a grey ramp), as stored: not turned
// upright. False, with bmp left alone, when declined.
bool DecodeProgressiveDc(const uint8_t* data, std::size_t size, const JpegDcFrame& frame, PLBmp& bmp);
