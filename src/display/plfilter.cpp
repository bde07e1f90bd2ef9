#include "display/plfilter.h"

#include "display/plexcept.h"
#include "display/winbmpex.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr int WeightBits = 14;  // so that a weight fits a signed 16-bit value
constexpr int32_t WeightOne = 1 << WeightBits;
constexpr int32_t RoundingHalf = 1 << (WeightBits - 1);

// For every output pixel along one axis: the first source pixel it reads and
// the fixed-point weights of the pixels from there on, summing to WeightOne.
struct Taps {
  std::vector<int> first;
  std::vector<int> offset;  // into weights; offset[i + 1] - offset[i] taps
  std::vector<int32_t> weights;
};

Taps ComputeTaps(int srcSize, int dstSize)
{
  const double scale = double(srcSize) / double(dstSize);
  // Shrinking by s widens the tent to s source pixels each side; enlarging
  // keeps it one pixel wide, which is linear interpolation.
  const double radius = std::max(scale, 1.0);
  Taps taps;
  taps.first.resize(std::size_t(dstSize));
  taps.offset.resize(std::size_t(dstSize) + 1);
  taps.weights.reserve(std::size_t(dstSize) * std::size_t(std::ceil(radius) * 2 + 1));
  std::vector<double> raw;
  for (int i = 0; i < dstSize; ++i) {
    const double centre = (i + 0.5) * scale - 0.5;
    int lo = std::max(0, int(std::floor(centre - radius)) + 1);
    int hi = std::min(srcSize - 1, int(std::ceil(centre + radius)) - 1);
    raw.clear();
    double sum = 0;
    for (int j = lo; j <= hi; ++j) {
      const double w = std::max(0.0, 1.0 - std::abs(j - centre) / radius);
      raw.push_back(w);
      sum += w;
    }
    if (sum <= 0) {
      // Cannot happen with the tent above, but an empty row of weights
      // would black the pixel out; the nearest source pixel is better.
      lo = hi = std::clamp(int(std::lround(centre)), 0, srcSize - 1);
      raw.assign(1, 1.0);
      sum = 1;
    }
    taps.first[std::size_t(i)] = lo;
    taps.offset[std::size_t(i)] = int(taps.weights.size());
    int32_t total = 0;
    std::size_t largest = taps.weights.size();
    for (double w : raw) {
      const auto fixed = int32_t(std::lround(w / sum * WeightOne));
      if (largest == taps.weights.size() || fixed > taps.weights[largest])
        largest = taps.weights.size();
      taps.weights.push_back(fixed);
      total += fixed;
    }
    // Exact sums keep a flat colour flat and never overflow a byte.
    taps.weights[largest] += WeightOne - total;
  }
  taps.offset[std::size_t(dstSize)] = int(taps.weights.size());
  return taps;
}

uint8_t ToByte(int32_t acc)
{
  return uint8_t(std::clamp(acc >> WeightBits, 0, 255));
}

// Resamples columns: dstRows lines of rowBytes bytes from source lines, with
// acc holding rowBytes sums.
void ResizeVertically(const uint8_t* src, std::size_t srcStride, std::size_t rowBytes, const Taps& taps, uint8_t* dst,
                      std::size_t dstStride, std::vector<int32_t>& acc)
{
  int32_t* __restrict const a = acc.data();
  for (std::size_t y = 0; y + 1 < taps.offset.size(); ++y) {
    std::fill_n(a, rowBytes, RoundingHalf);
    const int count = taps.offset[y + 1] - taps.offset[y];
    const int32_t* weights = taps.weights.data() + taps.offset[y];
    const uint8_t* first = src + std::size_t(taps.first[y]) * srcStride;
    int k = 0;
    // Four source lines per sweep: the accumulators, not the multiplies,
    // are what the memory traffic goes to when the filter is wide.
    for (; k + 4 <= count; k += 4) {
      const uint8_t* __restrict l0 = first + std::size_t(k) * srcStride;
      const uint8_t* __restrict l1 = l0 + srcStride;
      const uint8_t* __restrict l2 = l1 + srcStride;
      const uint8_t* __restrict l3 = l2 + srcStride;
      // Weights fit 16 bits; products of 16-bit values widened to 32 are
      // what SSE2 multiplies fast.
      const auto w0 = int16_t(weights[k]), w1 = int16_t(weights[k + 1]), w2 = int16_t(weights[k + 2]),
                 w3 = int16_t(weights[k + 3]);
      for (std::size_t i = 0; i < rowBytes; ++i)
        a[i] += int32_t(int16_t(l0[i])) * w0 + int32_t(int16_t(l1[i])) * w1 + int32_t(int16_t(l2[i])) * w2 +
                int32_t(int16_t(l3[i])) * w3;
    }
    for (; k < count; ++k) {
      const uint8_t* __restrict line = first + std::size_t(k) * srcStride;
      const auto w = int16_t(weights[k]);
      for (std::size_t i = 0; i < rowBytes; ++i)
        a[i] += int32_t(int16_t(line[i])) * w;
    }
    uint8_t* out = dst + y * dstStride;
    for (std::size_t i = 0; i < rowBytes; ++i)
      out[i] = ToByte(a[i]);
  }
}

