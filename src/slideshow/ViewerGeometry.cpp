/*
 * Stateless arithmetic and text for the viewer. BaseView makes the first ZoomView, and ZoomAround
 * and PanBy each turn one view into the next. All three pass their origin through ClampOrigin, so
 * a returned view already keeps to the edges and can be fed back in.
 */
#include "slideshow/ViewerGeometry.h"

#include "platform/Settings.h"

#include <algorithm>
#include <cmath>

std::optional<int> MoveTarget(ViewerMove move, int current, int count)
{
  if (count <= 0)
    return std::nullopt;
  int target = current;
  switch (move) {
  case ViewerMove::Next:
    target = std::min(current + 1, count);
    break;
  case ViewerMove::Previous:
    // However far a slide show's intervals took the index past the end,
    // back is the last picture.
    target = std::max(std::min(current, count) - 1, 0);
    break;
  case ViewerMove::First:
    target = 0;
    break;
  case ViewerMove::Last:
    target = count - 1;
    break;
  }
  // Indexes past the end all show the same message: with count 5, Next from 7 gives 5, which
  // differs from 7 but is still no move.
  if (target == current || (current >= count && target >= count))
    return std::nullopt;
  return target;
}

ZoomView BaseView(int displayMode, QSize picture, QSize screen)
{
  // At least 1, so that an empty picture does not divide by zero.
  const double w = std::max(1, picture.width()), h = std::max(1, picture.height());
  double scale = 1;
  const double fit = std::min(screen.width() / w, screen.height() / h);
  // 4000 × 3000 on 1920 × 1080 fits at min(0.48, 0.36) = 0.36: drawn 1440 × 1080, origin (240, 0).
  // Only FullScreen also enlarges.
  if (displayMode == int(PictureDisplayMode::FullScreen) ||
      (displayMode != int(PictureDisplayMode::PictureSize) && (w > screen.width() || h > screen.height())))
    scale = fit;
  const QPointF origin((screen.width() - w * scale) * 0.5, (screen.height() - h * scale) * 0.5);
  return {scale, ClampOrigin(origin, scale, picture, screen)};
}

namespace {

double ClampSide(double origin, double drawn, int screen)
{
  // Also keeps the bounds below in order, which std::clamp requires. Drawn 3000 on 1920, the
  // origin runs from -1080 to 0.
  if (drawn <= screen)
    return (screen - drawn) * 0.5;
  return std::clamp(origin, screen - drawn, 0.0);
}

}  // namespace

QPointF ClampOrigin(QPointF origin, double scale, QSize picture, QSize screen)
{
  return {ClampSide(origin.x(), picture.width() * scale, screen.width()),
          ClampSide(origin.y(), picture.height() * scale, screen.height())};
}

ZoomView ZoomAround(const ZoomView& view, double factor, QPointF cursor, QSize picture, QSize screen)
{
  const double scale = std::clamp(view.scale * factor, MinZoom, MaxZoom);
  // Taken from the clamped scale, not from factor, so at MaxZoom a further step in leaves the
  // picture still. Cursor x 960, origin x 240 and ratio 1.25 give 960 - 720 × 1.25 = 60.
  const double ratio = scale / view.scale;
  const QPointF origin = cursor - (cursor - view.origin) * ratio;
  return {scale, ClampOrigin(origin, scale, picture, screen)};
}

ZoomView PanBy(const ZoomView& view, QPointF delta, QSize picture, QSize screen)
{
  return {view.scale, ClampOrigin(view.origin + delta, view.scale, picture, screen)};
}

QString ByteSizeText(std::uint64_t bytes)
{
  if (bytes < 1024)
    return QStringLiteral("%1 字节").arg(bytes);
  if (bytes < 1024 * 1024)
    return QStringLiteral("%1 KB").arg(double(bytes) / 1024, 0, 'f', 1);
  return QStringLiteral("%1 MB").arg(double(bytes) / (1024 * 1024), 0, 'f', 1);
}

QString DetailsLine(const PictureDetails& details)
{
  QStringList parts{details.fileName, QStringLiteral("%1/%2").arg(details.number).arg(details.count)};
  if (!details.size.isEmpty())
    parts << QStringLiteral("%1 × %2").arg(details.size.width()).arg(details.size.height());
  if (details.bytes)
    parts << ByteSizeText(*details.bytes);
  // EXIF writes the date as 2024:05:01 10:22:33; the date part reads better
  // with dashes.
  QString date = details.dateTaken.trimmed();
  // The length is tested first because it guards the indexed reads; a date of another shape is
  // shown unchanged.
  if (date.size() >= 10 && date[4] == u':' && date[7] == u':') {
    date[4] = u'-';
    date[7] = u'-';
  }
  if (!date.isEmpty())
    parts << QStringLiteral("拍摄时间 ") + date;
  QString camera = details.make.trimmed();
  const QString model = details.model.trimmed();
  // Many makers repeat their name in the model ("Canon" / "Canon EOS R5").
  if (!model.isEmpty())
    camera = model.startsWith(camera, Qt::CaseInsensitive) ? model : (camera + u' ' + model).trimmed();
  if (!camera.isEmpty())
    parts << QStringLiteral("相机 ") + camera;
  return parts.join(QStringLiteral("    "));
}
