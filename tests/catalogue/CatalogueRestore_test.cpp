#include "catalogue/CatalogueRestore.h"

#include "catalogue/Albumdb.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/StringTable.h"

#include "common/catalogue_fixture.h"
#include "common/power_cut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace CatalogueRestore_test {

using namespace catalogue_fixture;
namespace fs = std::filesystem;

namespace {

const BackupTime Now{2024, 5, 31, 12, 0, 0};
const BackupTime Older{2024, 5, 30, 8, 0, 0};
const BackupTime Newer{2024, 5, 31, 8, 0, 0};

std::string MessageOf(const std::function<void()>& action)
{
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no exception)";
}

class Restore : public ::testing::Test {
protected:
  void SetUp() override
  {
    files::Faults() = {};
    files::Recorder() = {};
    TempFolder scratch;
    older = MakeCatalogue(scratch.Path(), olderAlbums);
    newer = MakeCatalogue(scratch.Path(), newerAlbums);
    current = MakeCatalogue(folder.Path(), currentAlbums);
    ASSERT_TRUE(files::MakeFolder(Shelf()));
    WriteFile(Shelf() + BackupFileName(Older), older);
    WriteFile(Shelf() + BackupFileName(Newer), newer);
    db = std::make_unique<AlbumDB>(folder.Path().string());
  }
  void TearDown() override
  {
    files::Faults() = {};
    files::Recorder() = {};
  }

  std::string Shelf() const { return BackupFolder(folder.Path().string()); }
  std::string Catalogue() const { return (folder.Path() / "album.db").string(); }
  std::vector<std::string> Names(const std::string& where) const
  {
    std::vector<std::string> names = files::FolderNames(where);
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> DamagedKept() const
  {
    std::vector<std::string> names;
    for (const std::string& name : Names(folder.Path().string()))
      if (name.starts_with("album.db.damaged-"))
        names.push_back(name);
    return names;
  }

  const std::vector<Album> olderAlbums = {{"Old", {"/o/1.jpg"}}};
  const std::vector<Album> newerAlbums = {{"New", {"/n/1.jpg", "/n/2.jpg"}}, {"Newer", {}}};
  const std::vector<Album> currentAlbums = {{"Now", {"/c/1.jpg", "/c/2.jpg", "/c/3.jpg"}}};
  TempFolder folder;
  Bytes older, newer, current;
  std::unique_ptr<AlbumDB> db;
};

}  // namespace

TEST_F(Restore, TheCatalogueReplacedBecomesABackupFirst)
{
  db->OpenCatalogue();
  db->SelectAlbum("Now");
  RestoreBackup(*db, Shelf() + BackupFileName(Older), Now);

  EXPECT_EQ(ReadFile(Catalogue()), older);
  EXPECT_EQ(ContentsOf(*db), olderAlbums);
  EXPECT_STREQ(db->CurrentAlbumName(), "") << "no album is current in the catalogue put back";
  EXPECT_EQ(ReadFile(Shelf() + BackupFileName(Now)), current);
  EXPECT_EQ(ReadFile(Shelf() + BackupFileName(Older)), older);
  EXPECT_EQ(ReadFile(Shelf() + BackupFileName(Newer)), newer);
  EXPECT_EQ(Names(Shelf()).size(), 3u) << "nothing else left in the backups";
  EXPECT_TRUE(DamagedKept().empty());

  // The catalogue put back is the one in use: changed, and read back.
  db->AddAlbum("Added", {"/x.jpg"});
  db.reset();
  db = std::make_unique<AlbumDB>(folder.Path().string());
  db->OpenCatalogue();
  std::vector<Album> expected = olderAlbums;
  expected.push_back({"Added", {"/x.jpg"}});
  EXPECT_EQ(ContentsOf(*db), expected);
}

