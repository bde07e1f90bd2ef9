// Every damaged catalogue the tests know, through what a start does with
// it: refused as damaged, never written, its changes refused, kept aside,
// the newest sound backup offered and put in its place. And every oddity
// the catalogue's rules allow, which opens, takes changes and opens again.
#include "catalogue/Albumdb.h"
#include "catalogue/CatalogueRestore.h"
#include "platform/Exception.h"
#include "platform/StringTable.h"

#include "common/catalogue_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace damaged_catalogues_test {

using namespace catalogue_fixture;
namespace fs = std::filesystem;

namespace {

// Turns a throw into its text so that one comparison covers both outcomes: a refusal is matched
// against its message, and success against the fixed string returned when nothing is thrown.
std::string MessageOf(const std::function<void()>& action)
{
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no exception)";
}

}  // namespace

TEST(DamagedCatalogues, EachIsKeptAsideAndTheNewestSoundBackupPutInItsPlace)
{
  // Serves twice: each damage is applied to a copy of it, and it is itself the oldest backup on
  // the shelf. Its contents differ from backedUp, so a restore from the wrong backup would show.
  const Bytes sound = LivedInCatalogue();
  const std::vector<Album> backedUp = {{"Backed up", {"/b/1.jpg", "/b/2.jpg", "/b/3.jpg"}}, {"Second", {}}};
  Bytes backup;
  {
    TempFolder scratch;
    backup = MakeCatalogue(scratch.Path(), backedUp);
  }
  const BackupTime older{2024, 5, 1, 9, 0, 0}, sound1{2024, 5, 2, 9, 0, 0}, newest{2024, 5, 3, 9, 0, 0};
  const BackupTime now{2024, 5, 3, 10, 0, 0};

  for (const Damage& damage : DamagedSet()) {
    SCOPED_TRACE(damage.what);
    // A new folder for each damage, so no backup or kept-aside file of the previous case can
    // satisfy the checks.
    TempFolder folder;
    const std::string shelf = BackupFolder(folder.Path().string());
    fs::create_directory(shelf);
    WriteFile(shelf + BackupFileName(older), sound);
    WriteFile(shelf + BackupFileName(sound1), backup);
    // The newest backup is damaged in the same way: never offered.
    Bytes damaged = sound;
    damage.apply(damaged);
    WriteFile(shelf + BackupFileName(newest), damaged);
    WriteFile(folder.Path() / "album.db", damaged);

    AlbumDB db(folder.Path().string());
    // Caught by hand because the fault and the message are both examined; EXPECT_THROW would only
    // confirm the type.
    try {
      db.OpenCatalogue();
      ADD_FAILURE() << "opened";
    } catch (const CatalogueDamaged& error) {
      EXPECT_EQ(error.Fault(), damage.fault);
      EXPECT_EQ(error.what(), LoadStr(StrCatalogueDamaged)) << "the message of a damaged catalogue, unchanged";
    }
    // The refused open leaves db usable as an object, but it must turn down changes until a
    // restore succeeds.
    EXPECT_EQ(MessageOf([&] { db.AddAlbum("new"); }), LoadStr(StrChangesRefusedDamaged));
    EXPECT_EQ(MessageOf([&] { db.DropAlbum("Alpha"); }), LoadStr(StrChangesRefusedDamaged));

    const DamagedCatalogue found = KeepDamagedCatalogue(db, now);
    EXPECT_EQ(found.keptAs, folder.Path().string() + "/album.db.damaged-2024-05-03-100000");
    EXPECT_EQ(ReadFile(found.keptAs), damaged);
    EXPECT_EQ(ReadFile(folder.Path() / "album.db"), damaged) << "never written over";
    // The lines below dereference the offer, so a missing one ends the whole test, remaining
    // damages included.
    ASSERT_TRUE(found.offer);
    EXPECT_EQ(found.offer->path, shelf + BackupFileName(sound1));
    // Two albums, with 3 + 0 pictures, as backedUp lists them.
    EXPECT_EQ(found.offer->check.albums, 2);
    EXPECT_EQ(found.offer->check.pictures, 3);

    // The same db goes from refusing changes to accepting them, without being constructed again.
    RestoreBackup(db, found.offer->path, now);
    EXPECT_EQ(ContentsOf(db), backedUp);
    db.AddAlbum("after", {"/after.jpg"});
    // The kept file may be a hard link to the old album.db, so this also shows that neither the
    // restore nor the added album wrote into that file's bytes.
    EXPECT_EQ(ReadFile(found.keptAs), damaged);
    std::vector<Album> expected = backedUp;
    expected.push_back({"after", {"/after.jpg"}});
    EXPECT_EQ(ContentsOfFile(ReadFile(folder.Path() / "album.db")), expected);
  }
}

