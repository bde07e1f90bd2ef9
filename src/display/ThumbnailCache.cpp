#include "display/ThumbnailCache.h"

#include "platform/Files.h"

#include <QCryptographicHash>
#include <QFile>
#include <QImageReader>
#include <QUrl>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <zlib.h>

#include <fcntl.h>
#include <fstream>
#include <map>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

const char* const ThumbnailDepthKey = "Thumb::X-Fotavo::Depth";

namespace {

const char* const FailureFolder = "fail/fotavo-" FOTAVO_VERSION "/";

// Every folder of the cache is private to its user; existing ones are left
// as they are.
void MakeFolders(const std::string& path)
{
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    ::mkdir(path.substr(0, slash).c_str(), 0700);
}

struct PngText {
  std::string key, value;
};

struct PngSink {
  std::vector<unsigned char> bytes;
};

void WriteToSink(png_structp png, png_bytep data, png_size_t length)
{
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  sink->bytes.insert(sink->bytes.end(), data, data + length);
}

void FlushSink(png_structp) {}

void OnPngError(png_structp png, png_const_charp)
{
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// libpng rather than Qt's writer: Qt puts longer texts (a URI often is) in
// compressed zTXt chunks, where the cache's readers look for tEXt. The jump
// stays in here, with no C++ object alive across it; a failure to grow the
// sink ends the process's view of memory anyway, so only libpng's own errors
// come back as false.
bool EncodePng(const QImage* image, const png_text* texts, int textCount, PngSink* sink)
{
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
  if (!png)
    return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  const bool alpha = image->hasAlphaChannel();
  png_set_write_fn(png, sink, WriteToSink, FlushSink);
  // Small pictures written often: speed matters more than the last bytes.
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, png_uint_32(image->width()), png_uint_32(image->height()), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_text(png, info, texts, textCount);
  png_write_info(png, info);
  // QImage's 32-bit pixels are B, G, R, A in memory on little-endian machines.
  png_set_bgr(png);
  if (!alpha)
    png_set_filler(png, 0, PNG_FILLER_AFTER);
  for (int y = 0; y < image->height(); ++y)
    png_write_row(png, image->constScanLine(y));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

std::optional<long long> Number(const std::string& text)
{
  if (text.empty() || text.size() > 19)
    return std::nullopt;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::uint32_t BigEndian32(const unsigned char* p)
{
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

// A thumbnail's size and text keys, read from the chunks before its pixels.
// Qt's reader cannot be asked: it hands the keys over as one text split at
// the first colon, and every key of the standard has two.
struct PngKeys {
  int width = 0, height = 0;
  std::map<std::string, std::string> texts;
  std::string Text(const std::string& key) const
  {
    const auto found = texts.find(key);
    return found == texts.end() ? std::string() : found->second;
  }
};

std::optional<PngKeys> ReadPngKeys(const std::string& path)
{
  // Texts larger than this are nothing a thumbnail needs.
  constexpr std::uint32_t MaxTextChunk = 64 * 1024;
  constexpr int MaxChunks = 64;
  std::ifstream file(path, std::ios::binary);
  unsigned char head[8 + 8 + 13];
  static const unsigned char Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (!file.read(reinterpret_cast<char*>(head), sizeof head) || std::memcmp(head, Signature, 8) != 0 ||
      BigEndian32(head + 8) != 13 || std::memcmp(head + 12, "IHDR", 4) != 0)
    return std::nullopt;
  PngKeys keys;
  const std::uint32_t width = BigEndian32(head + 16), height = BigEndian32(head + 20);
  if (width == 0 || height == 0 || width > 1u << 20 || height > 1u << 20)
    return std::nullopt;
  keys.width = int(width);
  keys.height = int(height);
  file.seekg(4, std::ios::cur);  // IHDR's CRC
  std::string data;
  for (int chunk = 0; chunk < MaxChunks; ++chunk) {
    unsigned char header[8];
    if (!file.read(reinterpret_cast<char*>(header), sizeof header))
      return std::nullopt;
    const std::uint32_t length = BigEndian32(header);
    const std::string type(reinterpret_cast<const char*>(header + 4), 4);
    if (type == "IDAT" || type == "IEND")
      break;
    if ((type != "tEXt" && type != "zTXt") || length > MaxTextChunk) {
      file.seekg(std::streamoff(length) + 4, std::ios::cur);
      continue;
    }
    data.resize(length);
    if (!file.read(data.data(), std::streamsize(length)))
      return std::nullopt;
    file.seekg(4, std::ios::cur);
    const std::size_t nul = data.find('\0');
    if (nul == std::string::npos)
      continue;
    std::string value = data.substr(nul + 1);
    if (type == "zTXt") {
      if (value.empty() || value[0] != 0)
        continue;  // an unknown compression method
      std::string inflated(MaxTextChunk, '\0');
      uLongf size = uLongf(inflated.size());
      if (::uncompress(reinterpret_cast<Bytef*>(inflated.data()), &size,
                       reinterpret_cast<const Bytef*>(value.data() + 1), uLong(value.size() - 1)) != Z_OK)
        continue;
      inflated.resize(size);
      value = std::move(inflated);
    }
    keys.texts[data.substr(0, nul)] = std::move(value);
  }
  return keys;
}

// True when the thumbnail's keys say it is of this file as it is now.
bool Matches(const PngKeys& keys, const std::string& uri, const files::Stamp& stamp)
{
  if (keys.Text("Thumb::URI") != uri)
    return false;
  if (Number(keys.Text("Thumb::MTime")) != std::optional(static_cast<long long>(ThumbnailMTime(stamp))))
    return false;
  // Optional in the standard; when given it must agree too.
  const std::string size = keys.Text("Thumb::Size");
  return size.empty() || Number(size) == std::optional(static_cast<long long>(stamp.size));
}

}  // namespace

std::string_view ThumbnailMimeType(PLPictureFormat format)
{
  switch (format) {
  case PLPictureFormat::Jpeg:
    return "image/jpeg";
  case PLPictureFormat::Png:
    return "image/png";
  case PLPictureFormat::Gif:
    return "image/gif";
  case PLPictureFormat::Tiff:
    return "image/tiff";
  case PLPictureFormat::Eps:
    return "image/x-eps";
  case PLPictureFormat::Psd:
    return "image/vnd.adobe.photoshop";
  case PLPictureFormat::Bmp:
    return "image/bmp";
  case PLPictureFormat::Pcx:
    return "image/vnd.zbrush.pcx";
  case PLPictureFormat::Pnm:
    return "image/x-portable-anymap";
  case PLPictureFormat::Pict:
    return "image/x-pict";
  case PLPictureFormat::Tga:
    return "image/x-tga";
  case PLPictureFormat::Webp:
    return "image/webp";
  case PLPictureFormat::Heif:
    return "image/heif";
  case PLPictureFormat::Avif:
    return "image/avif";
  case PLPictureFormat::Jxl:
    return "image/jxl";
  case PLPictureFormat::Raw:
    // The sniffing tells a raw from other pictures, not one camera's from
    // another's: the type every camera raw type derives from.
    return "image/x-dcraw";
  default:
    // Unknown and the metafiles, which are never thumbnailed.
    return {};
  }
}

PLPictureFormat SniffFileFormat(const std::string& path)
{
  // Enough for every format's test, PICT's header after its 512-byte
  // preamble included.
  constexpr std::size_t HeadBytes = 4096;
  const std::vector<std::uint8_t> head = files::ReadHead(path, HeadBytes);
  return head.empty() ? PLPictureFormat::Unknown : PLSniffFormat(head.data(), head.size());
}

int ThumbnailFlavourSize(ThumbnailFlavour flavour)
{
  return flavour == ThumbnailFlavour::Large ? 256 : 128;
}

std::string ThumbnailUri(const std::string& path)
{
  return QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path))).toEncoded().toStdString();
}

std::string ThumbnailFileName(const std::string& uri)
{
  return QCryptographicHash::hash(QByteArray::fromStdString(uri), QCryptographicHash::Md5).toHex().toStdString() +
         ".png";
}

std::int64_t ThumbnailMTime(const files::Stamp& stamp)
{
  // Whole seconds towards the past, as stat's tv_sec gives them.
  constexpr std::int64_t second = 1'000'000'000;
  return stamp.modifiedNs >= 0 ? stamp.modifiedNs / second : -((-stamp.modifiedNs + second - 1) / second);
}

std::optional<PictureHeader> ReadPictureHeader(const std::string& path)
{
  QImageReader reader(QFile::decodeName(QByteArray::fromStdString(path)));
  reader.setDecideFormatFromContent(true);
  QSize size = reader.size();
  if (!size.isValid())
    return std::nullopt;
  // The stored size, which our decoders turn upright.
  if (reader.transformation() & QImageIOHandler::TransformationRotate90)
    size.transpose();
  int depth = 32;
  switch (reader.imageFormat()) {
  case QImage::Format_Mono:
  case QImage::Format_MonoLSB:
    depth = 1;
    break;
  case QImage::Format_Indexed8:
  case QImage::Format_Grayscale8:
    depth = 8;
    break;
  default:
    break;
  }
  return PictureHeader{{size.width(), size.height()}, depth};
}

ThumbnailCache::ThumbnailCache(std::string folder) : m_Folder(std::move(folder))
{
  if (!m_Folder.empty() && m_Folder.back() != '/')
    m_Folder += '/';
}

std::string ThumbnailCache::PathFor(const std::string& picture, ThumbnailFlavour flavour) const
{
  return m_Folder + (flavour == ThumbnailFlavour::Large ? "large/" : "normal/") +
         ThumbnailFileName(ThumbnailUri(picture));
}

std::string ThumbnailCache::FailurePathFor(const std::string& picture) const
{
  return m_Folder + FailureFolder + ThumbnailFileName(ThumbnailUri(picture));
}

std::optional<ThumbnailCache::Entry> ThumbnailCache::Find(const std::string& picture, ThumbnailFlavour flavour,
                                                          const files::Stamp& stamp, bool pixels) const
{
  const std::string file = PathFor(picture, flavour);
  const std::optional<PngKeys> keys = ReadPngKeys(file);
  const int most = ThumbnailFlavourSize(flavour);
  // A thumbnail larger than its folder's size is not one the standard allows.
  if (!keys || keys->width > most || keys->height > most || !Matches(*keys, ThumbnailUri(picture), stamp))
    return std::nullopt;
  Entry entry;
  const auto width = Number(keys->Text("Thumb::Image::Width"));
  const auto height = Number(keys->Text("Thumb::Image::Height"));
  if (width && height && *width > 0 && *height > 0 && *width <= INT32_MAX && *height <= INT32_MAX)
    entry.pictureSize = {int(*width), int(*height)};
  if (const auto depth = Number(keys->Text(ThumbnailDepthKey)); depth && (*depth == 1 || *depth == 8 || *depth == 32))
    entry.depth = int(*depth);
  entry.mimeType = keys->Text("Thumb::Mimetype");
  // Seconds, whole as the standard has them; other programs write fractions.
  const std::string length = keys->Text("Thumb::Movie::Length");
  if (const auto whole = Number(length.substr(0, length.find('.'))); whole && *whole >= 0)
    entry.movieLength = *whole;
  if (pixels) {
    QImageReader reader(QFile::decodeName(QByteArray::fromStdString(file)), "png");
    // Stored upright, as the standard has it: nothing to turn.
    reader.setAutoTransform(false);
    if (!reader.read(&entry.image) || entry.image.size() != QSize(keys->width, keys->height))
      return std::nullopt;
  }
  return entry;
}

bool ThumbnailCache::Store(const std::string& picture, ThumbnailFlavour flavour, const files::Stamp& stamp,
                           const QImage& thumbnail, PLSize pictureSize, int depth, std::string_view mimeType,
                           std::int64_t movieLength) const
{
  const std::string folder = m_Folder + (flavour == ThumbnailFlavour::Large ? "large/" : "normal/");
  const std::string uri = ThumbnailUri(picture);
  return Write(folder, ThumbnailFileName(uri), thumbnail, uri, stamp, pictureSize, depth, mimeType, movieLength);
}

bool ThumbnailCache::Failed(const std::string& picture, const files::Stamp& stamp) const
{
  const std::optional<PngKeys> keys = ReadPngKeys(FailurePathFor(picture));
  return keys && Matches(*keys, ThumbnailUri(picture), stamp);
}

bool ThumbnailCache::StoreFailure(const std::string& picture, const files::Stamp& stamp) const
{
  const std::string uri = ThumbnailUri(picture);
  // The standard's failure record: an empty picture with the keys.
  QImage blank(1, 1, QImage::Format_ARGB32);
  blank.fill(Qt::transparent);
  return Write(m_Folder + FailureFolder, ThumbnailFileName(uri), blank, uri, stamp, {}, 0, {}, -1);
}

bool ThumbnailCache::Write(const std::string& folder, const std::string& file, const QImage& image,
                           const std::string& uri, const files::Stamp& stamp, PLSize pictureSize, int depth,
                           std::string_view mimeType, std::int64_t movieLength) const
{
  std::vector<PngText> texts{{"Thumb::URI", uri},
                             {"Thumb::MTime", std::to_string(ThumbnailMTime(stamp))},
                             {"Thumb::Size", std::to_string(stamp.size)},
                             {"Software", "Fotavo"}};
  if (pictureSize.width > 0 && pictureSize.height > 0) {
    texts.push_back({"Thumb::Image::Width", std::to_string(pictureSize.width)});
    texts.push_back({"Thumb::Image::Height", std::to_string(pictureSize.height)});
  }
  if (depth > 0)
    texts.push_back({ThumbnailDepthKey, std::to_string(depth)});
  if (!mimeType.empty())
    texts.push_back({"Thumb::Mimetype", std::string(mimeType)});
  if (movieLength >= 0)
    texts.push_back({"Thumb::Movie::Length", std::to_string(movieLength)});
  std::vector<png_text> chunks(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
    chunks[i].key = texts[i].key.data();
    chunks[i].text = texts[i].value.data();
    chunks[i].text_length = texts[i].value.size();
  }
  const QImage pixels = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  PngSink sink;
  if (pixels.isNull() || !EncodePng(&pixels, chunks.data(), int(chunks.size()), &sink))
    return false;

  MakeFolders(folder);
  // A name of its own for every writer, so that two writing the same
  // thumbnail never write into one file; the rename picks one whole. Through
  // our file layer, so that a full disk can be made to happen.
  const std::string target = folder + file;
  const std::string temporary = files::UniqueSibling(target);
  files::Handle out = files::CreateNew(temporary, 0600);
  if (!out.IsOpen())
    return false;
  const bool written = files::WriteAt(out, sink.bytes.data(), sink.bytes.size(), 0);
  // A late write error (a full disk on a network mount) shows only here.
  const bool closed = ::close(out.Release()) == 0;
  if (!written || !closed || !files::Rename(temporary, target)) {
    files::Remove(temporary);
    return false;
  }
  return true;
}
