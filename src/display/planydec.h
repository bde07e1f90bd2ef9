// The one entry to picture decoding: finds the format from the content,
// never from the file name, and decodes with the matching decoder.
#pragma once

#include "display/plbmp.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>

enum class PLPictureFormat {
  Unknown,
  Jpeg,
  Png,
  Gif,
  Tiff,
  Eps,
  Psd,
  Bmp,
  Pnm,
  Pcx,
  Pict,
  Tga,
  Metafile,  // WMF or EMF: recognised only to be refused
};

// The format the content is in, judged from its first bytes.
PLPictureFormat PLSniffFormat(const uint8_t* data, std::size_t size);

class PLAnyPicDecoder {
public:
  // The bitmap is remade with the picture's width, height and stored depth
  // (1, 8 or 32 bits); requestedBpp 32 expands 1- and 8-bit pictures, 0 keeps
  // them. Every failure throws PLTextException: an unreadable file (with the
  // path in the message), an unknown format ("Unknown file type."), damaged
  // data. After a failure the bitmap's content is unspecified.
  void DecodeFile(const std::filesystem::path& path, PLBmp& bitmap, int requestedBpp = 0);
  void DecodeMemory(const uint8_t* data, std::size_t size, PLBmp& bitmap, int requestedBpp = 0);
};
