/*
 * Checks how backups of a catalogue are named, which of them expire, and how a copy comes to stand
 * whole under its name. The first two tests work on plain values; the others share a fixture that
 * makes a small catalogue in a temporary folder, opens it and hands its copy source to KeepBackup.
 * Two of those also call StageCopy themselves, which leaves a copy aside in the backups folder
 * until PlaceCopy names it or RemoveStagedCopies clears it. Failures are armed in files::Faults()
 * and file calls are logged in files::Recorder(); both outlive a single call, so each test arms
 * them just before the step it examines and clears them right after.
 */
#include "catalogue/Backups.h"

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
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Backups_test {

using namespace catalogue_fixture;
namespace fs = std::filesystem;
using std::chrono::year_month_day;

namespace {

// "2024-05-31 10:00:00", and a serial after a slash: "2024-05-31 10:00:00/2".
BackupTime T(const std::string& text)
{
  // A text without a slash ends the scan after the seconds, so the serial keeps the value a fresh
  // BackupTime has.
  BackupTime t;
  std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d/%d", &t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second,
              &t.serial);
  return t;
}

// Turns a time back into the form T() reads. A serial of 1 is left out, so "2024-05-31 10:00:00/2"
// and "2024-05-31 10:00:00" survive the round trip unchanged.
std::string Text(const BackupTime& t)
{
  return BackupTimeText(t) + (t.serial > 1 ? "/" + std::to_string(t.serial) : "");
}

// Collecting into a set makes the comparison independent of the order in which the expired backups
// are returned.
std::set<std::string> Texts(const std::vector<BackupTime>& times)
{
  std::set<std::string> texts;
  for (const BackupTime& t : times)
    texts.insert(Text(t));
  return texts;
}

// Gives the text of what the action throws. An action that throws nothing yields a text that
// matches no expected message, so a missing failure shows up in the comparison instead of passing.
std::string MessageOf(const std::function<void()>& action)
{
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no exception)";
}

class Backups : public ::testing::Test {
protected:
  void SetUp() override
  {
    files::Faults() = {};
    files::Recorder() = {};
    // The bytes of album.db as made, against which the tests later compare both the backups and
    // the catalogue itself.
    catalogueBytes = MakeCatalogue(folder.Path(), {{"Alpha", {"/a/1.jpg", "/a/2.jpg"}}, {"Beta", {}}});
    db = std::make_unique<AlbumDB>(folder.Path().string());
    db->OpenCatalogue();
  }
  void TearDown() override
  {
    // A fatal assertion can leave a test with a fault still armed or the recorder still on;
    // clearing them here keeps that from reaching the next test.
    files::Faults() = {};
    files::Recorder() = {};
  }

  // The path ends in a separator, which is why the tests append a file name to it directly.
  std::string BackupsPath() const { return BackupFolder(folder.Path().string()); }
  // The names in backups/, the hidden ones too.
  std::vector<std::string> Names() const
  {
    std::vector<std::string> names = files::FolderNames(BackupsPath());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Declared before db, hence destroyed after it: the catalogue object goes while its folder still
  // exists.
  TempFolder folder;
  Bytes catalogueBytes;
  std::unique_ptr<AlbumDB> db;
};

}  // namespace