// Resamples rows: every one of rows lines of 4-byte pixels.
void ResizeHorizontally(const uint8_t* src, std::size_t srcStride, int rows, const Taps& taps, uint8_t* dst,
                        std::size_t dstStride)
{
  const std::size_t dstWidth = taps.first.size();
  for (int y = 0; y < rows; ++y) {
    const uint8_t* in = src + std::size_t(y) * srcStride;
    uint8_t* out = dst + std::size_t(y) * dstStride;
    for (std::size_t x = 0; x < dstWidth; ++x) {
      int32_t c0 = RoundingHalf, c1 = RoundingHalf, c2 = RoundingHalf, c3 = RoundingHalf;
      const uint8_t* p = in + std::size_t(taps.first[x]) * 4;
      const int32_t* w = taps.weights.data() + taps.offset[x];
      const int count = taps.offset[x + 1] - taps.offset[x];
      for (int k = 0; k < count; ++k, p += 4) {
        c0 += p[0] * w[k];
        c1 += p[1] * w[k];
        c2 += p[2] * w[k];
        c3 += p[3] * w[k];
      }
      out[x * 4 + 0] = ToByte(c0);
      out[x * 4 + 1] = ToByte(c1);
      out[x * 4 + 2] = ToByte(c2);
      out[x * 4 + 3] = ToByte(c3);
    }
  }
}

// Filtering colours weighted by their opacity keeps the colour of fully
// transparent pixels (often black) out of the visible ones next to them.
void Premultiply(PLBmp& bmp)
{
  for (int y = 0; y < bmp.GetHeight(); ++y) {
    PLPixel32* line = bmp.GetLine32(y);
    for (int x = 0; x < bmp.GetWidth(); ++x) {
      PLPixel32& p = line[x];
      p.b = uint8_t((p.b * p.a + 127) / 255);
      p.g = uint8_t((p.g * p.a + 127) / 255);
      p.r = uint8_t((p.r * p.a + 127) / 255);
    }
  }
}

void Unpremultiply(PLBmp& bmp)
{
  for (int y = 0; y < bmp.GetHeight(); ++y) {
    PLPixel32* line = bmp.GetLine32(y);
    for (int x = 0; x < bmp.GetWidth(); ++x)
      PLUnpremultiply(line[x]);
  }
}

// A resampling from one size to another, with everything it needs allocated
// up front so that it cannot fail once it has begun.
class Resampling {
public:
  Resampling(int srcW, int srcH, int dstW, int dstH)
    : m_Across(ComputeTaps(srcW, dstW)), m_Down(ComputeTaps(srcH, dstH))
  {
    // The pass that comes first decides the size of the in-between picture;
    // the smaller one wins, and on a tie the column pass goes first because
    // its inner loop runs over whole lines and vectorises.
    const std::uint64_t columnsFirst = std::uint64_t(dstH) * std::uint64_t(srcW) * 4;
    const std::uint64_t rowsFirst = std::uint64_t(srcH) * std::uint64_t(dstW) * 4;
    m_ColumnsFirst = columnsFirst <= rowsFirst;
    const std::uint64_t middleBytes = std::min(columnsFirst, rowsFirst);
    if (middleBytes > PLBmp::MaxPixelBytes)
      PLBmp::ThrowOutOfMemory();
    m_Middle.reset(new (std::nothrow) uint8_t[middleBytes]);
    if (!m_Middle)
      PLBmp::ThrowOutOfMemory();
    // The column pass sums one line of its input at a time: a source line
    // when it comes first, a line of the in-between picture otherwise.
    m_Sums.resize(std::size_t(m_ColumnsFirst ? srcW : dstW) * 4);
  }

  // src is premultiplied already when it has alpha; out has the new size.
  void Run(const PLBmp& src, PLBmp& out)
  {
    const auto srcStride = std::size_t(src.GetBytesPerLine());
    const auto dstStride = std::size_t(out.GetBytesPerLine());
    if (m_ColumnsFirst) {
      const std::size_t midStride = std::size_t(src.GetWidth()) * 4;
      ResizeVertically(src.GetBits(), srcStride, midStride, m_Down, m_Middle.get(), midStride, m_Sums);
      ResizeHorizontally(m_Middle.get(), midStride, out.GetHeight(), m_Across, out.GetBits(), dstStride);
    } else {
      const std::size_t midStride = std::size_t(out.GetWidth()) * 4;
      ResizeHorizontally(src.GetBits(), srcStride, src.GetHeight(), m_Across, m_Middle.get(), midStride);
      ResizeVertically(m_Middle.get(), midStride, midStride, m_Down, out.GetBits(), dstStride, m_Sums);
    }
  }

private:
  Taps m_Across;
  Taps m_Down;
  bool m_ColumnsFirst = true;
  std::unique_ptr<uint8_t[]> m_Middle;
  std::vector<int32_t> m_Sums;
};

}  // namespace

void PLFilterResizeBilinear::Apply(PLBmp& bmp) const
{
  if (bmp.GetBits() == nullptr)
    return;  // nothing decoded, nothing to resize
  // Everything that can fail comes first: until the source is changed, a
  // failure leaves it as it was, and from then on nothing can fail.
  PLBmp out;
  out.Create(m_NewWidth, m_NewHeight, 32);
  Resampling resampling(bmp.GetWidth(), bmp.GetHeight(), m_NewWidth, m_NewHeight);
  bmp.ExpandTo32();  // the last allocation; unchanged when it fails

  // The source is about to be replaced, so it may be changed in place.
  const bool hasAlpha = bmp.HasAlpha();
  if (hasAlpha)
    Premultiply(bmp);
  resampling.Run(bmp, out);
  if (hasAlpha)
    Unpremultiply(out);
  out.SetHasAlpha(hasAlpha);
  bmp.Swap(out);
}

PLSize PLFitSize(PLSize size, PLSize box)
{
  if (size.width <= 0 || size.height <= 0 || (size.width <= box.width && size.height <= box.height))
    return size;
  const double scale = std::min(double(box.width) / size.width, double(box.height) / size.height);
  return {std::max(1, PLScaleSize(size.width, scale)), std::max(1, PLScaleSize(size.height, scale))};
}
