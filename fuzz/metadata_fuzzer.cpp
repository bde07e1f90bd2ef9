// libFuzzer target: any bytes as a picture's file, or, when they begin as
// an XMP packet does, as its sidecar beside an empty picture, through the
// metadata reader (Exiv2 and ours on top of it). A damaged or hostile file
// may cost its own metadata, never more: the reader returns or throws the
// program's Exception, the orientation stays 1 to 8 and a rating 0 to 5 or
// the rejection mark -1; anything else escaping aborts the run.
#include "metadata/PhotoMetadata.h"
#include "platform/Exception.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

const std::string& Folder()
{
  // Kept to the very end, for the clean-up at exit to name it.
  static const std::string* const folder = [] {
    std::string pattern = "/tmp/fotavo-metadata-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data()))
      std::abort();
    std::atexit([] { std::filesystem::remove_all(Folder()); });
    return new std::string(pattern);
  }();
  return *folder;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string picture = Folder() + "/picture.jpg";
  const std::string sidecar = metadata::SidecarPathFor(picture);
  const std::string_view head(reinterpret_cast<const char*>(data), size < 10 ? size : 10);
  if (head.starts_with("<?xpacket") || head.starts_with("<x:xmpmeta")) {
    WriteFile(picture, nullptr, 0);
    WriteFile(sidecar, data, size);
  } else {
    std::remove(sidecar.c_str());
    WriteFile(picture, data, size);
  }
  try {
    const metadata::PhotoMetadata read = metadata::ReadMetadata(picture);
    if (read.orientation < 1 || read.orientation > 8)
      __builtin_trap();
    if (read.rating && (*read.rating < -1 || *read.rating > 5))
      __builtin_trap();
  } catch (const Exception&) {
    // The picture's own message: the file could not be read.
  }
  return 0;
}