// The refused names lie close to valid ones. 29 February is taken in 2024 but not in 2023, and a
// second of 60 is accepted while a minute of 60 or an hour of 24 is not. A serial starts at 2 and
// has no leading zero, so "-1" and "-02" are refused.
TEST(BackupNames, AreTheirDateAndTimeAndNothingElseReadsAsOne)
{
  const struct {
    const char* name;
    const char* time;  // nullptr: not a backup's name
  } cases[] = {
    {"album-2024-05-01-143012.db", "2024-05-01 14:30:12"},
    {"album-2024-05-01-143012-2.db", "2024-05-01 14:30:12/2"},
    {"album-2024-05-01-143012-17.db", "2024-05-01 14:30:12/17"},
    {"album-1999-12-31-235960.db", "1999-12-31 23:59:60"},
    {"album-2024-02-29-000000.db", "2024-02-29 00:00:00"},
    {"album-2023-02-29-000000.db", nullptr},
    {"album-2024-13-01-000000.db", nullptr},
    {"album-2024-05-01-240000.db", nullptr},
    {"album-2024-05-01-146000.db", nullptr},
    {"album-2024-05-01-143012-1.db", nullptr},
    {"album-2024-05-01-143012-02.db", nullptr},
    {"album-2024-05-01-143012-.db", nullptr},
    {"album-2024-5-01-143012.db", nullptr},
    {"album-2024-05-01-143012.db.tmp", nullptr},
    {".album.db.new-12-3", nullptr},
    {"album.db", nullptr},
    {"album-2024-05-01-14301x.db", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<BackupTime> time = ParseBackupFileName(c.name);
    // A wrong verdict ends the test here, so the comparisons below run only when there is both a
    // parsed time and an expected text.
    ASSERT_EQ(time.has_value(), c.time != nullptr);
    if (time) {
      EXPECT_EQ(Text(*time), c.time);
      // Building the name again must give the same characters, so one backup time has just one
      // accepted spelling.
      EXPECT_EQ(BackupFileName(*time), c.name);
    }
  }
}

// The ten newest stay, and the newest of each of the thirty days up to
// today; "today" is 2024-05-31 throughout.
TEST(BackupRetention, TenNewestAndOneADayForThirtyDays)
{
  const year_month_day today{std::chrono::year{2024}, std::chrono::May, std::chrono::day{31}};
  // n backups an hour apart, ending at the given time.
  const auto hourly = [](const std::string& last, int n) {
    std::vector<std::string> times;
    BackupTime t = T(last);
    // Only the hour is counted down, with no borrow from the day, so n may be at most the starting
    // hour plus one. Twelve from 23:00 end at 12:00 of the same day.
    for (int i = 0; i < n; ++i, --t.hour)
      times.push_back(Text(t));
    return times;
  };
  // One backup a day at noon, the days from `from` back `n` days.
  const auto daily = [](int fromDay, int fromMonth, int n) {
    std::vector<std::string> times;
    // Counting in sys_days carries the steps across the month's end: forty days back from 31 May,
    // that day included, end at 22 April.
    auto day = std::chrono::sys_days(year_month_day{std::chrono::year{2024}, std::chrono::month{unsigned(fromMonth)},
                                                    std::chrono::day{unsigned(fromDay)}});
    for (int i = 0; i < n; ++i, day -= std::chrono::days(1)) {
      const year_month_day ymd(day);
      BackupTime t{int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())), 12, 0, 0};
      times.push_back(Text(t));
    }
    return times;
  };
  const auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The two rules add up: a backup expires only if neither keeps it. With the clock set back, the
  // three of 5 June and the seven of 31 May from 23:00 to 17:00 are the ten newest. 16:00 and
  // 15:00 then go, because 31 May is already represented by its 23:00 backup, and 1 April lies
  // outside the thirty days.
  const struct {
    const char* what;
    std::vector<std::string> backups;
    std::vector<std::string> expired;
  } cases[] = {
    {"none", {}, {}},
    {"ten today", hourly("2024-05-31 23:00:00", 10), {}},
    {"twelve today: the two oldest go",
     hourly("2024-05-31 23:00:00", 12),
     {"2024-05-31 12:00:00", "2024-05-31 13:00:00"}},
    {"one a day for forty days: the ten beyond thirty go",
     daily(31, 5, 40),
     {"2024-04-22 12:00:00", "2024-04-23 12:00:00", "2024-04-24 12:00:00", "2024-04-25 12:00:00", "2024-04-26 12:00:00",
      "2024-04-27 12:00:00", "2024-04-28 12:00:00", "2024-04-29 12:00:00", "2024-04-30 12:00:00",
      "2024-05-01 12:00:00"}},
    {"twelve today and one a day before: today's two oldest go, the days stay",
     join(hourly("2024-05-31 23:00:00", 12), daily(30, 5, 29)),
     {"2024-05-31 12:00:00", "2024-05-31 13:00:00"}},
    {"of each older day the newest stays",
     join(hourly("2024-05-31 23:00:00", 10), {"2024-05-20 08:00:00", "2024-05-20 18:00:00", "2024-05-20 18:00:00/2",
                                              "2024-05-02 01:00:00", "2024-05-02 00:00:00", "2024-05-01 23:59:59"}),
     {"2024-05-20 08:00:00", "2024-05-20 18:00:00", "2024-05-02 00:00:00", "2024-05-01 23:59:59"}},
    {"thirty days back is one too many",
     join(hourly("2024-05-31 23:00:00", 10), {"2024-05-02 12:00:00", "2024-05-01 12:00:00"}),
     {"2024-05-01 12:00:00"}},
    {"old ones among the ten newest stay", {"2023-01-01 00:00:00", "2022-06-01 00:00:00"}, {}},
    {"a clock set back: the later ones count among the newest",
     join(hourly("2024-06-05 23:00:00", 3), join(hourly("2024-05-31 23:00:00", 9), {"2024-04-01 00:00:00"})),
     {"2024-05-31 16:00:00", "2024-05-31 15:00:00", "2024-04-01 00:00:00"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BackupTime> backups;
    for (const std::string& text : c.backups)
      backups.push_back(T(text));
    EXPECT_EQ(Texts(ExpiredBackups(backups, today)), std::set<std::string>(c.expired.begin(), c.expired.end()));
  }
}

TEST_F(Backups, ABackupIsTheCatalogueUnderItsTimeAndNothingElseIsLeft)
{
  const std::string first = KeepBackup(db->CopySource(), BackupsPath(), T("2024-05-31 10:00:00"), true);
  EXPECT_EQ(first, BackupsPath() + "album-2024-05-31-100000.db");
  EXPECT_EQ(ReadFile(first), catalogueBytes);
  // The same second again: the next serial, never the first one replaced.
  db->AddAlbum("Gamma");
  const std::string second = KeepBackup(db->CopySource(), BackupsPath(), T("2024-05-31 10:00:00"), true);
  EXPECT_EQ(second, BackupsPath() + "album-2024-05-31-100000-2.db");
  // Read again after the second backup, to show that the shared second did not overwrite the first
  // file.
  EXPECT_EQ(ReadFile(first), catalogueBytes);
  EXPECT_EQ(ReadFile(second), ReadFile(folder.Path() / "album.db"));
  // The "-2" name comes first because '-' sorts before '.' in the plain character order used by
  // Names().
  EXPECT_EQ(Names(), (std::vector<std::string>{"album-2024-05-31-100000-2.db", "album-2024-05-31-100000.db"}));

  const std::vector<BackupInfo> listed = ListBackups(folder.Path().string(), CheckDepth::Whole);
  ASSERT_EQ(listed.size(), 2u);
  // The list runs newest first, and for equal times the higher serial counts as newer.
  EXPECT_EQ(listed[0].path, second);
  EXPECT_EQ(listed[0].check.albums, 3);
  EXPECT_EQ(listed[1].path, first);
  EXPECT_EQ(listed[1].check.albums, 2);
  // Both pictures belong to Alpha; Beta is empty and adds only to the album count.
  EXPECT_EQ(listed[1].check.pictures, 2);
}

TEST_F(Backups, KeepingOneRemovesWhatTheRuleNoLongerKeepsAndNothingElse)
{
  // The folder has to exist before older backups can be written into it by hand.
  ASSERT_TRUE(files::MakeFolder(BackupsPath()));
  for (int day = 1; day <= 12; ++day)
    WriteFile(BackupsPath() + BackupFileName({2024, 3, day, 9, 0, 0}), catalogueBytes);
  for (const char* other : {"notes.txt", "album-2024-03-01-090000.db.old"})
    WriteFile(BackupsPath() + other, {1, 2, 3});
  // The new backup is the thirteenth. It and those of 4 to 12 March are the ten newest, and the
  // March days lie more than thirty days back, so those of 1 to 3 March go.
  KeepBackup(db->CopySource(), BackupsPath(), T("2024-05-31 10:00:00"), true);
  // The ".db.old" file stays although the backup of the same time is removed: its name does not
  // parse as a backup's, so the rule does not touch it.
  std::vector<std::string> expected = {"album-2024-05-31-100000.db", "album-2024-03-01-090000.db.old", "notes.txt"};
  for (int day = 4; day <= 12; ++day)
    expected.push_back(BackupFileName({2024, 3, day, 9, 0, 0}));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(), expected);
}

