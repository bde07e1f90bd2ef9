/*
 * Merges what a picture says about itself with what its XMP sidecar says. ReadMetadata takes the
 * picture's fields, lets each field the sidecar states replace them, and only then turns the gaps
 * into plain defaults, so that "not stated" stays distinct from "stated but empty" until the merge
 * is done. The orientation functions answer for that single field by the same precedence. Each
 * function that reads metadata calls EnsureExiv2 before it touches a file.
 */
#include "metadata/PhotoMetadata.h"

#include "metadata/Exiv2Fields.h"
#include "metadata/MetadataWrite.h"

#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/StringTable.h"

#include <exiv2/exiv2.hpp>

#include <mutex>

namespace metadata {

namespace {

void LockXmpToolkit(void* data, bool lock)
{
  auto* mutex = static_cast<std::mutex*>(data);
  if (lock)
    mutex->lock();
  else
    mutex->unlock();
}

// A dot before the last slash belongs to a folder: "/a.b/photo" comes back unchanged,
// "/a.b/photo.jpg" as "/a.b/photo".
std::string WithoutExtension(const std::string& path)
{
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return path;
  return path.substr(0, dot);
}

// Field by field, what the sidecar states replaces what the picture does.
template <typename T>
void Prefer(std::optional<T>& field, const std::optional<T>& winner)
{
  if (winner)
    field = winner;
}

}  // namespace

void EnsureExiv2()
{
  static std::once_flag once;
  // Threads that arrive during the first setup wait here until it has finished, so none of them
  // parses XMP before the lock is installed.
  std::call_once(once, [] {
    // Exiv2 would print its warnings about odd files on the console.
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    // Left alive for the process's life: a worker may still parse XMP while
    // the static objects go.
    static auto* toolkitLock = new std::mutex;
    Exiv2::XmpParser::initialize(LockXmpToolkit, toolkitLock);
  });
}

std::string SidecarPathFor(const std::string& picture)
{
  return picture + ".xmp";
}

std::string ExistingSidecarFor(const std::string& picture)
{
  // For a picture that is itself called "photo.xmp" the second candidate is the same path; the
  // comparison keeps a file from being its own sidecar.
  for (const std::string& candidate : {SidecarPathFor(picture), WithoutExtension(picture) + ".xmp"})
    if (candidate != picture && files::Exists(candidate))
      return candidate;
  return {};
}

PhotoMetadata ReadMetadata(const std::string& picture)
{
  EnsureExiv2();
  Fields fields = PictureFields(picture);
  const std::string sidecar = ExistingSidecarFor(picture);
  if (!sidecar.empty()) {
    if (const std::optional<Fields> stated = SidecarFields(sidecar)) {
      Prefer(fields.caption, stated->caption);
      Prefer(fields.title, stated->title);
      Prefer(fields.rating, stated->rating);
      Prefer(fields.keywords, stated->keywords);
      Prefer(fields.hierarchicalKeywords, stated->hierarchicalKeywords);
      Prefer(fields.taken, stated->taken);
      Prefer(fields.camera, stated->camera);
      Prefer(fields.lens, stated->lens);
      Prefer(fields.gps, stated->gps);
      Prefer(fields.orientation, stated->orientation);
    }
  }
  PhotoMetadata result;
  result.caption = fields.caption.value_or("");
  result.title = fields.title.value_or("");
  result.rating = fields.rating;
  result.keywords = fields.keywords.value_or(std::vector<std::string>{});
  result.hierarchicalKeywords = fields.hierarchicalKeywords.value_or(std::vector<std::string>{});
  result.taken = fields.taken.value_or("");
  result.camera = fields.camera.value_or("");
  result.lens = fields.lens.value_or("");
  result.gps = fields.gps;
  // 1 is TIFF's upright orientation. Rating and gps stay optional instead, as no number could
  // stand for "not stated" there.
  result.orientation = fields.orientation.value_or(1);
  result.sidecar = sidecar;
  return result;
}

int EffectiveOrientation(const std::string& picture)
{
  EnsureExiv2();
  const std::string sidecar = ExistingSidecarFor(picture);
  // A sidecar that states no orientation falls through to the picture's own; one that does spares
  // opening the picture.
  if (!sidecar.empty())
    if (const std::optional<Fields> stated = SidecarFields(sidecar); stated && stated->orientation)
      return *stated->orientation;
  return PictureOrientation(picture);
}

int PictureOrientation(const std::string& picture)
{
  EnsureExiv2();
  return PictureFields(picture).orientation.value_or(1);
}

}  // namespace metadata
