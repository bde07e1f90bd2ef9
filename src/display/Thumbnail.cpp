#include "display/Thumbnail.h"

#include "display/Video.h"
#include "display/decoders/JpegPreview.h"
#include "display/frames/FrameSource.h"
#include "display/planydec.h"
#include "display/plexcept.h"
#include "display/plfilter.h"
#include "platform/StringTable.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cstring>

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

QRect ThumbnailPictureRect(PLSize picture)
{
  return QRect((ThumbnailCellSize - picture.width) / 2, (ThumbnailCellSize - picture.height) / 2, picture.width,
               picture.height);
}

namespace {

// Digits and the colon, 5 x 7 pixels (the colon 1 wide), so that a cell
// is marked the same on any thread, with or without the fonts of a display.
constexpr int GlyphHeight = 7;
constexpr std::array<std::array<std::uint8_t, GlyphHeight>, 10> Digits = {{
  {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},
  {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
  {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},
  {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
  {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},
  {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
  {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},
  {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
  {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},
  {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
}};

int GlyphWidth(char c)
{
  return c == ':' ? 1 : 5;
}

int TextWidth(const std::string& text)
{
  int width = 0;
  for (char c : text)
    width += GlyphWidth(c) + 1;
  return std::max(0, width - 1);
}

void DrawText(QImage& image, int x, int y, const std::string& text, QRgb colour)
{
  const auto put = [&](int px, int py) {
    if (px >= 0 && py >= 0 && px < image.width() && py < image.height())
      reinterpret_cast<QRgb*>(image.scanLine(py))[px] = colour;
  };
  for (char c : text) {
    if (c == ':') {
      put(x, y + 2);
      put(x, y + 4);
    } else if (c >= '0' && c <= '9') {
      const auto& rows = Digits[std::size_t(c - '0')];
      for (int row = 0; row < GlyphHeight; ++row)
        for (int column = 0; column < 5; ++column)
          if (rows[std::size_t(row)] & (0x10 >> column))
            put(x + column, y + row);
    }
    x += GlyphWidth(c) + 1;
  }
}

}  // namespace

void DrawVideoMark(QImage& cell, const QRect& picture, std::int64_t durationMs)
{
  {
    QPainter painter(&cell);
    painter.setRenderHint(QPainter::Antialiasing);
    // The play mark: a dark disc with a white triangle, as players show it.
    const QPointF centre = QRectF(picture).center();
    const qreal radius = std::clamp(std::min(picture.width(), picture.height()) * 0.22, 7.0, 13.0);
    painter.setPen(QPen(QColor(255, 255, 255, 220), 1.5));
    painter.setBrush(QColor(0, 0, 0, 140));
    painter.drawEllipse(centre, radius, radius);
    QPainterPath triangle;
    const qreal side = radius * 0.9;
    triangle.moveTo(centre.x() - side * 0.4, centre.y() - side * 0.55);
    triangle.lineTo(centre.x() + side * 0.6, centre.y());
    triangle.lineTo(centre.x() - side * 0.4, centre.y() + side * 0.55);
    triangle.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPath(triangle);
  }
  if (durationMs < 0)
    return;
  // The length on a dark plate at the bottom right of the picture, kept
  // within the cell.
  const std::string text = VideoDurationText(durationMs);
  const int width = TextWidth(text) + 4, height = GlyphHeight + 4;
  const int x = std::clamp(picture.right() - width, 1, ThumbnailCellSize - 1 - width);
  const int y = std::clamp(picture.bottom() - height, 1, ThumbnailCellSize - 1 - height);
  {
    QPainter painter(&cell);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 170));
    painter.drawRect(x, y, width, height);
  }
  DrawText(cell, x + 2, y + 2, text, qRgb(255, 255, 255));
}

void DrawMotionMark(QImage& cell, const QRect& picture)
{
  QPainter painter(&cell);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal radius = 7;
  const QPointF centre(std::clamp(picture.left() + 2 + radius, radius + 1, ThumbnailCellSize - radius - 1),
                       std::clamp(picture.top() + 2 + radius, radius + 1, ThumbnailCellSize - radius - 1));
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 0, 0, 140));
  painter.drawEllipse(centre, radius, radius);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::white, 1.2));
  painter.drawEllipse(centre, radius - 2, radius - 2);
  painter.drawEllipse(centre, radius - 4.2, radius - 4.2);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawEllipse(centre, 1.3, 1.3);
}

