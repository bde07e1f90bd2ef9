#include "catalogue/Backups.h"

#include "platform/Exception.h"
#include "platform/StringTable.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <set>
#include <thread>

namespace {

constexpr char BackupStagingPrefix[] = ".album.db.new";
constexpr std::size_t CopyChunk = 1 << 16;
constexpr std::uint64_t SyncedPiece = 1 << 20;

[[noreturn]] void RaiseBackupError(int error)
{
  RaiseFileError(StrBackupFailed, error);
}

// The folder a path lies in, with its trailing '/'.
std::string FolderOf(const std::string& path)
{
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

bool ReadNumber(std::string_view& text, std::size_t digits, int& value)
{
  if (text.size() < digits)
    return false;
  for (std::size_t i = 0; i < digits; ++i)
    if (text[i] < '0' || text[i] > '9')
      return false;
  std::from_chars(text.data(), text.data() + digits, value);
  text.remove_prefix(digits);
  return true;
}

bool Take(std::string_view& text, std::string_view expected)
{
  if (!text.starts_with(expected))
    return false;
  text.remove_prefix(expected.size());
  return true;
}

// Makes the backups' folder when it is missing, and puts its name on the disk.
void MakeBackupsFolder(const std::string& backupsFolder)
{
  if (files::Exists(backupsFolder))
    return;
  if (!files::MakeFolder(backupsFolder))
    RaiseBackupError(errno);
  std::string parent = backupsFolder;
  while (!parent.empty() && parent.back() == '/')
    parent.pop_back();
  if (!files::SyncFolder(FolderOf(parent)))
    RaiseBackupError(errno);
}

// A copy of album.db into the open file, whole, synced a piece at a time;
// false with errno when a read, a write or a sync failed.
bool CopyInto(const files::Handle& from, const files::Handle& to)
{
  std::vector<char> buffer(CopyChunk);
  std::uint64_t unsynced = 0;
  for (std::uint64_t offset = 0;;) {
    const long long got = files::ReadAt(from, buffer.data(), buffer.size(), offset);
    if (got < 0)
      return false;
    if (got == 0)
      return true;
    if (!files::WriteAt(to, buffer.data(), std::size_t(got), offset))
      return false;
    offset += std::uint64_t(got);
    // Never much of the copy waits to be written: a sync of album.db while
    // the copy runs would otherwise wait for all of it to reach the disk.
    unsynced += std::uint64_t(got);
    if (unsynced >= SyncedPiece) {
      if (!files::Sync(to))
        return false;
      unsynced = 0;
    }
  }
}

}  // namespace

std::chrono::year_month_day BackupTime::Day() const
{
  return std::chrono::year_month_day{std::chrono::year{year}, std::chrono::month{unsigned(month)},
                                     std::chrono::day{unsigned(day)}};
}

BackupTime LocalTimeNow()
{
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

std::string TimeStamp(const BackupTime& time)
{
  char text[64];
  if (time.serial > 1)
    std::snprintf(text, sizeof text, "%04d-%02d-%02d-%02d%02d%02d-%d", time.year, time.month, time.day, time.hour,
                  time.minute, time.second, time.serial);
  else
    std::snprintf(text, sizeof text, "%04d-%02d-%02d-%02d%02d%02d", time.year, time.month, time.day, time.hour,
                  time.minute, time.second);
  return text;
}

std::string BackupFileName(const BackupTime& time)
{
  std::string name = "album-";
  name.append(TimeStamp(time)).append(".db");
  return name;
}

std::optional<BackupTime> ParseBackupFileName(std::string_view name)
{
  BackupTime time;
  if (!Take(name, "album-") || !ReadNumber(name, 4, time.year) || !Take(name, "-") ||
      !ReadNumber(name, 2, time.month) || !Take(name, "-") || !ReadNumber(name, 2, time.day) || !Take(name, "-") ||
      !ReadNumber(name, 2, time.hour) || !ReadNumber(name, 2, time.minute) || !ReadNumber(name, 2, time.second))
    return std::nullopt;
  if (Take(name, "-")) {
    // A serial is 2 or more, written without leading zeros.
    if (name.empty() || name[0] < '1' || name[0] > '9')
      return std::nullopt;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), time.serial);
    if (error != std::errc() || time.serial < 2)
      return std::nullopt;
    name.remove_prefix(std::size_t(end - name.data()));
  }
  if (name != ".db" || !time.Day().ok() || time.hour > 23 || time.minute > 59 || time.second > 60)
    return std::nullopt;
  return time;
}

std::string BackupTimeText(const BackupTime& time)
{
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day, time.hour,
                time.minute, time.second);
  return text;
}

std::string BackupFolder(const std::string& catalogueFolder)
{
  std::string folder = catalogueFolder.empty() ? std::string("./") : catalogueFolder;
  if (folder.back() != '/')
    folder += '/';
  return folder + "backups/";
}

std::vector<BackupTime> ExpiredBackups(std::vector<BackupTime> backups, std::chrono::year_month_day today)
{
  using std::chrono::sys_days;
  std::sort(backups.begin(), backups.end(), std::greater<>());
  const sys_days last = sys_days(today);
  const sys_days first = last - std::chrono::days(KeptDailyBackupDays - 1);
  std::set<sys_days> daysSeen;
  std::vector<BackupTime> expired;
  for (std::size_t i = 0; i < backups.size(); ++i) {
    const sys_days day = sys_days(backups[i].Day());
    const bool newestOfItsDay = daysSeen.insert(day).second;
    const bool daily = newestOfItsDay && day >= first && day <= last;
    if (i >= std::size_t(KeptNewestBackups) && !daily)
      expired.push_back(backups[i]);
  }
  return expired;
}

