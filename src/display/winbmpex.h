// The display bitmap: every picture is decoded into one and drawn from it.
// It adds to the decoded bitmap a drawing service that copies a source
// rectangle of the bitmap into a destination rectangle of a QPainter,
// stretching as needed.
#pragma once

#include "display/plbmp.h"

class QPainter;

// A rectangle as left, top, right, bottom with right and bottom exclusive;
// unlike QRect it may be given right to left or bottom to top.
struct PLRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const PLRect&, const PLRect&) = default;
};

struct PLPoint {
  int x = 0, y = 0;
};

class PLWinBmpEx : public PLBmp {
public:
  // Each returns nonzero when the picture was drawn: nothing is without an
  // active painter, an empty bitmap or an empty rectangle.
  int DrawAt(QPainter& dc, int x, int y);
  // Covers x, y, x + trunc(width * factor), y + trunc(height * factor).
  int DrawScaled(QPainter& dc, int x, int y, double factor);
  int DrawSized(QPainter& dc, int x, int y, int w, int h);
  // Draws the part src of the bitmap at natural size with its top left at
  // dst; src may be given reversed.
  int DrawPart(QPainter& dc, PLPoint dst, const PLRect& src);

private:
  // src null means the whole bitmap.
  int DrawRect(QPainter& dc, const PLRect& dst, const PLRect* src);
};

// The size of a picture scaled by factor: the product is formed in extended
// precision and truncated toward zero, never rounded.
int PLScaleSize(int size, double factor);