// Every step that can fail leaves no backup and nothing half made; the
// catalogue is untouched and goes on.
TEST_F(Backups, AFailedStepLeavesNoBackupAndNoCopyAside)
{
  const struct {
    const char* what;
    std::function<void()> arm;
    int error;  // the errno the message names
  } cases[] = {
    {"the catalogue cannot be opened", [] { files::Faults().openError = EACCES; }, EACCES},
    {"the catalogue cannot be read", [] { files::Faults().readsBeforeFailure = 0; }, EIO},
    {"the copy cannot be made", [] { files::Faults().createError = EDQUOT; }, EDQUOT},
    {"the copy cannot be written", [] { files::Faults().writesBeforeFailure = 0; }, ENOSPC},
    {"the copy cannot be synced", [] { files::Faults().syncError = EIO; }, EIO},
    {"the copy cannot be named", [] { files::Faults().linkError = EACCES; }, EACCES},
    {"the copy would leave no room for a growth", [this] { files::Faults().freeSpace = 3 * catalogueBytes.size() - 1; },
     ENOSPC},
  };
  ASSERT_TRUE(files::MakeFolder(BackupsPath()));  // so that the folder's own sync is not the one that fails
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Armed only now, after the fixture and the folder are in place, so that the fault meets
    // KeepBackup and not the preparation.
    c.arm();
    const std::string message =
      MessageOf([&] { KeepBackup(db->CopySource(), BackupsPath(), T("2024-05-31 10:00:00"), true); });
    files::Faults() = {};
    // The message is the general text followed by the system's text for the error. Too little free
    // space is reported as ENOSPC too, just like a write that fails for lack of room.
    EXPECT_EQ(message, LoadStr(StrBackupFailed) + SystemErrorText(c.error));
    // The streamed part is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(Names().empty()) << Names().front();
    EXPECT_EQ(ReadFile(folder.Path() / "album.db"), catalogueBytes);
  }
  // Exactly three times the catalogue free is enough.
  files::Faults().freeSpace = 3 * catalogueBytes.size();
  // One byte less was refused in the last case above, so the two together fix the limit exactly.
  KeepBackup(db->CopySource(), BackupsPath(), T("2024-05-31 10:00:00"), true);
  files::Faults() = {};
  EXPECT_EQ(Names(), std::vector<std::string>{"album-2024-05-31-100000.db"});

  // Placed, but the folder cannot be synced: told, and the name may stay.
  const std::optional<StagedCopy> staged = StageCopy(db->CopySource(), BackupsPath(), std::nullopt, 1);
  ASSERT_TRUE(staged);
  // Armed after staging has succeeded, so the sync that fails is one made by PlaceCopy.
  files::Faults().syncError = EIO;
  EXPECT_EQ(MessageOf([&] { PlaceCopy(*staged, BackupsPath(), T("2024-05-31 11:00:00")); }),
            LoadStr(StrBackupFailed) + SystemErrorText(EIO));
  files::Faults() = {};
}

