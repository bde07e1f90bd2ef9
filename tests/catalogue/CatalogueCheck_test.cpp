#include "catalogue/CatalogueCheck.h"

#include "catalogue/Albumdb.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/StringTable.h"

#include "common/catalogue_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace CatalogueCheck_test {

using namespace catalogue_fixture;
namespace fs = std::filesystem;

namespace {

// The check of the file on disk, through a handle, as opening makes it.
CatalogueCheck CheckOnDisk(const Bytes& bytes, CheckDepth depth = CheckDepth::Whole)
{
  TempFolder folder;
  WriteFile(folder.Path() / "album.db", bytes);
  return CheckCatalogueFile((folder.Path() / "album.db").string(), depth);
}

}  // namespace

TEST(CatalogueCheck, TheLivedInCatalogueIsWhatItsFixtureSays)
{
  const Bytes bytes = LivedInCatalogue();
  EXPECT_EQ(ContentsOfFile(bytes), LivedInContents());
  const CatalogueCheck check = CheckCatalogue(bytes.data(), bytes.size());
  EXPECT_TRUE(check.Sound()) << FaultName(check.fault);
  EXPECT_EQ(check.albums, 4);
  EXPECT_EQ(check.pictures, 5);
}

// Each damage is named, with the slot it lies in, alike from a file and
// from memory.
TEST(CatalogueCheck, EveryDamageIsFoundAndNamed)
{
  const Bytes sound = LivedInCatalogue();
  for (const Damage& damage : DamagedSet()) {
    SCOPED_TRACE(damage.what);
    Bytes bytes = sound;
    damage.apply(bytes);
    const CatalogueCheck inMemory = CheckCatalogue(bytes.data(), bytes.size());
    EXPECT_EQ(FaultName(inMemory.fault), std::string(FaultName(damage.fault)));
    const CatalogueCheck onDisk = CheckOnDisk(bytes);
    EXPECT_EQ(onDisk.fault, inMemory.fault);
    EXPECT_EQ(onDisk.slot, inMemory.slot);
    const bool albums = damage.fault >= CatalogueFault::NameNotEnded && damage.fault <= CatalogueFault::SameAlbumName;
    EXPECT_EQ(inMemory.slot >= 0, albums) << "slot " << inMemory.slot;
  }
}

TEST(CatalogueCheck, WhatTheRulesAllowIsSound)
{
  const Bytes sound = LivedInCatalogue();
  for (const Oddity& oddity : SoundSet()) {
    SCOPED_TRACE(oddity.what);
    Bytes bytes = sound;
    oddity.apply(bytes);
    std::vector<Album> expected = LivedInContents();
    oddity.contents(expected);
    std::int64_t pictures = 0;
    for (const Album& album : expected)
      pictures += std::int64_t(album.pictures.size());

    for (const CatalogueCheck& check : {CheckCatalogue(bytes.data(), bytes.size()), CheckOnDisk(bytes)}) {
      EXPECT_TRUE(check.Sound()) << FaultName(check.fault) << " in slot " << check.slot;
      EXPECT_EQ(check.albums, int(expected.size()));
      EXPECT_EQ(check.pictures, pictures);
    }
  }
}

// The outline leaves the picture entries unread: a path without its NUL
// passes it, and only it.
TEST(CatalogueCheck, TheOutlineReadsNoPictureEntry)
{
  Bytes bytes = LivedInCatalogue();
  std::fill_n(bytes.begin() + std::ptrdiff_t(EntryOf(bytes, "旅行", 1)), 260, 'p');
  EXPECT_EQ(CheckOnDisk(bytes, CheckDepth::Whole).fault, CatalogueFault::PathNotEnded);
  const CatalogueCheck outline = CheckOnDisk(bytes, CheckDepth::Outline);
  EXPECT_TRUE(outline.Sound());
  EXPECT_EQ(outline.albums, 4);
  EXPECT_EQ(outline.pictures, 5);

  TempFolder folder;
  WriteFile(folder.Path() / "album.db", bytes);
  const files::Handle file = files::OpenForReading((folder.Path() / "album.db").string());
  files::Recorder() = {.on = true};
  EXPECT_TRUE(CheckCatalogue(file, CheckDepth::Outline).Sound());
  const std::uint64_t outlineBytes = files::Recorder().bytesRead;
  files::Recorder() = {};
  // The header, eight slots and four album headers.
  EXPECT_EQ(outlineBytes, 24u + 8 * 260 + 4 * 516);
}

// A read that fails is no damage: the file may read well tomorrow. Opening
// says what failed and leaves the file alone.
TEST(CatalogueCheck, AFailedReadIsToldAsSuchNotAsDamage)
{
  const Bytes bytes = LivedInCatalogue();
  TempFolder folder;
  WriteFile(folder.Path() / "album.db", bytes);
  for (int reads = 0; reads < 4; ++reads) {
    SCOPED_TRACE(reads);
    const files::Handle file = files::OpenForReading((folder.Path() / "album.db").string());
    files::Faults().readsBeforeFailure = reads;
    const CatalogueCheck check = CheckCatalogue(file);
    files::Faults() = {};
    EXPECT_EQ(check.fault, CatalogueFault::Unreadable);
    EXPECT_EQ(check.error, EIO);
  }

  AlbumDB db(folder.Path().string());
  files::Faults().readsBeforeFailure = 2;
  std::string message;
  try {
    db.OpenCatalogue();
  } catch (const CatalogueDamaged&) {
    message = "damaged";
  } catch (const Exception& error) {
    message = error.what();
  }
  files::Faults() = {};
  EXPECT_EQ(message.rfind(LoadStr(StrOpenFailed), 0), 0u) << message;
  EXPECT_FALSE(db.IsOpen());
  EXPECT_EQ(ReadFile(folder.Path() / "album.db"), bytes);
}

// Figures no file can back are never allocated or read from: a directory
// of two billion slots in a file of a few bytes is refused at once.
TEST(CatalogueCheck, FiguresTheFileCannotBackAreNeverFollowed)
{
  Bytes bytes = LivedInCatalogue();
  PutLe32(bytes, 20, INT32_MAX);
  files::Recorder() = {.on = true};
  EXPECT_EQ(CheckOnDisk(bytes).fault, CatalogueFault::DirectoryOutside);
  EXPECT_EQ(files::Recorder().bytesRead, 24u);
  files::Recorder() = {};
}

}  // namespace CatalogueCheck_test
