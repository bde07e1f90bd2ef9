// libFuzzer target: any bytes as album.db. The check of the bytes never
// reads past them nor allocates by the figures they hold; its outline is
// never stricter than the whole check and counts alike; and opening the
// bytes as the catalogue agrees with it: what the check calls sound opens,
// reads back every album it counted with every picture, takes a change and
// is still sound afterwards; what it refuses is refused. Nothing crashes and
// no exception escapes but the catalogue's own messages.
#include "catalogue/Albumdb.h"
#include "catalogue/CatalogueCheck.h"
#include "platform/Exception.h"
#include "platform/Files.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

// One folder for the run, emptied after each input and removed at the end
// (by a handler that outlives every static object).
const std::string& Folder()
{
  static const std::string* const folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "fotavo-catalogue-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
      __builtin_trap();
    const auto* made = new std::string(pattern + "/");
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(Folder(), ignored);
    });
    return made;
  }();
  return *folder;
}

void Empty(const std::string& folder)
{
  for (const std::string& name : files::FolderNames(folder))
    if (name != "album.lock")
      std::filesystem::remove_all(folder + name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const CatalogueCheck whole = CheckCatalogue(data, size, CheckDepth::Whole);
  const CatalogueCheck outline = CheckCatalogue(data, size, CheckDepth::Outline);
  if (whole.Sound() && !outline.Sound())
    __builtin_trap();
  if (outline.Sound() && (outline.albums < 0 || outline.pictures < 0))
    __builtin_trap();
  if (whole.Sound() && (whole.albums != outline.albums || whole.pictures != outline.pictures))
    __builtin_trap();

  const std::string& folder = Folder();
  {
    const files::Handle file = files::Create(folder + "album.db");
    if (!file.IsOpen() || !files::WriteAt(file, data, size, 0))
      __builtin_trap();
  }
  {
    AlbumDB db(folder);
    bool opened = false;
    try {
      db.OpenCatalogue();
      opened = true;
    } catch (const Exception&) {
    }
    if (opened != whole.Sound())
      __builtin_trap();
    if (opened) {
      std::vector<std::string> names;
      db.ListAlbums([&](const char* name) { names.emplace_back(name); });
      std::int64_t pictures = 0;
      for (const std::string& name : names)
        pictures += std::int64_t(db.Pictures(name.c_str()).size());
      if (int(names.size()) != whole.albums || pictures != whole.pictures)
        __builtin_trap();

      // A change keeps the catalogue sound: a picture for an album, or a
      // first album under a name none has.
      try {
        if (!names.empty())
          db.AppendPictures(names.front().c_str(), {"/fuzz/picture.jpg"});
        else
          db.AddAlbum("fuzz", {"/fuzz/picture.jpg"});
      } catch (const Exception&) {
        // A write the file's size limit refuses: the file stays as it was.
      }
      const CatalogueCheck after = CheckCatalogueFile(folder + "album.db");
      if (!after.Sound())
        __builtin_trap();
    }
  }
  Empty(folder);
  return 0;
}