// Where the file system has no links, the copy takes its name by a rename,
// and still never in place of another backup.
TEST_F(Backups, WithoutLinksTheCopyIsRenamedToAFreeName)
{
  KeepBackup(db->CopySource(), BackupsPath(), T("2024-05-31 10:00:00"), true);
  db->AddAlbum("Gamma");
  // EPERM makes the keeper fall back to a rename, whereas EACCES from the same call counts as a
  // failure in the test of failed steps.
  files::Faults().linkError = EPERM;
  const std::string second = KeepBackup(db->CopySource(), BackupsPath(), T("2024-05-31 10:00:00"), true);
  files::Faults() = {};
  EXPECT_EQ(second, BackupsPath() + "album-2024-05-31-100000-2.db");
  // A rename can replace an existing file, so the first backup's bytes are compared as well as the
  // new name.
  EXPECT_EQ(ReadFile(BackupsPath() + "album-2024-05-31-100000.db"), catalogueBytes);
  EXPECT_EQ(ReadFile(second), ReadFile(folder.Path() / "album.db"));
  EXPECT_EQ(Names().size(), 2u);
}

// A copy is only of the catalogue as it stood at one moment: with a
// revision asked for, a catalogue changed since gives none.
TEST_F(Backups, ACopyOfAnEarlierRevisionIsRefusedOnceTheCatalogueChanged)
{
  // Taken before the change; AddAlbum moves the revision on, and the copy asked for with the old
  // value comes back empty.
  const std::uint64_t before = db->CopySource().Revision->load();
  db->AddAlbum("Gamma");
  EXPECT_FALSE(StageCopy(db->CopySource(), BackupsPath(), before, 1));
  const std::optional<StagedCopy> now =
    StageCopy(db->CopySource(), BackupsPath(), db->CopySource().Revision->load(), 1);
  ASSERT_TRUE(now);
  // The staged copy is already complete before it gets a backup's name.
  EXPECT_EQ(ReadFile(now->path), ReadFile(folder.Path() / "album.db"));
  RemoveStagedCopies(BackupsPath());
  EXPECT_TRUE(Names().empty());
}