std::string VideoInfoText(PLSize size, std::int64_t durationMs)
{
  std::string text = LoadStr(StrVideoInfo) + " " + std::to_string(size.width) + " x " + std::to_string(size.height);
  if (durationMs >= 0)
    text += " " + VideoDurationText(durationMs);
  return text;
}

namespace {

// A video's cell from its frame (the file's, or the cache's): shrunk to
// the size the whole video would shrink to, and marked.
Thumbnail VideoThumbnail(const QImage& frame, PLSize full, std::int64_t durationMs, const ThumbnailColours& colours,
                         bool cell);

}  // namespace

void DrawAnimationMark(QImage& cell)
{
  // Inside the outer frame, where the picture's corner would be.
  const QRect badge(ThumbnailCellSize - 22, ThumbnailCellSize - 17, 18, 13);
  QPainter painter(&cell);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 0, 0, 170));
  painter.drawRoundedRect(badge, 3, 3);
  painter.setBrush(Qt::NoBrush);
  for (int i = 2; i >= 0; --i) {
    painter.setPen(QColor(255, 255, 255, i == 0 ? 255 : 150));
    painter.drawRect(QRectF(badge.left() + 3.5 + 2 * i, badge.top() + 2.5 + 2 * (2 - i), 8, 5));
  }
}

Thumbnail MakeThumbnail(const std::filesystem::path& file, const ThumbnailColours& colours)
{
  if (IsVideoFile(file.string())) {
    const VideoRead read = ReadVideo(file.string(), 2 * ThumbnailFitSize);
    return VideoThumbnail(read.frame, {read.facts.width, read.facts.height}, read.facts.durationMs, colours, true);
  }
  PLWinBmpEx picture;
  const PLSize full = PLAnyPicDecoder::DecodeFile(file, picture, ThumbnailReduceWish);
  Thumbnail thumbnail;
  thumbnail.info = PLBmpInfoText(full, picture.GetBitsPerPixel()) + " ";
  ShrinkDecoded(picture, full);
  DrawThumbnailCell(thumbnail.cell, picture, colours);
  thumbnail.picture = ThumbnailPictureRect(picture.GetSize());
  if (IsAnimationFile(file.string()))
    DrawAnimationMark(thumbnail.cell);
  return thumbnail;
}

