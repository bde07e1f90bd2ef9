// Camera-sized test photos for the timing tools.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QString>

#include <algorithm>
#include <cstdint>

// The EXIF segment a camera writes before its picture: IFD0 with the
// orientation, IFD1 with the preview, a JPEG of the picture fitted into
// previewSize with black bands, as cameras make their 160 x 120 ones.
inline QByteArray CameraExif(const QImage& picture, QSize previewSize)
{
  QImage preview(previewSize, QImage::Format_RGB32);
  preview.fill(Qt::black);
  const QImage fitted = picture.scaled(previewSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QPainter(&preview).drawImage((previewSize.width() - fitted.width()) / 2, (previewSize.height() - fitted.height()) / 2,
                               fitted);
  QByteArray previewJpeg;
  QBuffer buffer(&previewJpeg);
  buffer.open(QIODevice::WriteOnly);
  preview.save(&buffer, "JPG", 85);
  QByteArray exif("Exif\0\0", 6);
  const auto u16 = [&](unsigned v) { exif.append(char(v & 0xFF)).append(char(v >> 8 & 0xFF)); };
  const auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  const auto entry = [&](unsigned tag, unsigned type, uint32_t value) {
    u16(tag);
    u16(type);
    u32(1);
    if (type == 3) {
      u16(value);
      u16(0);
    } else
      u32(value);
  };
  exif.append("II", 2);
  u16(42);
  u32(8);
  u16(1);
  entry(0x0112, 3, 1);  // orientation: as stored
  const uint32_t ifd1 = 8 + 2 + 12 + 4;
  u32(ifd1);
  u16(3);
  entry(0x0103, 3, 6);  // JPEG compression
  entry(0x0201, 4, ifd1 + 2 + 3 * 12 + 4);
  entry(0x0202, 4, uint32_t(previewJpeg.size()));
  u32(0);
  exif.append(previewJpeg);
  return exif;
}

// Writes a 6000 x 4000 photo-like JPEG: smooth colour fields with fine grain,
// so that the file is as large as a camera's. The seed varies the colours.
// With a preview size, an EXIF segment with the preview goes first, as a
// camera writes it.
inline void MakeCameraPhoto(const QString& file, int seed, bool progressive = false, QSize previewSize = {})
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
  if (previewSize.isEmpty())
    return;
  const QByteArray exif = CameraExif(image, previewSize);
  QFile out(file);
  out.open(QIODevice::ReadOnly);
  QByteArray bytes = out.readAll();
  out.close();
  const int length = int(exif.size()) + 2;
  bytes.insert(2, QByteArray("\xFF\xE1", 2).append(char(length >> 8)).append(char(length & 0xFF)).append(exif));
  out.open(QIODevice::WriteOnly | QIODevice::Truncate);
  out.write(bytes);
}