// A catalogue that fails the check never becomes a backup.
TEST_F(Backups, ADamagedCatalogueIsNeverKept)
{
  Bytes damaged = catalogueBytes;
  // The file is altered behind the catalogue that SetUp opened while it was sound, so the damage
  // has to be found by the check made while keeping the backup.
  PutLe32(damaged, BlockOf(damaged, "Alpha") + 512, 99);
  WriteFile(folder.Path() / "album.db", damaged);
  EXPECT_EQ(MessageOf([&] { KeepBackup(db->CopySource(), BackupsPath(), T("2024-05-31 10:00:00"), true); }),
            LoadStr(StrBackupFailed) + LoadStr(StrCatalogueDamaged));
  EXPECT_TRUE(Names().empty());
}

// A power cut at any moment of keeping a backup: whatever name the disk
// may hold in backups/ is a whole backup, and once KeepBackup has returned
// the backup is there.
TEST_F(Backups, APowerCutNeverLeavesAHalfBackupUnderABackupsName)
{
  const std::string catalogue = (folder.Path() / "album.db").string();
  // Recording covers KeepBackup alone, which is why the existing album.db has to be given to the
  // disk model by hand below.
  files::Recorder() = {.on = true};
  const std::string path = KeepBackup(db->CopySource(), BackupsPath(), T("2024-05-31 10:00:00"), true);
  const std::vector<files::FileEvent> events = std::move(files::Recorder().events);
  files::Recorder() = {};

  PowerCutModel disk;
  // album.db as it was before: on the disk whole.
  disk.Apply({.kind = files::FileEvent::Kind::Create, .fd = 1000, .path = catalogue});
  disk.Apply({.kind = files::FileEvent::Kind::Write,
              .fd = 1000,
              .offset = 0,
              .bytes = std::string(catalogueBytes.begin(), catalogueBytes.end())});
  disk.Apply({.kind = files::FileEvent::Kind::Sync, .fd = 1000});
  disk.Apply({.kind = files::FileEvent::Kind::SyncFolder, .path = folder.Path().string()});
  // At step i the first i recorded calls have reached the model, so n calls give n + 1 moments,
  // from before the first to after the last. Until the name can be on the disk there may be no
  // image to compare; only after the last call must there be at least one.
  for (std::size_t i = 0;; ++i) {
    const bool returned = i == events.size();
    for (const PowerCutModel::Image& image : disk.Images(path))
      EXPECT_EQ(image.bytes, catalogueBytes) << "cut after call " << i << ", " << image.what;
    // Exactly one possible state means that keeping a backup puts the catalogue itself in doubt at
    // no moment.
    EXPECT_EQ(disk.Images(catalogue).size(), 1u);
    if (returned) {
      EXPECT_FALSE(disk.Images(path).empty()) << "the backup may be lost after KeepBackup returned";
      break;
    }
    disk.Apply(events[i]);
  }
}

// The copy is synced a piece at a time, so that a sync of album.db made
// while it runs never waits for the whole copy to reach the disk.
TEST_F(Backups, NeverMuchOfACopyWaitsToBeWritten)
{
  std::vector<std::string> paths;
  for (int i = 0; i < 12000; ++i)
    paths.push_back("/photos/large/" + std::to_string(i) + ".jpg");
  db->AddAlbum("Large", paths);
  // The catalogue must be well above the limit checked at the end, or a copy written without any
  // sync in between would pass too.
  ASSERT_GT(fs::file_size(folder.Path() / "album.db"), 3u << 20);

  files::Recorder() = {.on = true};
  KeepBackup(db->CopySource(), BackupsPath(), T("2024-05-31 10:00:00"), true);
  const std::vector<files::FileEvent> events = std::move(files::Recorder().events);
  files::Recorder() = {};
  std::map<int, std::uint64_t> unsynced;
  std::uint64_t most = 0, written = 0;
  for (const files::FileEvent& event : events) {
    if (event.kind == files::FileEvent::Kind::Write) {
      // The addition yields the descriptor's new running total, so the maximum is taken at the
      // peak, before a sync sets it back to zero.
      most = std::max(most, unsynced[event.fd] += event.bytes.size());
      written += event.bytes.size();
    } else if (event.kind == files::FileEvent::Kind::Sync) {
      unsynced[event.fd] = 0;
    }
  }
  // Shows that the recorder saw the whole copy; otherwise a low peak could merely mean that writes
  // were missed.
  EXPECT_EQ(written, fs::file_size(folder.Path() / "album.db"));
  // The limit is 1 MiB plus 64 KiB, 1,114,112 bytes, about a third of this catalogue.
  EXPECT_LE(most, (1u << 20) + (1u << 16));
}

}  // namespace Backups_test