TEST(DamagedCatalogues, WithoutASoundBackupNoneIsOfferedAndTheFileIsLeftAlone)
{
  Bytes damaged = LivedInCatalogue();
  // Offset 20 holds the directory's capacity; a catalogue with no slots is refused on opening.
  PutLe32(damaged, 20, 0);
  TempFolder folder;
  WriteFile(folder.Path() / "album.db", damaged);
  AlbumDB db(folder.Path().string());
  EXPECT_THROW(db.OpenCatalogue(), CatalogueDamaged);
  // No backup folder was made here, yet the damaged file is still kept aside.
  const DamagedCatalogue found = KeepDamagedCatalogue(db, {2024, 5, 3, 10, 0, 0});
  EXPECT_FALSE(found.offer);
  EXPECT_EQ(ReadFile(found.keptAs), damaged);
  EXPECT_EQ(ReadFile(folder.Path() / "album.db"), damaged);
}

TEST(SoundCatalogues, AreNeverTakenForDamagedAndTakeChanges)
{
  const Bytes lived = LivedInCatalogue();
  for (const Oddity& oddity : SoundSet()) {
    SCOPED_TRACE(oddity.what);
    // A fresh copy each time, since apply edits in place and oddities must not add up.
    Bytes bytes = lived;
    oddity.apply(bytes);
    std::vector<Album> expected = LivedInContents();
    oddity.contents(expected);

    TempFolder folder;
    WriteFile(folder.Path() / "album.db", bytes);
    {
      AlbumDB db(folder.Path().string());
      ASSERT_EQ(MessageOf([&] { db.OpenCatalogue(); }), "(no exception)");
      EXPECT_EQ(ContentsOf(db), expected);
      db.AddAlbum("Added", {"/added.jpg"});
      db.AppendPictures("旅行", {"/photos/旅行/颐和园.jpg"});
      // Names come from expected rather than literals because an oddity may have changed them, as
      // the one that renames Beta does.
      db.DeletePicture(expected[0].name.c_str(), expected[0].pictures.at(0).c_str());
      db.RenameAlbum(expected[3].name.c_str(), "Renamed");
    }
    // These indexes count the albums before "Added" is inserted, so the insertion has to come
    // last: it shifts Beta from 3 to 4.
    expected[1].pictures.push_back("/photos/旅行/颐和园.jpg");
    expected[0].pictures.erase(expected[0].pictures.begin());
    expected[3].name = "Renamed";
    // The new album takes the dropped album's slot, the lowest free one.
    expected.insert(expected.begin() + 1, {"Added", {"/added.jpg"}});
    // db is closed by now, and the bytes are opened afresh, so the changed file has to pass the
    // check on opening again.
    EXPECT_EQ(ContentsOfFile(ReadFile(folder.Path() / "album.db")), expected);
    for (const auto& entry : fs::directory_iterator(folder.Path()))
      EXPECT_FALSE(entry.path().filename().string().starts_with("album.db.damaged")) << entry.path();
  }
}

}  // namespace damaged_catalogues_test
