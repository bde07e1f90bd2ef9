// Draws the program's own pictures: the tool-button pictures, the program's
// icon in several sizes and the placeholder thumbnail. Run once when a
// picture changes; its output is kept in resources/.
//
//   makepictures <resources folder>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>

#include <cstdio>

namespace {

QImage Blank(int size)
{
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  return image;
}

// A sheet of paper with a folded top-right corner, in a 16-unit box.
void DrawPage(QPainter& p)
{
  QPolygonF sheet({{2.5, 0.5}, {10.5, 0.5}, {13.5, 3.5}, {13.5, 15.5}, {2.5, 15.5}});
  p.setPen(QPen(QColor(96, 96, 96), 1));
  p.setBrush(Qt::white);
  p.drawPolygon(sheet);
  p.setBrush(QColor(214, 214, 214));
  p.drawPolygon(QPolygonF({{10.5, 0.5}, {10.5, 3.5}, {13.5, 3.5}}));
}

QImage NewAlbum()
{
  QImage image = Blank(16);
  QPainter p(&image);
  DrawPage(p);
  return image;
}

QImage OpenFolder()
{
  QImage image = Blank(16);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor edge(150, 110, 0);
  p.setPen(QPen(edge, 1));
  p.setBrush(QColor(226, 180, 40));
  p.drawPolygon(QPolygonF({{0.5, 3.5}, {5.5, 3.5}, {6.5, 4.5}, {12.5, 4.5}, {12.5, 13.5}, {0.5, 13.5}}));
  p.setBrush(QColor(255, 222, 90));
  p.drawPolygon(QPolygonF({{3.5, 7.5}, {15.5, 7.5}, {12.5, 13.5}, {0.5, 13.5}}));
  return image;
}

// A small landscape: sky, sun and a green hill.
void DrawScene(QPainter& p, const QRectF& frame)
{
  p.save();
  p.setClipRect(frame);
  p.fillRect(frame, QColor(120, 180, 240));
  const double w = frame.width(), h = frame.height();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 210, 40));
  p.drawEllipse(QPointF(frame.left() + w * 0.72, frame.top() + h * 0.3), w * 0.14, w * 0.14);
  p.setBrush(QColor(60, 150, 60));
  QPainterPath hill;
  hill.moveTo(frame.left(), frame.bottom());
  hill.lineTo(frame.left(), frame.top() + h * 0.7);
  hill.quadTo(frame.left() + w * 0.35, frame.top() + h * 0.35, frame.left() + w * 0.7, frame.top() + h * 0.72);
  hill.lineTo(frame.right(), frame.top() + h * 0.62);
  hill.lineTo(frame.right(), frame.bottom());
  p.drawPath(hill);
  p.restore();
}

QImage AddPicture()
{
  QImage image = Blank(16);
  QPainter p(&image);
  DrawPage(p);
  DrawScene(p, QRectF(4, 6, 8, 7));
  p.setPen(QPen(QColor(96, 96, 96), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(3.5, 5.5, 9, 8));
  return image;
}

QImage DeletePicture()
{
  QImage image = Blank(16);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 2.5, Qt::SolidLine, Qt::SquareCap));
  p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
  p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
  return image;
}

QImage Play()
{
  QImage image = Blank(16);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0, 40, 140), 1));
  p.setBrush(QColor(30, 90, 220));
  p.drawPolygon(QPolygonF({{4.5, 2.5}, {13.5, 8}, {4.5, 13.5}}));
  return image;
}

QImage Help()
{
  QImage image = Blank(16);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath mark;
  mark.moveTo(4.5, 5.5);
  mark.cubicTo(4.5, 1.5, 11.5, 1.5, 11.5, 5.5);
  mark.cubicTo(11.5, 8, 8, 8, 8, 10.5);
  p.setPen(QPen(QColor(20, 70, 200), 2.6, Qt::SolidLine, Qt::FlatCap));
  p.setBrush(Qt::NoBrush);
  p.drawPath(mark);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(20, 70, 200));
  p.drawEllipse(QPointF(8, 13.8), 1.5, 1.5);
  return image;
}

// The program's emblem: a closed album with a photograph on its cover.
QImage Album(int size, bool opaque)
{
  QImage image = Blank(size);
  QPainter p(&image);
  if (opaque)
    p.fillRect(image.rect(), QColor(236, 233, 216));
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 32.0, size / 32.0);
  // Pages seen at the edge, then the cover and its spine.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(250, 248, 236));
  p.drawRect(QRectF(6, 4, 24, 25));
  p.setPen(QPen(QColor(70, 20, 20), 1));
  p.setBrush(QColor(170, 40, 40));
  p.drawRoundedRect(QRectF(3.5, 2.5, 24, 26), 1.5, 1.5);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(120, 25, 25));
  p.drawRect(QRectF(4, 3, 4, 25));
  // The photograph on the cover, with a white border.
  p.setBrush(Qt::white);
  p.drawRect(QRectF(10.5, 7.5, 14, 13));
  DrawScene(p, QRectF(12, 9, 11, 10));
  return image;
}

bool Save(const QImage& image, const QString& path, const char* format, int quality = -1)
{
  if (image.save(path, format, quality))
    return true;
  std::fprintf(stderr, "makepictures: cannot write %s\n", qPrintable(path));
  return false;
}

}  // namespace

int main(int argc, char** argv)
{
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: makepictures <resources folder>\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
  bool ok = Save(NewAlbum(), out + "toolbar/new.png", "PNG") && Save(OpenFolder(), out + "toolbar/open.png", "PNG") &&
            Save(AddPicture(), out + "toolbar/addpicture.png", "PNG") &&
            Save(DeletePicture(), out + "toolbar/delpicture.png", "PNG") &&
            Save(Play(), out + "toolbar/play.png", "PNG") && Save(Help(), out + "toolbar/help.png", "PNG");
  for (int size : {16, 32, 48, 128})
    ok = ok && Save(Album(size, false), out + QStringLiteral("icons/fotavo-%1.png").arg(size), "PNG");
  // The placeholder is a JPEG, which has no transparency: the album lies on
  // the button-face colour of a thumbnail cell.
  ok = ok && Save(Album(32, true), out + "placeholder.jpg", "JPEG", 90);
  return ok ? 0 : 1;
}
