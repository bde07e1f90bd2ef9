// Pictures and sidecars for the metadata tests: pictures made by the
// codecs' own encoders, their metadata set by Exiv2 itself or by exiftool.
#pragma once

#include "display/jpeg_fixture.h"
#include "display/tiff_fixture.h"
#include "display/webp_fixture.h"

#include <QBuffer>
#include <QImage>

#include <exiv2/exiv2.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace metadata_fixture {

using Bytes = std::vector<uint8_t>;
// Exiv2 keys and values as Exiv2 reads them from text; a key given twice
// adds a second item (IPTC keywords, an XMP bag's entries).
using Settings = std::vector<std::pair<std::string, std::string>>;

inline void Fill(int x, int y, uint8_t* samples)
{
  samples[0] = uint8_t(x * 9);
  samples[1] = uint8_t(y * 13);
  samples[2] = uint8_t((x ^ y) * 7);
}

inline Bytes Jpeg(int width = 24, int height = 16)
{
  return EncodeJpeg(width, height, JpegOptions{}, Fill);
}

inline Bytes Png(int width = 24, int height = 16)
{
  QImage image(width, height, QImage::Format_RGB888);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      Fill(x, y, image.scanLine(y) + 3 * x);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return Bytes(bytes.begin(), bytes.end());
}

inline Bytes Tiff()
{
  TiffFixture fixture;
  fixture.value = [](uint32_t x, uint32_t y, uint16_t sample) {
    return unsigned((x * 9 + y * 13 + sample * 50) & 255);
  };
  return EncodeTiff(fixture);
}

inline Bytes Webp()
{
  return EncodeWebp(24, 16, WebpOptions{}, [](int x, int y, uint8_t* rgba) {
    Fill(x, y, rgba);
    rgba[3] = 255;
  });
}

// A Windows bitmap, a format Exiv2 reads nothing from and cannot write.
inline Bytes Bmp()
{
  QImage image(8, 4, QImage::Format_RGB888);
  image.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "BMP");
  return Bytes(bytes.begin(), bytes.end());
}

inline Bytes ReadBytes(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::filesystem::path& path, const Bytes& bytes)
{
  std::ofstream(path, std::ios::binary)
    .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void Append(Exiv2::XmpData& xmp, const std::string& key, const std::string& value)
{
  const auto found = xmp.findKey(Exiv2::XmpKey(key));
  if (found == xmp.end()) {
    xmp[key] = value;
    return;
  }
  Exiv2::Value::AutoPtr items = found->getValue();
  items->read(value);
  found->setValue(items.get());
}

inline void Put(Exiv2::ExifData& exif, Exiv2::IptcData& iptc, Exiv2::XmpData& xmp, const Settings& settings)
{
  for (const auto& [key, value] : settings) {
    if (key.rfind("Exif.", 0) == 0) {
      exif[key] = value;
    } else if (key.rfind("Iptc.", 0) == 0) {
      Exiv2::Value::AutoPtr text =
        Exiv2::Value::create(Exiv2::IptcDataSets::dataSetType(Exiv2::IptcKey(key).tag(), Exiv2::IptcKey(key).record()));
      text->read(value);
      iptc.add(Exiv2::IptcKey(key), text.get());
    } else {
      Append(xmp, key, value);
    }
  }
}

// Sets the fields in a picture through Exiv2.
inline void SetInPicture(const std::filesystem::path& picture, const Settings& settings)
{
  Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(picture.string());
  image->readMetadata();
  Put(image->exifData(), image->iptcData(), image->xmpData(), settings);
  image->writeMetadata();
}

// Writes a sidecar holding these XMP fields.
inline void WriteSidecar(const std::filesystem::path& sidecar, const Settings& settings)
{
  Exiv2::ExifData exif;
  Exiv2::IptcData iptc;
  Exiv2::XmpData xmp;
  Put(exif, iptc, xmp, settings);
  std::string packet;
  if (Exiv2::XmpParser::encode(packet, xmp) != 0)
    throw std::runtime_error("cannot encode XMP");
  std::ofstream(sidecar, std::ios::binary) << packet;
}

// What a command prints; the command's status must be 0.
inline std::string Output(const std::string& command)
{
  std::string printed;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr)
    throw std::runtime_error("cannot run " + command);
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
    printed.append(chunk, n);
  if (::pclose(pipe) != 0)
    throw std::runtime_error("failed: " + command);
  while (!printed.empty() && (printed.back() == '\n' || printed.back() == ' '))
    printed.pop_back();
  return printed;
}

inline std::string Quoted(const std::filesystem::path& path)
{
  return "'" + path.string() + "'";
}

// A JPEG's segments other than APPn and COM, and its entropy-coded data:
// everything but the metadata.
inline Bytes JpegWithoutMetadata(const Bytes& jpeg)
{
  Bytes kept(jpeg.begin(), jpeg.begin() + 2);
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    const uint8_t marker = jpeg[at + 1];
    if (marker == 0xDA) {
      kept.insert(kept.end(), jpeg.begin() + std::ptrdiff_t(at), jpeg.end());
      return kept;
    }
    const std::size_t length = std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
    const std::size_t end = std::min(jpeg.size(), at + 2 + length);
    if (!((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE))
      kept.insert(kept.end(), jpeg.begin() + std::ptrdiff_t(at), jpeg.begin() + std::ptrdiff_t(end));
    at = end;
  }
  throw std::runtime_error("no scan in the JPEG");
}

}  // namespace metadata_fixture
