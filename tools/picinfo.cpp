// picinfo [--png OUT.png] FILE...
// picinfo --meta FILE...
// Decodes each file as the album does and prints its size and depth, or the
// reason it cannot be shown. With --png the one file given is also written
// out as PNG, to look at what the decoder made of it. With --meta it prints,
// as one JSON object per file, the metadata read from the picture and its
// sidecar instead. Exit status: 0 when every file decoded (or was read), 1
// when one did not, 2 for a wrong command line.
#include "display/planydec.h"
#include "display/plbmp.h"
#include "display/plexcept.h"
#include "metadata/PhotoMetadata.h"
#include "platform/Exception.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Usage()
{
  std::fprintf(stderr, "usage: picinfo [--png OUT.png] FILE...\n       picinfo --meta FILE...\n");
  return 2;
}

QImage ToImage(const PLBmp& bmp)
{
  QImage image(bmp.GetWidth(), bmp.GetHeight(), QImage::Format_ARGB32);
  for (int y = 0; y < bmp.GetHeight(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < bmp.GetWidth(); ++x) {
      const PLPixel32 p = bmp.GetPixel(x, y);
      // Pictures without transparency may carry anything in the alpha byte.
      const uint8_t alpha = bmp.GetBitsPerPixel() == 32 && !bmp.HasAlpha() ? 255 : p.a;
      line[x] = qRgba(p.r, p.g, p.b, alpha);
    }
  }
  return image;
}

QJsonArray JsonList(const std::vector<std::string>& items)
{
  QJsonArray list;
  for (const std::string& item : items)
    list.append(QString::fromStdString(item));
  return list;
}

QJsonValue JsonText(const std::string& text)
{
  return text.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromStdString(text));
}

QJsonObject MetadataJson(const metadata::PhotoMetadata& meta)
{
  QJsonObject object;
  object["caption"] = JsonText(meta.caption);
  object["title"] = JsonText(meta.title);
  object["rating"] = meta.rating ? QJsonValue(*meta.rating) : QJsonValue(QJsonValue::Null);
  object["keywords"] = JsonList(meta.keywords);
  object["hierarchicalKeywords"] = JsonList(meta.hierarchicalKeywords);
  object["taken"] = JsonText(meta.taken);
  object["camera"] = JsonText(meta.camera);
  object["lens"] = JsonText(meta.lens);
  if (meta.gps) {
    QJsonObject gps;
    gps["latitude"] = meta.gps->latitude;
    gps["longitude"] = meta.gps->longitude;
    gps["altitude"] = meta.gps->altitude ? QJsonValue(*meta.gps->altitude) : QJsonValue(QJsonValue::Null);
    object["gps"] = gps;
  } else {
    object["gps"] = QJsonValue(QJsonValue::Null);
  }
  object["orientation"] = meta.orientation;
  object["sidecar"] = JsonText(meta.sidecar);
  return object;
}

int PrintMetadata(const std::vector<const char*>& files)
{
  bool allRead = true;
  for (const char* file : files) {
    QJsonObject object;
    try {
      object = MetadataJson(metadata::ReadMetadata(file));
    } catch (const Exception& e) {
      object["error"] = QString::fromStdString(e.Message());
      allRead = false;
    }
    object["file"] = QString::fromLocal8Bit(file);
    std::printf("%s", QJsonDocument(object).toJson(QJsonDocument::Indented).constData());
  }
  return allRead ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
  const char* pngPath = nullptr;
  bool meta = false;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--meta") == 0) {
      meta = true;
    } else if (std::strcmp(argv[i], "--png") == 0) {
      if (i + 1 >= argc || pngPath != nullptr)
        return Usage();
      pngPath = argv[++i];
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.empty() || (pngPath != nullptr && files.size() != 1) || (meta && pngPath != nullptr))
    return Usage();
  if (meta)
    return PrintMetadata(files);

  bool allDecoded = true;
  for (const char* file : files) {
    PLBmp bmp;
    try {
      PLAnyPicDecoder::DecodeFile(file, bmp);
    } catch (const PLTextException& e) {
      std::printf("%s: error: %s\n", file, e.what());
      allDecoded = false;
      continue;
    }
    std::printf("%s: %s\n", file, PLBmpInfoText(bmp).c_str());
    if (pngPath != nullptr && !ToImage(bmp).save(QString::fromLocal8Bit(pngPath), "PNG")) {
      std::fprintf(stderr, "picinfo: cannot write %s\n", pngPath);
      allDecoded = false;
    }
  }
  return allDecoded ? 0 : 1;
}
