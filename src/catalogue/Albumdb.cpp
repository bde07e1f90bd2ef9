#include "catalogue/Albumdb.h"

#include "platform/DataFolder.h"
#include "platform/Exception.h"
#include "platform/StringTable.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

// The records are copied to and from the file as they lie in memory.
static_assert(std::endian::native == std::endian::little, "the catalogue file is little-endian");

namespace {

constexpr char MagicText[8] = {'a', 'l', 'b', 'u', 'm', 'd', 'b', '\0'};
constexpr int GrowthStep = 8;
constexpr std::uint64_t HeaderSize = sizeof(CatalogueHeader);
constexpr std::uint64_t SlotSize = sizeof(DirectoryEntry);
constexpr std::uint64_t AlbumHeaderSize = sizeof(AlbumHeader);
constexpr std::uint64_t EntrySize = sizeof(PictureEntry);
constexpr std::size_t MaxNameBytes = sizeof(DirectoryEntry::Title) - 1;
constexpr std::size_t MaxPathBytes = sizeof(PictureEntry::Path) - 1;
// Offsets are stored in 32 bits, so the file can never pass this size.
constexpr std::uint64_t MaxFileSize = INT32_MAX;

std::uint64_t SlotOffset(std::uint64_t index)
{
  return HeaderSize + SlotSize * index;
}

// The stored text ends at its NUL or at the end of its field.
template <std::size_t N>
bool SameText(const char (&stored)[N], const char* given)
{
  return SameAlbumName(std::string_view(stored, strnlen(stored, N)), given);
}

// Copies a text with its NUL; the bytes of the field after it keep what they held.
void CopyText(char* field, const char* text)
{
  std::memcpy(field, text, std::strlen(text) + 1);
}

[[noreturn]] void RaiseDamaged()
{
  RaiseMessage(StrCatalogueDamaged);
}

// Files built aside are named album.db.new-<pid>-<n> (album.db.new in older
// builds); any found when the catalogue is opened belong to a run that
// stopped before renaming them.
constexpr char StagingPrefix[] = "album.db.new";

}  // namespace

