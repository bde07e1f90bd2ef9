#include "metadata/MetadataWrite.h"

#include "metadata/Exiv2Fields.h"
#include "metadata/PhotoMetadata.h"

#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/StringTable.h"

#include <exiv2/exiv2.hpp>
#include <exiv2/webpimage.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace metadata {

namespace {

[[noreturn]] void RaiseWriteError(const std::string& path, int error)
{
  std::string reason = error == ENOSPC ? LoadStr(StrDiskFull) : std::string(std::strerror(error));
  throw Exception(LoadStr(StrMetadataWriteFailed) + path + "\n" + reason);
}

std::string FolderOf(const std::string& path)
{
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The new content goes to a file of its own beside the target, on the disk
// before it takes the target's name, so that a crash or a failure at any
// point leaves either the old file or the new one, never a mix.
void ReplaceFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
  mode_t mode = 0644;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0)
    mode = info.st_mode & 07777;
  const std::string aside = files::UniqueSibling(path);
  {
    const files::Handle file = files::CreateNew(aside, mode);
    if (!file.IsOpen())
      RaiseWriteError(path, errno);
    if (!files::WriteAt(file, bytes.data(), bytes.size(), 0) || !files::Sync(file)) {
      const int error = errno;
      files::Remove(aside);
      RaiseWriteError(path, error);
    }
  }
  if (!files::Rename(aside, path)) {
    const int error = errno;
    files::Remove(aside);
    RaiseWriteError(path, error);
  }
  if (!files::SyncFolder(FolderOf(path)))
    RaiseWriteError(path, errno);
}

[[noreturn]] void RaiseNotSaved(const std::string& path)
{
  throw Exception(LoadStr(StrMetadataNotSaved) + path);
}

std::string Lower(std::string text)
{
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

std::string ExtensionOf(const std::string& path)
{
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return {};
  return Lower(path.substr(dot + 1));
}

void WriteSidecar(const std::string& picture, const MetadataEdit& edit)
{
  const std::string sidecar = SidecarPathFor(picture);
  // What the existing sidecar holds is kept; photo.xmp seeds a new
  // photo.jpg.xmp and stays as it is, for the program that wrote it.
  const std::string existing = ExistingSidecarFor(picture);
  Exiv2::XmpData xmp;
  if (!existing.empty()) {
    const std::vector<std::uint8_t> bytes = ReadWhole(existing);
    if (Exiv2::XmpParser::decode(xmp, std::string(bytes.begin(), bytes.end())) != 0)
      throw Exception(LoadStr(StrMetadataReadFailed) + existing);
  }
  Exiv2::ExifData exif;
  Exiv2::IptcData iptc;
  ApplyEdit(edit, exif, iptc, xmp, false);
  std::string packet;
  if (Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat) != 0)
    throw Exception(LoadStr(StrMetadataWriteFailed) + sidecar);
  ReplaceFile(sidecar, std::vector<std::uint8_t>(packet.begin(), packet.end()));
  const std::optional<Fields> stated = SidecarFields(sidecar);
  if (!stated || !StatesEdit(*stated, edit))
    RaiseNotSaved(sidecar);
}

void WriteIntoPicture(const std::string& picture, const MetadataEdit& edit)
{
  if (!PictureWritable(picture))
    throw Exception(LoadStr(StrMetadataFormatNotWritable) + picture);
  const std::vector<std::uint8_t> original = ReadWhole(picture);
  std::vector<std::uint8_t> changed;
  try {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(original.data(), long(original.size()));
    image->readMetadata();
    Exiv2::ExifData exif = image->exifData();
    Exiv2::IptcData iptc = image->iptcData();
    Exiv2::XmpData xmp = image->xmpData();
    ApplyEdit(edit, exif, iptc, xmp, true);
    image->setExifData(exif);
    image->setIptcData(iptc);
    image->setXmpData(xmp);
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    changed.resize(std::size_t(io.size()));
    io.seek(0, Exiv2::BasicIo::beg);
    if (io.read(changed.data(), long(changed.size())) != long(changed.size()))
      throw Exception(LoadStr(StrMetadataWriteFailed) + picture);
  } catch (const Exiv2::AnyError& error) {
    throw Exception(LoadStr(StrMetadataWriteFailed) + picture + "\n" + error.what());
  }
  ReplaceFile(picture, changed);
  Fields stated;
  try {
    stated = PictureFields(picture);
  } catch (const Exception&) {
    RaiseNotSaved(picture);
  }
  if (!StatesEdit(stated, edit))
    RaiseNotSaved(picture);
}

