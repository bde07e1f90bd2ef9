// Writes small DNG files in memory with libtiff, for the camera raw tests: a
// scene mosaiced through an RGGB Bayer filter as a sensor would record it,
// 12 bits in 16, with the tags a raw developer needs (CFA layout, black and
// white levels, the camera's colour matrix and white balance), the
// orientation the camera was held in, and optionally an embedded JPEG
// preview as cameras write beside the raw data.
#pragma once

#include "tiff_fixture.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <tiffio.h>

struct DngFixture {
  uint32_t width = 96;
  uint32_t height = 64;
  uint16_t orientation = ORIENTATION_TOPLEFT;
  // R, G, B of the scene at a sensor pixel as an sRGB picture of it shows
  // them, 0 to 255; the sensor records them linear, in 12 bits.
  std::function<void(uint32_t x, uint32_t y, uint8_t* rgb)> scene;
  // A whole JPEG file stored as the preview, none when empty.
  std::vector<uint8_t> preview;
  uint32_t previewWidth = 0, previewHeight = 0;
  // Where the preview goes: IFD0, with the raw data in a SubIFD (as most
  // cameras and converters write them), or a SubIFD of the raw IFD0.
  bool previewInIfd0 = true;
  std::string make = "Fotavo";
  std::string model = "Test Camera";
};

namespace dng_fixture_detail {

// libtiff takes every tag of a directory before its first strip.
inline void SetRawTags(TIFF* tif, const DngFixture& f)
{
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, f.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, f.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CFA);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, f.height);
  const uint16_t dims[2] = {2, 2};
  TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, dims);
  const uint8_t rggb[4] = {0, 1, 1, 2};
  TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, rggb);
  const float black[1] = {0};
  TIFFSetField(tif, TIFFTAG_BLACKLEVEL, 1, black);
  const uint32_t white[1] = {4095};
  TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, white);
}

inline void WriteRawData(TIFF* tif, const DngFixture& f)
{
  std::vector<uint16_t> line(f.width);
  for (uint32_t y = 0; y < f.height; ++y) {
    for (uint32_t x = 0; x < f.width; ++x) {
      uint8_t rgb[3];
      f.scene(x, y, rgb);
      const int channel = (y % 2) + (x % 2);  // R at even/even, B at odd/odd
      const double v = rgb[channel] / 255.0;
      const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
      line[x] = uint16_t(std::lround(linear * 4095));
    }
    TIFFWriteScanline(tif, line.data(), y, 0);
  }
}

inline void SetPreviewTags(TIFF* tif, const DngFixture& f)
{
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, f.previewWidth);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, f.previewHeight);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, f.previewHeight);
  // Marked as JPEG but written as it is: the strip is the whole JPEG file,
  // as cameras store their previews.
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
  TIFFSetField(tif, TIFFTAG_JPEGTABLESMODE, 0);
}

inline void WritePreviewData(TIFF* tif, const DngFixture& f)
{
  TIFFWriteRawStrip(tif, 0, const_cast<uint8_t*>(f.preview.data()), tmsize_t(f.preview.size()));
}

inline void WriteCommonTags(TIFF* tif, const DngFixture& f)
{
  TIFFSetField(tif, TIFFTAG_DNGVERSION, "\x01\x04\x00\x00");
  TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, "\x01\x01\x00\x00");
  TIFFSetField(tif, TIFFTAG_MAKE, f.make.c_str());
  TIFFSetField(tif, TIFFTAG_MODEL, f.model.c_str());
  TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, (f.make + " " + f.model).c_str());
  TIFFSetField(tif, TIFFTAG_ORIENTATION, f.orientation);
  // The camera's primaries are sRGB's: the matrix takes XYZ to linear sRGB.
  const float xyzToCamera[9] = {3.2406f, -1.5372f, -0.4986f, -0.9689f, 1.8758f, 0.0415f, 0.0557f, -0.2040f, 1.0570f};
  TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, xyzToCamera);
  TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);  // D65
  const float neutral[3] = {1, 1, 1};
  TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
}

}  // namespace dng_fixture_detail

inline std::vector<uint8_t> EncodeDng(const DngFixture& f)
{
  using namespace dng_fixture_detail;
  using namespace tiff_fixture_detail;
  Sink sink;
  TIFF* tif = TIFFClientOpen("fixture.dng", "w", &sink, Read, Write, Seek, Close, Size, Map, Unmap);
  const bool preview = !f.preview.empty();
  toff_t subIfd[1] = {0};
  if (preview && f.previewInIfd0) {
    SetPreviewTags(tif, f);
    WriteCommonTags(tif, f);
    TIFFSetField(tif, TIFFTAG_SUBIFD, 1, subIfd);
    WritePreviewData(tif, f);
    TIFFWriteDirectory(tif);
    SetRawTags(tif, f);
    WriteRawData(tif, f);
    TIFFWriteDirectory(tif);
  } else {
    SetRawTags(tif, f);
    WriteCommonTags(tif, f);
    if (preview)
      TIFFSetField(tif, TIFFTAG_SUBIFD, 1, subIfd);
    WriteRawData(tif, f);
    TIFFWriteDirectory(tif);
    if (preview) {
      SetPreviewTags(tif, f);
      WritePreviewData(tif, f);
      TIFFWriteDirectory(tif);
    }
  }
  TIFFClose(tif);
  return sink.bytes;
}