bool SameAlbumName(std::string_view a, std::string_view b)
{
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

AlbumDB::AlbumDB() : AlbumDB(ProgramDataFolder()) {}

AlbumDB::AlbumDB(const std::string& folder) : m_Folder(folder)
{
  if (m_Folder.empty())
    m_Folder = "./";
  else if (m_Folder.back() != '/')
    m_Folder += '/';
}

AlbumDB::~AlbumDB() = default;

std::string AlbumDB::CataloguePath() const
{
  return m_Folder + "album.db";
}

std::string AlbumDB::BackupPath() const
{
  return m_Folder + "album.bak";
}

void AlbumDB::CheckedWrite(const files::Handle& file, const void* data, std::size_t size, std::uint64_t offset)
{
  if (offset + size > MaxFileSize)
    RaiseFileError(StrWriteFailed, EFBIG);
  ++*m_Revision;  // odd while the write is under way
  const bool written = files::WriteAt(file, data, size, offset);
  const int error = errno;
  ++*m_Revision;
  if (!written)
    RaiseFileError(StrWriteFailed, error);
}

void AlbumDB::CheckedSync(const files::Handle& file)
{
  if (!files::Sync(file))
    RaiseFileError(StrWriteFailed, errno);
}

files::Handle AlbumDB::CheckedCreate(const std::string& path)
{
  files::Handle file = files::CreateNew(path);
  if (!file.IsOpen())
    RaiseFileError(StrCreateFailed, errno);
  return file;
}

files::Handle AlbumDB::CheckedOpen(const std::string& path, bool writable)
{
  files::Handle file = files::OpenExisting(path, writable);
  if (!file.IsOpen())
    RaiseFileError(StrOpenFailed, errno);
  return file;
}

void AlbumDB::LockCatalogue()
{
  // The catalogue is ours alone for the whole run: a second copy of the
  // program must not write into it behind our back. The lock sits on a file
  // of its own because growth replaces album.db by another file, and a lock
  // on the old one would then guard nothing.
  if (m_Lock.IsOpen())
    return;
  files::Handle lock = files::OpenOrCreate(m_Folder + "album.lock");
  if (!lock.IsOpen() || !files::LockExclusive(lock))
    RaiseFileError(StrOpenFailed, errno);
  m_Lock = std::move(lock);

  for (const std::string& name : files::FolderNames(m_Folder))
    if (name == StagingPrefix || name.starts_with(std::string(StagingPrefix) + '-'))
      files::Remove(m_Folder + name);
}

std::string AlbumDB::StagingPath() const
{
  return files::UniqueSibling(m_Folder + StagingPrefix);
}

std::uint64_t AlbumDB::EndOfCatalogue()
{
  const long long size = files::Size(DbHandle);
  if (size < 0)
    RaiseFileError(StrOpenFailed, errno);
  return std::uint64_t(size);
}

CatalogueDamaged::CatalogueDamaged(CatalogueFault fault) : Exception(LoadStr(StrCatalogueDamaged)), m_Fault(fault) {}

void AlbumDB::OpenCatalogue()
{
  m_OpenError.clear();
  try {
    LockCatalogue();
    const std::string path = CataloguePath();
    // Only a name that is not there at all makes a new catalogue: a folder
    // we may not read, or a link to a drive not mounted yet, must not have
    // an empty catalogue put in place of the albums it holds.
    const int lookup = files::LookUp(path);
    if (lookup == ENOENT) {
      CreateCatalogue();
    } else {
      if (lookup != 0)
        RaiseFileError(StrOpenFailed, lookup);
      OpenExistingCatalogue(path);
    }
  } catch (const CatalogueDamaged&) {
    m_OpenError = LoadStr(StrChangesRefusedDamaged);
    throw;
  } catch (const Exception& e) {
    m_OpenError = e.Message();
    throw;
  }
  if (m_Watch)
    m_Watch->CatalogueOpened();
}

void AlbumDB::OpenExistingCatalogue(const std::string& path)
{
  DbHandle = CheckedOpen(path, true);
  // The whole file is checked before anything is taken from it, so that a
  // damaged catalogue is never written, not even by a change that would
  // have kept to its sound albums.
  const CatalogueCheck check = CheckCatalogue(DbHandle);
  switch (check.fault) {
  case CatalogueFault::None:
    break;
  case CatalogueFault::WrongVersion:
    RaiseMessage(StrWrongVersion);
  case CatalogueFault::Unreadable:
    RaiseFileError(StrOpenFailed, check.error);
  default:
    throw CatalogueDamaged(check.fault);
  }
  CatalogueHeader header{};
  files::ReadAt(DbHandle, &header, sizeof header, 0);
  if (std::memcmp(header.Magic, MagicText, sizeof MagicText) != 0)
    throw CatalogueDamaged(CatalogueFault::BadSignature);  // changed since the check
  Header = header;
  LoadDirectory();
}

void AlbumDB::LoadDirectory()
{
  // A damaged header must not make us allocate or read from figures the
  // file cannot back.
  const std::uint64_t size = EndOfCatalogue();
  if (Header.Capacity <= 0 || SlotOffset(std::uint64_t(Header.Capacity)) > std::min(size, MaxFileSize) ||
      Header.AlbumCount < 0 || Header.AlbumCount > Header.Capacity)
    RaiseDamaged();

  const auto capacity = std::size_t(Header.Capacity);
  auto directory = std::make_unique<DirectoryEntry[]>(capacity);
  const std::size_t bytes = capacity * SlotSize;
  if (files::ReadAt(DbHandle, directory.get(), bytes, HeaderSize) != static_cast<long long>(bytes))
    RaiseFileError(StrOpenFailed, errno ? errno : EIO);
  // Readers stop at the NUL; a damaged name must still end inside its field.
  for (std::size_t i = 0; i < capacity; ++i)
    directory[i].Title[MaxNameBytes] = '\0';
  // A power cut between the writes of a slot and of the header can leave a
  // count that is one off; the slots are what the albums are.
  Header.AlbumCount = int32_t(std::count_if(directory.get(), directory.get() + capacity,
                                            [](const DirectoryEntry& slot) { return slot.Title[0] != '\0'; }));
  Directory = std::move(directory);
  CurrentSlot = -1;
}

void AlbumDB::CreateCatalogue()
{
  // The empty catalogue is built aside and put in place whole, so a failed
  // write never leaves a truncated album.db that every later start refuses.
  LockCatalogue();
  const std::string path = CataloguePath();
  const std::string staging = StagingPath();
  files::Handle file = CheckedCreate(staging);

  CatalogueHeader header{};
  std::memcpy(header.Magic, MagicText, sizeof MagicText);
  header.Version = 0;
  header.AlbumCount = 0;
  header.Capacity = GrowthStep;
  auto directory = std::make_unique<DirectoryEntry[]>(GrowthStep);
  try {
    CheckedWrite(file, &header, sizeof header, 0);
    CheckedWrite(file, directory.get(), GrowthStep * SlotSize, HeaderSize);
    if (!files::Sync(file) || !files::Rename(staging, path))
      RaiseFileError(StrCreateFailed, errno);
    files::SyncFolder(m_Folder);
  } catch (...) {
    files::Remove(staging);
    throw;
  }
  DbHandle = std::move(file);
  Header = header;
  Directory = std::move(directory);
  CurrentSlot = -1;
}

void AlbumDB::RequireOpen()
{
  if (!Directory)
    throw Exception(m_OpenError.empty() ? LoadStr(StrCatalogueDamaged) : m_OpenError);
}

void AlbumDB::BeginChange()
{
  RequireOpen();
  if (m_Watch)
    m_Watch->BeforeChange();
}

void AlbumDB::ReplaceCatalogue(const std::string& source)
{
  LockCatalogue();
  const std::string path = CataloguePath();
  const files::Handle from = files::OpenForReading(source);
  if (!from.IsOpen())
    RaiseFileError(StrOpenFailed, errno);
  const std::string staging = StagingPath();
  files::Handle copy = CheckedCreate(staging);
  try {
    std::vector<char> buffer(1 << 16);
    for (std::uint64_t offset = 0;;) {
      const long long got = files::ReadAt(from, buffer.data(), buffer.size(), offset);
      if (got < 0)
        RaiseFileError(StrOpenFailed, errno);
      if (got == 0)
        break;
      if (!files::WriteAt(copy, buffer.data(), std::size_t(got), offset))
        RaiseFileError(StrWriteFailed, errno);
      offset += std::uint64_t(got);
    }
    CheckedSync(copy);
    // What is checked is what goes in place: the copy, not the file it came from.
    const CatalogueCheck check = CheckCatalogue(copy);
    if (check.fault == CatalogueFault::Unreadable)
      RaiseFileError(StrOpenFailed, check.error);
    if (!check.Sound())
      RaiseMessage(StrBackupDamaged);
    ++*m_Revision;
    const bool renamed = files::Rename(staging, path);
    const int error = errno;
    ++*m_Revision;
    if (!renamed)
      RaiseFileError(StrModifyFailed, error);
  } catch (...) {
    files::Remove(staging);
    throw;
  }

  // album.db is now the copy: what is in memory follows it, whatever comes next.
  CatalogueHeader header{};
  files::ReadAt(copy, &header, sizeof header, 0);
  DbHandle = std::move(copy);
  Header = header;
  LoadDirectory();
  m_OpenError.clear();
  CurrentAlbum = AlbumHeader{};
  CurrentPicture = PictureEntry{};
  ReadPosition = 0;
  const bool synced = files::SyncFolder(m_Folder);
  const int error = errno;
  if (m_Watch)
    m_Watch->CatalogueOpened();
  // Until the folder is on the disk a power cut may bring back the file replaced.
  if (!synced)
    RaiseFileError(StrModifyFailed, error);
}

void AlbumDB::ListAlbums(const std::function<void(const char* name)>& addString)
{
  if (!Directory)
    return;
  for (int i = 0; i < Header.Capacity; ++i)
    if (Directory[i].Title[0] != '\0')
      addString(Directory[i].Title);
}

int AlbumDB::AlbumsInUse() const
{
  return int(std::count_if(Directory.get(), Directory.get() + Header.Capacity,
                           [](const DirectoryEntry& slot) { return slot.Title[0] != '\0'; }));
}

int AlbumDB::FindAlbum(const char* name) const
{
  if (!Directory)
    return -1;
  for (int i = 0; i < Header.Capacity; ++i)
    if (Directory[i].Title[0] != '\0' && SameText(Directory[i].Title, name))
      return i;
  return -1;
}

bool AlbumDB::ReadAlbumBlock(const files::Handle& file, const DirectoryEntry& slot, AlbumHeader& header,
                             std::vector<PictureEntry>* entries)
{
  const long long fileSize = files::Size(file);
  if (fileSize < 0 || slot.BlockOffset < 0)
    return false;
  const auto size = std::uint64_t(fileSize);
  const auto offset = std::uint64_t(slot.BlockOffset);
  if (offset + AlbumHeaderSize > size ||
      files::ReadAt(file, &header, sizeof header, offset) != static_cast<long long>(sizeof header))
    return false;
  if (header.EntryCount < 0 || offset + AlbumHeaderSize + std::uint64_t(header.EntryCount) * EntrySize > size)
    return false;
  if (entries) {
    entries->resize(std::size_t(header.EntryCount));
    const std::size_t bytes = entries->size() * EntrySize;
    if (files::ReadAt(file, entries->data(), bytes, offset + AlbumHeaderSize) != static_cast<long long>(bytes))
      return false;
  }
  return true;
}

void AlbumDB::SelectAlbum(const char* name)
{
  // Until the album is read there is no current album, so nothing can go
  // on with the previous one or with a damaged block.
  CurrentSlot = -1;
  CurrentAlbum = AlbumHeader{};
  ReadPosition = 0;
  const int index = FindAlbum(name);
  if (index < 0)
    return;
  AlbumHeader header;
  if (!ReadAlbumBlock(DbHandle, Directory[index], header, nullptr))
    RaiseDamaged();
  CurrentSlot = index;
  CurrentAlbum = header;
  ReadPosition = std::uint64_t(Directory[index].BlockOffset) + AlbumHeaderSize;
}

int AlbumDB::PictureCount()
{
  return CurrentAlbum.EntryCount;
}

int AlbumDB::ReadNextPicture()
{
  if (!DbHandle.IsOpen())
    return -1;
  const long long got = files::ReadAt(DbHandle, &CurrentPicture, sizeof CurrentPicture, ReadPosition);
  if (got < 0)
    return -1;
  ReadPosition += std::uint64_t(got);
  CurrentPicture.Path[MaxPathBytes] = '\0';
  return int(got);
}

const char* AlbumDB::CurrentPicturePath()
{
  return CurrentPicture.Path;
}

const char* AlbumDB::CurrentAlbumName()
{
  return CurrentSlot < 0 ? "" : Directory[CurrentSlot].Title;
}

std::vector<std::string> AlbumDB::Pictures(const char* album)
{
  return ReadPictures(BeginPictureRead(album));
}

AlbumPictureRead AlbumDB::BeginPictureRead(const char* album)
{
  AlbumPictureRead read;
  const int index = FindAlbum(album);
  if (index < 0)
    return read;
  read.File = files::Duplicate(DbHandle);
  if (!read.File.IsOpen())
    RaiseFileError(StrOpenFailed, errno);
  read.BlockOffset = Directory[index].BlockOffset;
  read.Revision = m_Revision;
  read.RevisionAtStart = m_Revision->load();
  return read;
}

std::vector<std::string> AlbumDB::ReadPictures(const AlbumPictureRead& read)
{
  if (!read.File.IsOpen())
    return {};
  const auto changed = [&read] { return read.Revision->load() != read.RevisionAtStart; };
  DirectoryEntry slot{};
  slot.BlockOffset = read.BlockOffset;
  AlbumHeader header;
  std::vector<PictureEntry> entries;
  const bool backed = ReadAlbumBlock(read.File, slot, header, &entries);
  if (changed())
    throw CatalogueChanged();
  if (!backed)
    RaiseDamaged();
  std::vector<std::string> paths;
  paths.reserve(entries.size());
  for (const PictureEntry& entry : entries)
    paths.emplace_back(entry.Path, strnlen(entry.Path, MaxPathBytes));
  return paths;
}

AlbumHeader AlbumDB::StoredHeader(int index)
{
  AlbumHeader header;
  if (!ReadAlbumBlock(DbHandle, Directory[index], header, nullptr))
    RaiseDamaged();
  return header;
}

void AlbumDB::AddAlbum(const char* name)
{
  AddAlbum(name, {});
}

void AlbumDB::AddAlbum(const char* name, const std::vector<std::string>& paths)
{
  BeginChange();
  if (std::strlen(name) > MaxNameBytes)
    RaiseMessage(StrNameTooLong);
  const std::vector<PictureEntry> entries = EntriesOf(paths, PictureEntry{});

  const auto freeSlot = [this] {
    for (int i = 0; i < Header.Capacity; ++i)
      if (Directory[i].Title[0] == '\0')
        return i;
    return -1;
  };
  int index = Header.AlbumCount >= Header.Capacity ? -1 : freeSlot();
  if (index < 0) {
    GrowCatalogue();
    index = freeSlot();
  }

  // The block goes first, so that a failure leaves only dead space behind
  // and never a slot that points past the end of the file. An empty album
  // goes at the end; one with pictures into dead space, as a moved block.
  AlbumHeader album = CurrentAlbum;
  CopyText(album.Title, name);
  album.EntryCount = int32_t(entries.size());
  const std::uint64_t blockSize = AlbumHeaderSize + entries.size() * EntrySize;
  const std::uint64_t offset = entries.empty() ? EndOfCatalogue() : FindDeadSpace(blockSize);
  std::vector<char> block(blockSize);
  std::memcpy(block.data(), &album, AlbumHeaderSize);
  if (!entries.empty())
    std::memcpy(block.data() + AlbumHeaderSize, entries.data(), entries.size() * EntrySize);
  CheckedWrite(DbHandle, block.data(), block.size(), offset);
  CheckedSync(DbHandle);

  // The slot makes the album; the count beside it is made good on opening
  // should a power cut keep one of the two writes and not the other.
  DirectoryEntry slot = Directory[index];
  CopyText(slot.Title, name);
  slot.BlockOffset = int32_t(offset);
  CheckedWrite(DbHandle, &slot, sizeof slot, SlotOffset(std::uint64_t(index)));
  Directory[index] = slot;
  CurrentSlot = index;
  CurrentAlbum = album;

  // Counted from the slots, not stepped: a count left one off by an earlier
  // failed write is made good, never carried further off.
  CatalogueHeader header = Header;
  header.AlbumCount = AlbumsInUse();
  CheckedWrite(DbHandle, &header, sizeof header, 0);
  Header = header;
  CheckedSync(DbHandle);
}

bool AlbumDB::RenameAlbum(const char* name, const char* newName)
{
  BeginChange();
  if (std::strlen(newName) > MaxNameBytes)
    RaiseMessage(StrNameTooLong);
  const int index = FindAlbum(name);
  if (index < 0)
    return false;
  const int taken = FindAlbum(newName);
  if (taken >= 0 && taken != index)
    RaiseMessage(StrNameInUse);
  if (std::strcmp(Directory[index].Title, newName) == 0)
    return true;

  // The block carries the name too: the renamed copy goes into dead space,
  // and the slot's one write gives the album its new name and its new block.
  AlbumHeader header;
  std::vector<PictureEntry> entries;
  if (!ReadAlbumBlock(DbHandle, Directory[index], header, &entries))
    RaiseDamaged();
  CopyText(header.Title, newName);
  WriteBlockAt(index, FindDeadSpace(AlbumHeaderSize + entries.size() * EntrySize), header, entries, newName);
  return true;
}

bool AlbumDB::SetPictures(const char* album, const std::vector<std::string>& paths)
{
  BeginChange();
  for (const std::string& path : paths)
    if (std::strlen(path.c_str()) > MaxPathBytes)
      RaiseMessage(StrPathTooLong);
  const int index = FindAlbum(album);
  if (index < 0)
    return false;
  AlbumHeader header;
  std::vector<PictureEntry> entries;
  if (!ReadAlbumBlock(DbHandle, Directory[index], header, &entries))
    RaiseDamaged();

  // Each stored entry serves one path, the first unused one with its path,
  // so that a picture listed twice keeps both of its records.
  std::unordered_map<std::string, std::vector<std::size_t>> stored;
  for (std::size_t k = entries.size(); k-- > 0;)
    stored[std::string(entries[k].Path, strnlen(entries[k].Path, MaxPathBytes))].push_back(k);
  std::vector<PictureEntry> placed;
  placed.reserve(paths.size());
  bool same = paths.size() == entries.size();
  for (const std::string& path : paths) {
    const auto found = stored.find(path);
    if (found == stored.end() || found->second.empty()) {
      placed.push_back(EntriesOf({path}, PictureEntry{}).front());
      same = false;
      continue;
    }
    const std::size_t k = found->second.back();
    found->second.pop_back();
    same = same && k == placed.size();
    placed.push_back(entries[k]);
  }
  if (same)
    return true;
  if (placed.size() > MaxFileSize / EntrySize)
    RaiseFileError(StrWriteFailed, EFBIG);
  // The album's new block goes into dead space and the slot is pointed at
  // it: a cut leaves the old order or the new one, never a mixture.
  header.EntryCount = int32_t(placed.size());
  WriteBlockAt(index, FindDeadSpace(AlbumHeaderSize + placed.size() * EntrySize), header, placed);
  return true;
}

void AlbumDB::GrowCatalogue()
{
  const std::string cataloguePath = CataloguePath();
  const std::string backupPath = BackupPath();
  const std::string staging = StagingPath();

  if (files::Exists(backupPath))
    files::Remove(backupPath);
  MoveCatalogueToBackup(cataloguePath, backupPath);

  // The new catalogue is built aside and renamed over album.db, so album.db
  // is at every moment either the whole old or the whole new catalogue.
  // Until the rename nothing here touches DbHandle or the state in memory.
  CatalogueHeader header = Header;
  header.Capacity = Header.Capacity + GrowthStep;
  const auto capacity = std::size_t(header.Capacity);
  auto directory = std::make_unique<DirectoryEntry[]>(capacity);
  std::vector<int> newIndexOf(std::size_t(Header.Capacity), -1);
  files::Handle target;
  BakHandle = CheckedOpen(backupPath, false);
  try {
    target = CheckedCreate(staging);
    std::uint64_t end = SlotOffset(capacity);
    CheckedWrite(target, directory.get(), capacity * SlotSize, HeaderSize);
    int n = 0;
    for (int j = 0; j < Header.Capacity; ++j) {
      if (Directory[j].Title[0] == '\0')
        continue;
      CopyAlbumBlock(target, end, Directory[j], directory[std::size_t(n)], n);
      newIndexOf[std::size_t(j)] = n++;
    }
    header.AlbumCount = n;
    CheckedWrite(target, &header, sizeof header, 0);
    if (!files::Sync(target) || !files::Rename(staging, cataloguePath))
      RaiseFileError(StrModifyFailed, errno);
  } catch (...) {
    files::Remove(staging);
    BakHandle.Close();
    throw;
  }
  BakHandle.Close();
  DbHandle = std::move(target);
  Header = header;
  Directory = std::move(directory);
  CurrentSlot = CurrentSlot < 0 ? -1 : newIndexOf[std::size_t(CurrentSlot)];

  // Until the folder is on the disk a power cut may bring back the old
  // album.db, and with it lose whatever is written next into the new one.
  if (!files::SyncFolder(m_Folder))
    RaiseFileError(StrModifyFailed, errno);
}

void AlbumDB::MoveCatalogueToBackup(const std::string& cataloguePath, const std::string& backupPath)
{
  const std::uint64_t size = EndOfCatalogue();
  const std::optional<std::uint64_t> freeSpace = files::FreeSpace(m_Folder);
  if (!freeSpace || *freeSpace < 2 * size)
    RaiseMessage(StrDiskFull);

  // album.bak becomes a second name of the current file rather than taking
  // its name away; where links are not to be had, it becomes a copy.
  if (files::Link(cataloguePath, backupPath))
    return;
  int error = errno;
  if (error == EPERM || error == EOPNOTSUPP || error == EMLINK || error == EXDEV) {
    if (files::Copy(cataloguePath, backupPath))
      return;
    error = errno;
    files::Remove(backupPath);
  }
  RaiseFileError(StrModifyFailed, error);
}

void AlbumDB::CopyAlbumBlock(const files::Handle& target, std::uint64_t& targetEnd, const DirectoryEntry& oldSlot,
                             DirectoryEntry& newSlot, int index)
{
  AlbumHeader header{};
  std::vector<PictureEntry> entries;
  if (!ReadAlbumBlock(BakHandle, oldSlot, header, &entries)) {
    // A block the file cannot back keeps its name and loses the entries it
    // never had; the albums around it are carried over whole.
    header = AlbumHeader{};
    CopyText(header.Title, oldSlot.Title);
    entries.clear();
  }
  header.Title[MaxNameBytes] = '\0';

  newSlot.BlockOffset = int32_t(targetEnd);
  CheckedWrite(target, &header, sizeof header, targetEnd);
  targetEnd += AlbumHeaderSize;
  const std::size_t bytes = entries.size() * EntrySize;
  CheckedWrite(target, entries.data(), bytes, targetEnd);
  targetEnd += bytes;
  std::memcpy(newSlot.Title, header.Title, sizeof newSlot.Title);
  CheckedWrite(target, &newSlot, sizeof newSlot, SlotOffset(std::uint64_t(index)));
}

void AlbumDB::WriteBlockAt(int index, std::uint64_t offset, const AlbumHeader& header,
                           const std::vector<PictureEntry>& entries, const char* title)
{
  // The album changes in one step, when its slot is pointed at the copy:
  // until then the old block is whole, afterwards the new one is.
  std::vector<char> block(AlbumHeaderSize + entries.size() * EntrySize);
  std::memcpy(block.data(), &header, AlbumHeaderSize);
  if (!entries.empty())
    std::memcpy(block.data() + AlbumHeaderSize, entries.data(), entries.size() * EntrySize);
  CheckedWrite(DbHandle, block.data(), block.size(), offset);
  CheckedSync(DbHandle);

  DirectoryEntry slot = Directory[index];
  if (title)
    CopyText(slot.Title, title);
  slot.BlockOffset = int32_t(offset);
  CheckedWrite(DbHandle, &slot, sizeof slot, SlotOffset(std::uint64_t(index)));
  Directory[index] = slot;
  if (index == CurrentSlot)
    CurrentAlbum = header;
  CheckedSync(DbHandle);
}

std::uint64_t AlbumDB::FindDeadSpace(std::uint64_t bytes)
{
  // The live blocks, by where they start; everything between them is dead.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> live;
  for (int i = 0; i < Header.Capacity; ++i) {
    const DirectoryEntry& slot = Directory[i];
    AlbumHeader header;
    if (slot.Title[0] == '\0' || !ReadAlbumBlock(DbHandle, slot, header, nullptr))
      continue;
    const auto start = std::uint64_t(slot.BlockOffset);
    live.emplace_back(start, start + AlbumHeaderSize + std::uint64_t(header.EntryCount) * EntrySize);
  }
  std::sort(live.begin(), live.end());
  std::uint64_t free = SlotOffset(std::uint64_t(Header.Capacity));
  for (const auto& [start, end] : live) {
    if (start >= free && start - free >= bytes)
      return free;
    free = std::max(free, end);
  }
  return free;
}

void AlbumDB::AppendEntries(int index, AlbumHeader album, const std::vector<PictureEntry>& added)
{
  if (added.empty())
    return;
  if (added.size() > MaxFileSize / EntrySize)
    RaiseFileError(StrWriteFailed, EFBIG);
  const auto count = int32_t(added.size());

  // The entries must stay right behind their header: when something else
  // now follows the album's last entry, the album moves to the end.
  const DirectoryEntry& slot = Directory[index];
  const auto blockOffset = std::uint64_t(slot.BlockOffset);
  const std::uint64_t blockEnd = blockOffset + AlbumHeaderSize + std::uint64_t(album.EntryCount) * EntrySize;
  if (blockEnd != EndOfCatalogue()) {
    AlbumHeader header;
    std::vector<PictureEntry> entries;
    if (!ReadAlbumBlock(DbHandle, slot, header, &entries))
      RaiseDamaged();
    header.EntryCount += count;
    entries.insert(entries.end(), added.begin(), added.end());
    WriteBlockAt(index, EndOfCatalogue(), header, entries);
    return;
  }

  // The entries reach the disk before the count that makes them part of the
  // album; a power cut in between leaves them as dead space.
  CheckedWrite(DbHandle, added.data(), added.size() * EntrySize, blockEnd);
  CheckedSync(DbHandle);
  album.EntryCount += count;
  CheckedWrite(DbHandle, &album, sizeof album, blockOffset);
  if (index == CurrentSlot)
    CurrentAlbum = album;
  CheckedSync(DbHandle);
}

std::vector<PictureEntry> AlbumDB::EntriesOf(const std::vector<std::string>& paths, const PictureEntry& templateEntry)
{
  for (const std::string& path : paths)
    if (std::strlen(path.c_str()) > MaxPathBytes)
      RaiseMessage(StrPathTooLong);
  std::vector<PictureEntry> entries(paths.size(), templateEntry);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    entries[i].Reserved = 0;
    CopyText(entries[i].Path, paths[i].c_str());
  }
  return entries;
}

