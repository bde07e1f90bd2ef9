// The viewer's arithmetic, kept apart from the window so that it can be
// checked without one: where a key moves to, how a zoom keeps the point
// under the cursor still, how far a picture may be dragged, and the details
// line.
#pragma once

#include <QPointF>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// The moves a key can ask for.
enum class ViewerMove { Next, Previous, First, Last };

// The index a move lands on, for an album of count pictures shown at
// current (count itself and beyond stand for the end message). Next stops
// at the end message; Previous from the end message comes back to the last
// picture. Nothing (no move) when the album is empty or the move would not
// change the picture.
std::optional<int> MoveTarget(ViewerMove move, int current, int count);

// A picture drawn at one scale for both sides: its top-left corner on the
// screen and how many screen pixels one picture pixel takes.
struct ZoomView {
  double scale = 1;
  QPointF origin;
  friend bool operator==(const ZoomView&, const ZoomView&) = default;
};

constexpr double ZoomStep = 1.25;
constexpr double MinZoom = 1.0 / 64;
constexpr double MaxZoom = 32;

// Where a zoom starts from: the display mode's placement made uniform. The
// fitting modes keep their scale; filling the screen, which stretches,
// starts from the scale that fits.
ZoomView BaseView(int displayMode, QSize picture, QSize screen);

// Keeps as much of the screen covered as the picture can: a side smaller
// than the screen is centred, a larger one may not leave a gap at either
// edge.
QPointF ClampOrigin(QPointF origin, double scale, QSize picture, QSize screen);

// Scales by factor (held within MinZoom and MaxZoom) keeping the picture's
// point under the cursor where it is, then clamps.
ZoomView ZoomAround(const ZoomView& view, double factor, QPointF cursor, QSize picture, QSize screen);

// A drag by delta screen pixels, clamped.
ZoomView PanBy(const ZoomView& view, QPointF delta, QSize picture, QSize screen);

// What the details line tells of one picture.
struct PictureDetails {
  QString fileName;
  int number = 0;  // from 1
  int count = 0;
  QSize size;                          // the upright picture, empty when not decoded
  std::optional<std::uint64_t> bytes;  // none while the file has not been looked at
  QString dateTaken;                   // EXIF "YYYY:MM:DD HH:MM:SS", empty for none
  QString make, model;
};

// "name  n/N  W × H  size  拍摄时间 date  相机 make model", leaving out what
// is not known.
QString DetailsLine(const PictureDetails& details);
// 912 字节, 12.3 KB, 4.5 MB: the size as a person reads it.
QString ByteSizeText(std::uint64_t bytes);
