// Pixel helpers shared by the display tests: colours written in the usual
// R, G, B order, and checks with one readable failure message that names the
// pixel, what was expected and what was found.
#pragma once

#include "display/plbmp.h"
#include "display/plexcept.h"

#include "damaged_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// PLPixel32 keeps its channels in B, G, R, A order.
inline PLPixel32 Rgb(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
{
  return PLPixel32{b, g, r, a};
}

// Paints every pixel of a 32-bit bitmap.
inline void Fill(PLBmp& bmp, PLPixel32 colour)
{
  for (int y = 0; y < bmp.GetHeight(); ++y)
    for (int x = 0; x < bmp.GetWidth(); ++x)
      bmp.GetLine32(y)[x] = colour;
}

struct Rgba {
  int r, g, b, a = 255;
};

// True when pixel (x, y) is within tolerance of the colour on every channel.
inline ::testing::AssertionResult PixelNear(const PLBmp& bmp, int x, int y, Rgba want, int tolerance = 0)
{
  if (x < 0 || y < 0 || x >= bmp.GetWidth() || y >= bmp.GetHeight())
    return ::testing::AssertionFailure() << "(" << x << ", " << y << ") lies outside the " << bmp.GetWidth() << " x "
                                         << bmp.GetHeight() << " bitmap";
  const PLPixel32 p = bmp.GetPixel(x, y);
  const bool near = std::abs(p.r - want.r) <= tolerance && std::abs(p.g - want.g) <= tolerance &&
                    std::abs(p.b - want.b) <= tolerance && std::abs(p.a - want.a) <= tolerance;
  if (near)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is rgba(" << int(p.r) << ", " << int(p.g)
                                       << ", " << int(p.b) << ", " << int(p.a) << "), expected rgba(" << want.r << ", "
                                       << want.g << ", " << want.b << ", " << want.a << ") within " << tolerance;
}

// Runs a decoder and reports whether it failed with PLTextException, and
// with which message, rather than crashing or returning a bitmap.
template <typename Decode>
::testing::AssertionResult FailsCleanly(Decode decode, const std::vector<uint8_t>& data, std::string* message = nullptr)
{
  PLBmp bmp;
  try {
    DecodeWhole(decode, data, bmp);
  } catch (const PLTextException& e) {
    if (message)
      *message = e.what();
    if (std::string(e.what()).empty())
      return ::testing::AssertionFailure() << "exception without a message";
    return ::testing::AssertionSuccess() << e.what();
  }
  return ::testing::AssertionFailure() << "decoded a " << bmp.GetWidth() << " x " << bmp.GetHeight() << " x "
                                       << bmp.GetBitsPerPixel() << " bitmap instead of failing";
}

// One pixel a decoded picture must have.
struct Probe {
  int x, y;
  PLPixel32 colour;
};

// Decodes the bytes and checks the bitmap's size, depth, alpha flag and the
// probed pixels exactly.
template <typename Decode>
::testing::AssertionResult DecodesTo(Decode decode, const std::vector<uint8_t>& bytes, int width, int height, int bpp,
                                     bool hasAlpha, const std::vector<Probe>& probes)
{
  PLBmp bmp;
  try {
    DecodeWhole(decode, bytes, bmp);
  } catch (const PLTextException& e) {
    return ::testing::AssertionFailure() << "threw " << e.what();
  }
  if (bmp.GetWidth() != width || bmp.GetHeight() != height || bmp.GetBitsPerPixel() != bpp)
    return ::testing::AssertionFailure() << "decoded " << bmp.GetWidth() << "x" << bmp.GetHeight() << "x"
                                         << bmp.GetBitsPerPixel();
  if (bmp.HasAlpha() != hasAlpha)
    return ::testing::AssertionFailure() << "alpha flag " << bmp.HasAlpha();
  for (const Probe& p : probes) {
    const PLPixel32& want = p.colour;
    if (!PixelNear(bmp, p.x, p.y, Rgba{want.r, want.g, want.b, want.a}))
      return PixelNear(bmp, p.x, p.y, Rgba{want.r, want.g, want.b, want.a});
  }
  return ::testing::AssertionSuccess();
}