// The edit's fields that an existing sidecar states, and so would hide
// from a reader of the picture.
MetadataEdit StatedBySidecar(const std::string& picture, const MetadataEdit& edit)
{
  MetadataEdit hidden;
  const std::string existing = ExistingSidecarFor(picture);
  if (existing.empty())
    return hidden;
  const std::optional<Fields> stated = SidecarFields(existing);
  if (!stated)
    return hidden;
  if (edit.caption && stated->caption)
    hidden.caption = edit.caption;
  if (edit.title && stated->title)
    hidden.title = edit.title;
  if (edit.rating && stated->rating)
    hidden.rating = edit.rating;
  if (edit.keywords && stated->keywords)
    hidden.keywords = edit.keywords;
  if (edit.orientation && stated->orientation)
    hidden.orientation = edit.orientation;
  return hidden;
}

// TIFF's orientations as the matrices that take stored co-ordinates (x to
// the right, y down) to upright ones.
using Matrix = std::array<int, 4>;
constexpr std::array<Matrix, 8> OrientationMatrices = {{
  {1, 0, 0, 1},    // 1 as stored
  {-1, 0, 0, 1},   // 2 mirrored left to right
  {-1, 0, 0, -1},  // 3 half a turn
  {1, 0, 0, -1},   // 4 mirrored top to bottom
  {0, 1, 1, 0},    // 5 about the main diagonal
  {0, -1, 1, 0},   // 6 a quarter clockwise
  {0, -1, -1, 0},  // 7 about the other diagonal
  {0, 1, -1, 0},   // 8 a quarter anticlockwise
}};

Matrix MatrixOf(int orientation)
{
  return OrientationMatrices[std::size_t(orientation >= 1 && orientation <= 8 ? orientation - 1 : 0)];
}

Matrix Product(const Matrix& a, const Matrix& b)
{
  return {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2], a[2] * b[1] + a[3] * b[3]};
}

int OrientationOf(const Matrix& matrix)
{
  for (std::size_t i = 0; i < OrientationMatrices.size(); ++i)
    if (OrientationMatrices[i] == matrix)
      return int(i) + 1;
  return 1;
}

}  // namespace

bool PictureWritable(const std::string& picture)
{
  // By name as well as by content: Exiv2 takes many camera raws for TIFFs,
  // and a raw is never rewritten.
  static constexpr std::array<const char*, 6> Writable = {"jpg", "jpeg", "png", "tif", "tiff", "webp"};
  const std::string extension = ExtensionOf(picture);
  if (std::find(Writable.begin(), Writable.end(), extension) == Writable.end())
    return false;
  EnsureExiv2();
  try {
    const int type = Exiv2::ImageFactory::getType(picture);
    return type == Exiv2::ImageType::jpeg || type == Exiv2::ImageType::png || type == Exiv2::ImageType::tiff ||
           type == Exiv2::ImageType::webp;
  } catch (const Exiv2::AnyError&) {
    return false;
  }
}

void WriteMetadata(const std::string& picture, const MetadataEdit& edit, WriteTarget target)
{
  EnsureExiv2();
  if (edit.Empty())
    return;
  // A sidecar without its picture would be found by nobody.
  if (const int error = files::LookUp(picture); error != 0)
    RaiseWriteError(picture, error);
  if (target == WriteTarget::Sidecar) {
    WriteSidecar(picture, edit);
    return;
  }
  const MetadataEdit hidden = StatedBySidecar(picture, edit);
  WriteIntoPicture(picture, edit);
  if (!hidden.Empty())
    WriteSidecar(picture, hidden);
}

int Turned(int orientation, Turn turn)
{
  return OrientationOf(Product(MatrixOf(turn == Turn::Right ? 6 : 8), MatrixOf(orientation)));
}

int OrientationBetween(int applied, int wanted)
{
  // Orientation matrices are orthogonal: the inverse is the transpose.
  const Matrix a = MatrixOf(applied);
  return OrientationOf(Product(MatrixOf(wanted), Matrix{a[0], a[2], a[1], a[3]}));
}

int Rotate(const std::string& picture, Turn turn)
{
  const int turned = Turned(EffectiveOrientation(picture), turn);
  MetadataEdit edit;
  edit.orientation = turned;
  WriteMetadata(picture, edit, PictureWritable(picture) ? WriteTarget::Picture : WriteTarget::Sidecar);
  return turned;
}

}  // namespace metadata
