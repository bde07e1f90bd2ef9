#include "catalogue/BackupKeeper.h"

#include "catalogue/Albumdb.h"
#include "platform/StringTable.h"
#include "platform/Threads.h"

#include "common/catalogue_fixture.h"
#include "common/wait_until.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace BackupKeeper_test {

using namespace catalogue_fixture;
using namespace std::chrono_literals;

namespace {

class Keeper : public ::testing::Test {
protected:
  void SetUp() override
  {
    files::Faults() = {};
    before = MakeCatalogue(folder.Path(), {{"Alpha", {"/a/1.jpg", "/a/2.jpg"}}, {"Beta", {}}});
    db = std::make_unique<AlbumDB>(folder.Path().string());
  }
  void TearDown() override
  {
    keeper.reset();
    files::Faults() = {};
    // Workers that still copy must be done before the folder goes.
    EXPECT_TRUE(threads::WaitUntilNoneRunning(std::chrono::seconds(30)));
  }

  // Jobs run at once on the test's thread, or held until RunHeld().
  void Keep(bool runInPlace = true)
  {
    BackupKeeperOptions options;
    options.clock = [this] { return now; };
    options.wallClock = [this] {
      BackupTime t{2024, 5, 31, 9, 0, 0};
      t.minute = ++minute;
      return t;
    };
    options.interval = std::chrono::hours(1);
    if (runInPlace)
      options.start = [](std::function<void()> job) { job(); };
    else
      options.start = [this](std::function<void()> job) { held.push_back(std::move(job)); };
    keeper = std::make_unique<BackupKeeper>(*db, options);
  }
  void RunHeld()
  {
    for (auto& job : std::exchange(held, {}))
      job();
  }

  std::string Shelf() const { return BackupFolder(folder.Path().string()); }
  // The backups' files, oldest first.
  std::vector<std::string> Kept() const
  {
    std::vector<std::string> names;
    for (const std::string& name : files::FolderNames(Shelf()))
      if (ParseBackupFileName(name))
        names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> Hidden() const
  {
    std::vector<std::string> names;
    for (const std::string& name : files::FolderNames(Shelf()))
      if (name.starts_with('.'))
        names.push_back(name);
    return names;
  }
  Bytes Current() const { return ReadFile(folder.Path() / "album.db"); }

  TempFolder folder;
  Bytes before;
  std::unique_ptr<AlbumDB> db;
  std::unique_ptr<BackupKeeper> keeper;
  std::chrono::steady_clock::time_point now{};
  int minute = 0;
  std::vector<std::function<void()>> held;
};

}  // namespace

TEST_F(Keeper, TheFirstChangeOfARunKeepsTheCatalogueAsItWasBeforeItAndThenOneAnHour)
{
  Keep();
  db->OpenCatalogue();
  EXPECT_TRUE(Kept().empty()) << "opening alone keeps nothing";
  EXPECT_EQ(Hidden().size(), 1u) << "the copy made ready at opening";

  db->AddAlbum("Gamma");
  ASSERT_EQ(Kept(), std::vector<std::string>{"album-2024-05-31-090100.db"});
  EXPECT_EQ(ReadFile(Shelf() + Kept()[0]), before);
  EXPECT_TRUE(Hidden().empty());

  // Changes at these minutes after the first.
  const struct {
    std::chrono::minutes at;
    bool keeps;
  } changes[] = {{0min, false},  {30min, false},  {59min, false}, {60min, true},
                 {61min, false}, {119min, false}, {150min, true}};
  const auto first = now;
  std::size_t count = 1;
  for (const auto& change : changes) {
    SCOPED_TRACE(change.at.count());
    now = first + change.at;
    const Bytes atThisChange = Current();
    db->AppendPictures("Beta", {"/b/" + std::to_string(change.at.count()) + ".jpg"});
    count += change.keeps ? 1 : 0;
    ASSERT_EQ(Kept().size(), count);
    if (change.keeps) {
      EXPECT_EQ(ReadFile(Shelf() + Kept().back()), atThisChange);
    }
  }
  const BackupKeeper::Report report = keeper->Progress();
  EXPECT_EQ(report.kept, 3);
  EXPECT_EQ(report.failed, 0);
  EXPECT_FALSE(report.busy);
}

// A run that changes nothing keeps nothing; the copy it made ready is
// removed when the catalogue is next opened.
TEST_F(Keeper, ARunWithoutChangesLeavesNoBackup)
{
  Keep();
  db->OpenCatalogue();
  const std::vector<std::string> first = Hidden();
  ASSERT_EQ(first.size(), 1u);
  keeper.reset();
  db = std::make_unique<AlbumDB>(folder.Path().string());
  Keep();
  db->OpenCatalogue();
  const std::vector<std::string> second = Hidden();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second, first);
  EXPECT_TRUE(Kept().empty());
}

