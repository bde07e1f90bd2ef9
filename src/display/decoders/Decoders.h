// One decoder per format, all of the same shape: the whole file in memory
// in, the bitmap remade out. Each throws PLTextException for data it cannot
// read. The sniffing that picks one lives in planydec.cpp.
#pragma once

#include "display/planydec.h"
#include "display/plbmp.h"

#include <cstddef>
#include <cstdint>

void DecodeBmp(const uint8_t* data, std::size_t size, PLBmp& bmp);  // Windows and OS/2
void DecodeTga(const uint8_t* data, std::size_t size, PLBmp& bmp);
void DecodePcx(const uint8_t* data, std::size_t size, PLBmp& bmp);
void DecodePnm(const uint8_t* data, std::size_t size, PLBmp& bmp);  // PGM and PPM
void DecodePsd(const uint8_t* data, std::size_t size, PLBmp& bmp);
void DecodePict(const uint8_t* data, std::size_t size, PLBmp& bmp);  // with or without the 512-byte header
void DecodeJpeg(const uint8_t* data, std::size_t size, PLBmp& bmp);
// Decodes at 1/2, 1/4 or 1/8 of the size as far as the wish allows (see
// PLReduceWish); returns the picture's full size.
PLSize DecodeJpegReduced(const uint8_t* data, std::size_t size, PLBmp& bmp, const PLReduceWish& wish);
void DecodePng(const uint8_t* data, std::size_t size, PLBmp& bmp);
void DecodeGif(const uint8_t* data, std::size_t size, PLBmp& bmp);
void DecodeTiff(const uint8_t* data, std::size_t size, PLBmp& bmp);
void DecodeEps(const uint8_t* data, std::size_t size, PLBmp& bmp);  // the TIFF preview of a DOS-binary EPS

// Targa and PICT have no magic number of their own; these weigh the header
// fields instead, for the sniffing to try after every format with one.
bool LooksLikeTga(const uint8_t* data, std::size_t size);
bool LooksLikePict(const uint8_t* data, std::size_t size);