// A damaged catalogue is kept aside under one name however often it is
// opened, the newest sound backup offered, and the restore keeps no backup
// of what fails the check.
TEST_F(Restore, ADamagedCatalogueIsKeptAsideOnceAndTheNewestSoundBackupOffered)
{
  const struct {
    const char* what;
    std::function<void()> arm;
    bool linked;
  } cases[] = {
    {"linked", [] {}, true},
    {"copied where there are no links", [] { files::Faults().linkError = EPERM; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : DamagedKept())
      fs::remove(folder.Path() / name);
    Bytes damaged = current;
    PutLe32(damaged, BlockOf(damaged, "Now") + 512, 1000);
    WriteFile(Catalogue(), damaged);
    // The newest backup is damaged too: the one before it is offered.
    const BackupTime newest{2024, 5, 31, 11, 0, 0};
    WriteFile(Shelf() + BackupFileName(newest), Cut(older, older.size() - 100));

    for (int start = 0; start < 2; ++start) {
      db = std::make_unique<AlbumDB>(folder.Path().string());
      EXPECT_THROW(db->OpenCatalogue(), CatalogueDamaged);
      c.arm();
      const DamagedCatalogue found = KeepDamagedCatalogue(*db, Now);
      files::Faults() = {};
      EXPECT_EQ(found.keptAs, folder.Path().string() + "/album.db.damaged-2024-05-31-120000");
      EXPECT_TRUE(found.keepError.empty()) << found.keepError;
      EXPECT_EQ(ReadFile(found.keptAs), damaged);
      EXPECT_EQ(files::Stamp::Of(found.keptAs)->inode == files::Stamp::Of(Catalogue())->inode, c.linked);
      ASSERT_TRUE(found.offer);
      EXPECT_EQ(found.offer->path, Shelf() + BackupFileName(Newer));
      EXPECT_EQ(found.offer->time, Newer);
      EXPECT_EQ(found.offer->check.albums, 2);
      EXPECT_EQ(found.offer->check.pictures, 2);
      EXPECT_EQ(DamagedKept().size(), 1u) << "kept once, start " << start;
      EXPECT_EQ(ReadFile(Catalogue()), damaged) << "never written";
    }

    RestoreBackup(*db, Shelf() + BackupFileName(Newer), Now);
    EXPECT_EQ(ContentsOf(*db), newerAlbums);
    EXPECT_EQ(ReadFile(folder.Path() / DamagedKept().at(0)), damaged);
    EXPECT_FALSE(files::Exists(Shelf() + BackupFileName(Now))) << "a damaged catalogue is no backup";
    fs::remove(Shelf() + BackupFileName(newest));
  }
}

// With nowhere to keep the damaged catalogue, it is not replaced: it stays
// as it is, and the way back stays open for a later try.
TEST_F(Restore, ADamagedCatalogueThatCannotBeKeptAsideIsNotReplaced)
{
  Bytes damaged = current;
  std::fill_n(damaged.begin() + std::ptrdiff_t(SlotOf(damaged, "Now")), 256, 'x');
  WriteFile(Catalogue(), damaged);
  EXPECT_THROW(db->OpenCatalogue(), CatalogueDamaged);
  files::Faults().linkError = EACCES;
  const DamagedCatalogue found = KeepDamagedCatalogue(*db, Now);
  files::Faults() = {};
  EXPECT_TRUE(found.keptAs.empty());
  EXPECT_EQ(found.keepError, LoadStr(StrKeepAsideFailed) + SystemErrorText(EACCES));
  ASSERT_TRUE(found.offer);

  files::Faults().linkError = EACCES;
  EXPECT_EQ(MessageOf([&] { RestoreBackup(*db, found.offer->path, Now); }),
            LoadStr(StrKeepAsideFailed) + SystemErrorText(EACCES));
  files::Faults() = {};
  EXPECT_EQ(ReadFile(Catalogue()), damaged);
  EXPECT_TRUE(DamagedKept().empty());
  EXPECT_FALSE(db->IsOpen());
  EXPECT_EQ(MessageOf([&] { db->AddAlbum("x"); }), LoadStr(StrChangesRefusedDamaged));

  RestoreBackup(*db, found.offer->path, Now);
  EXPECT_EQ(ContentsOf(*db), newerAlbums);
  ASSERT_EQ(DamagedKept().size(), 1u);
  EXPECT_EQ(ReadFile(folder.Path() / DamagedKept()[0]), damaged);
}

// A catalogue that would not open never takes album.db's place, and the
// attempt leaves no trace: neither a backup of the current one nor a copy.
TEST_F(Restore, ADamagedBackupIsNeverPutInPlace)
{
  db->OpenCatalogue();
  Bytes damaged = older;
  PutLe32(damaged, 16, -1);
  WriteFile(Shelf() + BackupFileName(Older), damaged);
  EXPECT_EQ(MessageOf([&] { RestoreBackup(*db, Shelf() + BackupFileName(Older), Now); }), LoadStr(StrBackupDamaged));
  EXPECT_EQ(MessageOf([&] { db->ReplaceCatalogue(Shelf() + BackupFileName(Older)); }), LoadStr(StrBackupDamaged));
  EXPECT_EQ(ReadFile(Catalogue()), current);
  EXPECT_EQ(ContentsOf(*db), currentAlbums);
  EXPECT_EQ(Names(Shelf()), (std::vector<std::string>{BackupFileName(Older), BackupFileName(Newer)}));
  EXPECT_EQ(Names(folder.Path().string()), (std::vector<std::string>{"album.db", "album.lock", "backups"}));
}

// Each write, sync or rename of a restore failing in turn: the restore
// says so, album.db and what the catalogue shows are as they were, and
// nothing half made is left; once every step succeeds, it is done.
TEST_F(Restore, AFailedStepLeavesTheCatalogueAsItWas)
{
  db->OpenCatalogue();
  const struct {
    const char* what;
    std::function<void(int n)> arm;  // the n-th step of its kind
  } kinds[] = {
    {"write", [](int n) { files::Faults().writesBeforeFailure = n; }},
    {"read", [](int n) { files::Faults().readsBeforeFailure = n; }},
  };
  for (const auto& kind : kinds) {
    for (int n = 0;; ++n) {
      SCOPED_TRACE(std::string(kind.what) + " " + std::to_string(n));
      ASSERT_LT(n, 10000);
      kind.arm(n);
      const std::string message = MessageOf([&] { RestoreBackup(*db, Shelf() + BackupFileName(Older), Now); });
      files::Faults() = {};
      if (message == "(no exception)") {
        EXPECT_EQ(ContentsOf(*db), olderAlbums);
        // The catalogue replaced is kept: as a backup, or, when it could not
        // be read to be checked, aside as damaged.
        std::string keptAs = Shelf() + BackupFileName(Now);
        if (!files::Exists(keptAs) && !DamagedKept().empty())
          keptAs = (folder.Path() / DamagedKept().front()).string();
        EXPECT_EQ(ReadFile(keptAs), current);
        // Back to the start for the next kind.
        db->ReplaceCatalogue(keptAs);
        fs::remove(keptAs);
        break;
      }
      EXPECT_FALSE(message.empty());
      EXPECT_EQ(ReadFile(Catalogue()), current);
      EXPECT_EQ(ContentsOf(*db), currentAlbums);
      for (const std::string& name : Names(Shelf()))
        EXPECT_FALSE(name.starts_with(".")) << name;
      for (const std::string& name : Names(folder.Path().string()))
        EXPECT_FALSE(name.starts_with("album.db.new")) << name;
      // A backup of the current catalogue may stay: it is whole.
      if (files::Exists(Shelf() + BackupFileName(Now))) {
        EXPECT_EQ(ReadFile(Shelf() + BackupFileName(Now)), current);
        fs::remove(Shelf() + BackupFileName(Now));
      }
    }
  }
  const struct {
    const char* what;
    std::function<void()> arm;
  } others[] = {
    {"the copy cannot be made", [] { files::Faults().createError = EDQUOT; }},
    {"a sync fails", [] { files::Faults().syncError = EIO; }},
    {"the copy cannot be put in place", [] { files::Faults().renameError = EIO; }},
  };
  for (const auto& other : others) {
    SCOPED_TRACE(other.what);
    // The current catalogue is kept first; the fault is for what follows.
    KeepBackup(db->CopySource(), Shelf(), Now, false);
    other.arm();
    EXPECT_NE(MessageOf([&] { db->ReplaceCatalogue(Shelf() + BackupFileName(Older)); }), "(no exception)");
    files::Faults() = {};
    EXPECT_EQ(ReadFile(Catalogue()), current);
    EXPECT_EQ(ContentsOf(*db), currentAlbums);
    for (const std::string& name : Names(folder.Path().string()))
      EXPECT_FALSE(name.starts_with("album.db.new")) << name;
    fs::remove(Shelf() + BackupFileName(Now));
  }
}

// A power cut at any moment of a restore: album.db is the old catalogue or
// the backup, whole, and whenever it may be the backup, the old one is on
// the disk as a backup.
TEST_F(Restore, APowerCutLosesNeitherCatalogue)
{
  db->OpenCatalogue();
  files::Recorder() = {.on = true};
  RestoreBackup(*db, Shelf() + BackupFileName(Older), Now);
  const std::vector<files::FileEvent> events = std::move(files::Recorder().events);
  files::Recorder() = {};
  const std::string kept = Shelf() + BackupFileName(Now);
  ASSERT_EQ(ReadFile(kept), current);

  PowerCutModel disk;
  // What the disk held before: album.db whole.
  disk.Apply({.kind = files::FileEvent::Kind::Create, .fd = 1000, .path = Catalogue()});
  disk.Apply({.kind = files::FileEvent::Kind::Write,
              .fd = 1000,
              .offset = 0,
              .bytes = std::string(current.begin(), current.end())});
  disk.Apply({.kind = files::FileEvent::Kind::Sync, .fd = 1000});
  disk.Apply({.kind = files::FileEvent::Kind::SyncFolder, .path = folder.Path().string()});
  for (std::size_t i = 0;; ++i) {
    const bool returned = i == events.size();
    const std::vector<PowerCutModel::Image> images = disk.Images(Catalogue());
    ASSERT_FALSE(images.empty()) << "album.db may be gone after call " << i;
    for (const PowerCutModel::Image& image : images) {
      EXPECT_TRUE(image.bytes == current || image.bytes == older) << "cut after call " << i << ", " << image.what;
      if (image.bytes == older || returned) {
        const std::vector<PowerCutModel::Image> backups = disk.Images(kept);
        EXPECT_FALSE(backups.empty()) << "the replaced catalogue may be lost, cut after call " << i;
        for (const PowerCutModel::Image& backup : backups)
          EXPECT_EQ(backup.bytes, current) << "cut after call " << i << ", " << backup.what;
      }
    }
    if (returned) {
      for (const PowerCutModel::Image& image : images)
        EXPECT_EQ(image.bytes, older) << "after the restore returned, " << image.what;
      break;
    }
    disk.Apply(events[i]);
  }
}

}  // namespace CatalogueRestore_test
