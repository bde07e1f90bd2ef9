// The display bitmap: every picture is decoded into one and drawn from it.
// It adds to the decoded bitmap a palette that follows the colour table and
// a drawing service that copies a source rectangle of the bitmap into a
// destination rectangle of a QPainter, stretching as needed.
#pragma once

#include "display/plbmp.h"

#include <cstdint>
#include <memory>
#include <vector>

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

// The raster operation of a plain copy, the only one we draw with.
inline constexpr uint32_t PL_SRCCOPY = 0x00CC0020;

// A palette kept as data: the colours a palette device would realise. Our
// paint devices are all true-colour, so it is never selected anywhere, but it
// is made and kept by the same rules as on a palette device. The halftone
// palette is the same for every picture and made once for the program.
struct PLPalette {
  // True for the general-purpose halftone palette of 32-bit pictures.
  bool halftone = false;
  std::vector<PLPixel32> colours;
};

// The drawing service: stretches a bitmap onto a painter with smooth
// filtering. One is opened per display bitmap on its first draw.
class PLDrawDib {
public:
  // Returns false when nothing could be drawn (no active painter, empty
  // bitmap or empty rectangles).
  bool Draw(QPainter& dc, const PLRect& dst, const PLBmp& bmp, const PLRect& src);
};

class PLWinBmpEx : public PLBmp {
public:
  PLWinBmpEx() = default;
  ~PLWinBmpEx() override;

  // Each returns nonzero when the picture was drawn. The raster operation
  // is accepted, as the callers pass one, but every draw is a plain copy
  // (PL_SRCCOPY) whatever it says.
  int DrawAt(QPainter& dc, int x, int y, uint32_t rop = PL_SRCCOPY);
  // Covers x, y, x + trunc(width * factor), y + trunc(height * factor).
  int DrawScaled(QPainter& dc, int x, int y, double factor, uint32_t rop = PL_SRCCOPY);
  int DrawSized(QPainter& dc, int x, int y, int w, int h, uint32_t rop = PL_SRCCOPY);
  // Draws the part src of the bitmap at natural size with its top left at
  // dst; src may be given reversed.
  int DrawPart(QPainter& dc, PLPoint dst, const PLRect& src);

  // The palette, made on first use and then kept, even when a new picture is
  // decoded into this object, until RebuildPalette.
  const PLPalette* Palette();
  void RebuildPalette();

protected:
  std::shared_ptr<const PLPalette> m_pal;
  std::unique_ptr<PLDrawDib> m_hDrawDib;

private:
  // src null means the whole bitmap.
  int DrawRect(QPainter& dc, const PLRect& dst, const PLRect* src);
  std::shared_ptr<const PLPalette> MakePalette() const;
};

// The size of a picture scaled by factor: the product is formed in extended
// precision and truncated toward zero, never rounded.
int PLScaleSize(int size, double factor);
