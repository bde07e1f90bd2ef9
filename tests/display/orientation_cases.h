// The eight orientations told by where the stored picture's corners must
// end up, written out by hand from the tag's definition, and what follows
// from that for every pixel: the tests' own account of upright, kept apart
// from the code that turns pictures.
#pragma once

#include "display/plbmp.h"

#include <gtest/gtest.h>

#include <array>

enum StoredCorner { TopLeft, TopRight, BottomLeft, BottomRight };

struct OrientationCase {
  int orientation;
  const char* name;
  // The stored corner that shows at each corner of the upright picture.
  StoredCorner topLeft, topRight, bottomLeft, bottomRight;
};

inline const OrientationCase OrientationCases[8] = {
  {1, "1 top-left, as stored", TopLeft, TopRight, BottomLeft, BottomRight},
  {2, "2 top-right, mirrored", TopRight, TopLeft, BottomRight, BottomLeft},
  {3, "3 bottom-right, half turn", BottomRight, BottomLeft, TopRight, TopLeft},
  {4, "4 bottom-left, upside down mirror", BottomLeft, BottomRight, TopLeft, TopRight},
  {5, "5 left-top, main diagonal", TopLeft, BottomLeft, TopRight, BottomRight},
  {6, "6 right-top, quarter clockwise", BottomLeft, TopLeft, BottomRight, TopRight},
  {7, "7 right-bottom, other diagonal", BottomRight, TopRight, BottomLeft, TopLeft},
  {8, "8 left-bottom, quarter anticlockwise", TopRight, BottomRight, TopLeft, BottomLeft},
};

inline bool SwapsSides(const OrientationCase& c)
{
  return c.orientation >= 5;
}

inline PLSize UprightSize(const OrientationCase& c, PLSize stored)
{
  return SwapsSides(c) ? PLSize{stored.height, stored.width} : stored;
}

struct Point {
  int x, y;
};

inline Point CornerPoint(StoredCorner corner, PLSize stored)
{
  return {corner == TopRight || corner == BottomRight ? stored.width - 1 : 0,
          corner == BottomLeft || corner == BottomRight ? stored.height - 1 : 0};
}

// Where to look in a w x h upright picture of four flat quadrants: the middle
// of each quadrant, and the stored corner whose colour belongs there.
struct QuadrantProbe {
  int x, y;
  StoredCorner from;
};
inline std::array<QuadrantProbe, 4> QuadrantProbes(const OrientationCase& c, int w, int h)
{
  return {{{w / 4, h / 4, c.topLeft},
           {w * 3 / 4, h / 4, c.topRight},
           {w / 4, h * 3 / 4, c.bottomLeft},
           {w * 3 / 4, h * 3 / 4, c.bottomRight}}};
}

// The stored pixel that shows at (x, y) of the upright picture: the upright
// rows run from the corner shown top left towards the one shown top right,
// the columns towards the one shown bottom left, one stored pixel a step.
inline Point StoredPoint(const OrientationCase& c, PLSize stored, int x, int y)
{
  const PLSize upright = UprightSize(c, stored);
  const Point origin = CornerPoint(c.topLeft, stored), across = CornerPoint(c.topRight, stored),
              down = CornerPoint(c.bottomLeft, stored);
  const auto step = [](int from, int to, int length) { return length > 1 ? (to - from) / (length - 1) : 0; };
  return {origin.x + x * step(origin.x, across.x, upright.width) + y * step(origin.x, down.x, upright.height),
          origin.y + x * step(origin.y, across.y, upright.width) + y * step(origin.y, down.y, upright.height)};
}

// True when every pixel of the upright bitmap is the stored pixel the
// corners say belongs there, exactly (lossless formats).
inline ::testing::AssertionResult IsUprightOf(const PLBmp& upright, const PLBmp& stored, const OrientationCase& c)
{
  const PLSize want = UprightSize(c, stored.GetSize());
  if (upright.GetSize() != want || upright.GetBitsPerPixel() != stored.GetBitsPerPixel())
    return ::testing::AssertionFailure() << "upright bitmap is " << upright.GetWidth() << " x " << upright.GetHeight()
                                         << " x " << upright.GetBitsPerPixel() << ", expected " << want.width << " x "
                                         << want.height << " x " << stored.GetBitsPerPixel();
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x) {
      const Point from = StoredPoint(c, stored.GetSize(), x, y);
      if (!(upright.GetPixel(x, y) == stored.GetPixel(from.x, from.y)))
        return ::testing::AssertionFailure()
               << "upright (" << x << ", " << y << ") is not stored (" << from.x << ", " << from.y << ")";
    }
  return ::testing::AssertionSuccess();
}
