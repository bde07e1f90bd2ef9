// picinfo [--png OUT.png] FILE...
// Decodes each file as the album does and prints its size and depth, or the
// reason it cannot be shown. With --png the one file given is also written
// out as PNG, to look at what the decoder made of it. Exit status: 0 when
// every file decoded, 1 when one did not, 2 for a wrong command line.
#include "display/planydec.h"
#include "display/plbmp.h"
#include "display/plexcept.h"

#include <QImage>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Usage()
{
  std::fprintf(stderr, "usage: picinfo [--png OUT.png] FILE...\n");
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

}  // namespace

int main(int argc, char** argv)
{
  const char* pngPath = nullptr;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--png") == 0) {
      if (i + 1 >= argc || pngPath != nullptr)
        return Usage();
      pngPath = argv[++i];
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.empty() || (pngPath != nullptr && files.size() != 1))
    return Usage();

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