void AlbumDB::AppendPicture(const char* path)
{
  AppendPictures({path});
}

void AlbumDB::AppendPictures(const std::vector<std::string>& paths)
{
  BeginChange();
  // The entries are written through the entry last read or written, as its
  // record is; the bytes after each path's NUL are what that record held.
  const std::vector<PictureEntry> added = EntriesOf(paths, CurrentPicture);
  if (CurrentSlot < 0 || added.empty())
    return;
  AppendEntries(CurrentSlot, CurrentAlbum, added);
  CurrentPicture = added.back();
}

bool AlbumDB::AppendPictures(const char* album, const std::vector<std::string>& paths)
{
  BeginChange();
  const std::vector<PictureEntry> added = EntriesOf(paths, PictureEntry{});
  const int index = FindAlbum(album);
  if (index < 0)
    return false;
  // The current album's header in memory is the one its changes go on from.
  AppendEntries(index, index == CurrentSlot ? CurrentAlbum : StoredHeader(index), added);
  return true;
}

void AlbumDB::DropAlbum(const char* name)
{
  BeginChange();
  const int index = FindAlbum(name);
  if (index < 0)
    return;

  // The freed slot is what drops the album; the count is made good on
  // opening should a power cut keep only one of the two writes.
  CatalogueHeader header = Header;
  header.AlbumCount = AlbumsInUse() - 1;
  CheckedWrite(DbHandle, &header, sizeof header, 0);
  Header = header;

  DirectoryEntry slot = Directory[index];
  slot.Title[0] = '\0';
  CheckedWrite(DbHandle, &slot, sizeof slot, SlotOffset(std::uint64_t(index)));
  Directory[index] = slot;
  CheckedSync(DbHandle);
}

