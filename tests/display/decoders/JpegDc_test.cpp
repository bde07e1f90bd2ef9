#include "display/decoders/Decoders.h"
#include "display/decoders/JpegDc.h"
#include "display/planydec.h"
#include "jpeg_fixture.h"
#include "pixel_match.h"

#include <gtest/gtest.h>

#include <jpeglib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace JpegDc_test {

namespace {

// Luma with grain in every pixel, chroma flat over each 16 x 16 square:
// the chroma blocks then have no AC at any sampling, and libjpeg's whole
// decode at 1/8 is exactly what the DC scans alone give.
void Fill(int x, int y, uint8_t* ycc)
{
  ycc[0] = uint8_t((x * 7 + y * 13 + (x * y) % 17) & 0xFF);
  ycc[1] = uint8_t(40 + (x / 16 * 37 + y / 16 * 11) % 180);
  ycc[2] = uint8_t(30 + (x / 16 * 23 + y / 16 * 53) % 200);
}

std::vector<uint8_t> Encode(int width, int height, const JpegOptions& options)
{
  if (options.input != JCS_GRAYSCALE)
    return EncodeJpeg(width, height, options, Fill);
  return EncodeJpeg(width, height, options, [](int x, int y, uint8_t* grey) {
    uint8_t ycc[3];
    Fill(x, y, ycc);
    *grey = ycc[0];
  });
}

// The frame as libjpeg reads it, and into picture libjpeg's own decode of
// the whole file at 1/8 without block smoothing.
JpegDcFrame LibjpegEighth(const std::vector<uint8_t>& file, PLBmp& picture)
{
  JpegDcFrame frame;
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);
  frame.width = int(cinfo.image_width);
  frame.height = int(cinfo.image_height);
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& info = cinfo.comp_info[c];
    frame.components.push_back({info.component_id, info.h_samp_factor, info.v_samp_factor,
                                int(cinfo.quant_tbl_ptrs[info.quant_tbl_no]->quantval[0])});
  }
  const bool grey = cinfo.num_components == 1;
  cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGRA;
  cinfo.scale_num = 1;
  cinfo.scale_denom = 8;
  cinfo.do_block_smoothing = FALSE;
  jpeg_start_decompress(&cinfo);
  picture.Create(int(cinfo.output_width), int(cinfo.output_height), grey ? 8 : 32);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = picture.GetLine(int(cinfo.output_scanline));
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return frame;
}

JpegDcFrame FrameOf(const std::vector<uint8_t>& file)
{
  PLBmp unused;
  return LibjpegEighth(file, unused);
}

// The largest difference of any channel of any pixel; -1 when the sizes or
// depths differ.
int LargestDifference(const PLBmp& a, const PLBmp& b)
{
  if (a.GetSize() != b.GetSize() || a.GetBitsPerPixel() != b.GetBitsPerPixel())
    return -1;
  const int bytes = a.GetWidth() * a.GetBitsPerPixel() / 8;
  int largest = 0;
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int i = 0; i < bytes; ++i)
      largest = std::max(largest, std::abs(int(a.GetLine(y)[i]) - int(b.GetLine(y)[i])));
  return largest;
}

struct Layout {
  const char* name;
  int width, height;
  JpegOptions options;
};

JpegOptions Progressive(J_COLOR_SPACE input, bool fullChroma = false, int restartInterval = 0, bool optimize = false)
{
  JpegOptions options;
  options.input = input;
  options.progressive = true;
  options.fullChroma = fullChroma;
  options.restartInterval = restartInterval;
  options.optimize = optimize;
  options.quality = 90;
  return options;
}

}  // namespace

// The hand-made decode of the DC scans gives, pixel for pixel, what libjpeg
// gives at 1/8 from the whole file, in every layout it takes: sides that
// end inside an MCU, chroma halved or not, grey, restart markers, tables
// made for each scan.
TEST(JpegDc, MatchesLibjpegAtOneEighth)
{
  const Layout layouts[] = {
    {"4:2:0, whole MCUs", 128, 64, Progressive(JCS_YCbCr)},
    {"4:2:0, sides inside an MCU", 203, 137, Progressive(JCS_YCbCr)},
    {"4:2:0, one pixel", 1, 1, Progressive(JCS_YCbCr)},
    {"4:4:4", 203, 137, Progressive(JCS_YCbCr, true)},
    {"grey", 203, 137, Progressive(JCS_GRAYSCALE)},
    {"4:2:0, a restart every 3 MCUs", 203, 137, Progressive(JCS_YCbCr, false, 3)},
    {"grey, a restart every 5 blocks", 203, 137, Progressive(JCS_GRAYSCALE, false, 5)},
    {"4:2:0, tables made for each scan", 203, 137, Progressive(JCS_YCbCr, false, 0, true)},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const std::vector<uint8_t> file = Encode(layout.width, layout.height, layout.options);
    PLBmp reference;
    const JpegDcFrame frame = LibjpegEighth(file, reference);
    PLBmp dc;
    ASSERT_TRUE(DecodeProgressiveDc(file.data(), file.size(), frame, dc)) << "declined";
    EXPECT_EQ(LargestDifference(dc, reference), 0);
    // The JPEG decoder takes this way for a progressive file at 1/8.
    PLBmp decoded;
    const PLSize full = DecodeJpeg(file.data(), file.size(), decoded, PLReduceWish{{1, 1}, 1});
    EXPECT_EQ(full, (PLSize{layout.width, layout.height}));
    EXPECT_EQ(LargestDifference(decoded, reference), 0);
  }
}

// What it does not take it leaves to libjpeg, and the bitmap alone: other
// chroma layouts, a DC scan cut short, junk between segments, a frame that
// does not match the file.
TEST(JpegDc, DeclinesWhatItDoesNotTakeAndLibjpegDecodesIt)
{
  JpegOptions halfWidth = Progressive(JCS_YCbCr);
  halfWidth.halfWidthChroma = true;
  const std::vector<uint8_t> good = Encode(203, 137, Progressive(JCS_YCbCr));
  const std::vector<uint8_t> halved = Encode(203, 137, halfWidth);
  std::vector<uint8_t> junk = good;
  junk.insert(junk.begin() + 2, {0x12, 0x34});
  // The first scan begins after the last table; cutting halfway through
  // the file leaves it whole but not its refinement.
  std::vector<uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 6));
  JpegDcFrame wrongIds = FrameOf(good);
  wrongIds.components[1].id = 99;
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    JpegDcFrame frame;
    bool libjpegDecodes;
  } cases[] = {
    {"chroma halved across only", halved, FrameOf(halved), true},
    {"junk before the frame", junk, FrameOf(good), false},
    {"cut inside the DC scans", cut, FrameOf(good), false},
    {"a component the scans do not name", good, wrongIds, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PLBmp bitmap;
    bitmap.Create(3, 2, 32);
    ASSERT_FALSE(DecodeProgressiveDc(c.file.data(), c.file.size(), c.frame, bitmap));
    EXPECT_EQ(bitmap.GetSize(), (PLSize{3, 2})) << "the bitmap was touched";
    if (c.libjpegDecodes) {
      PLBmp decoded;
      DecodeJpeg(c.file.data(), c.file.size(), decoded, PLReduceWish{{1, 1}, 1});
      PLBmp reference;
      LibjpegEighth(c.file, reference);
      EXPECT_EQ(LargestDifference(decoded, reference), 0);
    }
  }
}

}  // namespace JpegDc_test
