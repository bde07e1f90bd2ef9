/*
 * Keeps the bytes of a catalogue aside and puts a chosen backup in its place. KeepAsideAsDamaged
 * does the keeping: it reuses an identical file already in the folder, or makes a link, or a copy
 * where links are refused. KeepDamagedCatalogue turns its failure into text and goes on to look
 * for a backup, while RestoreBackup lets the failure escape. ReplaceCatalogue is therefore reached
 * only once album.db's bytes are kept or the file is found missing.
 */
#include "catalogue/CatalogueRestore.h"

#include "platform/Exception.h"
#include "platform/SafeCopy.h"
#include "platform/StringTable.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr char DamagedPrefix[] = "album.db.damaged-";

// Whether two files hold the same bytes: the same file under two names, or
// copies of one another.
bool SameContent(const std::string& a, const std::string& b)
{
  const std::optional<files::Stamp> stampA = files::Stamp::Of(a);
  const std::optional<files::Stamp> stampB = files::Stamp::Of(b);
  if (!stampA || !stampB)
    return false;
  // A link made by an earlier call is recognised here without reading, so this works even when the
  // bytes cannot be read.
  if (stampA->device == stampB->device && stampA->inode == stampB->inode)
    return true;
  if (stampA->size != stampB->size)
    return false;
  const files::Handle fileA = files::OpenForReading(a);
  const files::Handle fileB = files::OpenForReading(b);
  if (!fileA.IsOpen() || !fileB.IsOpen())
    return false;
  std::vector<char> bufferA(1 << 16), bufferB(1 << 16);
  for (std::uint64_t offset = 0;;) {
    const long long gotA = files::ReadAt(fileA, bufferA.data(), bufferA.size(), offset);
    const long long gotB = files::ReadAt(fileB, bufferB.data(), bufferB.size(), offset);
    // The negative test comes first because gotA becomes memcmp's length. A failed read, or counts
    // that differ, make the files unequal, which at worst keeps the bytes a second time.
    if (gotA < 0 || gotA != gotB || std::memcmp(bufferA.data(), bufferB.data(), std::size_t(gotA)) != 0)
      return false;
    if (gotA == 0)
      return true;
    offset += std::uint64_t(gotA);
  }
}

bool NoLinksHere(int error)
{
  // These errors mean that no hard link can be made here, so a copy is worth trying; any other
  // error ends the attempt.
  return error == EPERM || error == EOPNOTSUPP || error == EMLINK || error == EXDEV || error == ENOSYS;
}

}  // namespace

std::string KeepAsideAsDamaged(const AlbumDB& catalogue, BackupTime now)
{
  const std::string& folder = catalogue.Folder();
  const std::string path = catalogue.CataloguePath();
  // Started again and again with the same damaged file, the folder gets it once.
  for (const std::string& name : files::FolderNames(folder))
    if (name.starts_with(DamagedPrefix) && SameContent(path, folder + name))
      return folder + name;

  // Declared outside the loop, so that a name already taken costs another Place and not another
  // copy.
  files::UnnamedCopy copy;
  bool copied = false;
  // The caller's serial is overwritten. A taken name moves on to the next serial, so TimeStamp has
  // to give each serial a different name or the loop would not end.
  for (now.serial = 1;; ++now.serial) {
    const std::string target = folder + DamagedPrefix + TimeStamp(now);
    // A second name never touches the damaged file's bytes, and a file
    // system that fails to read them still links them.
    if (files::Link(path, target)) {
      if (!files::SyncFolder(folder))
        RaiseFileError(StrKeepAsideFailed, errno);
      return target;
    }
    int error = errno;
    if (error == EEXIST)
      continue;
    if (!NoLinksHere(error))
      RaiseFileError(StrKeepAsideFailed, error);
    if (!copied && !copy.Make(path, folder))
      RaiseFileError(StrKeepAsideFailed, errno);
    copied = true;
    if (copy.Place(target))
      return target;
    error = errno;
    if (error != EEXIST)
      RaiseFileError(StrKeepAsideFailed, error);
  }
}

DamagedCatalogue KeepDamagedCatalogue(const AlbumDB& catalogue, BackupTime now)
{
  DamagedCatalogue damaged;
  try {
    damaged.keptAs = KeepAsideAsDamaged(catalogue, now);
  } catch (const std::exception& error) {
    // keptAs stays empty, and the backup to offer is still looked for.
    damaged.keepError = UserMessage(error);
  }
  damaged.offer = NewestSoundBackup(catalogue.Folder());
  return damaged;
}

void RestoreBackup(AlbumDB& catalogue, const std::string& backupPath, BackupTime now)
{
  // A backup that would be refused changes nothing, not even the backups.
  const CatalogueCheck backup = CheckCatalogueFile(backupPath);
  if (backup.fault == CatalogueFault::Unreadable)
    RaiseFileError(StrOpenFailed, backup.error);
  if (!backup.Sound())
    RaiseMessage(StrBackupDamaged);
  const std::string path = catalogue.CataloguePath();
  // LookUp gives 0 for a file that is there and an errno otherwise. Only ENOENT means there is
  // nothing to keep; after any other error a catalogue may still be there, so nothing is replaced.
  const int lookup = files::LookUp(path);
  if (lookup == 0) {
    // An unreadable album.db is not Sound either and goes to KeepAsideAsDamaged, whose link needs
    // no reading.
    if (CheckCatalogueFile(path).Sound())
      KeepBackup(catalogue.CopySource(), BackupFolder(catalogue.Folder()), now, false);
    else
      KeepAsideAsDamaged(catalogue, now);
  } else if (lookup != ENOENT) {
    RaiseFileError(StrOpenFailed, lookup);
  }
  catalogue.ReplaceCatalogue(backupPath);
}
