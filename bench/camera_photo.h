// Camera-sized test photos for the timing tools.
#pragma once

#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QString>

#include <algorithm>

// Writes a 6000 x 4000 photo-like JPEG: smooth colour fields with fine grain,
// so that the file is as large as a camera's. The seed varies the colours.
inline void MakeCameraPhoto(const QString& file, int seed, bool progressive = false)
{
  QImage image(6000, 4000, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient sky(0, 0, 6000, 4000);
  sky.setColorAt(0, QColor::fromHsv(seed * 50 % 360, 120, 240));
  sky.setColorAt(1, QColor::fromHsv((seed * 50 + 120) % 360, 200, 90));
  painter.fillRect(image.rect(), sky);
  painter.end();
  QRandomGenerator grain{quint32(seed)};
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int n = int(grain.bounded(24)) - 12;
      const QRgb p = line[x];
      line[x] =
        qRgb(std::clamp(qRed(p) + n, 0, 255), std::clamp(qGreen(p) + n, 0, 255), std::clamp(qBlue(p) + n, 0, 255));
    }
  }
  QImageWriter writer(file, "JPG");
  writer.setQuality(92);
  writer.setProgressiveScanWrite(progressive);
  writer.write(image);
}
