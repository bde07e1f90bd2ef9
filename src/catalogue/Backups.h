// The catalogue's backups: copies of album.db in backups/ beside it, named
// by the local date and time they were taken (album-2024-05-01-143012.db; a
// second one in the same second album-2024-05-01-143012-2.db).
//
// A backup is made in four steps, each on the disk before the next: the
// catalogue is copied aside (backups/.album.db.new-<pid>-<n>) while no write
// is under way, the copy synced and checked whole, then linked in under its
// name (renamed where the file system has no links) and the folder synced.
// A copy cut short leaves only a hidden file, removed the next time a
// catalogue is opened; a backup that has its name is whole and sound.
//
// Of the backups the ten newest stay, and the newest of each of the thirty
// days up to today; the others are removed after each new one. Files of
// other names in the folder are never touched.
//
// Every function here may run on any thread; those that copy or name raise
// Exception with ready-to-show messages.
#pragma once

#include "catalogue/Albumdb.h"
#include "catalogue/CatalogueCheck.h"

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct BackupTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int serial = 1;  // 2, 3, ...: a later backup of the same second

  auto operator<=>(const BackupTime&) const = default;
  std::chrono::year_month_day Day() const;
};

inline constexpr int KeptNewestBackups = 10;
inline constexpr int KeptDailyBackupDays = 30;

// The local date and time now, to the second.
BackupTime LocalTimeNow();
// "2024-05-01-143012", with "-2" and so on for a later serial: the part of
// a backup's or a damaged catalogue's name that tells when it was made.
std::string TimeStamp(const BackupTime& time);
// "album-" + TimeStamp + ".db".
std::string BackupFileName(const BackupTime& time);
// The time a backup's file name gives; nothing for any other name.
std::optional<BackupTime> ParseBackupFileName(std::string_view name);
// "2024-05-01 14:30:12", as the user is shown it.
std::string BackupTimeText(const BackupTime& time);

// The backups' folder of a catalogue's folder, with its trailing '/'.
std::string BackupFolder(const std::string& catalogueFolder);

// Which of these backups the rule removes on this day: all but the ten
// newest and the newest of each of the thirty days up to today.
std::vector<BackupTime> ExpiredBackups(std::vector<BackupTime> backups, std::chrono::year_month_day today);

struct BackupInfo {
  std::string path;
  BackupTime time;
  CatalogueCheck check;  // albums and pictures when sound
};
// The backups in the catalogue folder's backups/, newest first, each checked
// to that depth.
std::vector<BackupInfo> ListBackups(const std::string& catalogueFolder, CheckDepth depth);
// The newest backup that passes the whole check; nothing when none does.
std::optional<BackupInfo> NewestSoundBackup(const std::string& catalogueFolder);

// A copy of the catalogue aside in the backups' folder, synced and sound.
struct StagedCopy {
  std::string path;
  std::uint64_t revision = 0;  // the catalogue's revision it is a copy of
};
// Copies album.db aside while no write is under way, syncs and checks the
// copy. With a revision, only the catalogue as it stood at that revision
// will do: nothing when it has changed since. Without, a copy disturbed by
// a write is made again, up to `attempts` times, a little later each time;
// nothing when every attempt was disturbed. Makes the folder when missing.
std::optional<StagedCopy> StageCopy(const CatalogueCopySource& source, const std::string& backupsFolder,
                                    std::optional<std::uint64_t> revision, int attempts);
// Gives a staged copy its name for that time (the next serial when the name
// is taken) and syncs the folder; returns the backup's path.
std::string PlaceCopy(const StagedCopy& copy, const std::string& backupsFolder, BackupTime time);
// Removes what ExpiredBackups names, as of the day given.
void RemoveExpiredBackups(const std::string& backupsFolder, std::chrono::year_month_day today);
// Removes copies left aside by a run that stopped before naming them.
void RemoveStagedCopies(const std::string& backupsFolder);

// The catalogue as it stands becomes a backup, on the calling thread, which
// is the catalogue's: StageCopy, PlaceCopy, and with prune the rule.
std::string KeepBackup(const CatalogueCopySource& source, const std::string& backupsFolder, BackupTime time,
                       bool prune);
