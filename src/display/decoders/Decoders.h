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
// PLReduceWish); returns the picture's full upright size. Both decoders, and
// DecodeTiff, turn the picture upright as its Orientation tag says.
PLSize DecodeJpegReduced(const uint8_t* data, std::size_t size, PLBmp& bmp, const PLReduceWish& wish);
void DecodePng(const uint8_t* data, std::size_t size, PLBmp& bmp);
void DecodeGif(const uint8_t* data, std::size_t size, PLBmp& bmp);
void DecodeTiff(const uint8_t* data, std::size_t size, PLBmp& bmp);
void DecodeEps(const uint8_t* data, std::size_t size, PLBmp& bmp);  // the TIFF preview of a DOS-binary EPS
// A still picture, or the first frame of an animation on its canvas. A
// still one may be shrunk while decoding as the wish allows (see
// PLReduceWish); returns the picture's full size.
void DecodeWebp(const uint8_t* data, std::size_t size, PLBmp& bmp);
PLSize DecodeWebpReduced(const uint8_t* data, std::size_t size, PLBmp& bmp, const PLReduceWish& wish);
// The primary image of a HEIF file, turned and mirrored as the file says;
// the reduced decode reads the file's thumbnail instead when it is large
// enough for the wish. HEIF and AVIF differ only in the name their messages
// carry: libheif finds the codec from the file.
void DecodeHeif(const uint8_t* data, std::size_t size, PLBmp& bmp);
PLSize DecodeHeifReduced(const uint8_t* data, std::size_t size, PLBmp& bmp, const PLReduceWish& wish);
void DecodeAvif(const uint8_t* data, std::size_t size, PLBmp& bmp);
PLSize DecodeAvifReduced(const uint8_t* data, std::size_t size, PLBmp& bmp, const PLReduceWish& wish);

// Targa and PICT have no magic number of their own; these weigh the header
// fields instead, for the sniffing to try after every format with one.
bool LooksLikeTga(const uint8_t* data, std::size_t size);
bool LooksLikePict(const uint8_t* data, std::size_t size);