// The change comes before the copy made at opening is done: the copy sees
// the catalogue changed, and the backup is made again of the catalogue
// after the change, whole.
TEST_F(Keeper, AChangeBeforeTheCopyIsDoneGetsACopyOfTheCatalogueAfterIt)
{
  Keep(false);
  db->OpenCatalogue();
  db->AddAlbum("Gamma", {"/g/1.jpg"});
  EXPECT_TRUE(Kept().empty());
  RunHeld();
  ASSERT_EQ(Kept().size(), 1u);
  EXPECT_EQ(ReadFile(Shelf() + Kept()[0]), Current());
  EXPECT_TRUE(Hidden().empty());
  EXPECT_EQ(keeper->Progress().kept, 1);
}

// Backups that cannot be made never stop a change: the keeper counts the
// failure and the user's change goes on.
TEST_F(Keeper, AFailedBackupNeverStopsAChange)
{
  const struct {
    const char* what;
    std::function<void()> arm;
    std::function<void(std::function<void()>)> start;
  } cases[] = {
    {"the backup cannot be named", [] { files::Faults().linkError = EACCES; },
     [](std::function<void()> job) { job(); }},
    {"no worker can be started", [] {},
     [](std::function<void()>) { throw std::system_error(EAGAIN, std::generic_category(), "no thread"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Shelf());
    keeper.reset();  // it watches the catalogue replaced next
    db = std::make_unique<AlbumDB>(folder.Path().string());
    db->OpenCatalogue();
    BackupKeeperOptions options;
    options.start = c.start;
    keeper = std::make_unique<BackupKeeper>(*db, options);
    c.arm();
    db->AddAlbum(("new " + std::string(c.what)).c_str());
    files::Faults() = {};
    EXPECT_TRUE(db->Pictures(("new " + std::string(c.what)).c_str()).empty());
    EXPECT_TRUE(Kept().empty());
    EXPECT_TRUE(Hidden().empty());
    const BackupKeeper::Report report = keeper->Progress();
    EXPECT_EQ(report.failed, 1);
    EXPECT_EQ(report.kept, 0);
    EXPECT_FALSE(report.busy);
    EXPECT_FALSE(report.lastError.empty());
  }
}

// A catalogue put back from a backup begins a new run: its first change
// keeps it first.
TEST_F(Keeper, ARestoredCatalogueIsKeptBeforeItsFirstChange)
{
  Keep();
  db->OpenCatalogue();
  db->AddAlbum("Gamma");
  ASSERT_EQ(Kept().size(), 1u);
  db->ReplaceCatalogue(Shelf() + Kept()[0]);
  EXPECT_EQ(Current(), before);
  db->DropAlbum("Alpha");
  ASSERT_EQ(Kept().size(), 2u);
  EXPECT_EQ(ReadFile(Shelf() + Kept()[1]), before);
}

// On real workers, while changes come one after the other: every backup is
// the catalogue as it stood between two changes, never a mixture.
TEST_F(Keeper, WorkersCopyWhileChangesAreMade)
{
  BackupKeeperOptions options;
  options.interval = std::chrono::steady_clock::duration::zero();  // every change asks for one
  keeper = std::make_unique<BackupKeeper>(*db, options);
  db->OpenCatalogue();
  ASSERT_TRUE(WaitUntil([&] { return !keeper->Progress().busy; }));

  std::vector<std::string> added;
  for (int i = 0; i < 30; ++i) {
    added.push_back("/c/" + std::to_string(i) + ".jpg");
    db->AppendPictures("Beta", {added.back()});
    if (i % 10 == 9)
      db->SetPictures("Beta", added);  // a whole block moved, the old one dead
  }
  ASSERT_TRUE(WaitUntil([&] { return !keeper->Progress().busy; }));
  const BackupKeeper::Report report = keeper->Progress();
  EXPECT_EQ(report.failed, 0) << report.lastError;
  EXPECT_GE(report.kept, 2);

  const std::vector<std::string> kept = Kept();
  ASSERT_FALSE(kept.empty());
  EXPECT_LE(kept.size(), std::size_t(KeptNewestBackups));
  for (const std::string& name : kept) {
    SCOPED_TRACE(name);
    const std::vector<Album> albums = ContentsOfFile(ReadFile(Shelf() + name));
    ASSERT_EQ(albums.size(), 2u);
    EXPECT_EQ(albums[0], (Album{"Alpha", {"/a/1.jpg", "/a/2.jpg"}}));
    const std::vector<std::string>& beta = albums[1].pictures;
    EXPECT_TRUE(std::equal(beta.begin(), beta.end(), added.begin())) << "not a state between two changes";
  }
  EXPECT_TRUE(Hidden().empty());
}

}  // namespace BackupKeeper_test