bool AlbumDB::DeletePicture(const char* path)
{
  BeginChange();
  if (CurrentSlot < 0)
    return false;
  return DeleteFrom(CurrentSlot, path);
}

bool AlbumDB::DeletePicture(const char* album, const char* path)
{
  BeginChange();
  const int index = FindAlbum(album);
  if (index < 0)
    return false;
  return DeleteFrom(index, path);
}

bool AlbumDB::DeleteFrom(int index, const char* path)
{
  const DirectoryEntry& slot = Directory[index];
  AlbumHeader header;
  std::vector<PictureEntry> entries;
  if (!ReadAlbumBlock(DbHandle, slot, header, &entries))
    RaiseDamaged();

  std::size_t k = 0;
  while (k < entries.size() && !SameText(entries[k].Path, path))
    ++k;
  if (k == entries.size())
    return false;

  --header.EntryCount;
  if (k + 1 == entries.size()) {
    // The last entry simply stops being counted: one write of one number.
    CheckedWrite(DbHandle, &header, sizeof header, std::uint64_t(slot.BlockOffset));
    if (index == CurrentSlot)
      CurrentAlbum = header;
    CheckedSync(DbHandle);
    return true;
  }
  // Moving the later entries down in place would, cut short by a power
  // failure, lose one of them; the shortened album goes into dead space
  // instead, and its old block becomes dead space in turn.
  entries.erase(entries.begin() + std::ptrdiff_t(k));
  WriteBlockAt(index, FindDeadSpace(AlbumHeaderSize + entries.size() * EntrySize), header, entries);
  return true;
}