std::vector<BackupInfo> ListBackups(const std::string& catalogueFolder, CheckDepth depth)
{
  const std::string folder = BackupFolder(catalogueFolder);
  std::vector<BackupInfo> backups;
  for (const std::string& name : files::FolderNames(folder))
    if (const std::optional<BackupTime> time = ParseBackupFileName(name))
      backups.push_back({folder + name, *time, {}});
  std::sort(backups.begin(), backups.end(), [](const BackupInfo& a, const BackupInfo& b) { return a.time > b.time; });
  for (BackupInfo& backup : backups)
    backup.check = CheckCatalogueFile(backup.path, depth);
  return backups;
}

std::optional<BackupInfo> NewestSoundBackup(const std::string& catalogueFolder)
{
  // Listed without a check, then checked newest first until one passes:
  // usually the newest does, and the others are never read.
  for (BackupInfo& backup : ListBackups(catalogueFolder, CheckDepth::Outline)) {
    if (!backup.check.Sound())
      continue;
    backup.check = CheckCatalogueFile(backup.path, CheckDepth::Whole);
    if (backup.check.Sound())
      return backup;
  }
  return std::nullopt;
}

std::optional<StagedCopy> StageCopy(const CatalogueCopySource& source, const std::string& backupsFolder,
                                    std::optional<std::uint64_t> revision, int attempts)
{
  MakeBackupsFolder(backupsFolder);
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(10 * attempt));
    const std::uint64_t before = source.Revision->load();
    if (revision && before != *revision)
      return std::nullopt;  // the catalogue wanted is gone
    if (before % 2 != 0)
      continue;  // a write is under way

    const files::Handle from = files::OpenForReading(source.Path);
    if (!from.IsOpen())
      RaiseBackupError(errno);
    // A copy leaves room for the catalogue to grow: a growth needs twice its size.
    const long long size = files::Size(from);
    const std::optional<std::uint64_t> freeSpace = files::FreeSpace(backupsFolder);
    if (size < 0 || !freeSpace || *freeSpace / 3 < std::uint64_t(size))
      RaiseBackupError(size < 0 ? errno : ENOSPC);

    const std::string staging = files::UniqueSibling(backupsFolder + BackupStagingPrefix);
    const files::Handle to = files::CreateNew(staging);
    if (!to.IsOpen())
      RaiseBackupError(errno);
    const bool copied = CopyInto(from, to);
    const int copyError = errno;
    if (!copied) {
      files::Remove(staging);
      RaiseBackupError(copyError);
    }
    if (source.Revision->load() != before) {
      files::Remove(staging);
      if (revision)
        return std::nullopt;
      continue;
    }
    if (!files::Sync(to)) {
      const int error = errno;
      files::Remove(staging);
      RaiseBackupError(error);
    }
    // Only a catalogue that would open is kept.
    const CatalogueCheck check = CheckCatalogue(to);
    if (!check.Sound()) {
      files::Remove(staging);
      if (check.fault == CatalogueFault::Unreadable)
        RaiseBackupError(check.error);
      throw Exception(LoadStr(StrBackupFailed) + LoadStr(StrCatalogueDamaged));
    }
    return StagedCopy{staging, before};
  }
  return std::nullopt;
}

std::string PlaceCopy(const StagedCopy& copy, const std::string& backupsFolder, BackupTime time)
{
  for (;; ++time.serial) {
    const std::string path = backupsFolder + BackupFileName(time);
    // A link never replaces a backup of the same name, which another
    // thread (a restore) may be placing at the same moment.
    if (files::Link(copy.path, path)) {
      files::Remove(copy.path);
      break;
    }
    const int error = errno;
    if (error == EEXIST)
      continue;
    if (error != EPERM && error != EOPNOTSUPP && error != EMLINK && error != EXDEV && error != ENOSYS)
      RaiseBackupError(error);
    // No links on this file system: the name is taken by a rename once seen free.
    if (files::LookUp(path) != ENOENT)
      continue;
    if (!files::Rename(copy.path, path))
      RaiseBackupError(errno);
    break;
  }
  if (!files::SyncFolder(backupsFolder))
    RaiseBackupError(errno);
  return backupsFolder + BackupFileName(time);
}

void RemoveExpiredBackups(const std::string& backupsFolder, std::chrono::year_month_day today)
{
  std::vector<BackupTime> backups;
  for (const std::string& name : files::FolderNames(backupsFolder))
    if (const std::optional<BackupTime> time = ParseBackupFileName(name))
      backups.push_back(*time);
  for (const BackupTime& time : ExpiredBackups(backups, today))
    files::Remove(backupsFolder + BackupFileName(time));
}

void RemoveStagedCopies(const std::string& backupsFolder)
{
  for (const std::string& name : files::FolderNames(backupsFolder))
    if (name.starts_with(BackupStagingPrefix))
      files::Remove(backupsFolder + name);
}

std::string KeepBackup(const CatalogueCopySource& source, const std::string& backupsFolder, BackupTime time, bool prune)
{
  // The calling thread is the catalogue's, so no write is under way and a
  // single attempt sees the catalogue whole.
  const std::optional<StagedCopy> staged = StageCopy(source, backupsFolder, std::nullopt, 1);
  if (!staged)
    RaiseBackupError(EBUSY);
  try {
    const std::string path = PlaceCopy(*staged, backupsFolder, time);
    if (prune)
      RemoveExpiredBackups(backupsFolder, time.Day());
    return path;
  } catch (...) {
    files::Remove(staged->path);
    throw;
  }
}