namespace {

// The cell from a cached thumbnail, shrunk to the size the whole picture
// would shrink to.
QImage CellFromThumbnail(const QImage& thumbnail, PLSize full, const ThumbnailColours& colours)
{
  const QImage pixels =
    thumbnail.convertToFormat(thumbnail.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  PLWinBmpEx picture;
  picture.Create(pixels.width(), pixels.height(), 32);
  for (int y = 0; y < pixels.height(); ++y)
    std::copy_n(pixels.constScanLine(y), std::size_t(pixels.width()) * 4, picture.GetLine(y));
  picture.SetHasAlpha(pixels.hasAlphaChannel());
  ShrinkDecoded(picture, full);
  QImage cell;
  DrawThumbnailCell(cell, picture, colours);
  return cell;
}

// The picture fitted to the flavour's size, 32 bits, upright: what the cache
// keeps of it. A picture that fits already keeps its size.
QImage CacheThumbnail(const PLBmp& decoded, PLSize full, ThumbnailFlavour flavour)
{
  const int most = ThumbnailFlavourSize(flavour);
  const PLSize target = PLFitSize(full, {most, most});
  PLBmp copy;
  copy.Create(decoded.GetWidth(), decoded.GetHeight(), decoded.GetBitsPerPixel());
  for (int i = 0; i < decoded.GetNumColors(); ++i) {
    const PLPixel32 entry = decoded.GetPalette()[i];
    copy.SetPaletteEntry(i, entry.r, entry.g, entry.b, entry.a);
  }
  for (int y = 0; y < decoded.GetHeight(); ++y)
    std::copy_n(decoded.GetLine(y), std::size_t(decoded.GetBytesPerLine()), copy.GetLine(y));
  copy.SetHasAlpha(decoded.HasAlpha());
  copy.ExpandTo32();
  PLFilterResizeBilinear(target.width, target.height).Apply(copy);
  QImage image(copy.GetWidth(), copy.GetHeight(), copy.HasAlpha() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  for (int y = 0; y < copy.GetHeight(); ++y)
    std::copy_n(copy.GetLine(y), std::size_t(copy.GetWidth()) * 4, image.scanLine(y));
  return image;
}

Thumbnail VideoThumbnail(const QImage& frame, PLSize full, std::int64_t durationMs, const ThumbnailColours& colours,
                         bool cell)
{
  if (full.width <= 0 || full.height <= 0)
    full = {frame.width(), frame.height()};
  Thumbnail thumbnail;
  thumbnail.videoDurationMs = std::max<std::int64_t>(durationMs, -1);
  thumbnail.info = VideoInfoText(full, durationMs);
  if (cell && !frame.isNull()) {
    thumbnail.cell = CellFromThumbnail(frame, full, colours);
    thumbnail.picture = ThumbnailPictureRect(ThumbnailPictureSize(full));
    DrawVideoMark(thumbnail.cell, thumbnail.picture, durationMs);
  }
  return thumbnail;
}

// Not the file's fault: a file that could not be read, memory that ran
// out, a video helper that is missing or was too slow.
bool FileIsToBlame(int code)
{
  return code != PL_ERRFILE_NOT_FOUND && code != PL_ERRACCESS_DENIED && code != PL_ERRNO_MEMORY &&
         code != PL_ERRINTERNAL;
}

bool IsVideoEntry(const ThumbnailCache::Entry& entry)
{
  return entry.movieLength >= 0 || entry.mimeType.rfind("video/", 0) == 0;
}

}  // namespace

DecodeRequest ThumbnailRequest(std::string file, ThumbnailFlavour flavour)
{
  const int most = ThumbnailFlavourSize(flavour);
  return DecodeRequest{std::move(file), PLReduceWish{{most, most}, 2}};
}

Thumbnail MakeThumbnail(const std::string& file, const ThumbnailColours& colours, const ThumbnailCache& cache,
                        ThumbnailFlavour flavour, bool cell)
{
  return MakeThumbnail(ThumbnailRequest(file, flavour), colours, cache, flavour, cell);
}

Thumbnail MakeThumbnail(const DecodeRequest& request, const ThumbnailColours& colours, const ThumbnailCache& cache,
                        ThumbnailFlavour flavour, bool cell)
{
  const std::string& file = request.path;
  const std::optional<files::Stamp> stamp = files::Stamp::Of(file);
  if (!stamp)
    return MakeThumbnail(std::filesystem::path(file), colours);  // says why it cannot be read
  if (cache.Failed(file, *stamp))
    throw PLTextException(PL_ERRCORRUPT, "The picture could not be decoded before and has not changed since.");

  std::optional<ThumbnailCache::Entry> entry = cache.Find(file, flavour, *stamp, cell);
  if (entry && IsVideoEntry(*entry)) {
    PLSize full = entry->pictureSize;
    std::int64_t durationMs = entry->movieLength >= 0 ? entry->movieLength * 1000 : -1;
    if (full.width == 0) {
      // Another program's thumbnail that does not say: the helper does, and
      // failing that the thumbnail's own size stands in.
      try {
        const VideoFacts facts = ReadVideo(file, 0).facts;
        full = {facts.width, facts.height};
        durationMs = durationMs >= 0 ? durationMs : facts.durationMs;
      } catch (const PLTextException&) {
        if (entry->image.isNull())
          throw;
        full = {entry->image.width(), entry->image.height()};
      }
    }
    return VideoThumbnail(entry->image, full, durationMs, colours, cell);
  }
  if (entry) {
    PLSize full = entry->pictureSize;
    int depth = entry->depth;
    if (full.width == 0 || depth == 0) {
      if (const std::optional<PictureHeader> header = ReadPictureHeader(file)) {
        full = full.width == 0 ? header->size : full;
        depth = depth == 0 ? header->depth : depth;
      }
    }
    if (full.width > 0 && depth > 0) {
      Thumbnail thumbnail;
      thumbnail.info = PLBmpInfoText(full, depth) + " ";
      if (cell) {
        thumbnail.cell = CellFromThumbnail(entry->image, full, colours);
        thumbnail.picture = ThumbnailPictureRect(ThumbnailPictureSize(full));
        if (IsAnimationFile(file))
          DrawAnimationMark(thumbnail.cell);
      }
      return thumbnail;
    }
    // A foreign thumbnail of a file whose header we cannot read cheaply: the
    // decode below gives the info; the thumbnail is left as it is.
  }

  if (IsVideoFile(file)) {
    VideoRead read;
    try {
      read = ReadVideo(file, ThumbnailFlavourSize(flavour));
    } catch (const PLTextException& e) {
      if (FileIsToBlame(e.GetCode()))
        cache.StoreFailure(file, *stamp);
      throw;
    }
    const PLSize full{read.facts.width, read.facts.height};
    const std::int64_t length = read.facts.durationMs >= 0 ? read.facts.durationMs / 1000 : -1;
    cache.Store(file, flavour, *stamp, read.frame, full, 32, VideoMimeType(read.facts.container), length);
    return VideoThumbnail(read.frame, full, read.facts.durationMs, colours, cell);
  }

  PLWinBmpEx picture;
  PLSize full;
  try {
    full = PLAnyPicDecoder::DecodeFile(std::filesystem::path(file), picture, request.wish);
  } catch (const PLTextException& e) {
    // Not again until the file changes. A file that could not be read, or
    // memory that ran out, is not the picture's fault: nothing is recorded.
    if (FileIsToBlame(e.GetCode()))
      cache.StoreFailure(file, *stamp);
    throw;
  }
  const QImage stored = CacheThumbnail(picture, full, flavour);
  // Only a thumbnail of the file as it was decoded: one changed meanwhile
  // gets a stamp that no longer matches, and is made again next time.
  cache.Store(file, flavour, *stamp, stored, full, picture.GetBitsPerPixel(), ThumbnailMimeType(SniffFileFormat(file)));
  Thumbnail thumbnail;
  thumbnail.info = PLBmpInfoText(full, picture.GetBitsPerPixel()) + " ";
  if (cell) {
    thumbnail.cell = CellFromThumbnail(stored, full, colours);
    thumbnail.picture = ThumbnailPictureRect(ThumbnailPictureSize(full));
    if (IsAnimationFile(file))
      DrawAnimationMark(thumbnail.cell);
  }
  return thumbnail;
}

std::optional<QImage> PreviewCell(const std::string& file, const ThumbnailColours& colours, const ThumbnailCache& cache,
                                  ThumbnailFlavour flavour)
{
  const std::optional<files::Stamp> stamp = files::Stamp::Of(file);
  if (!stamp || cache.Failed(file, *stamp) || cache.Find(file, flavour, *stamp, false))
    return std::nullopt;
  PLWinBmpEx picture;
  const std::optional<PLSize> full = DecodeJpegPreviewFile(file, picture, ThumbnailReduceWish);
  if (!full)
    return std::nullopt;
  ShrinkDecoded(picture, *full);
  QImage cell;
  DrawThumbnailCell(cell, picture, colours);
  return cell;
}
