// What bringing a tagged photo to sRGB costs: a 24-megapixel JPEG decoded
// untagged and with an Adobe RGB profile, the conversion alone through our
// tables and through Little CMS's own transform, and (as counters) how far
// our tables stray from Little CMS: the mean and largest difference per
// channel over every 8-bit colour of a 24-megapixel spread.
#include "display/ColourProfile.h"
#include "display/decoders/Decoders.h"
#include "display/plbmp.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <lcms2.h>

namespace {

using Bytes = std::vector<uint8_t>;
// 24,000,000 pixels: 96,000,000 bytes in each four-byte-per-pixel buffer below, and 18,000 bytes
// in each RGB line given to the JPEG encoder.
constexpr int Width = 6000, Height = 4000;

// A file that cannot be opened gives an empty vector, because the stream iterators meet the end at
// once; CameraJpeg takes an empty profile to mean an untagged picture.
Bytes Profile(const char* name)
{
  std::ifstream in(std::string("/usr/share/color/icc/colord/") + name, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Smooth colour fields with fine grain, as large as a camera's file.
Bytes CameraJpeg(const Bytes& profile)
{
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // With a null pointer and a size of zero, libjpeg allocates the buffer itself and enlarges it as
  // the file grows.
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = Width;
  cinfo.image_height = Height;
  cinfo.in_color_space = JCS_RGB;
  cinfo.input_components = 3;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 92, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // The profile goes into marker segments, which libjpeg accepts only after jpeg_start_compress
  // and before the first scanline.
  if (!profile.empty())
    jpeg_write_icc_profile(&cinfo, profile.data(), unsigned(profile.size()));
  // The fixed seed gives the tagged and the untagged file the same pixels, so that their decoding
  // times differ by the profile alone.
  std::minstd_rand grain(7);
  std::vector<uint8_t> line(Width * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = int(cinfo.next_scanline);
    for (int x = 0; x < Width; ++x) {
      // From -12 to 11, and shared by the three channels of a pixel, so the grain is in brightness
      // rather than hue.
      const int n = int(grain() % 24) - 12;
      // Red rises from left to right: x = 3000 gives 40 + 100 = 140 before the grain.
      line[x * 3] = uint8_t(std::clamp(40 + x * 200 / Width + n, 0, 255));
      line[x * 3 + 1] = uint8_t(std::clamp(30 + y * 200 / Height + n, 0, 255));
      line[x * 3 + 2] = uint8_t(std::clamp(220 - (x + y) * 180 / (Width + Height) + n, 0, 255));
    }
    JSAMPROW row = line.data();
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  // Finishing flushes the last bytes and sets out and size, so the copy must come after it. The
  // buffer remains the caller's, hence the free.
  jpeg_finish_compress(&cinfo);
  Bytes bytes(out, out + size);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return bytes;
}

void DecodeJpeg24Mp(benchmark::State& state, const char* profileName)
{
  // The encoding happens before the timed loop; a null name asks for the untagged file.
  const Bytes file = CameraJpeg(profileName ? Profile(profileName) : Bytes{});
  for (auto _ : state) {
    PLBmp bmp;
    DecodeJpeg(file.data(), file.size(), bmp);
    benchmark::DoNotOptimize(bmp.GetBits());
  }
}
BENCHMARK_CAPTURE(DecodeJpeg24Mp, untagged, nullptr)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeJpeg24Mp, adobe_rgb, "AdobeRGB1998.icc")->Unit(benchmark::kMillisecond);

Bytes SpreadPixels()
{
  // Four bytes a pixel, alpha included, all filled from a fixed seed, so each caller converts the
  // same pixels.
  Bytes pixels(std::size_t(Width) * Height * 4);
  std::minstd_rand random(3);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = uint8_t(random());
  return pixels;
}

void ConvertRows24Mp(benchmark::State& state, const char* profileName)
{
  const Bytes profile = Profile(profileName);
  // Built once, before the loop: the time covers the conversion of the rows and not the making of
  // the tables.
  const auto transform = SrgbTransformFor(profile.data(), profile.size(), ColourPixels::Bgra);
  const Bytes source = SpreadPixels();
  // Converted in place again and again, so from the second round on the input is the previous
  // output. The accuracy check below therefore starts from fresh copies of source.
  Bytes pixels = source;
  for (auto _ : state)
    transform->ConvertRows(pixels.data(), std::size_t(Width) * 4, Width, Height);

  // Accuracy against Little CMS's own 8-bit transform, on the same pixels.
  cmsHPROFILE from = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM lcms = cmsCreateTransform(from, TYPE_BGRA_8, srgb, TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
  Bytes ours = source, theirs = source;
  transform->ConvertRows(ours.data(), std::size_t(Width) * 4, Width, Height);
  cmsDoTransform(lcms, theirs.data(), theirs.data(), cmsUInt32Number(Width) * Height);
  double sum = 0;
  int worst = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    // Every fourth byte is alpha and is left out, which leaves the Width * Height * 3 samples that
    // the mean is divided by.
    if (i % 4 == 3)
      continue;
    const int d = std::abs(int(ours[i]) - int(theirs[i]));
    sum += d;
    worst = std::max(worst, d);
  }
  state.counters["mean_diff"] = sum / (double(Width) * Height * 3);
  state.counters["max_diff"] = worst;
  cmsDeleteTransform(lcms);
  cmsCloseProfile(srgb);
  cmsCloseProfile(from);
}
BENCHMARK_CAPTURE(ConvertRows24Mp, adobe_rgb, "AdobeRGB1998.icc")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ConvertRows24Mp, prophoto, "ProPhotoRGB.icc")->Unit(benchmark::kMillisecond);

// Little CMS's own transform over the same pixels, for comparison.
void LcmsConvert24Mp(benchmark::State& state)
{
  const Bytes profile = Profile("AdobeRGB1998.icc");
  cmsHPROFILE from = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  // Without the cache Little CMS does not compare each pixel with the one before it, a test that
  // seldom pays on random pixels.
  cmsHTRANSFORM lcms = cmsCreateTransform(from, TYPE_BGRA_8, srgb, TYPE_BGRA_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
  Bytes pixels = SpreadPixels();
  for (auto _ : state)
    cmsDoTransform(lcms, pixels.data(), pixels.data(), cmsUInt32Number(Width) * Height);
  cmsDeleteTransform(lcms);
  cmsCloseProfile(srgb);
  cmsCloseProfile(from);
}
BENCHMARK(LcmsConvert24Mp)->Unit(benchmark::kMillisecond);

}  // namespace
