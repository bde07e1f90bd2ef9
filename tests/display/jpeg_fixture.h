// Writes JPEG files in memory with libjpeg's own compressor, for the
// decoder and thumbnail tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include <jpeglib.h>

struct JpegOptions {
  J_COLOR_SPACE input = JCS_RGB;       // what the fill function writes
  J_COLOR_SPACE stored = JCS_UNKNOWN;  // JCS_UNKNOWN: libjpeg's default for the input
  bool adobeMarker = true;             // only matters for CMYK and YCCK
  bool progressive = false;
  bool optimize = false;  // Huffman tables made for the picture
  int quality = 95;
  bool fullChroma = false;                 // chroma sampled like the luma (4:4:4)
  bool halfWidthChroma = false;            // chroma halved across only (4:2:2)
  int restartInterval = 0;                 // MCUs between restart markers; 0 for none
  std::vector<std::vector<uint8_t>> app1;  // APP1 segments, in this order
  std::vector<uint8_t> iccProfile;         // APP2 segments when not empty
};

using JpegFill = std::function<void(int x, int y, uint8_t* samples)>;

inline std::vector<uint8_t> EncodeJpeg(int width, int height, const JpegOptions& options, const JpegFill& fill)
{
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = JDIMENSION(width);
  cinfo.image_height = JDIMENSION(height);
  cinfo.in_color_space = options.input;
  cinfo.input_components = options.input == JCS_GRAYSCALE ? 1 : options.input == JCS_CMYK ? 4 : 3;
  jpeg_set_defaults(&cinfo);
  if (options.stored != JCS_UNKNOWN)
    jpeg_set_colorspace(&cinfo, options.stored);
  cinfo.write_Adobe_marker = options.adobeMarker ? TRUE : FALSE;
  jpeg_set_quality(&cinfo, options.quality, TRUE);
  if (options.fullChroma || options.halfWidthChroma) {
    cinfo.comp_info[0].h_samp_factor = options.fullChroma ? 1 : 2;
    cinfo.comp_info[0].v_samp_factor = 1;
  }
  cinfo.restart_interval = unsigned(options.restartInterval);
  if (options.progressive)
    jpeg_simple_progression(&cinfo);
  cinfo.optimize_coding = options.optimize ? TRUE : FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  for (const std::vector<uint8_t>& segment : options.app1)
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, segment.data(), unsigned(segment.size()));
  if (!options.iccProfile.empty())
    jpeg_write_icc_profile(&cinfo, options.iccProfile.data(), unsigned(options.iccProfile.size()));
  std::vector<uint8_t> line(std::size_t(width) * std::size_t(cinfo.input_components));
  while (cinfo.next_scanline < cinfo.image_height) {
    for (int x = 0; x < width; ++x)
      fill(x, int(cinfo.next_scanline), &line[std::size_t(x) * std::size_t(cinfo.input_components)]);
    JSAMPROW row = line.data();
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<uint8_t> bytes(out, out + outSize);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return bytes;
}
