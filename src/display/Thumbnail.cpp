#include "display/Thumbnail.h"

#include "display/planydec.h"
#include "display/plfilter.h"

#include <QPainter>

#include <algorithm>

namespace {

// Draws one-pixel lines the way the platform's line-to does: from the
// current point to the given one, the current point drawn, the given one
// not, which then becomes the current point. The frames only need
// horizontal and vertical lines.
class Pen {
public:
  explicit Pen(QImage& image) : m_Image(image) {}

  void MoveTo(int x, int y)
  {
    m_X = x;
    m_Y = y;
  }

  void LineTo(int x, int y, QRgb colour)
  {
    // Points off the image are not drawn; clamping both ends to one step
    // outside keeps a line across a huge picture short.
    const int fromX = std::clamp(m_X, -1, m_Image.width()), toX = std::clamp(x, -1, m_Image.width());
    const int fromY = std::clamp(m_Y, -1, m_Image.height()), toY = std::clamp(y, -1, m_Image.height());
    const int stepX = toX > fromX ? 1 : toX < fromX ? -1 : 0;
    const int stepY = toY > fromY ? 1 : toY < fromY ? -1 : 0;
    Q_ASSERT(stepX == 0 || stepY == 0);
    for (int px = fromX, py = fromY; px != toX || py != toY; px += stepX, py += stepY)
      if (px >= 0 && py >= 0 && px < m_Image.width() && py < m_Image.height())
        reinterpret_cast<QRgb*>(m_Image.scanLine(py))[px] = colour;
    MoveTo(x, y);
  }

private:
  QImage& m_Image;
  int m_X = 0;
  int m_Y = 0;
};

}  // namespace

const PLReduceWish ThumbnailReduceWish{{ThumbnailFitSize, ThumbnailFitSize}, 2};

PLSize ThumbnailPictureSize(PLSize picture)
{
  return PLFitSize(picture, {ThumbnailFitSize, ThumbnailFitSize});
}

namespace {

// Shrinks a picture whose file is full in size, perhaps decoded smaller, to
// the size the full picture would shrink to: a reduced decode must not
// change the thumbnail's size by a pixel.
void ShrinkDecoded(PLBmp& picture, PLSize full)
{
  const bool fits = full.width <= ThumbnailFitSize && full.height <= ThumbnailFitSize;
  // A palette picture that fits keeps its colours exactly; one that does not
  // would otherwise show only its middle in the cell.
  if (picture.GetBitsPerPixel() != 32 && fits)
    return;
  const PLSize target = ThumbnailPictureSize(full);
  PLFilterResizeBilinear(target.width, target.height).Apply(picture);
}

}  // namespace

void ShrinkForThumbnail(PLBmp& picture)
{
  ShrinkDecoded(picture, picture.GetSize());
}

int DrawThumbnailCell(QImage& cell, PLWinBmpEx& picture, const ThumbnailColours& colours)
{
  constexpr int Last = ThumbnailCellSize - 1;
  cell = QImage(ThumbnailCellSize, ThumbnailCellSize, QImage::Format_RGB32);
  cell.fill(colours.btnFace);

  Pen pen(cell);
  pen.MoveTo(Last, 0);
  pen.LineTo(0, 0, colours.btnHighlight);
  pen.LineTo(0, Last, colours.btnHighlight);
  pen.LineTo(Last, Last, colours.dkShadow3D);
  pen.LineTo(Last, -1, colours.dkShadow3D);

  const int w = picture.GetWidth(), h = picture.GetHeight();
  const int x0 = (ThumbnailCellSize - w) / 2, y0 = (ThumbnailCellSize - h) / 2;
  pen.MoveTo(x0 + w, y0 - 1);
  pen.LineTo(x0 - 1, y0 - 1, colours.btnShadow);
  pen.LineTo(x0 - 1, y0 + h, colours.btnShadow);
  pen.LineTo(x0 + w, y0 + h, colours.btnHighlight);
  pen.LineTo(x0 + w, y0 - 2, colours.btnHighlight);

  QPainter painter(&cell);
  return picture.DrawAt(painter, x0, y0);
}

Thumbnail MakeThumbnail(const std::filesystem::path& file, const ThumbnailColours& colours)
{
  PLAnyPicDecoder decoder;
  PLWinBmpEx picture;
  const PLSize full = decoder.DecodeFile(file, picture, ThumbnailReduceWish);
  Thumbnail thumbnail;
  thumbnail.info = PLBmpInfoText(full, picture.GetBitsPerPixel()) + " ";
  ShrinkDecoded(picture, full);
  DrawThumbnailCell(thumbnail.cell, picture, colours);
  return thumbnail;
}
